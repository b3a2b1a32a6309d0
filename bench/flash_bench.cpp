// Throughput and memory of the long flash operations against the simulated programmer,
// measured side by side with a plain copy of the chip image as the floor.
//
//   flash_bench [sectors...]        default: 1024 4096
//
// Each measurement runs in a child process of its own (this program, started again with
// --child), so that every peak resident size belongs to one operation alone. Figures
// only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/RuntimeFolder.h"
#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"
#include "session/Session.h"

namespace fs = std::filesystem;
using namespace kest;
using bench::ConnectedWindow;
using bench::HeadlessSession;
using bench::QuietHost;
using bench::Invoke;
using bench::ScriptedDialogs;

namespace {

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint32_t ChipBytes(std::uint32_t sectors)
{
    return sectors * SectorSize;
}

// ---- the window's path ---------------------------------------------------------------

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- one measurement, in a child process -----------------------------------------------

double RunChild(const std::string& what, std::uint32_t sectors, int argc, char** argv)
{
    const std::string dump = "dump.bin";
    if (what == "write") {
        HeadlessSession session;
        QuietHost host;
        return Seconds([&] { RunDumpWrite({{session.state.Entry(), session.state.FlashHandle}, host}, {0, ChipBytes(sectors), "source.bin"}); });
    }
    if (what == "read") {
        HeadlessSession session;
        QuietHost host;
        return Seconds([&] { RunDumpRead({{session.state.Entry(), session.state.FlashHandle}, host}, {0, ChipBytes(sectors), dump}); });
    }
    if (what == "erase") {
        HeadlessSession session;
        QuietHost host;
        return Seconds([&] { RunSectorErase({{session.state.Entry(), session.state.FlashHandle}, host}, {0, sectors}); });
    }
    if (what == "cp")
        return Seconds([] {
            if (std::system("cp KestruneSim/flash0.img copy.img") != 0)
                std::fprintf(stderr, "cp failed\n");
        });

    QApplication application(argc, argv);
    ScriptedDialogs dialogs(QString::number(ChipBytes(sectors)), QString::fromStdString(dump));
    auto window = ConnectedWindow(dialogs);
    if (what == "window-read") {
        // The first dialog of a session loads input-method and style plugins; a user has
        // met that long before a dump, so one empty read goes first, untimed.
        // It writes a file of its own: a file emptied and written again is flushed to disk
        // when it is closed (ext4), which would time the disk instead of the operation.
        dialogs.Set("0", "warm-up.bin");
        Invoke(*window, "actFlashRead");
        dialogs.Set(QString::number(ChipBytes(sectors)), QString::fromStdString(dump));
        return Seconds([&] { Invoke(*window, "actFlashRead"); });
    }
    if (what == "idle") {
        // Ten seconds of an idle, connected window with a chip selected: answers the share
        // of one core it took.
        double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(10000, &application, &QCoreApplication::quit);
        application.exec();
        return (ProcessCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    }
    std::fprintf(stderr, "unknown measurement %s\n", what.c_str());
    std::exit(2);
}

// ---- the parent: prepares folders, starts children, prints the table ------------------

struct Figure {
    double value = 0;     // seconds, or the share of a core for "idle"
    double peakMiB = 0;
};

Figure MeasureOnce(const char* self, const fs::path& folder, const std::string& what, std::uint32_t sectors)
{
    // Every measurement writes a new file: freeing the pages of the one it would replace
    // is the file system's work, not the operation's. Dirty pages of the previous
    // measurement would otherwise be written back during this one.
    fs::remove(folder / "dump.bin");
    fs::remove(folder / "copy.img");
    sync();
    pid_t child = fork();
    if (child == 0) {
        fs::current_path(folder);
        std::string count = std::to_string(sectors);
        execl(self, self, "--child", what.c_str(), count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figure figure;
    figure.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::ifstream result(folder / "result.txt");
    result >> figure.value;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s on %u sectors failed (status %d)\n", what.c_str(), sectors, status);
    return figure;
}

// The best of a few runs: the machine's other work only ever makes a run slower.
Figure Measure(const char* self, const fs::path& folder, const std::string& what, std::uint32_t sectors,
               int runs)
{
    Figure best = MeasureOnce(self, folder, what, sectors);
    for (int run = 1; run < runs; ++run) {
        Figure next = MeasureOnce(self, folder, what, sectors);
        best.value = std::min(best.value, next.value);
        best.peakMiB = std::max(best.peakMiB, next.peakMiB);
    }
    return best;
}

fs::path PrepareFolder(std::uint32_t sectors)
{
    fs::path folder = fs::temp_directory_path() / ("marrowfen-bench-" + std::to_string(getpid()) + "-" +
                                                   std::to_string(sectors));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(KEST_SIM_LIBRARY, folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << sectors << "\n";
    // A source dump of varied content, so that the chip image ends up fully written.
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
    return double(ChipBytes(sectors)) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    PrivateRuntimeFolder runtimeFolder;  // one for the whole run: the children inherit it
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        double value = RunChild(argv[2], std::uint32_t(std::stoul(argv[3])), argc, argv);
        std::ofstream("result.txt") << value << "\n";
        return 0;
    }

    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::uint32_t(std::stoul(argv[i])));
    if (sizes.empty())
        sizes = {1024, 4096};

    constexpr int kRuns = 5;
    const char* self = "/proc/self/exe";
    std::string selfPath = fs::read_symlink(self).string();
    std::map<std::uint32_t, std::map<std::string, Figure>> figures;
    for (std::uint32_t sectors : sizes) {
        fs::path folder = PrepareFolder(sectors);
        for (const char* what : {"write", "cp", "read", "window-read", "erase"})
            figures[sectors][what] = Measure(selfPath.c_str(), folder, what, sectors, kRuns);
        if (sectors == sizes.front())
            figures[sectors]["idle"] = Measure(selfPath.c_str(), folder, "idle", sectors, 1);
        fs::remove_all(folder);
    }

    std::printf("best of %d runs each, every run in a process of its own\n", kRuns);
    std::printf("%-8s %-12s %10s %10s %10s\n", "sectors", "measurement", "seconds", "MB/s", "peak MiB");
    for (auto& [sectors, byName] : figures) {
        for (const char* what : {"cp", "read", "window-read", "write", "erase"}) {
            const Figure& f = byName[what];
            std::printf("%-8u %-12s %10.3f %10.1f %10.1f\n", sectors, what, f.value, MBps(sectors, f.value), f.peakMiB);
        }
    }
    std::printf("\nratios (targets in brackets)\n");
    for (auto& [sectors, byName] : figures) {
        double cp = byName["cp"].value;
        std::printf("%u sectors: read/cp %.2f [<= 1.3]   write/cp %.2f [<= 2]   erase/cp %.2f [far below 1]   "
                    "window read/headless read %.2f [<= 1.2]\n",
                    sectors, byName["read"].value / cp, byName["write"].value / cp, byName["erase"].value / cp,
                    byName["window-read"].value / byName["read"].value);
    }
    if (sizes.size() >= 2) {
        auto& small = figures[sizes.front()];
        auto& large = figures[sizes.back()];
        for (const char* what : {"read", "write", "erase"})
            std::printf("peak RSS growth of %s from %u to %u sectors: %.1f MiB [< 2]\n", what, sizes.front(),
                        sizes.back(), large[what].peakMiB - small[what].peakMiB);
    }
    if (figures[sizes.front()].count("idle"))
        std::printf("idle window, connected with a chip selected, 10 s: %.2f %% of one core [< 1 %%]\n",
                    100.0 * figures[sizes.front()]["idle"].value);
    return 0;
}
