#include "flash/DumpFile.h"

#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "flash/Geometry.h"

namespace kest {

namespace {

const char* AsChars(const std::uint8_t* bytes)
{
    return reinterpret_cast<const char*>(bytes);
}

}  // namespace

std::string PartialDumpName(const std::string& fileName)
{
    return fileName + ".part";
}

std::string ManifestName(const std::string& fileName)
{
    return fileName + ".json";
}

DumpFileWriter::DumpFileWriter(const std::string& fileName)
    : path_(PathFromUtf8(fileName)), partial_(PathFromUtf8(PartialDumpName(fileName)))
{
    std::error_code ignored;
    if (std::filesystem::exists(path_, ignored) && !std::filesystem::is_regular_file(path_, ignored))
        throw KestruneError("Cannot create file " + fileName);
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    file_.open(partial_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open())
        throw KestruneError("Cannot create file " + fileName);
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
        throw KestruneError("Cannot open file " + fileName);
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    file_.open(path, std::ios::binary | std::ios::in);
    if (!file_.is_open())
        throw KestruneError("Cannot open file " + fileName);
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
