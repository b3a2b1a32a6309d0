// The library's load-time start.
#include "sim/Simulator.h"

namespace kest::sim {

Simulator& TheSimulator()
{
    static Simulator simulator(LibraryFolder());
    return simulator;
}

std::mutex& SimulatorLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

// Settings and the library's folder are taken while the loading program still
// stands in the folder it loaded us from.
bool StartOnLoad()
{
    try {
        std::lock_guard guard(SimulatorLock());
        TheSimulator();
    } catch (...) {
        // The first call will try again and report the problem as its error.
    }
    return true;
}

// Initialised when the library is loaded, on every platform.
[[maybe_unused]] const bool startedOnLoad = StartOnLoad();

}  // namespace

}  // namespace kest::sim
