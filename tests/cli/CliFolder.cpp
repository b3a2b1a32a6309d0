/*
 * Helpers for the CLI tests: dump files of whole sectors, a log whose time stamps are masked so
 * two runs compare, and a journal without the product queries made while idle. The stamp masking
 * scans the log once, replacing each stretch that fits the stamp's shape.
 */
#include "CliFolder.h"

#include <cctype>

namespace kest::test {

void WriteDump(const std::string& name, std::uint32_t sectors, char fill)
{
    WriteFile(name, std::string(std::size_t{sectors} * kSector, fill));
}

std::string WithoutStamps(const std::string& log)
{
    // Each 0 in the shape matches any digit and every other character must match exactly, so
    // "12/31/99 (23:59:59)" becomes "<stamp>".
    const std::string shape = "00/00/00 (00:00:00)";
    auto matches = [&](std::size_t at) {
        for (std::size_t i = 0; i < shape.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(log[at + i]);
            if (shape[i] == '0' ? !std::isdigit(c) : log[at + i] != shape[i])
                return false;
        }
        return true;
    };
    std::string out;
    for (std::size_t at = 0; at < log.size();) {
        // The bound check comes first, so matches never reads past the end of the log.
        if (at + shape.size() <= log.size() && matches(at)) {
            out += "<stamp>";
            at += shape.size();
        } else {
            out += log[at++];
        }
    }
    return out;
}

std::vector<std::string> WithoutIdleQueries(const std::vector<std::string>& journal)
{
    std::vector<std::string> kept;
    // rfind from position 0 tests only for the prefix, so only lines that start with the query are
    // dropped.
    for (const std::string& line : journal)
        if (line.rfind("KestDevIsProdSupported(", 0) != 0)
            kept.push_back(line);
    return kept;
}

}  // namespace kest::test
