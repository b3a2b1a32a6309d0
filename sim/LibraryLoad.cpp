// The library's own place and its load-time start.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "sim/Simulator.h"

namespace kest::sim {

std::string LibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    // The loader keeps the path as given to dlopen, often "./Kestrune.dll": resolve it
    // now, before the program changes its working folder.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr)
        return std::filesystem::absolute(info.dli_fname).parent_path().string();
    return std::filesystem::path(resolved).parent_path().string();
}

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
__attribute__((constructor)) void StartOnLoad()
{
    try {
        std::lock_guard guard(SimulatorLock());
        TheSimulator();
    } catch (...) {
        // The first call will try again and report the problem as its error.
    }
}

}  // namespace

}  // namespace kest::sim
