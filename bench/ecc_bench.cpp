// ECC detection and correction against their goals:
//   - ecc detect on a dump of the given size (goal: under 3 s for 1 GiB: it samples);
//   - the corrector alone over pages in memory, BCH t=8 over 512-byte steps with one
//     step in ten flipped (1 to t bits), on one core (goal: at least 400 MB/s), and the
//     same with the table-driven division alone, what a processor without a carry-less
//     multiply gets;
//   - ecc correct of the dump file as a whole against cp of the same file (goal: under
//     1.5 times cp), with the peak memory of each and of a correction sixteen times
//     smaller (memory stays flat);
//   - then those figures side by side with the load average before and after the run.
// The processor times beside the wall times say what a run costs even on a busy machine.
//
//   ecc_bench [MiB]        default 1024
//
// Every file is in the page cache when it is timed. Each measurement runs in a child
// process of its own, so that every peak resident size belongs to one measurement alone.
// Figures only: nothing here fails a build or a test run.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "dump/ecc/BchCode.h"
#include "dump/ecc/EccCorrect.h"
#include "dump/ecc/EccDetect.h"
#include "dump/ecc/GaloisField.h"

namespace fs = std::filesystem;
using namespace kest;
using namespace kest::ecc;
using bench::Figure;
using bench::Seconds;

namespace {

Scheme BenchScheme()
{
    Scheme scheme;
    scheme.family = Family::Bch;
    scheme.stepBytes = 512;
    scheme.t = 8;
    scheme.eccBytes = BchEccBytes(13, 8);
    scheme.layout = Layout::Spare;
    scheme.eccOffset = 2;
    scheme.polynomial = DefaultPolynomial(13);
    return scheme;
}

// Written pages of varied data, each step with its code; one step in ten then gets 1 to
// t flipped bits.
class WornSectors {
public:
    explicit WornSectors(const Scheme& scheme) : scheme_(scheme), code_(MakeCode(scheme)), random_(42) {}
    const std::uint8_t* Next()
    {
        for (std::uint32_t page = 0; page < PagesPerSector; ++page) {
            std::uint8_t* bytes = sector_.data() + std::size_t{page} * PageSize;
            for (std::uint32_t at = 0; at < PageSize; at += 4) {
                const std::uint32_t word = random_();
                std::memcpy(bytes + at, &word, 4);
            }
            std::memset(bytes + PageDataBytes, 0xFF, PageSpareBytes);
            for (std::uint32_t step = 0; step < scheme_.StepsPerPage(); ++step) {
                code_->Encode(bytes + scheme_.DataAt(step), bytes + scheme_.EccAt(step));
                if (random_() % 10 != 0)
                    continue;
                const std::uint32_t flips = 1 + random_() % scheme_.t;
                for (std::uint32_t flip = 0; flip < flips; ++flip) {
                    const std::uint32_t bit = random_() % (scheme_.stepBytes * 8);
                    bytes[scheme_.DataAt(step) + bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
                }
            }
        }
        return sector_.data();
    }

private:
    Scheme scheme_;
    std::unique_ptr<StepCode> code_;
    std::mt19937 random_;
    std::vector<std::uint8_t> sector_ = std::vector<std::uint8_t>(SectorSize);
};

void WriteDump(const fs::path& path, std::uint32_t sectors)
{
    std::ofstream dump(path, std::ios::binary);
    WornSectors source(BenchScheme());
    for (std::uint32_t s = 0; s < sectors; ++s)
        dump.write(reinterpret_cast<const char*>(source.Next()), SectorSize);
}

// The processor time this thread has had: a machine busy with other work stretches the
// clock on the wall, not this.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The corrector alone: the same pages corrected again and again in memory (a fresh copy
// of the worn pages each round, not counted), one thread, timed by its processor time.
double CorrectorMBps(BchCode::Division division)
{
    const Scheme scheme = BenchScheme();
    const auto code = std::make_unique<BchCode>(std::make_shared<GaloisField>(13, scheme.polynomial), scheme.t,
                                                scheme.stepBytes, division);
    constexpr std::uint32_t kSectors = 32;
    std::vector<std::uint8_t> worn(std::size_t{kSectors} * SectorSize);
    WornSectors source(scheme);
    for (std::uint32_t s = 0; s < kSectors; ++s)
        std::memcpy(worn.data() + std::size_t{s} * SectorSize, source.Next(), SectorSize);
    std::vector<std::uint8_t> pages(worn.size());
    double seconds = 0;
    std::uint64_t bytes = 0;
    while (seconds < 2.0) {
        std::memcpy(pages.data(), worn.data(), worn.size());
        const double start = ThreadCpuSeconds();
        for (std::size_t at = 0; at < pages.size(); at += PageSize)
            CorrectPage(scheme, *code, pages.data() + at);
        seconds += ThreadCpuSeconds() - start;
        bytes += pages.size();
    }
    return double(bytes) / 1e6 / seconds;
}

// The processor time of this process, every thread, and of the children it waited for:
// what a run costs whatever else the machine does. Left in cpu.txt beside result.txt.
void ReportProcessorTime()
{
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
                   double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    }
    std::ofstream("cpu.txt") << seconds << "\n";
}

void RunChild(const std::string& what)
{
    if (what == "detect")
        bench::ReportResult(Seconds([] { DetectScheme("worn.bin"); }));
    else if (what == "correct")
        bench::ReportResult(Seconds([] { CorrectDump({"worn.bin", "out.bin", BenchScheme(), false, "bench", ""}); }));
    else if (what == "correct-small")
        bench::ReportResult(Seconds([] { CorrectDump({"small.bin", "out.bin", BenchScheme(), false, "bench", ""}); }));
    else if (what == "corrector")
        bench::ReportResult(CorrectorMBps(BchCode::Division::Fastest));
    else if (what == "corrector-tables")
        bench::ReportResult(CorrectorMBps(BchCode::Division::Tables));
    else if (what == "cp")
        bench::ReportResult(Seconds([] {
            if (std::system("cp worn.bin copy.bin") != 0)
                std::fprintf(stderr, "cp failed\n");
        }));
    ReportProcessorTime();
}

struct Measured {
    Figure figure;           // the best wall time (or answer) of the runs, the highest peak
    double cpuSeconds = 0;   // the least processor time of the runs
};

Measured Best(const fs::path& folder, const std::string& what, int runs)
{
    Measured measured;
    measured.figure = bench::BestOf(runs, [&] {
        fs::remove(folder / "out.bin");
        fs::remove(folder / "out.bin.json");
        fs::remove(folder / "copy.bin");
        const Figure figure = bench::MeasureChild(folder, {what});
        double cpu = 0;
        std::ifstream(folder / "cpu.txt") >> cpu;
        measured.cpuSeconds = measured.cpuSeconds == 0 ? cpu : std::min(measured.cpuSeconds, cpu);
        return figure;
    });
    return measured;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        RunChild(argv[2]);
        return 0;
    }
    const std::uint32_t mib = argc >= 2 ? std::uint32_t(std::stoul(argv[1])) : 1024;
    const auto sectors = std::uint32_t((std::uint64_t{mib} << 20) / SectorSize);
    const fs::path folder = fs::temp_directory_path() / ("marrowfen-ecc-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteDump(folder / "worn.bin", sectors);
    WriteDump(folder / "small.bin", std::max<std::uint32_t>(1, sectors / 16));
    const double megabytes = double(sectors) * SectorSize / 1e6;

    const double loadBefore = bench::LoadAverage();
    std::printf("ECC of a %u-sector dump (%.0f MB), BCH t=8 over 512-byte steps, one step in ten flipped; load %.2f\n",
                sectors, megabytes, loadBefore);
    const Measured detect = Best(folder, "detect", 3);
    std::printf("  ecc detect        %8.3f s   peak %6.1f MiB   (goal < 3 s for 1 GiB)\n", detect.figure.seconds,
                detect.figure.peakMiB);
    const Measured corrector = Best(folder, "corrector", 1);
    std::printf("  corrector alone   %8.0f MB/s on one core, by its processor time (goal >= 400 MB/s)\n",
                corrector.figure.seconds);
    const Measured tables = Best(folder, "corrector-tables", 1);
    std::printf("  corrector, tables %8.0f MB/s on one core, the table-driven division alone\n", tables.figure.seconds);
    const Measured cp = Best(folder, "cp", 3);
    const Measured correct = Best(folder, "correct", 3);
    const double ratio = correct.figure.seconds / cp.figure.seconds;
    const double cpuRatio = correct.cpuSeconds / cp.cpuSeconds;
    std::printf("  cp                %8.3f s   peak %6.1f MiB   %6.0f MB/s   processor %.3f s\n", cp.figure.seconds,
                cp.figure.peakMiB, megabytes / cp.figure.seconds, cp.cpuSeconds);
    std::printf("  ecc correct       %8.3f s   peak %6.1f MiB   %6.0f MB/s   processor %.3f s\n",
                correct.figure.seconds, correct.figure.peakMiB, megabytes / correct.figure.seconds,
                correct.cpuSeconds);
    const Measured small = Best(folder, "correct-small", 1);
    const std::uint32_t smallSectors = std::max<std::uint32_t>(1, sectors / 16);
    std::printf("  ecc correct of %u sectors: peak %6.1f MiB\n", smallSectors, small.figure.peakMiB);
    const double loadAfter = bench::LoadAverage();
    // The figures on one line, with the load they were taken under: a figure taken
    // on a busy machine says little.
    std::printf("\n  %-40s %-22s %s\n", "figure", "measured", "goal");
    char text[64];
    std::snprintf(text, sizeof text, "%.0f MB/s", corrector.figure.seconds);
    std::printf("  %-40s %-22s %s\n", "correct, one core", text, ">= 400 MB/s");
    std::snprintf(text, sizeof text, "%.0f MB/s", tables.figure.seconds);
    std::printf("  %-40s %-22s %s\n", "correct, one core, tables alone", text, ">= 400 MB/s");
    std::snprintf(text, sizeof text, "%.2f (processor %.2f)", ratio, cpuRatio);
    std::printf("  %-40s %-22s %s\n", "correct against cp, wall time", text, "< 1.5");
    std::snprintf(text, sizeof text, "%.3f s", detect.figure.seconds);
    std::printf("  %-40s %-22s %s\n", ("detect, " + std::to_string(mib) + " MiB dump").c_str(), text,
                "< 3 s for 1024 MiB");
    std::snprintf(text, sizeof text, "%.1f MiB (%+.1f)", correct.figure.peakMiB,
                  correct.figure.peakMiB - small.figure.peakMiB);
    std::printf("  %-40s %-22s %s\n", "max RSS of correct (against 1/16 size)", text, "a few MiB, flat");
    std::snprintf(text, sizeof text, "%.2f, after %.2f", loadBefore, loadAfter);
    std::printf("  %-40s %-22s %s\n", "load average before the run", text, "< 0.5 for figures that count");
    fs::remove_all(folder);
    return 0;
}
