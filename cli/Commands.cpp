/*
 * Maps a subcommand's name to its function through a fixed table, and joins a multi-line message
 * into one line.
 */
#include "cli/Commands.h"

#include <sstream>
#include <string_view>

namespace kest::cli {

namespace {

struct CommandEntry {
    std::string_view name;
    CommandResult (*run)(const CommandContext&);
};

// Names must match exactly, and the first entry that matches is the one that runs.
constexpr CommandEntry kCommands[] = {
    {"info", Info},
    {"read", Read},
    {"write", Write},
    {"erase", Erase},
    {"verify", Verify},
    {"scan", Scan},
    {"blank", Blank},
    {"size", Size},
    {"reset", ResetFlash},
    {"counter", Counter},
    {"reset-pld", ResetPld},
    {"reset-programmer", ResetProgrammer},
    {"dev-enter", DevEnter},
    {"dev-exit", DevExit},
    {"set-timeout", SetTimeout},
    {"convert", Convert},
    {"compare", Compare},
    {"merge", Merge},
    {"ecc", Ecc},
};

}  // namespace

CommandResult RunCommand(const CommandContext& context)
{
    for (const CommandEntry& command : kCommands)
        if (command.name == context.options.command)
            return command.run(context);
    // Run in Cli.cpp turns this BadInput into the kBadInput exit code.
    throw BadInput("unknown subcommand '" + context.options.command + "' (see --help)");
}

std::string OneLine(const std::string& message)
{
    std::istringstream lines(message);
    std::string joined;
    // For example, "Done.\n\nLog saved\n" becomes "Done. Log saved": getline strips each newline
    // and the empty middle line is skipped.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        joined += (joined.empty() ? "" : " ") + line;
    }
    return joined;
}

}  // namespace kest::cli
