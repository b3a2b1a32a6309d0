#include "cli/Progress.h"

#include <filesystem>

#include "base/Geometry.h"
#include "driver/Utf8Path.h"

namespace kest::cli {

namespace {

// Often enough to look alive, seldom enough that drawing costs nothing next to a sector.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kBarCells = 30;

}  // namespace

std::string Bar(std::uint32_t done, std::uint32_t total, int cells)
{
    int full = total == 0 ? cells : static_cast<int>(std::uint64_t{done} * cells / total);
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(full), '#');
    bar.append(static_cast<std::size_t>(cells - full), '-');
    bar += ']';
    return bar;
}

ProgressLine::ProgressLine(std::ostream& out, bool terminal, std::string label, std::uint32_t total, SteadyNow now)
    : out_(out), terminal_(terminal), label_(std::move(label)), total_(total), now_(now), estimate_(total, SectorSize, now)
{
}

void ProgressLine::Step()
{
    // A range that starts inside a sector can walk one sector more than it counts.
    if (done_ >= total_)
        return;
    ++done_;
    estimate_.SectorDone();
    if (terminal_) {
        auto now = now_();
        if (!drawn_ || done_ == total_ || now - lastDraw_ >= kRedrawInterval) {
            lastDraw_ = now;
            DrawBar();
        }
        return;
    }
    WriteTenth();
}

void ProgressLine::DrawBar()
{
    std::string line = label_ + ' ' + Bar(done_, total_, kBarCells) + ' ' + estimate_.Line();
    // Blanks over whatever a longer line before left behind.
    const std::size_t width = line.size();
    if (width < lastWidth_)
        line += std::string(lastWidth_ - width, ' ');
    lastWidth_ = width;
    // One write per line: standard error is unbuffered.
    out_ << ('\r' + line) << std::flush;
    drawn_ = true;
}

void ProgressLine::WriteTenth()
{
    if (total_ == 0)
        return;
    auto tenths = static_cast<std::uint32_t>(std::uint64_t{done_} * 10 / total_);
    if (tenths <= tenthsShown_)
        return;
    tenthsShown_ = tenths;
    out_ << (label_ + ": " + std::to_string(std::uint64_t{done_} * 100 / total_) + "% (" + estimate_.Line() + ")\n")
         << std::flush;
}

void ProgressLine::Finish()
{
    if (terminal_ && drawn_)
        out_ << '\n' << std::flush;
    drawn_ = false;
}

std::uint32_t SectorsOfFile(const std::string& fileName)
{
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(fileName), ignored);
    if (ignored)
        return 0;
    return static_cast<std::uint32_t>((size + SectorSize - 1) / SectorSize);
}

}  // namespace kest::cli
