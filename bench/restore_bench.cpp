// A restore that skips blank sectors or rewrites only the changed ones, against the
// plain restore of the same file, side by side in one run, with the simulated programmer
// at datasheet timing on a 1024-sector chip:
//
//   restore_bench [rounds]        default: 1 (a round takes about two minutes)
//
// Before every restore the chip gets the same content back (a copy of its image file,
// untimed). Each restore runs in a process of its own and is timed from the confirmed
// dialog on. Figures only: nothing here fails a build or a test run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "flash/DumpWrite.h"

using namespace kest;
using namespace bench;

namespace {

constexpr std::uint32_t kSectors = 1024;
constexpr std::uint32_t kDataSectors = kSectors * 2 / 5;  // the rest of the half-empty image is blank
constexpr std::uint32_t kChangedEvery = 100;               // about 1 % of the sectors differ

// ---- in the child: one restore ---------------------------------------------------------

// <file> plain|skip-blank|only-changed verify|no-verify
double RestoreChild(const std::string& file, const std::string& mode, const std::string& verify)
{
    HeadlessSession session;
    session.host.writeVerify = verify == "verify";
    const RestoreOptions options{mode == "skip-blank", mode == "only-changed"};
    DumpWriteCounts counts;
    const double seconds =
        Seconds([&] { counts = RunDumpWrite(session.Run(), {0, ChipBytes(kSectors), file}, options); });
    std::ofstream("counts.txt") << counts.unchanged << " " << counts.blank << " " << counts.writeErrors << "\n";
    return seconds;
}

// ---- in the parent ---------------------------------------------------------------------

void WriteImages(const fs::path& folder)
{
    WriteVariedDump(folder / "base.bin", kSectors);

    std::ofstream halfBlank(folder / "half-blank.bin", std::ios::binary);
    VariedSectors varied(7);
    const std::string blank(SectorSize, '\xFF');
    for (std::uint32_t sector = 0; sector < kSectors; ++sector)
        halfBlank.write(sector < kDataSectors ? varied.Next() : blank.data(), SectorSize);

    std::ifstream base(folder / "base.bin", std::ios::binary);
    std::ofstream changed(folder / "changed.bin", std::ios::binary);
    std::string sector(SectorSize, '\0');
    for (std::uint32_t index = 0; index < kSectors; ++index) {
        base.read(sector.data(), SectorSize);
        if (index % kChangedEvery == kChangedEvery / 2)
            sector[4096] = static_cast<char>(~sector[4096]);
        changed.write(sector.data(), SectorSize);
    }

    std::ofstream other(folder / "other.bin", std::ios::binary);
    VariedSectors different(11);
    for (std::uint32_t index = 0; index < kSectors; ++index)
        other.write(different.Next(), SectorSize);
}

struct Measurement {
    const char* name;
    const char* file;
    const char* mode;
    const char* verify;
};

const Measurement kMeasurements[] = {
    {"60 % blank image, plain", "half-blank.bin", "plain", "verify"},
    {"60 % blank image, --skip-blank", "half-blank.bin", "skip-blank", "verify"},
    {"same, Write Verify clear: plain", "half-blank.bin", "plain", "no-verify"},
    {"same, Write Verify clear: --skip-blank", "half-blank.bin", "skip-blank", "no-verify"},
    {"re-flash, 1 % changed, plain", "changed.bin", "plain", "verify"},
    {"re-flash, 1 % changed, --only-changed", "changed.bin", "only-changed", "verify"},
    {"every sector differs, plain", "other.bin", "plain", "verify"},
    {"every sector differs, --only-changed", "other.bin", "only-changed", "verify"},
};

struct Result {
    Figure figure;
    std::string counts;  // unchanged, blank, failed writes
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string(argv[1]) == "--child") {
        ReportResult(RestoreChild(argv[2], argv[3], argv[4]));
        return 0;
    }
    const int rounds = argc >= 2 ? std::stoi(argv[1]) : 1;

    const fs::path folder =
        SimulatorFolder("restore-bench", "chip0.sectors = " + std::to_string(kSectors) + "\nchip0.bad_blocks =\n");
    WriteImages(folder);
    // The chip holds base.bin, put there at once; its image is kept to give it back.
    MeasureChild(folder, {"base.bin", "plain", "no-verify"});
    const fs::path image = folder / "KestruneSim" / "flash0.img";
    fs::copy_file(image, folder / "base.img", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "KestruneSim.ini", std::ios::app) << "timing = datasheet\n";

    std::map<std::string, Result> results;
    const double loadBefore = LoadAverage();
    // Round by round, so that whatever the machine does meanwhile falls on all alike.
    for (int round = 0; round < rounds; ++round)
        for (const Measurement& m : kMeasurements) {
            fs::copy_file(folder / "base.img", image, fs::copy_options::overwrite_existing);
            const Figure figure = MeasureChild(folder, {m.file, m.mode, m.verify});
            Result& result = results[m.name];
            KeepBest(result.figure, figure, round == 0);
            std::ifstream counts(folder / "counts.txt");
            std::getline(counts, result.counts);
        }
    const double loadAfter = LoadAverage();
    fs::remove_all(folder);

    std::printf("%u sectors, timing = datasheet, best of %d round/s, every restore in a process of its own\n",
                kSectors, rounds);
    std::printf("%-42s %9s %8s %9s   %s\n", "measurement", "seconds", "MB/s", "peak MiB", "unchanged blank failed");
    for (const Measurement& m : kMeasurements) {
        const Result& r = results[m.name];
        std::printf("%-42s %9.3f %8.2f %9.1f   %s\n", m.name, r.figure.seconds, MBps(kSectors, r.figure.seconds),
                    r.figure.peakMiB, r.counts.c_str());
    }
    const auto ratio = [&](const char* option, const char* plain) {
        return results[option].figure.seconds / results[plain].figure.seconds;
    };
    std::printf("\nratios (targets in brackets)\n");
    std::printf("--skip-blank/plain, 60 %% blank: %.3f with Write Verify (its erases read back), %.3f without "
                "[<= 0.45]\n",
                ratio("60 % blank image, --skip-blank", "60 % blank image, plain"),
                ratio("same, Write Verify clear: --skip-blank", "same, Write Verify clear: plain"));
    std::printf("--only-changed/plain, 1 %% changed: %.3f [<= 0.32]\n",
                ratio("re-flash, 1 % changed, --only-changed", "re-flash, 1 % changed, plain"));
    std::printf("--only-changed/plain, every sector differs: %.3f [<= 1.3]\n",
                ratio("every sector differs, --only-changed", "every sector differs, plain"));
    std::printf("load average %.2f before, %.2f after\n", loadBefore, loadAfter);
    return 0;
}
