// What marrowfen-cli tells a script through its exit status.
#pragma once

namespace kest::cli {

enum ExitCode : int {
    kSuccess = 0,
    kProblemFound = 1,  // the operation ran but found something wrong: not blank, a mismatch, failed writes
    kBadInput = 2,      // bad usage or bad input; nothing has touched the chip
    kDriverError = 3,   // library, connection or driver error
    kStopped = 130,     // stopped by Ctrl-C or SIGTERM, as the shells report an interrupt
};

inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    success\n"
    "  1    the operation ran but found a problem (not blank, failed erases or writes,\n"
    "       sectors left unchecked, a Dev mode or counter that did not answer, chip and\n"
    "       file differ, a verify that compared nothing); a scan that finds bad blocks\n"
    "       has done its job and exits 0\n"
    "  2    bad usage or bad input; nothing touched the chip\n"
    "  3    library, connection or driver error\n"
    "  130  stopped by Ctrl-C or SIGTERM";

}  // namespace kest::cli
