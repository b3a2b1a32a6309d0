#include "cli/Cli.h"

#include <algorithm>
#include <exception>

#include "cli/Arguments.h"
#include "cli/Commands.h"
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
        return {kBadInput, error.what()};
    } catch (const std::exception& error) {
        return {kDriverError, error.what()};
    }
}

// 130 only for a run that really stopped: a signal that came after its last sector
// leaves a complete run. A failed close counts as a driver error; the worse code wins.
int ExitCodeOf(const Outcome& outcome)
{
    const CommandResult& result = outcome.result;
    int code = result.stopped ? kStopped : result.code;
    if (!result.closeError.empty())
        code = std::max<int>(code, kDriverError);
    return code;
}

// The error box's text with its full-stop rule, its lines joined into one.
std::string ErrorLine(const std::string& error)
{
    return OneLine(WithFullStop(error));
}

Json JsonOf(const Options& options, const Outcome& outcome, int code)
{
    Json object = {{"command", options.command}, {"exit_code", code}};
    if (options.flash == "0" || options.flash == "1")
        object["flash"] = options.flash == "1" ? 1 : 0;
    if (outcome.error.empty())
        object["result"] = outcome.result.line;
    const std::string& error = outcome.error.empty() ? outcome.result.closeError : outcome.error;
    if (!error.empty())
        object["error"] = ErrorLine(error);
    object.update(outcome.result.figures);
    return object;
}

// The report first, then the error: a session that failed to close after a complete
// run still tells what the run did.
void Print(const Options& options, const Outcome& outcome, int code, std::ostream& out, std::ostream& err)
{
    if (options.json)
        out << JsonLine(JsonOf(options, outcome, code)) << '\n';
    else if (outcome.error.empty())
        out << outcome.result.line << '\n';
    out.flush();
    const std::string& error = outcome.error.empty() ? outcome.result.closeError : outcome.error;
    if (!error.empty())
        err << "marrowfen-cli: " << ErrorLine(error) << '\n';
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    ParsedArguments parsed = ParseArguments(argc, argv, out, err);
    if (!parsed.options)
        return parsed.exitCode;
    const Options& options = *parsed.options;
    const Outcome outcome = Run({options, err, errIsTerminal});
    const int code = ExitCodeOf(outcome);
    Print(options, outcome, code, out, err);
    return code;
}

}  // namespace kest::cli
