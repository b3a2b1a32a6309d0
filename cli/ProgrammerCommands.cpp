// Programmer maintenance: PLD and programmer reset, Dev mode, time-outs.
#include "cli/Commands.h"

namespace kest::cli {

namespace {

using DevModeStep = bool (Session::*)();

// A maintenance command's rule is the connection and its own entry point.
template <typename EntryPoint, typename Run>
CommandResult Maintenance(const CommandContext& context, EntryPoint entryPoint, const char* entryName, Run run)
{
    // Opens the session with flash index -1, as Info does, rather than the index that --flash
    // gives the short flash commands.
    return InSession(context.options, -1, [&](CommandSession& session) {
        // Reads the driver function through the member pointer and checks it before run starts, so
        // a missing function is reported by its name and never called.
        session.RequireEntryPoint(session.Entry().*entryPoint != nullptr, entryName);
        return run(session.session());
    });
}

// The entry point takes the type of KestUsbDEVEnter's member pointer, so KestUsbDEVExit has to
// share that type to pass here; step is the Session call that makes the change and reports whether
// it took.
CommandResult DevMode(const CommandContext& context, decltype(&DriverEntryPoints::KestUsbDEVEnter) entryPoint,
                      const char* entryName, DevModeStep step, const std::string& name)
{
    return Maintenance(context, entryPoint, entryName, [&](Session& session) {
        const bool done = (session.*step)();
        // For example, a DevEnter whose step returns false gives kProblemFound and "DevEnter
        // failed!"; a true one gives kSuccess and "DevEnter done!".
        CommandResult result{done ? kSuccess : kProblemFound, name + (done ? " done!" : " failed!")};
        result.figures["done"] = done;
        return result;
    });
}

}  // namespace

CommandResult ResetPld(const CommandContext& context)
{
    // Any value ResetPLD returns is not read: once the call comes back, the command reports
    // kSuccess.
    return Maintenance(context, &DriverEntryPoints::KestUsbResetPLD, "KestUsbResetPLD", [](Session& session) {
        session.ResetPLD();
        return CommandResult{kSuccess, "PLD reset done."};
    });
}

CommandResult ResetProgrammer(const CommandContext& context)
{
    // As with the PLD reset, success is reported whenever ResetProgrammer returns.
    return Maintenance(context, &DriverEntryPoints::KestUsbReset, "KestUsbReset", [](Session& session) {
        session.ResetProgrammer();
        return CommandResult{kSuccess, "Programmer reset done."};
    });
}

CommandResult DevEnter(const CommandContext& context)
{
    return DevMode(context, &DriverEntryPoints::KestUsbDEVEnter, "KestUsbDEVEnter", &Session::EnterDevMode,
                   "DevEnter");
}

CommandResult DevExit(const CommandContext& context)
{
    return DevMode(context, &DriverEntryPoints::KestUsbDEVExit, "KestUsbDEVExit", &Session::ExitDevMode,
                   "DevExit");
}

CommandResult SetTimeout(const CommandContext& context)
{
    // The dialog reads the send time-out first; both must be numbers of 0 or more.
    const auto tx = static_cast<std::int32_t>(FieldNumber("--tx", context.options.tx));
    // Both numbers are parsed before the session opens, so a bad value fails without a connection;
    // --tx goes first, so its error is the one shown when both are bad.
    const auto rx = static_cast<std::int32_t>(FieldNumber("--rx", context.options.rx));
    return Maintenance(context, &DriverEntryPoints::KestUsbSetTimeOut, "KestUsbSetTimeOut", [&](Session& session) {
        // SetTimeOut takes rx before tx, the reverse of the parsing order.
        session.SetTimeOut(rx, tx);
        CommandResult result{kSuccess,
                             "Timeout set: Rx timeout " + std::to_string(rx) + ", Tx timeout " + std::to_string(tx) + "."};
        // For example, --rx 500 --tx 1000 gives "Timeout set: Rx timeout 500, Tx timeout 1000."
        // and the same two numbers as figures.
        result.figures["rx_timeout"] = rx;
        result.figures["tx_timeout"] = tx;
        return result;
    });
}

}  // namespace kest::cli
