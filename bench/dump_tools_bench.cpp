// The dump tools against their yardsticks:
//   - a read of two passes (each sector read until two reads agree) against a plain
//     read, on the simulated programmer at device speed (timing = datasheet);
//   - convert of a dump into a data-only image against cp of the same file, with the
//     peak memory of each;
//   - a read that keeps the record beside its partial file up to date (the sectors put
//     on the disk and the record rewritten every two seconds) against the same read
//     whose clock never makes a record due, at device speed (goal: under 1 %).
//
//   dump_tools_bench [read-sectors] [convert-sectors] [record-sectors]
//                                                  defaults: 256, 4096 and 2048
//
// Run it in a folder on the disk the dumps go to (TMPDIR): on a memory file system
// putting a file on the disk costs nothing.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "dump/DumpConvert.h"
#include "dump/DumpFile.h"
#include "flash/DumpRead.h"

namespace fs = std::filesystem;
using namespace kest;
using bench::Seconds;

namespace {

// A clock that never moves: no record falls due between the start and the end of a read.
class StillClockHost : public bench::QuietHost {
public:
    SteadyClock::time_point Now() const override { return {}; }
};

double RunChild(const std::string& what, std::uint32_t sectors)
{
    if (what == "read-no-records") {
        bench::HeadlessSession session;
        StillClockHost host;
        const DumpRequest request{0, sectors * SectorSize, "read.bin"};
        return Seconds([&] { RunDumpRead({{session.state.Entry(), session.state.FlashHandle}, host}, request); });
    }
    if (what == "convert")
        return Seconds([] { ConvertDump({"dump.bin", "data.img", ImageKind::DataOnly, BadBlockPolicy::Keep}); });
    if (what == "cp")
        return Seconds([] {
            if (std::system("cp dump.bin copy.bin") != 0)
                std::fprintf(stderr, "cp failed\n");
        });
    bench::HeadlessSession session;
    bench::QuietHost host;
    DumpRequest request{0, sectors * SectorSize, "read.bin"};
    request.passes = what == "read2" ? 2 : 1;
    return Seconds([&] { RunDumpRead({{session.state.Entry(), session.state.FlashHandle}, host}, request); });
}

struct Figure {
    double seconds = 0;
    double peakMiB = 0;
};

Figure MeasureOnce(const std::string& self, const fs::path& folder, const std::string& what, std::uint32_t sectors)
{
    for (const char* output : {"read.bin", "data.img", "copy.bin"})
        fs::remove(folder / output);
    sync();
    pid_t child = fork();
    if (child == 0) {
        fs::current_path(folder);
        std::string count = std::to_string(sectors);
        execl(self.c_str(), self.c_str(), "--child", what.c_str(), count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figure figure;
    figure.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::ifstream(folder / "result.txt") >> figure.seconds;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s on %u sectors failed (status %d)\n", what.c_str(), sectors, status);
    return figure;
}

// The best of a few runs: the machine's other work only ever makes a run slower.
Figure Measure(const std::string& self, const fs::path& folder, const std::string& what, std::uint32_t sectors,
               int runs)
{
    Figure best = MeasureOnce(self, folder, what, sectors);
    for (int run = 1; run < runs; ++run) {
        Figure next = MeasureOnce(self, folder, what, sectors);
        best.seconds = std::min(best.seconds, next.seconds);
        best.peakMiB = std::max(best.peakMiB, next.peakMiB);
    }
    return best;
}

fs::path NewFolder(const std::string& name)
{
    fs::path folder = fs::temp_directory_path() / ("marrowfen-dump-tools-bench-" + std::to_string(getpid()) + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(bench::SimLibraryPath(), folder / "Kestrune.dll");
    return folder;
}

// Varied content, so that no layer can take a shortcut over repeated bytes.
void WriteDump(const fs::path& path, std::uint32_t sectors)
{
    std::ofstream dump(path, std::ios::binary);
    std::vector<std::uint64_t> sector(SectorSize / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        for (auto& word : sector) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        dump.write(reinterpret_cast<const char*>(sector.data()), SectorSize);
    }
}

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        const double value = RunChild(argv[2], std::uint32_t(std::stoul(argv[3])));
        std::ofstream("result.txt") << value << "\n";
        return 0;
    }
    const std::uint32_t readSectors = argc >= 2 ? std::uint32_t(std::stoul(argv[1])) : 256;
    const std::uint32_t convertSectors = argc >= 3 ? std::uint32_t(std::stoul(argv[2])) : 4096;
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const fs::path readFolder = NewFolder("-read");
    std::ofstream(readFolder / "KestruneSim.ini")
        << "chip0.sectors = " << readSectors << "\nchip0.bad_blocks =\ntiming = datasheet\n";
    std::printf("load average before: %.2f\n", LoadAverage());
    const Figure once = Measure(self, readFolder, "read", readSectors, 3);
    const Figure twice = Measure(self, readFolder, "read2", readSectors, 3);
    std::printf("read of %u sectors at device speed (best of 3):\n", readSectors);
    std::printf("  plain read        %8.3f s\n", once.seconds);
    std::printf("  read --passes 2   %8.3f s   ratio %.3f (goal <= 2.02)\n", twice.seconds,
                twice.seconds / once.seconds);

    const fs::path convertFolder = NewFolder("-convert");
    WriteDump(convertFolder / "dump.bin", convertSectors);
    const double mib = double(convertSectors) * SectorSize / (1024.0 * 1024.0);
    const Figure cp = Measure(self, convertFolder, "cp", convertSectors, 3);
    const Figure convert = Measure(self, convertFolder, "convert", convertSectors, 3);
    std::printf("convert --data-only of %u sectors (%.0f MiB) (best of 3):\n", convertSectors, mib);
    std::printf("  cp                %8.3f s   peak %6.1f MiB (the shell and cp)\n", cp.seconds, cp.peakMiB);
    std::printf("  convert           %8.3f s   peak %6.1f MiB   ratio %.2f (goal <= 1.5)\n", convert.seconds,
                convert.peakMiB, convert.seconds / cp.seconds);
    // Flat memory: the same conversion on a dump a sixteenth of the size peaks as high.
    const fs::path smallFolder = NewFolder("-convert-small");
    WriteDump(smallFolder / "dump.bin", convertSectors / 16);
    const Figure small = Measure(self, smallFolder, "convert", convertSectors / 16, 1);
    std::printf("  convert of %u sectors: peak %6.1f MiB (flat memory: %+.1f MiB for 16 times the dump)\n",
                convertSectors / 16, small.peakMiB, convert.peakMiB - small.peakMiB);
    fs::remove_all(smallFolder);

    // Long enough for a record every two seconds to be rewritten a few times.
    const std::uint32_t recordSectors = argc >= 4 ? std::uint32_t(std::stoul(argv[3])) : 2048;
    const fs::path recordFolder = NewFolder("-record");
    std::ofstream(recordFolder / "KestruneSim.ini")
        << "chip0.sectors = " << recordSectors << "\nchip0.bad_blocks =\ntiming = datasheet\n";
    const Figure without = Measure(self, recordFolder, "read-no-records", recordSectors, 3);
    const Figure with = Measure(self, recordFolder, "read", recordSectors, 3);
    std::printf("read of %u sectors at device speed in %s (best of 3):\n", recordSectors,
                recordFolder.parent_path().c_str());
    std::printf("  no record while reading       %8.3f s\n", without.seconds);
    std::printf("  record every %2lld s (as made)   %8.3f s   cost %+.2f %% (goal < 1 %%)\n",
                static_cast<long long>(kPartRecordInterval.count()), with.seconds,
                100.0 * (with.seconds - without.seconds) / without.seconds);
    fs::remove_all(recordFolder);
    std::printf("load average after: %.2f\n", LoadAverage());

    fs::remove_all(readFolder);
    fs::remove_all(convertFolder);
    return 0;
}
