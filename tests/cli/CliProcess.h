// Runs the real marrowfen-cli in the working folder, as a script would.
#pragma once

#include <string>
#include <vector>

namespace kest::test {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Standard output and error are caught in files of the working folder; stdin is empty.
CliRun RunCli(const std::vector<std::string>& args);

}  // namespace kest::test
