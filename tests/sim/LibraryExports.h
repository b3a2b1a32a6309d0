// Reads the names a shared library exports from its own file (an ELF dynamic symbol
// table, a PE export directory), to prove that a build exports the driver's entry
// points and nothing else.
#pragma once

#include <set>
#include <string>

namespace kest::test {

// The exported names; raises std::runtime_error for a file that is no library of the
// platform's kind (ELF: defined global and weak symbols of a 64-bit file).
std::set<std::string> ExportedNames(const std::string& path);

}  // namespace kest::test
