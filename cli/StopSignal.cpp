#include "cli/StopSignal.h"

#include <csignal>
#include <cstdlib>

#include "cli/ExitCode.h"

namespace kest::cli {

namespace {

volatile std::sig_atomic_t stopSignalled = 0;

extern "C" void OnStopSignal(int signal)
{
    if (stopSignalled != 0)
        std::_Exit(kStopped);
    stopSignalled = 1;
    // Some platforms reset the handler before calling it.
    std::signal(signal, OnStopSignal);
}

}  // namespace

void InstallStopHandlers()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopSignalled()
{
    return stopSignalled != 0;
}

}  // namespace kest::cli
