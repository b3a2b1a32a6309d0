// A long run as a technician sees it: a dump read through the window against the
// simulated programmer at device speed (timing = datasheet). Prints the run's time
// against the timing model's own total, the window's worst event latency during the
// run, the time from pressing Stop to the run's end, and the CPU the process used.
//
//   longrun_bench [sectors]        default: 256
//
// Figures only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "app/RuntimeFolder.h"
#include "flash/DumpRead.h"
#include "flash/Geometry.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;
constexpr int kStopPresses = 5;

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

fs::path PrepareFolder(std::uint32_t sectors)
{
    fs::path folder = fs::temp_directory_path() / ("marrowfen-longrun-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(KEST_SIM_LIBRARY, folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << sectors << "\ntiming = datasheet\n";
    return folder;
}

struct Bench {
    std::uint32_t sectors;
    bench::ScriptedDialogs dialogs;
    std::unique_ptr<TFormMain> window;
    int file = 0;

    explicit Bench(std::uint32_t count)
        : sectors(count), dialogs(QString::number(std::uint64_t{count} * kest::SectorSize), "warm-up.bin")
    {
        window = bench::ConnectedWindow(dialogs);
        // The first dialog loads plugins; a user met that long before a long run.
        dialogs.Set("0", "warm-up.bin");
        bench::Invoke(*window, "actFlashRead");
    }

    // Removes the dump of the run before: freeing its pages is the file system's work, to
    // be done before a measurement starts.
    void Tidy() { fs::remove("dump-" + std::to_string(file) + ".bin"); }

    // One whole dump read into a file of its own; answers its wall time.
    double Read()
    {
        Tidy();
        const std::string name = "dump-" + std::to_string(++file) + ".bin";
        dialogs.Set(QString::number(std::uint64_t{sectors} * kest::SectorSize), QString::fromStdString(name));
        const Clock::time_point start = Clock::now();
        bench::Invoke(*window, "actFlashRead");
        return Seconds(Clock::now() - start);
    }
};

// The same read headless, without the window: what the simulator and the dump file
// alone add to the model.
double MeasureHeadless(std::uint32_t sectors)
{
    bench::HeadlessSession session;
    bench::QuietHost host;
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const std::string name = "headless-" + std::to_string(run) + ".bin";
        const Clock::time_point start = Clock::now();
        kest::RunDumpRead({{session.state.Entry(), session.state.FlashHandle}, host},
                          {0, sectors * kest::SectorSize, name});
        best = std::min(best, Seconds(Clock::now() - start));
        fs::remove(name);
    }
    session.session.UnloadDriver();
    return best;
}

struct RunFigures {
    double seconds = 1e9;
    double cpuShare = 0;
};

// Time and CPU of a plain run.
RunFigures MeasureRun(Bench& bench)
{
    RunFigures best;
    for (int run = 0; run < kRuns; ++run) {
        const double cpuBefore = ProcessCpuSeconds();
        const double seconds = bench.Read();
        const double cpuShare = (ProcessCpuSeconds() - cpuBefore) / seconds;
        if (seconds < best.seconds)
            best.seconds = seconds;
        best.cpuShare = std::max(best.cpuShare, cpuShare);
    }
    return best;
}

// The worst lateness of a 10 ms timer while a run goes on: how long a click or a
// repaint can wait for the window.
double MeasureWorstLatency(Bench& bench)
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
    for (int run = 0; run < kRuns; ++run) {
        bench.Tidy();
        sinceLast.start();
        timer.start();
        bench.Read();
        timer.stop();
    }
    return double(worstNs) / 1e9;
}

// Stop pressed at moments spread over a sector, from outside the window's thread as a
// real click would arrive while the driver call runs: the time until the run has ended.
double MeasureWorstStop(Bench& bench)
{
    auto* stop = bench.window->findChild<QAbstractButton*>("btnStop");
    double worst = 0;
    for (int press = 0; press < kStopPresses; ++press) {
        std::atomic<Clock::time_point> pressed{};
        Clock::time_point ended{};
        bench.dialogs.onInformation = [&](const QString&) { ended = Clock::now(); };
        const auto delay = std::chrono::microseconds(300'000 + press * int(kSectorReadSeconds * 1e6) / kStopPresses);
        std::thread presser([&] {
            std::this_thread::sleep_for(delay);
            pressed = Clock::now();
            QMetaObject::invokeMethod(stop, "click", Qt::QueuedConnection);
        });
        bench.Read();
        presser.join();
        bench.dialogs.onInformation = nullptr;
        worst = std::max(worst, Seconds(ended - pressed.load()));
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    PrivateRuntimeFolder runtimeFolder;
    const std::uint32_t sectors = argc > 1 ? std::uint32_t(std::stoul(argv[1])) : 256;
    const fs::path folder = PrepareFolder(sectors);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    int status = 0;
    {
        const double headless = MeasureHeadless(sectors);
        QApplication application(argc, argv);
        Bench bench(sectors);
        const RunFigures run = MeasureRun(bench);
        const double latency = MeasureWorstLatency(bench);
        const double stop = MeasureWorstStop(bench);

        const double model = sectors * kSectorReadSeconds;
        const double sector = kSectorReadSeconds;
        std::printf("dump read of %u sectors through the window, timing = datasheet (best of %d)\n", sectors, kRuns);
        std::printf("  run %.4f s, timing model %.4f s: ratio %.4f [<= 1.01]\n", run.seconds, model,
                    run.seconds / model);
        std::printf("  the same read headless: %.4f s, ratio %.4f\n", headless, headless / model);
        std::printf("  worst event latency (10 ms timer, %d runs): %.1f ms [<= %.1f ms: one sector + 20 ms]\n", kRuns,
                    latency * 1e3, (sector + 0.020) * 1e3);
        std::printf("  Stop pressed to end of run, worst of %d presses: %.1f ms [<= %.1f ms: one sector + 20 ms]\n",
                    kStopPresses, stop * 1e3, (sector + 0.020) * 1e3);
        std::printf("  CPU of the whole process during a run, worst of %d: %.1f %% of one core [< 5 %%]\n", kRuns,
                    run.cpuShare * 100);
    }
    fs::current_path(previous);
    fs::remove_all(folder);
    return status;
}
