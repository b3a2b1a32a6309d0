#pragma once

#include <string>

namespace kest::test {

// marrowfen-cli as this build made it (compiled into its own source, as BuildPaths.h
// says why).
std::string CliProgramPath();

}  // namespace kest::test
