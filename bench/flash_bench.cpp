// Throughput and memory of the long flash operations against the simulated programmer,
// measured side by side with a plain copy of the chip image as the floor.
//
//   flash_bench [sectors...]        default: 1024 4096
//
// Each measurement runs in a child process of its own (this program, started again with
// --child), so that every peak resident size belongs to one operation alone. Figures
// only: nothing here fails a build or a test run.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/RuntimeFolder.h"
#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

using namespace kest;
using namespace bench;

namespace {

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
        return Seconds([&] { RunDumpWrite(session.Run(), {0, ChipBytes(sectors), "source.bin"}); });
    }
    if (what == "read") {
        HeadlessSession session;
        return Seconds([&] { session.Read(sectors, dump); });
    }
    // A read that knows no chip writes no manifest and so hashes nothing: the floor of
    // the sector loop against a plain copy.
    if (what == "read-nochip") {
        HeadlessSession session;
        return Seconds([&] { RunDumpRead(session.Run(), {0, ChipBytes(sectors), dump}); });
    }
    if (what == "erase") {
        HeadlessSession session;
        return Seconds([&] { RunSectorErase(session.Run(), {0, sectors}); });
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

Figure Measure(const fs::path& folder, const std::string& what, std::uint32_t sectors, int runs)
{
    return BestOf(runs, [&] { return MeasureChild(folder, {what, std::to_string(sectors)}); });
}

// A source dump of varied content, so that the chip image ends up fully written.
fs::path PrepareFolder(std::uint32_t sectors)
{
    fs::path folder = SimulatorFolder("bench-" + std::to_string(sectors), "chip0.sectors = " + std::to_string(sectors) + "\n");
    WriteVariedDump(folder / "source.bin", sectors);
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    PrivateRuntimeFolder runtimeFolder;  // one for the whole run: the children inherit it
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ReportResult(RunChild(argv[2], std::uint32_t(std::stoul(argv[3])), argc, argv));
        return 0;
    }

    const std::vector<std::uint32_t> sizes = SectorCounts(argc, argv, {1024, 4096});

    constexpr int kRuns = 5;
    // "idle" answers the share of one core instead of seconds.
    std::map<std::uint32_t, std::map<std::string, Figure>> figures;
    for (std::uint32_t sectors : sizes) {
        fs::path folder = PrepareFolder(sectors);
        for (const char* what : {"write", "cp", "read-nochip", "read", "window-read", "erase"})
            figures[sectors][what] = Measure(folder, what, sectors, kRuns);
        if (sectors == sizes.front())
            figures[sectors]["idle"] = Measure(folder, "idle", sectors, 1);
        fs::remove_all(folder);
    }

    std::printf("best of %d runs each, every run in a process of its own (load average %.2f)\n", kRuns,
                LoadAverage());
    std::printf("read and window-read: the chip known, so both hash the sectors and write the manifest; "
                "read-nochip: neither\n");
    std::printf("%-8s %-12s %10s %10s %10s\n", "sectors", "measurement", "seconds", "MB/s", "peak MiB");
    for (auto& [sectors, byName] : figures) {
        for (const char* what : {"cp", "read-nochip", "read", "window-read", "write", "erase"}) {
            const Figure& f = byName[what];
            std::printf("%-8u %-12s %10.3f %10.1f %10.1f\n", sectors, what, f.seconds, MBps(sectors, f.seconds), f.peakMiB);
        }
    }
    std::printf("\nratios (targets in brackets)\n");
    for (auto& [sectors, byName] : figures) {
        double cp = byName["cp"].seconds;
        std::printf("%u sectors: read without a manifest/cp %.2f [<= 1.3]   read/cp %.2f   write/cp %.2f [<= 2]   "
                    "erase/cp %.2f [far below 1]   window read/headless read %.2f [<= 1.2]\n",
                    sectors, byName["read-nochip"].seconds / cp, byName["read"].seconds / cp,
                    byName["write"].seconds / cp, byName["erase"].seconds / cp,
                    byName["window-read"].seconds / byName["read"].seconds);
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
                    100.0 * figures[sizes.front()]["idle"].seconds);
    return 0;
}
