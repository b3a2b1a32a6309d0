/*
 * Formats one call the way the journal writes it: ("Open", {1, 2}, 0) gives "Open(1, 2) -> 0".
 */
#include "JournalMark.h"

namespace kest::test {

std::string JournalLine(const std::string& name, const std::vector<long long>& args, long long result)
{
    std::string line = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        line += (i == 0 ? "" : ", ") + std::to_string(args[i]);
    return line + ") -> " + std::to_string(result);
}

}  // namespace kest::test
