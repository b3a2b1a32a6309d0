// Catches the programmer in the middle of a call, so that a test can look at its caller
// while a driver call is going on, for as long as it likes and without a clock.
//
// With the "hold_file" setting on, every call reads that file. It names an entry point
// and a number: "KestFlashRead 3" holds the third call of KestFlashRead from now (each
// earlier call of it counts the number down in the file). The held call renames the
// file to "<file>.held" and waits, holding the programmer, until that file is gone (a
// minute at most).
#pragma once

#include <string>

#include "sim/EntryPoint.h"

namespace kest::sim {

class CallHold {
public:
    // An empty path leaves holding off, and then no call touches the file system.
    explicit CallHold(std::string path) : path_(std::move(path)) {}

    void WaitIfHeld(EntryPoint entry);

private:
    std::string path_;
};

}  // namespace kest::sim
