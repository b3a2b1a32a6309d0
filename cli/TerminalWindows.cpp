#include <io.h>

#include <cstdio>

#include "cli/Terminal.h"

namespace kest::cli {

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace kest::cli
