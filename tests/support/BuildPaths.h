#pragma once

#include <string>

namespace kest::test {

// Where this build put what the tests start or read. The folders are compiled into one
// small source of their own, not into every test, so that a test's object does not
// depend on where the checkout and its build live (a compiler cache then serves every
// clone alike).

// The full simulated programmer, and the folder of its variants.
std::string SimLibraryPath();
std::string SimVariantFolder();
// The checkout's own folder, for the files tests read from it.
std::string SourceFolder();

}  // namespace kest::test
