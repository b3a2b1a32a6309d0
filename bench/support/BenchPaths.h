#pragma once

#include <string>

namespace bench {

// The programs a benchmark starts, as this build made them. Compiled into one source of
// their own, so that no benchmark's object depends on the build's folder.
std::string SimLibraryPath();
std::string CliProgramPath();

}  // namespace bench
