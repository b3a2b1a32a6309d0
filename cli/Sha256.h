// SHA-256 of a dump file, so that a script can compare a dump with a known image.
#pragma once

#include <string>

namespace kest::cli {

// Lower-case hexadecimal digest of the whole file. Raises KestruneError "Cannot read
// file <name>" when the file cannot be read whole.
std::string Sha256OfFile(const std::string& fileName);

}  // namespace kest::cli
