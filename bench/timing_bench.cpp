// The simulator's timing model against the clock: how long each kind of call really
// lasts at device speed, beside what the model asks for, and how much processor time
// the waits take. The tests check the model's figures exactly with a recording sleeper;
// this is where the real sleeps are measured. Figures only: it never fails.
//
//   timing_bench [slowdown]        default: 1
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "base/Geometry.h"

namespace fs = std::filesystem;
using namespace kest;

namespace {

constexpr std::uint32_t kSectors = 16;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Call {
    const char* name;
    double modelMs;  // at slowdown 1
    int count;
    std::function<void(const DriverEntryPoints&, Handle flash, int call)> run;
};

}  // namespace

int main(int argc, char** argv)
{
    const double slowdown = argc > 1 ? std::atof(argv[1]) : 1.0;
    const fs::path folder = fs::temp_directory_path() / ("marrowfen-timing-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(bench::SimLibraryPath(), folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << kSectors
                                              << "\nchip0.bad_blocks =\ntiming = datasheet\nslowdown = " << slowdown
                                              << "\n";
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    {
        bench::HeadlessSession headless;
        const DriverEntryPoints& entry = headless.state.Entry();
        const Handle flash = headless.state.FlashHandle;
        std::vector<std::uint8_t> buffer(SectorSize, 0xA5);
        const Call calls[] = {
            {"sector read", 64 * (0.025 + 2112 * 25e-6), 40,
             [&](const DriverEntryPoints& e, Handle f, int call) {
                 e.KestFlashRead(f, std::uint32_t(call % kSectors) * SectorSize, buffer.data(), SectorSize);
             }},
            {"bad-block byte", 0.025 + 25e-6, 200,
             [&](const DriverEntryPoints& e, Handle f, int call) {
                 e.KestFlashRead(f, std::uint32_t(call % kSectors) * SectorSize + 2048, buffer.data(), 1);
             }},
            {"sector erase", 1.5, 40,
             [](const DriverEntryPoints& e, Handle f, int call) {
                 e.KestFlashEraseSector(f, std::uint32_t(call % kSectors) * SectorSize);
             }},
            {"sector program", 64 * (0.2 + 2112 * 25e-6), 16,
             [&](const DriverEntryPoints& e, Handle f, int call) {
                 e.KestFlashWrite(f, std::uint32_t(call % kSectors) * SectorSize, buffer.data(), SectorSize);
             }},
            {"blank check, 16 sectors", 0, 4,
             [](const DriverEntryPoints& e, Handle f, int) {
                 std::uint32_t value = 0;
                 e.KestFlashBlank(f, &value);
             }},
        };
        std::printf("simulated programmer, timing = datasheet, slowdown = %g\n", slowdown);
        std::printf("%-26s %8s %12s %12s %8s %7s\n", "call", "calls", "model ms", "real ms", "ratio", "CPU %");
        for (const Call& call : calls) {
            // The blank check stops at the first byte in use: give it an erased chip.
            if (call.modelMs == 0)
                entry.KestFlashEraseAll(flash);
            const double model =
                (call.modelMs > 0 ? call.modelMs : kSectors * 64 * (0.025 + 2112 * 25e-6)) * slowdown;
            // A pause first: lateness left by the call before is not carried over it.
            usleep(100000);
            const double cpuBefore = CpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < call.count; ++n)
                call.run(entry, flash, n);
            const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpu = (CpuSeconds() - cpuBefore) * 1000;
            const double perCall = wall / call.count;
            std::printf("%-26s %8d %12.4f %12.4f %8.3f %7.1f\n", call.name, call.count, model, perCall,
                        model > 0 ? perCall / model : 0.0, wall > 0 ? 100 * cpu / wall : 0.0);
        }
        headless.session.Disconnect();
    }
    fs::current_path(previous);
    fs::remove_all(folder);
    return 0;
}
