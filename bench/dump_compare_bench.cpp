// compare and merge against their yardsticks, with every file in the page cache:
//   - compare of two equal dumps, and of two that differ in a few bits per sector,
//     against `cmp` of the equal pair (cmp stops at a first difference);
//   - merge of three reads against reading the three (`cat` into /dev/null);
// with the peak memory of each, and of a compare a sixteenth the size (flat memory).
//
//   dump_compare_bench [MiB]     default 1024
//
// Each measurement runs in a child process of its own (this program, started again
// with --child), so that every peak resident size belongs to one measurement alone.
// Figures only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "dump/DumpCompare.h"
#include "dump/DumpMerge.h"

namespace fs = std::filesystem;
using namespace kest;
using bench::Seconds;

namespace {

void Shell(const char* command)
{
    if (std::system(command) > 1)  // cmp answers 1 for files that differ
        std::fprintf(stderr, "%s failed\n", command);
}

double RunChild(const std::string& what)
{
    if (what == "cmp")
        return Seconds([] { Shell("cmp a.bin same.bin"); });
    if (what == "compare-equal")
        return Seconds([] { CompareDumps("a.bin", "same.bin"); });
    if (what == "compare-flips")
        return Seconds([] { CompareDumps("a.bin", "flips.bin"); });
    if (what == "compare-small")
        return Seconds([] { CompareDumps("small-a.bin", "small-b.bin"); });
    if (what == "cat3")
        return Seconds([] { Shell("cat a.bin flips.bin other.bin > /dev/null"); });
    if (what == "merge")
        return Seconds([] { MergeDumps({{"a.bin", "flips.bin", "other.bin"}, "merged.bin", "bench", {}}); });
    return -1;
}

struct Figure {
    double seconds = 0;
    double peakMiB = 0;
};

Figure MeasureOnce(const std::string& self, const fs::path& folder, const std::string& what)
{
    fs::remove(folder / "merged.bin");
    fs::remove(folder / "merged.bin.json");
    pid_t child = fork();
    if (child == 0) {
        fs::current_path(folder);
        execl(self.c_str(), self.c_str(), "--child", what.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figure figure;
    figure.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::ifstream(folder / "result.txt") >> figure.seconds;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s failed (status %d)\n", what.c_str(), status);
    return figure;
}

// The best of a few runs: the machine's other work only ever makes a run slower.
Figure Measure(const std::string& self, const fs::path& folder, const std::string& what, int runs)
{
    Figure best = MeasureOnce(self, folder, what);
    for (int run = 1; run < runs; ++run) {
        Figure next = MeasureOnce(self, folder, what);
        best.seconds = std::min(best.seconds, next.seconds);
        best.peakMiB = std::max(best.peakMiB, next.peakMiB);
    }
    return best;
}

// Varied content, so that no layer can take a shortcut over repeated bytes; every
// sector's bad-block byte is good. `flipEvery`: one bit in that many sectors' words is
// flipped (0: none), as a worn chip's reads differ.
void WriteDump(const fs::path& path, std::uint32_t sectors, std::uint32_t flipEvery, std::uint64_t flipSeed)
{
    std::ofstream dump(path, std::ios::binary);
    std::vector<std::uint64_t> sector(SectorSize / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t flips = flipSeed;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        for (auto& word : sector) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        auto* bytes = reinterpret_cast<std::uint8_t*>(sector.data());
        bytes[BadBlockByteOffset] = GoodBlockByte;
        if (flipEvery != 0) {
            for (int flip = 0; flip < 4; ++flip) {
                flips = flips * 6364136223846793005ull + 1442695040888963407ull;
                bytes[(flips >> 20) % SectorSize] ^= static_cast<std::uint8_t>(1U << ((flips >> 8) % 8));
            }
        }
        dump.write(reinterpret_cast<const char*>(sector.data()), SectorSize);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const double value = RunChild(argv[2]);
        std::ofstream("result.txt") << value << "\n";
        return 0;
    }
    const std::uint64_t mib = argc >= 2 ? std::stoull(argv[1]) : 1024;
    const auto sectors = static_cast<std::uint32_t>(mib * 1024 * 1024 / SectorSize);
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const fs::path folder = fs::temp_directory_path() / ("marrowfen-compare-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteDump(folder / "a.bin", sectors, 0, 0);
    WriteDump(folder / "same.bin", sectors, 0, 0);
    WriteDump(folder / "flips.bin", sectors, 1, 17);
    WriteDump(folder / "other.bin", sectors, 1, 91);
    WriteDump(folder / "small-a.bin", sectors / 16, 0, 0);
    WriteDump(folder / "small-b.bin", sectors / 16, 1, 5);
    // Into the page cache before anything is timed.
    Shell(("cat " + (folder / "*.bin").string() + " > /dev/null").c_str());
    std::printf("load average before: %.2f\n", bench::LoadAverage());

    const double size = double(sectors) * SectorSize / (1024.0 * 1024.0);
    const Figure cmp = Measure(self, folder, "cmp", 3);
    const Figure equal = Measure(self, folder, "compare-equal", 3);
    const Figure flips = Measure(self, folder, "compare-flips", 3);
    const Figure small = Measure(self, folder, "compare-small", 1);
    std::printf("compare of two dumps of %u sectors (%.0f MiB) in the page cache (best of 3):\n", sectors, size);
    std::printf("  cmp, equal files          %8.3f s   peak %6.1f MiB (the shell and cmp)\n", cmp.seconds,
                cmp.peakMiB);
    std::printf("  compare, equal files      %8.3f s   peak %6.1f MiB   ratio %.2f (goal <= 1.2)\n", equal.seconds,
                equal.peakMiB, equal.seconds / cmp.seconds);
    std::printf("  compare, 4 flips a sector %8.3f s   peak %6.1f MiB   ratio %.2f\n", flips.seconds, flips.peakMiB,
                flips.seconds / cmp.seconds);
    std::printf("  compare of %u sectors: peak %6.1f MiB (flat memory: %+.1f MiB for 16 times the dumps)\n",
                sectors / 16, small.peakMiB, flips.peakMiB - small.peakMiB);

    const Figure cat = Measure(self, folder, "cat3", 3);
    const Figure merge = Measure(self, folder, "merge", 3);
    std::printf("merge of three reads of %.0f MiB, each sector differing in a few bits (best of 3):\n", size);
    std::printf("  cat of the three reads    %8.3f s   peak %6.1f MiB (the shell and cat)\n", cat.seconds,
                cat.peakMiB);
    std::printf("  merge                     %8.3f s   peak %6.1f MiB   ratio %.2f (goal <= 1.5)\n", merge.seconds,
                merge.peakMiB, merge.seconds / cat.seconds);
    std::printf("load average after: %.2f\n", bench::LoadAverage());

    fs::remove_all(folder);
    return 0;
}
