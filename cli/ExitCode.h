// What marrowfen-cli tells a script through its exit status.
#pragma once

namespace kest::cli {

enum ExitCode : int {
    kSuccess = 0,
    kProblemFound = 1,  // the operation ran but found something wrong: not blank, a mismatch, failed writes
    kBadInput = 2,      // bad usage or bad input; nothing has touched the chip
    kDriverError = 3,   // library, connection or driver error
    kStopped = 130,     // a run stopped by a signal, as the shells report an interrupt
};

inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    success\n"
    "  1    the operation ran but found a problem (not blank, failed erases or writes,\n"
    "       sectors left unchecked, a Dev mode or counter that did not answer, chip and\n"
    "       file differ, two dumps differ, a verify that compared nothing, no ECC\n"
    "       found in a dump or ECC steps it could not correct, a log or a merged\n"
    "       dump's manifest that could not be written); a scan that\n"
    "       finds bad blocks has done its job and exits 0\n"
    "  2    bad usage or bad input (also a range past the chip's end, or erase and\n"
    "       write without a range); nothing touched the chip\n"
    "  3    library, connection or driver error, also a session that could not be\n"
    "       closed after its run\n"
    "  130  a run stopped by Ctrl-C, SIGTERM or SIGHUP; the program then ends by\n"
    "       that signal, so that the script that ran it ends too";

}  // namespace kest::cli
