/*
 * Checks an operation log against the frame of a single block. The text is split into lines that
 * must end in CR LF. Then come an empty line, a rule, the start line and a rule; each entry is
 * preceded by an empty line. The block closes with an empty line, a rule, the end line and a rule
 * that ends the log. A mismatch adds a gtest failure and returns what was parsed so far, instead
 * of throwing. Start and end lines are matched as a title followed by a shape in which '#' stands
 * for a digit.
 */
#include "LogBlock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace kest::test {

namespace {

// The rule line: 72 dashes.
const std::string kRule(72, '-');

// Lines of a text whose every line ends in CR LF; a bare CR or LF is a failure.
std::vector<std::string> CrlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log's last line has no CR LF: " << text.substr(start);
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos)
            ADD_FAILURE() << "a line break that is not CR LF in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// '#' in the shape stands for one decimal digit; every other character for itself.
bool FitsShape(std::string_view text, std::string_view shape)
{
    // Lengths must match, so "##" takes exactly two digits, never one or three.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == '#' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

bool IsTitled(const std::string& line, const std::string& title, std::string_view restShape)
{
    // rfind at 0 is a starts-with test; the rest after the title must fit the shape.
    return line.rfind(title, 0) == 0 && FitsShape(std::string_view(line).substr(title.size()), restShape);
}

}  // namespace

bool IsStartLine(const std::string& line, const std::string& title)
{
    return IsTitled(line, title, "##/##/## (##:##:##) - Tolvarn 1.41");
}

bool IsEndLine(const std::string& line, const std::string& title)
{
    return IsTitled(line, title, "##/##/## (##:##:##)");
}

LogBlock ParseOnlyBlock(const std::string& log)
{
    LogBlock block;
    const std::vector<std::string> lines = CrlfLines(log);
    // Past the last line, at gives "<end of log>", so the frame checks never read out of range and
    // failure messages show what was missing.
    auto at = [&lines](std::size_t i) { return i < lines.size() ? lines[i] : std::string("<end of log>"); };
    if (at(0) != "" || at(1) != kRule || at(3) != kRule) {
        ADD_FAILURE() << "the block does not open with an empty line, a rule, the start line and a rule:\n" << log;
        return block;
    }
    block.startLine = at(2);
    std::size_t i = 4;
    while (i < lines.size()) {
        if (lines[i] != "" || i + 1 >= lines.size()) {
            ADD_FAILURE() << "line " << i << " should be the empty line before an entry or the closing rule: "
                          << lines[i];
            return block;
        }
        const std::string& next = lines[i + 1];
        if (next.rfind("> ", 0) == 0) {
            block.entries.push_back(next);
            i += 2;
            continue;
        }
        // With no entries a whole log is 8 lines, and the trailer starts at i = 4: a rule at 5,
        // the end line at 6, a rule at 7, and i + 4 == 8 lines, so nothing follows.
        if (next != kRule || at(i + 3) != kRule || i + 4 != lines.size()) {
            ADD_FAILURE() << "line " << i + 1 << " is neither an entry nor a trailer that ends the log: " << next;
            return block;
        }
        block.endLine = at(i + 2);
        return block;
    }
    // Reached when the log ends after an entry: endLine stays empty, as for a run that stopped
    // early.
    return block;
}

}  // namespace kest::test
