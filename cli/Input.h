// Checks of what the user typed, made before anything is loaded, so that bad input
// never reaches the chip. Each failure is a BadInput with a one-line text.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/Options.h"
#include "flash/DumpRead.h"

namespace kest::cli {

class BadInput : public std::runtime_error {
public:
    explicit BadInput(const std::string& message) : std::runtime_error(message) {}
};

// The largest number a field or an option takes, as in the dialogs.
inline constexpr std::int64_t kLargestField = std::numeric_limits<std::int32_t>::max();

// The dialogs' number fields take a signed 32-bit decimal of 0 or more; the options take
// the same numbers, also in hexadecimal after 0x, as datasheets and boot loaders give them.
std::uint32_t FieldNumber(std::string_view option, const std::string& text);
int FlashIndex(const std::string& text);

// A dump read must be able to create its file: refuses a name whose dump or partial
// file is the driver library at libraryPath or the log, or is a folder, a device or a
// pipe; refuses a missing or read-only folder and a read-only file; leaves nothing behind.
void CheckDumpCanBeCreated(const std::string& fileName, const std::string& libraryPath);
// A dump write needs a file that holds every sector of its range.
void CheckDumpCanBeWritten(const DumpRequest& request);

// The driver path: --library, or the working folder's Kestrune.dll. A bare file name
// is taken from the working folder too, never from the system's library path.
std::string LibraryPath(const Options& options);

}  // namespace kest::cli
