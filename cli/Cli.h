// The whole program behind main(): parse, run one subcommand, print, answer the exit code.
#pragma once

#include <ostream>

namespace kest::cli {

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace kest::cli
