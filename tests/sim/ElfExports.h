// Reads the names a shared library exports from its dynamic symbol table, to prove
// that a build exports the driver's entry points and nothing else.
#pragma once

#include <set>
#include <string>

namespace kest::test {

// Defined global and weak symbols; raises std::runtime_error for a file that is no 64-bit ELF.
std::set<std::string> ExportedNames(const std::string& path);

}  // namespace kest::test
