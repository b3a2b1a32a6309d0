/*
 * Decides from the raw argv whether the window may open, and otherwise answers the command line in
 * text through QCommandLineParser. One table of Qt's window-system options serves both paths.
 * OnlyWindowSystemArguments accepts argv only if every argument is one of those options, with its
 * value. HandleCommandLine adds the same options to the parser as hidden options, so they are not
 * rejected as unknown when no GUI application object has already removed them. SetProgramIdentity
 * sets the name and version that --version prints.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/UserDialogs.h"

namespace {

struct WindowSystemOption {
    const char* name;
    bool takesValue;
};

// The options that Qt's application object reads and removes before main() sees them
// (as listed by --help-all).
constexpr WindowSystemOption kWindowSystemOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"reverse", false},
    {"session", true}, {"display", true}, {"geometry", true}, {"style", true},
    {"stylesheet", true}, {"widgetcount", false},
};

const WindowSystemOption* FindWindowSystemOption(std::string_view name)
{
    for (const WindowSystemOption& option : kWindowSystemOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

}  // namespace

void SetProgramIdentity(const char* version)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kApplicationTitle));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
    QGuiApplication::setDesktopFileName(QStringLiteral("marrowfen"));
}

bool OnlyWindowSystemArguments(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        // An empty argument, a lone dash or anything without a leading dash is a positional
        // argument. The text path then rejects it, so the window must not open.
        if (argument.size() < 2 || argument[0] != '-')
            return false;
        // Both -style and --style are accepted, and "--style=fusion" carries its value after the
        // equals sign.
        argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
        const std::size_t equals = argument.find('=');
        const WindowSystemOption* option = FindWindowSystemOption(argument.substr(0, equals));
        if (option == nullptr)
            return false;
        // A value given as a separate argument, as in "-style fusion", uses up the next argument.
        // If the option is the last argument, its value is missing.
        if (option->takesValue && equals == std::string_view::npos && ++index >= argc)
            return false;  // its value is missing
    }
    return true;
}

void HandleCommandLine(const QCoreApplication& application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Desktop tool for the Kestrune USB NAND programmer.\n"
        "It loads the driver library Kestrune.dll from the current working folder:\n"
        "start it only in a folder you trust."));
    // Without this mode, -style would be read as the five one-letter options s, t, y, l and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);  // -style, as Qt reads it
    parser.addHelpOption();
    parser.addVersionOption();
    // Without a window the application object leaves Qt's own options in place.
    for (const WindowSystemOption& option : kWindowSystemOptions) {
        QCommandLineOption qtOption(QString::fromLatin1(option.name));
        if (option.takesValue)
            qtOption.setValueName(QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // Because process exits on its own for help, version or errors, the code after it runs only
    // for a valid command line.
    parser.process(application);  // prints help, version or an unknown option's error, and exits
    const QStringList arguments = parser.positionalArguments();
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "Unexpected argument '%s': Marrowfen takes no arguments (see --help).\n",
                     qPrintable(arguments.constFirst()));
        std::exit(EXIT_FAILURE);
    }
}
