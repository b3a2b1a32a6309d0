// The progress of a long operation on standard error: a bar with the sectors, the rate
// and the time left, redrawn in place on a terminal; otherwise one line at every tenth
// of the run, which a log file can keep.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "flash/RunProgress.h"

namespace kest::cli {

class ProgressLine {
public:
    ProgressLine(std::ostream& out, bool terminal, std::string label, std::uint32_t total,
                 SteadyNow now = [] { return SteadyClock::now(); });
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
    SteadyNow now_;
    RunProgress estimate_;
    SteadyClock::time_point lastDraw_{};
    std::size_t lastWidth_ = 0;
    bool drawn_ = false;
};

// "[#####-----]": the share done, in this many cells.
std::string Bar(std::uint32_t done, std::uint32_t total, int cells);

// The bar's total for a command that walks a dump file: its sectors, a part sector
// counted whole; 0 when the file's size cannot be had.
std::uint32_t SectorsOfFile(const std::string& fileName);

}  // namespace kest::cli
