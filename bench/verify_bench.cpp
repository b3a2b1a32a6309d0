// Verify against dump read on the same range, and the memory of the chip map window,
// against the simulated programmer.
//
//   verify_bench [sectors]        default: 1024 (the map is always measured on 4096)
//
// Each measurement runs in a child process of its own (this program, started again with
// --child), so that every peak resident size belongs to one measurement alone. Figures
// only: nothing here fails a build or a test run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ActionList.h"
#include "app/ChipMapView.h"
#include "app/FormChipMap.h"
#include "BenchSupport.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"
#include "flash/DumpRead.h"
#include "flash/DumpVerify.h"
#include "flash/DumpWrite.h"
#include "flash/Sha256Digest.h"
#include "session/Session.h"

namespace fs = std::filesystem;
using namespace kest;

namespace {

using bench::QuietView;

class QuietHost : public OperationHost {
public:
    bool WriteVerifyChecked() const override { return true; }
    bool SkipBadBlocksChecked() const override { return true; }
    int SelectedFlashIndex() const override { return 0; }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ResetProgress() override {}
    void ProcessEvents() override {}
    void ShowMessage(const std::string& text) override { message = text; }
    std::string message;
};

struct HeadlessSession {
    SessionState state;
    QuietView view;
    Session session{state, view};
    QuietHost host;

    HeadlessSession()
    {
        session.LoadDriver();
        session.Connect();
        session.CreateDevice();
        session.SelectFlash(0);
    }
    FlashRun Run() { return {{state.Entry(), state.FlashHandle}, host}; }
};

class SilentDialogs : public UserDialogs {
public:
    void Information(QWidget*, const QString&) override {}
    void Error(QWidget*, const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void ErrorBeep() override {}
    int Question(QWidget*, const QString&, const QStringList&) override { return -1; }
    QString SaveFileName(QWidget*) override { return QStringLiteral("map.png"); }
    QString OpenFileName(QWidget*) override { return {}; }
    int RunModal(QDialog&) override { return 0; }
};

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

void Invoke(TFormMain& window, const char* action)
{
    window.Actions().Invoke(window.Actions().Find(action));
}

void Settle(int milliseconds)
{
    QEventLoop settle;
    QTimer::singleShot(milliseconds, &settle, &QEventLoop::quit);
    settle.exec();
}

// A connected window with chip 0 selected; with the map, it is open and filled by a
// scan of the whole chip and saved as a picture.
double WindowChild(std::uint32_t sectors, bool withMap, int argc, char** argv)
{
    QApplication application(argc, argv);
    SilentDialogs dialogs;
    TFormMain window(dialogs);
    window.show();
    window.Actions().UpdateAll();
    Invoke(window, "actDLLLoad");
    Invoke(window, "actKestruneConnect");
    window.findChild<QAbstractButton*>("rbtFlash0")->click();
    window.Actions().UpdateAll();
    Settle(200);
    if (!withMap)
        return 0;
    Invoke(window, "actChipMap");
    window.Actions().UpdateAll();
    const double seconds = Seconds([&] { Invoke(window, "actFlashBadBlockScan"); });
    Settle(200);
    window.ChipMapWindow()->SaveImage(QStringLiteral("map.png"));
    if (window.ChipMapModel().SectorCount() != sectors)
        std::fprintf(stderr, "the map holds %u sectors, not %u\n", window.ChipMapModel().SectorCount(), sectors);
    return seconds;
}

double RunChild(const std::string& what, std::uint32_t sectors, int argc, char** argv)
{
    if (what == "hash") {
        // The digest alone, over the same number of bytes in memory: the floor of a
        // verify on a machine without a second core to hash on.
        std::vector<std::uint8_t> sector(SectorSize, 0x5A);
        Sha256 sha;
        return Seconds([&] {
            for (std::uint32_t s = 0; s < sectors; ++s)
                sha.Update(sector.data(), sector.size());
            sha.HexDigest();
        });
    }
    if (what == "window" || what == "map")
        return WindowChild(sectors, what == "map", argc, argv);
    HeadlessSession session;
    if (what == "restore")
        return Seconds([&] { RunDumpWrite(session.Run(), {0, ChipBytes(sectors), "source.bin"}); });
    if (what == "read")
        return Seconds([&] { RunDumpRead(session.Run(), {0, ChipBytes(sectors), "dump.bin"}); });
    if (what == "verify") {
        const double seconds = Seconds([&] { RunDumpVerify(session.Run(), {0, ChipBytes(sectors), "source.bin"}); });
        if (session.host.message.rfind("Chip and file match", 0) != 0)
            std::fprintf(stderr, "verify did not match: %s\n", session.host.message.c_str());
        return seconds;
    }
    std::fprintf(stderr, "unknown measurement %s\n", what.c_str());
    std::exit(2);
}

struct Figure {
    double seconds = 0;
    double peakMiB = 0;
};

Figure MeasureOnce(const std::string& self, const fs::path& folder, const std::string& what, std::uint32_t sectors)
{
    fs::remove(folder / "dump.bin");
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

// A simulator folder whose chip 0 holds varied content, and that content as source.bin.
fs::path PrepareFolder(const std::string& self, std::uint32_t sectors, bool timed = false)
{
    fs::path folder = fs::temp_directory_path() / ("marrowfen-verify-bench-" + std::to_string(getpid()) + "-" +
                                                   std::to_string(sectors) + (timed ? "-timed" : ""));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(KEST_SIM_LIBRARY, folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << "chip0.sectors = " << sectors << "\nchip0.bad_blocks =\n";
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
    source.close();
    MeasureOnce(self, folder, "restore", sectors);
    // The content is in place; from now on the chip answers at device speed.
    if (timed)
        std::ofstream(folder / "KestruneSim.ini", std::ios::app) << "timing = datasheet\n";
    return folder;
}

// What the datasheet timing model charges for reading one whole sector: 64 pages of
// 25 us each to open, and 25 ns for every byte moved.
constexpr double kModelSectorReadSeconds = 64 * 25e-6 + SectorSize * 25e-9;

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
        qputenv("QT_QPA_PLATFORM", "offscreen");
        double value = RunChild(argv[2], std::uint32_t(std::stoul(argv[3])), argc, argv);
        std::ofstream("result.txt") << value << "\n";
        return 0;
    }
    const std::uint32_t sectors = argc >= 2 ? std::uint32_t(std::stoul(argv[1])) : 1024;
    constexpr std::uint32_t kMapSectors = 4096;
    constexpr int kRuns = 5;
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    fs::path folder = PrepareFolder(self, sectors);
    Figure read = Measure(self, folder, "read", sectors, kRuns);
    Figure verify = Measure(self, folder, "verify", sectors, kRuns);
    Figure hash = Measure(self, folder, "hash", sectors, kRuns);
    fs::remove_all(folder);

    constexpr std::uint32_t kTimedSectors = 128;
    fs::path timedFolder = PrepareFolder(self, kTimedSectors, true);
    Figure timedVerify = Measure(self, timedFolder, "verify", kTimedSectors, 3);
    fs::remove_all(timedFolder);
    const double model = kTimedSectors * kModelSectorReadSeconds;

    fs::path mapFolder = PrepareFolder(self, kMapSectors);
    Figure window = Measure(self, mapFolder, "window", kMapSectors, 3);
    Figure map = Measure(self, mapFolder, "map", kMapSectors, 3);
    fs::remove_all(mapFolder);

    std::printf("best of %d runs each, every run in a process of its own, untimed simulator\n", kRuns);
    std::printf("%-8s %-34s %10s %10s %10s\n", "sectors", "measurement", "seconds", "MB/s", "peak MiB");
    const auto row = [](std::uint32_t count, const char* what, const Figure& f) {
        std::printf("%-8u %-34s %10.3f %10.1f %10.1f\n", count, what, f.seconds,
                    f.seconds > 0 ? double(ChipBytes(count)) / 1e6 / f.seconds : 0.0, f.peakMiB);
    };
    row(sectors, "dump read", read);
    row(sectors, "verify against the same content", verify);
    row(sectors, "SHA-256 alone (libgcrypt)",
        hash);
    row(kMapSectors, "window, connected, chip selected", window);
    row(kMapSectors, "same, chip map open after a scan", map);
    std::printf("\nverify/dump read on %u sectors: %.2f [<= 1.3]   SHA-256 alone/dump read: %.2f   (%ld cores, "
                "load average %.1f)\n",
                sectors, verify.seconds / read.seconds, hash.seconds / read.seconds, sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage());
    // A simulator without the timing model ignores the setting and answers at once.
    if (timedVerify.seconds < model / 2)
        std::printf("verify with timing = datasheet: not measured, the simulator has no timing model\n");
    else
        std::printf("verify of %u sectors with timing = datasheet: %.3f s, the model's reads %.3f s: %.3f [<= 1.01]\n",
                    kTimedSectors, timedVerify.seconds, model, timedVerify.seconds / model);
    std::printf("chip map window on %u sectors: %.1f MiB more peak memory than the window without it\n", kMapSectors,
                map.peakMiB - window.peakMiB);
    return 0;
}
