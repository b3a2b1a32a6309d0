// The subcommands. Each checks its input first, then runs one whole session, and
// answers its result line, its figures and its exit code. Failures are raised: BadInput
// for what the user typed, KestruneError (or another std::exception) for the rest.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <utility>

#include "cli/CommandSession.h"
#include "cli/ExitCode.h"
#include "cli/Input.h"
#include "cli/Json.h"
#include "cli/Options.h"

namespace kest::cli {

struct CommandResult {
    CommandResult() = default;
    explicit(false) CommandResult(ExitCode code, std::string line = {}) : code(code), line(std::move(line)) {}

    ExitCode code = kSuccess;
    std::string line;                // the result as one line of text
    Json figures = Json::object();  // what --json adds beside it
    bool stopped = false;            // a long run that the user stopped
    std::string closeError;          // the session could not be closed after the run
};

struct CommandContext {
    const Options& options;
    std::ostream& progress;  // standard error
    bool terminal;           // whether progress goes to a terminal
};

CommandResult RunCommand(const CommandContext& context);

// A message of the window as one line: its lines joined by one blank, empty ones dropped.
std::string OneLine(const std::string& message);

// Opens the session, clicks "Flash N" when a chip is named (index >= 0), runs the body
// and closes the session, also when the body raises. A close that fails after the body
// has reported keeps the report: the run happened, and a script must learn what it did.
template <typename Body>
CommandResult InSession(const Options& options, int flashIndex, Body&& body)
{
    CommandSession session(LibraryPath(options));
    session.Open();
    if (flashIndex >= 0)
        session.SelectFlash(flashIndex);
    CommandResult result = body(session);
    try {
        session.Close();
    } catch (const std::exception& error) {
        result.closeError = error.what();
    }
    return result;
}

CommandResult Info(const CommandContext& context);
CommandResult Read(const CommandContext& context);
CommandResult Write(const CommandContext& context);
CommandResult Erase(const CommandContext& context);
CommandResult Verify(const CommandContext& context);
CommandResult Scan(const CommandContext& context);
CommandResult Blank(const CommandContext& context);
CommandResult Size(const CommandContext& context);
CommandResult ResetFlash(const CommandContext& context);
CommandResult Counter(const CommandContext& context);
CommandResult ResetPld(const CommandContext& context);
CommandResult ResetProgrammer(const CommandContext& context);
CommandResult DevEnter(const CommandContext& context);
CommandResult DevExit(const CommandContext& context);
CommandResult SetTimeout(const CommandContext& context);
CommandResult Convert(const CommandContext& context);
CommandResult Compare(const CommandContext& context);
CommandResult Merge(const CommandContext& context);
CommandResult Ecc(const CommandContext& context);

}  // namespace kest::cli
