#include "flash/DumpFile.h"

#include <cerrno>
#include <system_error>

#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "flash/Geometry.h"

namespace kest {

namespace {

const char* AsChars(const std::uint8_t* bytes)
{
    return reinterpret_cast<const char*>(bytes);
}

// Why a file cannot be opened as a dump: the system's own words when it refuses the
// file, ours when the file is there but holds no dump (a folder, a pipe, a device).
std::string ReasonNotADump(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // The portable condition's words, which read the same on every system.
    if (error)
        return error.default_error_condition().message();
    if (std::filesystem::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory).message();
    return "Not a regular file";
}

// The message "Cannot <action> file <name>" stays as it is; the reason follows it.
[[noreturn]] void RaiseWithReason(const std::string& message, const std::string& reason)
{
    throw KestruneError(reason.empty() ? message : message + ". " + reason);
}

// The reason of a failed open, taken at once, before anything else sets errno; none
// when the system gave none.
std::string LastSystemReason()
{
    return errno != 0 ? std::generic_category().message(errno) : std::string();
}

}  // namespace

std::string PartialDumpName(const std::string& fileName)
{
    return fileName + ".part";
}

DumpFileWriter::DumpFileWriter(const std::string& fileName)
    : path_(PathFromUtf8(fileName)), partial_(PathFromUtf8(PartialDumpName(fileName)))
{
    std::error_code ignored;
    if (std::filesystem::exists(path_, ignored) && !std::filesystem::is_regular_file(path_, ignored))
        RaiseWithReason("Cannot create file " + fileName, ReasonNotADump(path_));
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(partial_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open())
        RaiseWithReason("Cannot create file " + fileName, LastSystemReason());
}

DumpFileWriter::~DumpFileWriter()
{
    if (!done_)
        CloseKeepingWholeSectors();
}

bool DumpFileWriter::WriteSector(const std::uint8_t* sector)
{
    if (!file_.write(AsChars(sector), SectorSize))
        return false;
    ++sectorsWritten_;
    return true;
}

void DumpFileWriter::Commit()
{
    done_ = true;
    file_.flush();
    file_.close();
    if (file_.fail())
        throw KestruneError("Cannot write file " + PartialName());
    std::error_code error;
    std::filesystem::rename(partial_, path_, error);
    if (error)
        throw KestruneError("Cannot rename " + PartialName() + " to " + Utf8FromPath(path_) + ": " + error.message());
}

void DumpFileWriter::CloseKeepingWholeSectors()
{
    done_ = true;
    file_.close();
    std::error_code ignored;  // a device that cannot be cut (or is gone) keeps what it has
    if (sectorsWritten_ == 0)
        std::filesystem::remove(partial_, ignored);
    else
        std::filesystem::resize_file(partial_, std::uint64_t{sectorsWritten_} * SectorSize, ignored);
}

DumpFileReader::DumpFileReader(const std::string& fileName)
{
    // A folder opens for reading on some systems and a pipe waits for a writer; neither
    // holds a dump.
    std::error_code ignored;
    const std::filesystem::path path = PathFromUtf8(fileName);
    if (!std::filesystem::is_regular_file(path, ignored))
        RaiseWithReason("Cannot open file " + fileName, ReasonNotADump(path));
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(path, std::ios::binary | std::ios::in);
    if (!file_.is_open())
        RaiseWithReason("Cannot open file " + fileName, LastSystemReason());
}

std::uint64_t DumpFileReader::Size()
{
    file_.clear();
    file_.seekg(0, std::ios::end);
    std::streamoff size = file_.tellg();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool DumpFileReader::ReadSector(std::uint64_t offset, std::uint8_t* sector)
{
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(sector), SectorSize);
    return file_.gcount() == SectorSize;
}

void DumpFileReader::Close()
{
    file_.close();
}

}  // namespace kest
