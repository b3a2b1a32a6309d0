#pragma once

class QCoreApplication;

// The names the desktop knows the program by: application and organisation name, version,
// and the desktop entry that the window manager groups the window under.
void SetProgramIdentity(const char* version);

// True when every argument is one that Qt's application object takes itself (-style
// fusion, -platform offscreen): the window may open. Anything else (--help, --version, a
// mistake) is answered in text, which needs no display.
bool OnlyWindowSystemArguments(int argc, char** argv);

// Answers --help and --version, or rejects an unknown option or an argument (the window
// takes none), ending the program in each of these cases; returns when the window should open.
void HandleCommandLine(const QCoreApplication& application);
