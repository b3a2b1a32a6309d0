#include "cli/Input.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "flash/DecimalText.h"
#include "flash/DumpFamily.h"
#include "flash/DumpWrite.h"

namespace kest::cli {

namespace {

constexpr std::int64_t kLargestField = std::numeric_limits<std::int32_t>::max();

// --first and --sectors stand for dialog fields in bytes, which must still hold them.
std::uint64_t SectorBytes(std::string_view option, const std::string& text)
{
    return std::uint64_t{FieldNumber(option, text)} * SectorSize;
}

std::uint32_t FirstSectorAddress(const std::string& text)
{
    std::uint64_t address = SectorBytes("--first", text);
    if (address > kLargestField)
        throw BadInput("--first: sector " + text + " starts at byte " + std::to_string(address) +
                       ", past the largest address " + std::to_string(kLargestField));
    return static_cast<std::uint32_t>(address);
}

std::uint32_t SectorCountBytes(const std::string& text)
{
    std::uint64_t bytes = SectorBytes("--sectors", text);
    if (bytes > kLargestField)
        throw BadInput("--sectors: " + text + " sectors are " + std::to_string(bytes) +
                       " bytes, past the largest byte count " + std::to_string(kLargestField));
    return static_cast<std::uint32_t>(bytes);
}

std::uint32_t AddressFrom(const Options& options)
{
    if (!options.first.empty())
        return FirstSectorAddress(options.first);
    return options.address.empty() ? 0 : FieldNumber("--address", options.address);
}

// The range checks of a run, made early: a range past the 32-bit address space.
template <typename Check>
void RangeMustBeValid(Check check)
{
    try {
        check();
    } catch (const KestruneError& error) {
        throw BadInput(error.what());
    }
}

}  // namespace

std::uint32_t FieldNumber(std::string_view option, const std::string& text)
{
    std::optional<std::int32_t> value = ParseDecimalInt32(text);
    if (!value || *value < 0)
        throw BadInput(std::string(option) + ": '" + text + "' is not a whole number from 0 to " +
                       std::to_string(kLargestField));
    return static_cast<std::uint32_t>(*value);
}

int FlashIndex(const std::string& text)
{
    if (text != "0" && text != "1")
        throw BadInput("--flash: '" + text + "' is not 0 or 1");
    return text == "0" ? 0 : 1;
}

DumpRequest DumpRequestFrom(const Options& options)
{
    DumpRequest request;
    request.address = AddressFrom(options);
    if (!options.sectors.empty())
        request.size = SectorCountBytes(options.sectors);
    else if (!options.bytes.empty())
        request.size = FieldNumber("--bytes", options.bytes);
    request.fileName = options.file;
    RangeMustBeValid([&] { SectorsFromBytes(request.address, request.size); });
    return request;
}

EraseRequest EraseRequestFrom(const Options& options)
{
    EraseRequest request;
    request.address = AddressFrom(options);
    if (!options.sectors.empty())
        request.sectorCount = FieldNumber("--sectors", options.sectors);
    RangeMustBeValid([&] { SectorsFromCount(request.address, request.sectorCount); });
    return request;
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
    const bool existed = fs::exists(path, error);
    // Appending creates a missing file and leaves an existing one as it is.
    errno = 0;
    const bool creatable = std::ofstream(path, std::ios::binary | std::ios::app).is_open();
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
    return path.has_parent_path() ? options.library : Utf8FromPath(std::filesystem::path(".") / path);
}

}  // namespace kest::cli
