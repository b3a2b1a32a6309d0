// marrowfen-cli against the same work done headless in-process and against a plain copy
// of the chip image, side by side in one run:
//
//   cli_bench [sectors...]        default: 1024 4096
//
// The command line is timed as a script sees it: the whole process, from its start to
// its exit, loading, connecting and closing included. Each measurement runs in a process
// of its own, so that every peak resident size belongs to one of them alone. Figures
// only: nothing here fails a build or a test run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "flash/DumpRead.h"

using namespace kest;
using namespace bench;

namespace {

// The headless read, timed from the confirmed dialog on, as flash_bench times it; like the
// command line's, it hashes the sectors for the manifest.
double HeadlessRead(std::uint32_t sectors)
{
    HeadlessSession session;
    return Seconds([&] { session.Read(sectors, "dump.bin"); });
}

// A source dump of varied content, written into the chip before the reads, so that the
// chip image is no sparse file that cp copies without reading.
fs::path PrepareFolder(std::uint32_t sectors)
{
    fs::path folder =
        SimulatorFolder("cli-bench-" + std::to_string(sectors), "chip0.sectors = " + std::to_string(sectors) + "\n");
    WriteVariedDump(folder / "source.bin", sectors);
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        ReportResult(HeadlessRead(std::uint32_t(std::stoul(argv[2]))));
        return 0;
    }
    const std::vector<std::uint32_t> sizes = SectorCounts(argc, argv, {1024, 4096});

    constexpr int kRuns = 7;
    const std::string cli = bench::CliProgramPath();
    std::map<std::uint32_t, std::map<std::string, Figure>> figures;
    Figure info;
    for (std::uint32_t sectors : sizes) {
        fs::path folder = PrepareFolder(sectors);
        const std::string count = std::to_string(sectors);
        RunProcess(folder,
                   {cli, "write", "--flash", "0", "--sectors", count, "--no-skip-bad-blocks", "--no-write-verify",
                    "source.bin"});
        auto& byName = figures[sectors];
        // Round by round, so that whatever the machine does meanwhile falls on all alike.
        for (int run = 0; run < kRuns; ++run) {
            KeepBest(byName["cp"], RunProcess(folder, {"/bin/cp", "KestruneSim/flash0.img", "copy.img"}), run == 0);
            KeepBest(byName["headless read"], MeasureChild(folder, {count}), run == 0);
            KeepBest(byName["cli read"], RunProcess(folder, {cli, "read", "--flash", "0", "--sectors", count, "dump.bin"}),
                     run == 0);
        }
        if (sectors == sizes.front())
            for (int run = 0; run < 20; ++run)
                KeepBest(info, RunProcess(folder, {cli, "info"}), run == 0);
        fs::remove_all(folder);
    }

    std::printf("best of %d runs each, every run in a process of its own; cli read and cp timed as whole processes\n",
                kRuns);
    std::printf("%-8s %-14s %10s %10s %10s\n", "sectors", "measurement", "seconds", "MB/s", "peak MiB");
    for (auto& [sectors, byName] : figures)
        for (const char* what : {"cp", "headless read", "cli read"}) {
            const Figure& f = byName[what];
            std::printf("%-8u %-14s %10.3f %10.1f %10.1f\n", sectors, what, f.seconds, MBps(sectors, f.seconds),
                        f.peakMiB);
        }
    std::printf("\nratios (targets in brackets)\n");
    for (auto& [sectors, byName] : figures)
        std::printf("%u sectors: cli read/headless read %.3f [<= 1.05]   cli read/cp %.2f\n", sectors,
                    byName["cli read"].seconds / byName["headless read"].seconds,
                    byName["cli read"].seconds / byName["cp"].seconds);
    if (sizes.size() >= 2)
        std::printf("peak RSS growth of cli read from %u to %u sectors: %.1f MiB [flat, < 2]\n", sizes.front(),
                    sizes.back(), figures[sizes.back()]["cli read"].peakMiB - figures[sizes.front()]["cli read"].peakMiB);
    std::printf("start-up plus info, best of 20: %.1f ms [< 50], peak %.1f MiB\n", info.seconds * 1000.0, info.peakMiB);
    return 0;
}
