// A long run as a technician sees it: a dump read through the window against the
// simulated programmer at device speed (timing = datasheet), at several slowdowns side by
// side: 1 is the chip's own speed, 60 a slow USB programmer (about 0.4 MB/s), 400 the
// slowest (a sector takes 2 s). For each: the run's time against the timing model's own
// total, the window's worst event latency during the run, the time from pressing Stop to
// the Stop button greyed and to the run's end, and the CPU the process used. At slowdown
// 1, beside them: the same read headless, and the floor any read has, a sector's write
// and its SHA-256 alone.
//
//   longrun_bench [--slowdown N]... [sectors]     default: --slowdown 1, 60 and 400;
//                                                 256 sectors at slowdown 1, fewer above
//
// Figures only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/RuntimeFolder.h"
#include "base/Geometry.h"
#include "dump/Sha256Digest.h"
#include "flash/DumpRead.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The datasheet figures the simulator's timing model uses for a sector read:
// 64 pages x (25 us to open a page + 2112 bytes x 25 ns).
constexpr double kSectorReadSeconds = 64 * (25e-6 + 2112 * 25e-9);

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double LoadAverage()
{
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void WriteSettings(const fs::path& folder, std::uint32_t sectors, double slowdown)
{
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << sectors << "\ntiming = datasheet\nslowdown = "
                                              << slowdown << "\n";
}

// How much each slowdown measures: the slow ones read few sectors, so that the whole
// bench takes well under a minute.
struct Plan {
    double slowdown;
    std::uint32_t sectors;
    int runs;
    int stopPresses;
};

Plan PlanFor(double slowdown, std::uint32_t sectorsAtFullSpeed)
{
    if (slowdown <= 1)
        return {slowdown, sectorsAtFullSpeed, 3, 5};
    // About six seconds of reading a run, at least three sectors.
    const auto sectors = std::uint32_t(std::max(3.0, std::floor(6.0 / (kSectorReadSeconds * slowdown))));
    return {slowdown, std::min(sectors, sectorsAtFullSpeed), 1, 2};
}

// A figure a slowdown has none of: it stays NaN through any arithmetic, and its row
// prints "-". Not a negative number: the window's share of a run can be below zero when
// it beats the headless run by the spread.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

struct Figures {
    Plan plan;
    double seconds = 1e9;  // best run
    double headless = kNotMeasured;          // best run
    double headlessCpuShare = kNotMeasured;  // worst run
    double floorWrite = kNotMeasured;  // seconds, one sector's write, mean
    double floorHash = kNotMeasured;   // seconds, one sector's SHA-256
    double worstLatency = 0;
    double cpuShare = 0;  // worst run
    double stopGreyed = 0;  // worst press
    double stopEnded = 0;   // worst press
    double SectorSeconds() const { return kSectorReadSeconds * plan.slowdown; }
    double Model() const { return plan.sectors * SectorSeconds(); }
};

struct Bench {
    bench::ScriptedDialogs dialogs{"0", "warm-up.bin"};
    std::unique_ptr<TFormMain> window;
    int file = 0;

    Bench()
    {
        window = bench::ConnectedWindow(dialogs);
        // The first dialog loads plugins; a user met that long before a long run.
        bench::Invoke(*window, "actFlashRead");
    }

    // The settings are read when the library loads.
    void Reload()
    {
        bench::Invoke(*window, "actDLLUnload");
        bench::Invoke(*window, "actDLLLoad");
        bench::Invoke(*window, "actKestruneConnect");
        window->findChild<QAbstractButton*>("rbtFlash0")->click();
        window->Actions().UpdateAll();
    }

    // Removes the dump of the run before: freeing its pages is the file system's work, to
    // be done before a measurement starts.
    void Tidy()
    {
        fs::remove("dump-" + std::to_string(file) + ".bin");
        fs::remove("dump-" + std::to_string(file) + ".bin.json");
    }

    // One whole dump read into a file of its own; answers its wall time.
    double Read(std::uint32_t sectors)
    {
        Tidy();
        const std::string name = "dump-" + std::to_string(++file) + ".bin";
        dialogs.Set(QString::number(std::uint64_t{sectors} * kest::SectorSize), QString::fromStdString(name));
        const Clock::time_point start = Clock::now();
        bench::Invoke(*window, "actFlashRead");
        return Seconds(Clock::now() - start);
    }
};

// The same read headless, without the window: what the simulator, the dump file and its
// manifest's digest alone add to the model. Its time (best run) and CPU (worst run).
void MeasureHeadless(Figures& figures)
{
    bench::HeadlessSession session;
    for (int run = 0; run < 3; ++run) {
        const std::string name = "headless-" + std::to_string(run) + ".bin";
        const double cpuBefore = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        session.Read(figures.plan.sectors, name);
        const double seconds = Seconds(Clock::now() - start);
        figures.headless = run == 0 ? seconds : std::min(figures.headless, seconds);
        const double cpuShare = (ProcessCpuSeconds() - cpuBefore) / seconds;
        figures.headlessCpuShare = run == 0 ? cpuShare : std::max(figures.headlessCpuShare, cpuShare);
        fs::remove(name);
        fs::remove(name + ".json");
    }
    session.session.UnloadDriver();
}

// What no read can go below, measured the same way: every sector is written to the
// dump file before the next driver call (so that a failed write ends the run before the
// chip is read further), and every sector is hashed for the manifest. The write is
// timed after a sector's wait, as in a run, where it finds the caches cold.
void MeasureFloor(Figures& figures)
{
    bench::VariedSectors varied;
    const auto* sector = reinterpret_cast<const std::uint8_t*>(varied.Next());
    const auto wait =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(figures.SectorSeconds()));
    double writing = 0;
    {
        std::ofstream file("floor.bin", std::ios::binary | std::ios::trunc);
        for (std::uint32_t i = 0; i < figures.plan.sectors; ++i) {
            std::this_thread::sleep_for(wait);
            const Clock::time_point start = Clock::now();
            file.write(reinterpret_cast<const char*>(sector), kest::SectorSize);
            writing += Seconds(Clock::now() - start);
        }
    }
    fs::remove("floor.bin");
    figures.floorWrite = writing / figures.plan.sectors;

    kest::Sha256 digest;
    const Clock::time_point start = Clock::now();
    for (std::uint32_t i = 0; i < figures.plan.sectors; ++i)
        digest.Update(sector, kest::SectorSize);
    figures.floorHash = Seconds(Clock::now() - start) / figures.plan.sectors;
}

// Plain runs: their time, their CPU, and the worst lateness of a 10 ms timer meanwhile
// (how long a click or a repaint can wait for the window).
void MeasureRuns(Bench& bench, Figures& figures)
{
    constexpr qint64 kIntervalNs = 10'000'000;
    qint64 worstNs = 0;
    QElapsedTimer sinceLast;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(int(kIntervalNs / 1'000'000));
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worstNs = std::max(worstNs, sinceLast.nsecsElapsed() - kIntervalNs);
        sinceLast.start();
    });
    for (int run = 0; run < figures.plan.runs; ++run) {
        bench.Tidy();
        const double cpuBefore = ProcessCpuSeconds();
        sinceLast.start();
        timer.start();
        const double seconds = bench.Read(figures.plan.sectors);
        timer.stop();
        figures.seconds = std::min(figures.seconds, seconds);
        figures.cpuShare = std::max(figures.cpuShare, (ProcessCpuSeconds() - cpuBefore) / seconds);
    }
    figures.worstLatency = double(worstNs) / 1e9;
}

// Stop pressed at moments spread over a sector, from outside the window's thread as a
// real click arrives while a driver call runs: the time until the button is greyed,
// and until the run has ended (its message).
void MeasureStops(Bench& bench, Figures& figures)
{
    auto* stop = bench.window->findChild<QAbstractButton*>("btnStop");
    QAction* stopAction = bench.window->Actions().Find("actRunStop");
    for (int press = 0; press < figures.plan.stopPresses; ++press) {
        std::atomic<Clock::time_point> pressed{};
        std::atomic<bool> sent{false};
        Clock::time_point greyed{};
        Clock::time_point ended{};
        const QMetaObject::Connection watch = QObject::connect(stopAction, &QAction::changed, [&] {
            if (sent && !stopAction->isEnabled() && greyed == Clock::time_point{})
                greyed = Clock::now();
        });
        bench.dialogs.onInformation = [&](const QString&) { ended = Clock::now(); };
        const double sector = figures.SectorSeconds();
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(
            std::min(0.3, sector) + sector + press * sector / figures.plan.stopPresses));
        // The dump of the run before goes first: freeing a large file's pages takes
        // milliseconds, which the press would otherwise count against the window.
        bench.Tidy();
        std::thread presser([&] {
            std::this_thread::sleep_for(delay);
            pressed = Clock::now();
            sent = true;
            QMetaObject::invokeMethod(stop, "click", Qt::QueuedConnection);
        });
        bench.Read(figures.plan.sectors + 2);
        presser.join();
        QObject::disconnect(watch);
        bench.dialogs.onInformation = nullptr;
        figures.stopGreyed = std::max(figures.stopGreyed, Seconds(greyed - pressed.load()));
        figures.stopEnded = std::max(figures.stopEnded, Seconds(ended - pressed.load()));
    }
}

void Row(const char* name, const std::vector<Figures>& all, const char* goal, double (*value)(const Figures&),
         const char* format)
{
    std::printf("  %-34s", name);
    for (const Figures& f : all) {
        const double v = value(f);
        char cell[32];
        if (std::isnan(v))
            std::snprintf(cell, sizeof cell, "-");
        else
            std::snprintf(cell, sizeof cell, format, v);
        std::printf(" %14s", cell);
    }
    std::printf("   %s\n", goal);
}

void Print(const std::vector<Figures>& all, double loadBefore, double loadAfter)
{
    std::printf("dump read through the window, timing = datasheet (load average %.2f before, %.2f after)\n",
                loadBefore, loadAfter);
    std::printf("  %-34s", "slowdown");
    for (const Figures& f : all)
        std::printf(" %14g", f.plan.slowdown);
    std::printf("\n");
    Row("sectors a run", all, "", [](const Figures& f) { return double(f.plan.sectors); }, "%.0f");
    Row("one sector by the model (ms)", all, "", [](const Figures& f) { return f.SectorSeconds() * 1e3; }, "%.1f");
    Row("run (s, best)", all, "", [](const Figures& f) { return f.seconds; }, "%.4f");
    Row("timing model (s)", all, "", [](const Figures& f) { return f.Model(); }, "%.4f");
    Row("wall / model", all, "[<= 1.01 at slowdown 1]", [](const Figures& f) { return f.seconds / f.Model(); },
        "%.4f");
    Row("the same headless: wall / model", all, "", [](const Figures& f) { return f.headless / f.Model(); }, "%.4f");
    Row("wall / headless - 1 (%)", all, "[<= 0.3 %]",
        [](const Figures& f) { return (f.seconds / f.headless - 1) * 100; }, "%.2f");
    Row("worst event latency (ms)", all, "[<= 30 ms]", [](const Figures& f) { return f.worstLatency * 1e3; },
        "%.1f");
    Row("Stop pressed to greyed (ms, worst)", all, "[<= 30 ms]", [](const Figures& f) { return f.stopGreyed * 1e3; },
        "%.2f");
    Row("Stop pressed to run end (ms, worst)", all, "[<= one sector]",
        [](const Figures& f) { return f.stopEnded * 1e3; }, "%.1f");
    Row("  the same in sectors", all, "", [](const Figures& f) { return f.stopEnded / f.SectorSeconds(); }, "%.2f");
    Row("process CPU, % of one core (worst)", all, "[< 2 %]", [](const Figures& f) { return f.cpuShare * 100; },
        "%.2f");
    Row("the same headless (worst)", all, "", [](const Figures& f) { return f.headlessCpuShare * 100; }, "%.2f");
    Row("the floor: a sector's write (us)", all, "", [](const Figures& f) { return f.floorWrite * 1e6; }, "%.1f");
    Row("  wall / model from it alone", all, "", [](const Figures& f) { return 1 + f.floorWrite / f.SectorSeconds(); },
        "%.4f");
    Row("the floor: a sector's SHA-256 (us)", all, "", [](const Figures& f) { return f.floorHash * 1e6; }, "%.1f");
    Row("  CPU from it alone (%)", all, "", [](const Figures& f) { return f.floorHash / f.SectorSeconds() * 100; },
        "%.2f");
    Row("  with the write's CPU too (%)", all, "",
        [](const Figures& f) { return (f.floorHash + f.floorWrite) / f.SectorSeconds() * 100; }, "%.2f");
    std::printf("  (CPU and latency come from the same runs; the 10 ms timer that measures latency is in the CPU)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    PrivateRuntimeFolder runtimeFolder;
    std::vector<double> slowdowns;
    std::uint32_t sectors = 256;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--slowdown") == 0 && i + 1 < argc)
            slowdowns.push_back(std::strtod(argv[++i], nullptr));
        else
            sectors = std::uint32_t(std::stoul(argv[i]));
    }
    if (slowdowns.empty())
        slowdowns = {1, 60, 400};

    const fs::path folder = fs::temp_directory_path() / ("marrowfen-longrun-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(bench::SimLibraryPath(), folder / "Kestrune.dll");
    WriteSettings(folder, sectors + 2, 1);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const double loadBefore = LoadAverage();
    {
        std::vector<Figures> all;
        for (double slowdown : slowdowns)
            all.push_back({PlanFor(slowdown, sectors)});
        for (Figures& f : all) {
            if (f.plan.slowdown == 1) {
                WriteSettings(folder, sectors + 2, 1);
                MeasureHeadless(f);
                MeasureFloor(f);
            }
        }
        QApplication application(argc, argv);
        Bench bench;
        for (Figures& f : all) {
            WriteSettings(folder, f.plan.sectors + 2, f.plan.slowdown);
            bench.Reload();
            MeasureRuns(bench, f);
            MeasureStops(bench, f);
        }
        Print(all, loadBefore, LoadAverage());
    }
    fs::current_path(previous);
    fs::remove_all(folder);
    return 0;
}
