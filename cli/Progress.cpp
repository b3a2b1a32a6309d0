#include "cli/Progress.h"

namespace kest::cli {

namespace {

// Often enough to look alive, seldom enough that drawing costs nothing next to a sector.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kBarCells = 30;

}  // namespace

std::string Bar(std::uint32_t done, std::uint32_t total, int cells)
{
    int full = total == 0 ? cells : static_cast<int>(std::uint64_t{done} * cells / total);
    return "[" + std::string(static_cast<std::size_t>(full), '#') + std::string(static_cast<std::size_t>(cells - full), '-') +
           "]";
}

ProgressLine::ProgressLine(std::ostream& out, bool terminal, std::string label, std::uint32_t total, Clock clock)
    : out_(out), terminal_(terminal), label_(std::move(label)), total_(total), clock_(std::move(clock))
{
}

void ProgressLine::Step()
{
    if (done_ < total_)
        ++done_;
    if (terminal_) {
        auto now = clock_();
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
    // One write per line: standard error is unbuffered.
    out_ << ('\r' + label_ + ' ' + Bar(done_, total_, kBarCells) + ' ' + std::to_string(done_) + '/' +
             std::to_string(total_) + " sectors")
         << std::flush;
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
    out_ << (label_ + ": " + std::to_string(std::uint64_t{done_} * 100 / total_) + "% (" + std::to_string(done_) + '/' +
             std::to_string(total_) + " sectors)\n")
         << std::flush;
}

void ProgressLine::Finish()
{
    if (terminal_ && drawn_)
        out_ << '\n' << std::flush;
    drawn_ = false;
}

}  // namespace kest::cli
