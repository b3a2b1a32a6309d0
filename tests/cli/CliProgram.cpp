/*
 * Gives the marrowfen-cli path the build compiles in as MARROWFEN_CLI.
 */
#include "CliProgram.h"

namespace kest::test {

std::string CliProgramPath() { return MARROWFEN_CLI; }

}  // namespace kest::test
