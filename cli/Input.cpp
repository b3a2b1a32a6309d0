/*
 * Checks what the user typed before any dump or chip work is done. It parses option text into
 * numbers and a flash index, probes whether a dump file can be created, and checks that a dump
 * file covers a range. It also resolves the driver library path. KestruneError from the dump-file
 * checks is rethrown as BadInput, so those failures surface as bad input too.
 */
#include "cli/Input.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "flash/DecimalText.h"
#include "flash/DumpWrite.h"

namespace kest::cli {

namespace {


std::optional<std::uint32_t> ParseNumber(const std::string& text)
{
    // "0x" alone is not taken as hexadecimal and goes to the decimal parse, which refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        // Parsing into 64 bits means a value past kLargestField is refused rather than wrapped:
        // 0x7FFFFFFF is accepted, 0x80000000 (2147483648) is refused. Trailing characters also
        // fail, because stop must reach end.
        auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
        if (error != std::errc{} || stop != end || value > kLargestField)
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    std::optional<std::int32_t> value = ParseDecimalInt32(text);
    // ParseDecimalInt32 bounds the value to 32 bits; negatives are refused here.
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::uint32_t FieldNumber(std::string_view option, const std::string& text)
{
    std::optional<std::uint32_t> value = ParseNumber(text);
    if (!value)
        throw BadInput(std::string(option) + ": '" + text + "' is not a whole number from 0 to " +
                       std::to_string(kLargestField) + ", in decimal or as 0x hexadecimal");
    return *value;
}

int FlashIndex(const std::string& text)
{
    // Only the exact texts "0" or "1" pass, so an empty --flash, as Options holds when it is not
    // given, is refused.
    if (text != "0" && text != "1")
        throw BadInput("--flash: '" + text + "' is not 0 or 1");
    return text == "0" ? 0 : 1;
}

void CheckDumpCanBeCreated(const std::string& fileName, const std::string& libraryPath)
{
    const DumpFamily dump(fileName);
    try {
        RefuseFilesInUse(dump, libraryPath);
        // Before anything opens the name: a pipe would block here, a device swallow the dump.
        RefuseTargetsThatAreNoRegularFile(dump);
    } catch (const KestruneError& error) {
        throw BadInput(error.what());
    }
    namespace fs = std::filesystem;
    const fs::path path = dump.Path();
    std::error_code error;
    // Recorded before the probe opens the file, so that only a file the probe itself created is
    // removed afterwards.
    const bool existed = fs::exists(path, error);
    // Appending creates a missing file and leaves an existing one as it is.
    errno = 0;
    const bool creatable = std::ofstream(path, std::ios::binary | std::ios::app).is_open();
    // errno is captured right after the open, before fs::remove can change it.
    const int reason = errno;
    if (creatable && !existed)
        fs::remove(path, error);
    if (!creatable)
        throw BadInput("Cannot create file " + fileName +
                       (reason != 0 ? ". " + std::generic_category().message(reason) : std::string()));
}

void CheckDumpCanBeWritten(const DumpRequest& request)
{
    try {
        // The byte range is turned into sectors before the file's length is checked.
        CheckDumpCoversRange(request.fileName, SectorsFromBytes(request.address, request.size));
    } catch (const KestruneError& error) {
        throw BadInput(error.what());
    }
}

std::string LibraryPath(const Options& options)
{
    if (options.library.empty())
        return DriverPath();
    const std::filesystem::path path = PathFromUtf8(options.library);
    // A bare name such as "Kestrune.dll" becomes "./Kestrune.dll"; a name with a folder, such as
    // "libs/K.dll", is kept as typed.
    return path.has_parent_path() ? options.library : Utf8FromPath(std::filesystem::path(".") / path);
}

}  // namespace kest::cli
