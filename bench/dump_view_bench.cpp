// "View Dump" on a large sparse dump: the time from opening the dialog on the file to its
// first page painted, then a jump to the last page and a page-by-page walk, with the
// peak memory before and after (memory stays flat: only what is shown is read).
//
//   dump_view_bench [GiB]     default 8
//
// Runs offscreen unless a display is asked for. Figures only: nothing here fails.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "app/DumpHexView.h"
#include "app/FormViewDump.h"
#include "app/UserDialogs.h"
#include "base/Geometry.h"

namespace fs = std::filesystem;

namespace {

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::uint64_t gib = argc >= 2 ? std::stoull(argv[1]) : 8;
    // Whole sectors, holes all through: the file takes no disk space.
    const std::uint64_t size = gib * 1024 * 1024 * 1024 / kest::SectorSize * kest::SectorSize;
    const fs::path file = fs::temp_directory_path() / ("marrowfen-view-bench-" + std::to_string(getpid()) + ".bin");
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, size);
    std::printf("load average before: %.2f\n", bench::LoadAverage());
    const double before = PeakMiB();

    QtUserDialogs dialogs;
    auto start = std::chrono::steady_clock::now();
    TfrmViewDump dialog(dialogs, QString::fromStdString(file.string()));
    dialog.show();
    const QPixmap first = dialog.grab();
    const double firstPaint = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    dialog.View()->GoToOffset(size - 1);
    const QPixmap last = dialog.grab();
    const double toTheEnd = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    constexpr int kSteps = 200;
    for (int step = 0; step < kSteps; ++step) {
        dialog.View()->GoToOffset(size / kSteps * step);
        dialog.View()->grab();
    }
    const double walk = SecondsSince(start) / kSteps;

    std::printf("View Dump on a sparse dump of %.1f GiB (%llu pages):\n", double(size) / (1 << 30),
                static_cast<unsigned long long>(size / kest::PageSize));
    std::printf("  open and first paint   %8.3f s (goal < 1 s)\n", firstPaint);
    std::printf("  jump to the last page  %8.3f s\n", toTheEnd);
    std::printf("  jump and paint, mean   %8.4f s over %d places\n", walk, kSteps);
    std::printf("  peak memory            %8.1f MiB, %+.1f MiB over the program before the dialog\n", PeakMiB(),
                PeakMiB() - before);
    std::printf("load average after: %.2f\n", bench::LoadAverage());
    fs::remove(file);
    return first.isNull() || last.isNull() ? 1 : 0;
}
