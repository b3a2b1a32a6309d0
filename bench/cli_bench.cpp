// marrowfen-cli against the same work done headless in-process and against a plain copy
// of the chip image, side by side in one run:
//
//   cli_bench [sectors...]        default: 1024 4096
//
// The command line is timed as a script sees it: the whole process, from its start to
// its exit, loading, connecting and closing included. Each measurement runs in a process
// of its own, so that every peak resident size belongs to one of them alone. Figures
// only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "flash/DumpRead.h"
#include "session/Session.h"

namespace fs = std::filesystem;
using namespace kest;

namespace {

using bench::QuietHost;
using bench::QuietView;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The headless read, timed from the confirmed dialog on, as flash_bench times it.
double HeadlessRead(std::uint32_t sectors)
{
    SessionState state;
    QuietView view;
    Session session(state, view);
    session.LoadDriver();
    session.Connect();
    session.CreateDevice();
    session.SelectFlash(0);
    QuietHost host;
    auto start = std::chrono::steady_clock::now();
    RunDumpRead({{state.Entry(), state.FlashHandle}, host}, {0, sectors * SectorSize, "dump.bin"});
    return Seconds(start);
}

struct Figure {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv in the folder with its output thrown away; times the whole process.
Figure RunProcess(const fs::path& folder, const std::vector<std::string>& args)
{
    fs::remove(folder / "dump.bin");
    fs::remove(folder / "copy.img");
    sync();
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        fs::current_path(folder);
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        std::FILE* nullErr = std::freopen("/dev/null", "w", stderr);
        (void)null;
        (void)nullErr;
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figure figure{Seconds(start), double(usage.ru_maxrss) / 1024.0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s %s failed (status %d)\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "",
                     status);
    return figure;
}

void KeepBest(Figure& best, const Figure& next, bool first)
{
    best.seconds = first ? next.seconds : std::min(best.seconds, next.seconds);
    best.peakMiB = std::max(best.peakMiB, next.peakMiB);
}

fs::path PrepareFolder(std::uint32_t sectors)
{
    fs::path folder = fs::temp_directory_path() / ("marrowfen-cli-bench-" + std::to_string(getpid()) + "-" +
                                                   std::to_string(sectors));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(KEST_SIM_LIBRARY, folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << sectors << "\n";
    // A source dump of varied content, written into the chip before the reads, so that
    // the chip image is no sparse file that cp copies without reading.
    std::ofstream source(folder / "source.bin", std::ios::binary);
    std::vector<std::uint64_t> sector(SectorSize / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        for (auto& word : sector) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        source.write(reinterpret_cast<const char*>(sector.data()), SectorSize);
    }
    return folder;
}

double MBps(std::uint32_t sectors, double seconds)
{
    return double(sectors) * SectorSize / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        double seconds = HeadlessRead(std::uint32_t(std::stoul(argv[2])));
        std::ofstream("result.txt") << seconds << "\n";
        return 0;
    }
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::uint32_t(std::stoul(argv[i])));
    if (sizes.empty())
        sizes = {1024, 4096};

    constexpr int kRuns = 7;
    const std::string cli = MARROWFEN_CLI;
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
            Figure headless = RunProcess(folder, {self, "--child", count});
            std::ifstream(folder / "result.txt") >> headless.seconds;
            KeepBest(byName["headless read"], headless, run == 0);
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
