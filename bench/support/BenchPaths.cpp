/*
 * Returns the program paths this build compiled in as macros.
 */
#include "BenchPaths.h"

namespace bench {

std::string SimLibraryPath() { return KEST_SIM_LIBRARY; }
std::string CliProgramPath() { return MARROWFEN_CLI; }

}  // namespace bench
