#include "cli/Cli.h"

#include <exception>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/StopSignal.h"
#include "driver/KestruneError.h"

namespace kest::cli {

namespace {

struct Outcome {
    CommandResult result;
    std::string error;  // empty when the command ran to its end
};

Outcome Run(const CommandContext& context)
{
    try {
        return {RunCommand(context), {}};
    } catch (const BadInput& error) {
        return {{kBadInput, {}, {}}, error.what()};
    } catch (const std::exception& error) {
        return {{kDriverError, {}, {}}, error.what()};
    }
}

void Print(const Options& options, const Outcome& outcome, int code, std::ostream& out, std::ostream& err)
{
    // The error box's text with its full-stop rule, its lines joined into one.
    const std::string error = OneLine(WithFullStop(outcome.error));
    if (!error.empty())
        err << "marrowfen-cli: " << error << '\n';
    if (options.json) {
        JsonObject object;
        object.AddText("command", options.command).AddNumber("exit_code", code);
        if (options.flash == "0" || options.flash == "1")
            object.AddNumber("flash", options.flash == "1" ? 1 : 0);
        if (outcome.error.empty())
            object.AddText("result", outcome.result.line);
        else
            object.AddText("error", error);
        object.AddMembersOf(outcome.result.figures);
        out << object.Text() << '\n';
    } else if (outcome.error.empty()) {
        out << outcome.result.line << '\n';
    }
    out.flush();
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    ParsedArguments parsed = ParseArguments(argc, argv, out, err);
    if (!parsed.options)
        return parsed.exitCode;
    const Options& options = *parsed.options;
    const Outcome outcome = Run({options, err, errIsTerminal});
    // A stop asked for during the run wins over what the run reported.
    const int code = StopSignalled() ? kStopped : outcome.result.code;
    Print(options, outcome, code, out, err);
    return code;
}

}  // namespace kest::cli
