// Verify against dump read on the same range, and the memory of the chip map window,
// against the simulated programmer.
//
//   verify_bench [sectors]        default: 1024 (the map is always measured on 4096)
//
// Each measurement runs in a child process of its own (this program, started again with
// --child), so that every peak resident size belongs to one measurement alone. Figures
// only: nothing here fails a build or a test run.
#include <gcrypt.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/ActionList.h"
#include "app/ChipMapView.h"
#include "app/FormChipMap.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"
#include "dump/Sha256Digest.h"
#include "flash/DumpRead.h"
#include "flash/DumpVerify.h"
#include "flash/DumpWrite.h"

using namespace kest;
using namespace bench;

namespace {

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
    if (what == "hash" || what == "hash-without-shaext") {
        // The digest alone, over the same number of bytes in memory: the floor of a
        // verify on a machine without a second core to hash on. Without the SHA
        // extensions libgcrypt takes its next best path on this processor, which shows
        // what the extensions are worth.
        if (what == "hash-without-shaext")
            gcry_control(GCRYCTL_DISABLE_HWF, "intel-shaext", nullptr);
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
        return Seconds([&] { session.Read(sectors, "dump.bin"); });
    if (what == "verify") {
        const double seconds = Seconds([&] { RunDumpVerify(session.Run(), {0, ChipBytes(sectors), "source.bin"}); });
        if (session.host.message.rfind("Chip and file match", 0) != 0)
            std::fprintf(stderr, "verify did not match: %s\n", session.host.message.c_str());
        return seconds;
    }
    std::fprintf(stderr, "unknown measurement %s\n", what.c_str());
    std::exit(2);
}

Figure Measure(const fs::path& folder, const std::string& what, std::uint32_t sectors, int runs)
{
    return BestOf(runs, [&] { return MeasureChild(folder, {what, std::to_string(sectors)}); });
}

// A simulator folder whose chip 0 holds varied content, and that content as source.bin.
fs::path PrepareFolder(std::uint32_t sectors, bool timed = false)
{
    fs::path folder = SimulatorFolder("verify-bench-" + std::to_string(sectors) + (timed ? "-timed" : ""),
                                      "chip0.sectors = " + std::to_string(sectors) + "\nchip0.bad_blocks =\n");
    WriteVariedDump(folder / "source.bin", sectors);
    MeasureChild(folder, {"restore", std::to_string(sectors)});
    // The content is in place; from now on the chip answers at device speed.
    if (timed)
        std::ofstream(folder / "KestruneSim.ini", std::ios::app) << "timing = datasheet\n";
    return folder;
}

// What the datasheet timing model charges for reading one whole sector: 64 pages of
// 25 us each to open, and 25 ns for every byte moved.
constexpr double kModelSectorReadSeconds = 64 * 25e-6 + SectorSize * 25e-9;

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ReportResult(RunChild(argv[2], std::uint32_t(std::stoul(argv[3])), argc, argv));
        return 0;
    }
    const std::uint32_t sectors = argc >= 2 ? std::uint32_t(std::stoul(argv[1])) : 1024;
    constexpr std::uint32_t kMapSectors = 4096;
    constexpr int kRuns = 5;

    fs::path folder = PrepareFolder(sectors);
    Figure read = Measure(folder, "read", sectors, kRuns);
    Figure verify = Measure(folder, "verify", sectors, kRuns);
    Figure hash = Measure(folder, "hash", sectors, kRuns);
    Figure hashWithout = Measure(folder, "hash-without-shaext", sectors, kRuns);
    fs::remove_all(folder);

    constexpr std::uint32_t kTimedSectors = 128;
    fs::path timedFolder = PrepareFolder(kTimedSectors, true);
    Figure timedVerify = Measure(timedFolder, "verify", kTimedSectors, 3);
    fs::remove_all(timedFolder);
    const double model = kTimedSectors * kModelSectorReadSeconds;

    fs::path mapFolder = PrepareFolder(kMapSectors);
    Figure window = Measure(mapFolder, "window", kMapSectors, 3);
    Figure map = Measure(mapFolder, "map", kMapSectors, 3);
    fs::remove_all(mapFolder);

    std::printf("best of %d runs each, every run in a process of its own, untimed simulator\n", kRuns);
    std::printf("%-8s %-40s %10s %10s %10s\n", "sectors", "measurement", "seconds", "MB/s", "peak MiB");
    const auto row = [](std::uint32_t count, const char* what, const Figure& f) {
        std::printf("%-8u %-40s %10.3f %10.1f %10.1f\n", count, what, f.seconds,
                    f.seconds > 0 ? double(ChipBytes(count)) / 1e6 / f.seconds : 0.0, f.peakMiB);
    };
    row(sectors, "dump read (with its manifest's SHA-256)", read);
    row(sectors, "verify against the same content", verify);
    row(sectors, "SHA-256 alone (libgcrypt)", hash);
    row(sectors, "the same without the SHA extensions", hashWithout);
    row(kMapSectors, "window, connected, chip selected", window);
    row(kMapSectors, "same, chip map open after a scan", map);
    std::printf("\nverify/dump read on %u sectors: %.2f [<= 1.3]   SHA-256 alone/dump read: %.2f   (%ld cores, "
                "load average %.1f)\n",
                sectors, verify.seconds / read.seconds, hash.seconds / read.seconds, sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage());
    std::printf("SHA-256 by %s: %.0f MB/s, %.0f MB/s without the SHA extensions\n", Sha256Implementation().c_str(),
                hash.seconds > 0 ? double(ChipBytes(sectors)) / 1e6 / hash.seconds : 0.0,
                hashWithout.seconds > 0 ? double(ChipBytes(sectors)) / 1e6 / hashWithout.seconds : 0.0);
    std::printf("both a read and a verify of equal content hash each sector once, on a thread beside the one "
                "that reads\n");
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
