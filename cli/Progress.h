// The progress of a long operation on standard error: a bar redrawn in place on a
// terminal, otherwise one line at every tenth of the run, which a log file can keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace kest::cli {

class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressLine(std::ostream& out, bool terminal, std::string label, std::uint32_t total,
                 Clock clock = std::chrono::steady_clock::now);
    ~ProgressLine() { Finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Step();    // one more sector done
    void Finish();  // ends the bar's line; does nothing when nothing was drawn

private:
    void DrawBar();
    void WriteTenth();

    std::ostream& out_;
    bool terminal_;
    std::string label_;
    std::uint32_t total_;
    std::uint32_t done_ = 0;
    std::uint32_t tenthsShown_ = 0;
    Clock clock_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false;
};

// "[#####-----]": the share done, in this many cells.
std::string Bar(std::uint32_t done, std::uint32_t total, int cells);

}  // namespace kest::cli
