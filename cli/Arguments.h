// The command line, parsed with CLI11 into Options.
#pragma once

#include <optional>
#include <ostream>

#include "cli/Options.h"

namespace kest::cli {

struct ParsedArguments {
    std::optional<Options> options;  // none: nothing to run (help, version, bad usage)
    int exitCode = 0;
};

// Help and version go to out; a usage error goes to err as one line.
ParsedArguments ParseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kest::cli
