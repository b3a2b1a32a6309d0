// The program's command line, run as a user runs it from a terminal without a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome RunProgram(const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MARROWFEN_PROGRAM), arguments);
    Outcome outcome;
    // No time limit of our own: without a display, a program that tries to open a window
    // ends with Qt's error instead of waiting, and a hang is the test runner's to end.
    if (!program.waitForFinished(-1))
        return outcome;
    outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    outcome.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(program.readAllStandardError());
    return outcome;
}

TEST(CommandLine, AnsweredWithoutADisplay)
{
    const QString version = QStringLiteral("Marrowfen " MARROWFEN_VERSION "\n");
    struct Case {
        QStringList arguments;
        int exitCode;
        QString out;  // exact, or contained when it ends with no newline
        QString err;  // contained
    };
    const Case cases[] = {
        {{"--version"}, 0, version, {}},
        {{"-v"}, 0, version, {}},
        {{"-platform", "offscreen", "--version"}, 0, version, {}},
        {{"-style=fusion", "--version"}, 0, version, {}},
        {{"--help"}, 0, "--version", {}},
        {{"-h"}, 0, "Kestrune.dll", {}},
        {{"--bogus"}, 1, {}, "Unknown option 'bogus'"},
        {{"--version", "--bogus"}, 1, {}, "Unknown option 'bogus'"},
        {{"dump.bin"}, 1, {}, "Unexpected argument 'dump.bin'"},
        {{"-style"}, 1, {}, "Missing value after '-style'"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << what << "\n" << outcome.err.toStdString();
        if (c.out.endsWith('\n')) {
            EXPECT_EQ(outcome.out, c.out) << what;
        } else {
            EXPECT_TRUE(outcome.out.contains(c.out)) << what << "\n" << outcome.out.toStdString();
        }
        EXPECT_TRUE(outcome.err.contains(c.err)) << what << "\n" << outcome.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(outcome.err, QString()) << what;
        }
    }
}

}  // namespace
