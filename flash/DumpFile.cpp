#include "flash/DumpFile.h"

#include <cerrno>
#include <system_error>

#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "flash/DiskFile.h"
#include "flash/Geometry.h"

namespace kest {

namespace {

const char* AsChars(const std::uint8_t* bytes)
{
    return reinterpret_cast<const char*>(bytes);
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

DumpFileWriter::DumpFileWriter(const DumpFamily& dump, const PartRecord& record, SteadyNow now)
    : dump_(dump), record_(record), partial_(dump.PartPath()), now_(std::move(now))
{
    RefuseTargetsThatAreNoRegularFile(dump_);
    std::ios::openmode mode = std::ios::binary | std::ios::out | std::ios::trunc;
    if (record_.sectors > 0) {
        // A sector cut off when the earlier run died is read again.
        std::error_code error;
        std::filesystem::resize_file(partial_, std::uint64_t{record_.sectors} * SectorSize, error);
        if (error)
            throw KestruneError("Cannot create file " + dump_.Name());
        mode = std::ios::binary | std::ios::out | std::ios::app;
    }
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(partial_, mode);
    if (!file_.is_open())
        RaiseWithReason("Cannot create file " + dump_.Name(), LastSystemReason());
    dump_.WritePartRecord(record_);
    recorded_ = now_();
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
    ++record_.sectors;
    if (now_() - recorded_ >= kPartRecordInterval)
        RecordSectorsOnDisk();
    return true;
}

void DumpFileWriter::RecordSectorsOnDisk()
{
    recorded_ = now_();
    if (file_.flush() && FlushToDisk(partial_))
        dump_.WritePartRecord(record_);
}

void DumpFileWriter::Commit()
{
    done_ = true;
    file_.flush();
    file_.close();
    if (file_.fail())
        throw KestruneError("Cannot write file " + PartialName());
    if (FlushToDisk(partial_))
        dump_.WritePartRecord(record_);
    dump_.CommitPart();
}

void DumpFileWriter::CloseKeepingWholeSectors()
{
    done_ = true;
    file_.close();
    if (record_.sectors == 0) {
        dump_.DiscardPart();
        return;
    }
    std::error_code ignored;  // a device that cannot be cut (or is gone) keeps what it has
    std::filesystem::resize_file(partial_, std::uint64_t{record_.sectors} * SectorSize, ignored);
    if (FlushToDisk(partial_))
        dump_.WritePartRecord(record_);
}

DumpFileReader::DumpFileReader(const std::string& fileName)
{
    // A folder opens for reading on some systems and a pipe waits for a writer; neither
    // holds a dump.
    std::error_code ignored;
    const std::filesystem::path path = PathFromUtf8(fileName);
    if (!std::filesystem::is_regular_file(path, ignored))
        RaiseWithReason("Cannot open file " + fileName, WhyNoRegularFile(path));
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

std::optional<std::uint8_t> DumpFileReader::ReadByte(std::uint64_t offset)
{
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    if (!file_.read(&byte, 1))
        return std::nullopt;
    return static_cast<std::uint8_t>(byte);
}

void DumpFileReader::Close()
{
    file_.close();
}

}  // namespace kest
