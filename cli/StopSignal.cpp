#include "cli/StopSignal.h"

#include <csignal>

#include "cli/ExitCode.h"

namespace kest::cli {

namespace {

// The signal that asked for the stop; 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal)
{
    if (stopSignal != 0) {
        // A second one: a driver call that never returns must not hold the user.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopSignal = signal;
    // Some platforms reset the handler before calling it.
    std::signal(signal, OnStopSignal);
}

void CatchUnlessIgnored(int signal)
{
    // A shell starts background jobs with SIGINT ignored; they stay out of its reach.
    if (std::signal(signal, OnStopSignal) == SIG_IGN)
        std::signal(signal, SIG_IGN);
}

}  // namespace

void InstallStopHandlers()
{
    CatchUnlessIgnored(SIGINT);
    CatchUnlessIgnored(SIGTERM);
#ifdef SIGHUP
    CatchUnlessIgnored(SIGHUP);
#endif
}

bool StopSignalled()
{
    return stopSignal != 0;
}

void EndByStopSignal(int exitCode)
{
#ifndef _WIN32
    const int signal = stopSignal;
    if (signal == 0 || exitCode != kStopped)
        return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#else
    (void)exitCode;
#endif
}

}  // namespace kest::cli
