#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "SimFolder.h"

namespace kest::test {

// The driver calls made since the mark was set, from the simulator's journal.
class JournalMark {
public:
    void Set(const SimFolder& folder) { mark_ = folder.Journal().size(); }

    std::vector<std::string> Calls(const SimFolder& folder) const
    {
        std::vector<std::string> lines = folder.Journal();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, lines.size())), lines.end()};
    }
    std::vector<std::string> Names(const SimFolder& folder) const
    {
        std::vector<std::string> names;
        for (const std::string& line : Calls(folder))
            names.push_back(line.substr(0, line.find('(')));
        return names;
    }
    long Count(const SimFolder& folder, const std::string& name) const
    {
        std::vector<std::string> names = Names(folder);
        return std::count(names.begin(), names.end(), name);
    }

private:
    std::size_t mark_ = 0;
};

// "Name(a, b) -> result", as the simulator's journal writes a call.
std::string JournalLine(const std::string& name, const std::vector<long long>& args, long long result);

}  // namespace kest::test
