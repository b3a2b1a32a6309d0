// The operation log of one run, taken apart along its frame, so that a test can say
// what the block holds without caring about the clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kest::test {

struct LogBlock {
    std::string startLine;              // title, date, time and program tag
    std::vector<std::string> entries;   // event, summary and option lines, each from its "> "
    std::optional<std::string> endLine; // title, date and time; none when the run stopped early
};

// Takes apart a log that holds exactly one block. Every line must end in CR LF; a line
// that fits nowhere in the frame (an entry without its empty line, a stray rule, text
// after the trailer) is reported as a test failure and ends the parse.
LogBlock ParseOnlyBlock(const std::string& log);

// "<title>MM/DD/YY (HH:MM:SS) - Tolvarn 1.41"
bool IsStartLine(const std::string& line, const std::string& title);
// "<title>MM/DD/YY (HH:MM:SS)"
bool IsEndLine(const std::string& line, const std::string& title);

}  // namespace kest::test
