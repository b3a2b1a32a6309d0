/*
 * On POSIX, standard error counts as a terminal when isatty says so.
 */
#include <unistd.h>

#include "cli/Terminal.h"

namespace kest::cli {

bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

}  // namespace kest::cli
