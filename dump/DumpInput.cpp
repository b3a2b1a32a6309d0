/*
 * Checks dump files before a tool writes anything, reads them without a stream buffer, and makes
 * the tool's output as OUT.part, renamed only once it is complete. CheckDumpInput runs CheckedSize
 * and then ManifestFor, so a manifest is only compared against a size already known to be whole
 * pages. Each turns its failures into DumpInputError, the error of the user's input. InputFileAt
 * and RefusePartialReadOf are checks a caller runs before it creates a PartialOutput. A
 * PartialOutput is constructed, written any number of times, then committed; leaving scope without
 * Commit removes the partial file.
 */
#include "dump/DumpInput.h"

#include "base/Geometry.h"
#include "driver/Utf8Path.h"
#include "dump/DiskFile.h"
#include "dump/DumpFamily.h"

namespace kest {

namespace fs = std::filesystem;

namespace {

// The error_code overloads keep a missing or unreadable path from throwing filesystem_error.
// is_regular_file also refuses folders, devices and pipes.
std::uint64_t CheckedSize(const std::string& name)
{
    const fs::path path = PathFromUtf8(name);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw DumpInputError("Cannot open file " + name);
    // file_size can fail even after is_regular_file passed, so its error is checked on its own.
    const std::uint64_t size = fs::file_size(path, error);
    if (error)
        throw DumpInputError("Cannot open file " + name);
    if (size == 0)
        throw DumpInputError("The file " + name + " is empty: a dump holds at least one page of " +
                             std::to_string(PageSize) + " bytes");
    if (size % PageSize != 0)
        throw DumpInputError("The file " + name + " holds " + std::to_string(size) +
                             " bytes, which is no whole number of pages of " + std::to_string(PageSize) +
                             " bytes (" + std::to_string(PageDataBytes) + " data and " +
                             std::to_string(PageSpareBytes) + " spare bytes)");
    return size;
}

// A manifest that does not describe this file would mark the wrong sectors bad.
std::optional<DumpManifest> ManifestFor(const std::string& name, std::uint64_t size)
{
    std::optional<DumpManifest> manifest;
    try {
        manifest = ReadManifestOf(name);
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
    // The count is widened to 64 bits before multiplying, so a large sector count cannot wrap. A
    // file with a manifest must therefore hold whole sectors, not just whole pages.
    if (manifest && std::uint64_t{manifest->sectors} * SectorSize != size)
        throw DumpInputError("The manifest " + DumpFamily(name).ManifestName() + " describes " +
                             std::to_string(manifest->sectors) + " sectors, but " + name + " holds " +
                             std::to_string(size) + " bytes");
    return manifest;
}

}  // namespace

std::uint32_t DumpInput::Sectors() const
{
    // Rounds up: any size from 2 * SectorSize + 1 to 3 * SectorSize gives 3 sectors.
    return static_cast<std::uint32_t>((size + SectorSize - 1) / SectorSize);
}

bool DumpInput::IsBad(std::uint32_t sector, const std::uint8_t* sectorBytes) const
{
    // The manifest lists chip sectors, so file sector n is looked up as firstSector + n. Without a
    // manifest the sector's own bad-block byte decides, so sectorBytes must reach at least
    // BadBlockByteOffset + 1 bytes.
    return manifest ? manifest->IsBad(manifest->firstSector + sector) : IsBadBlockByte(sectorBytes[BadBlockByteOffset]);
}

DumpInput CheckDumpInput(const std::string& name)
{
    DumpInput input;
    input.name = name;
    input.size = CheckedSize(name);
    input.manifest = ManifestFor(name, input.size);
    return input;
}

InputFile InputFileAt(const fs::path& written, const std::string& input)
{
    const DumpFamily family(input);
    if (SameFile(written, family.Path()))
        return InputFile::Dump;
    if (SameFile(written, PathFromUtf8(family.ManifestName())))
        return InputFile::Manifest;
    return InputFile::None;
}

void RefusePartialReadOf(const std::string& output)
{
    const DumpFamily family(output);
    const std::optional<PartialDump> partial = family.FindPartial();
    // Returns when there is no partial file, or one with neither a record nor a record problem. A
    // record that is present and one that cannot be read both count as an interrupted read.
    if (!partial || (!partial->record && partial->recordProblem.empty()))
        return;
    throw DumpInputError("The file " + family.PartName() + " holds " + DescribePartial(*partial) +
                         " from an earlier read that did not finish, which making " + output +
                         " would discard: continue that read (read --resume) or discard it (read --restart) "
                         "first, or choose another output");
}

std::ifstream OpenDumpStream(const std::string& name)
{
    std::ifstream file;
    // The buffer is switched off before open, so reads go to the file in the caller's own pieces.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(PathFromUtf8(name), std::ios::binary | std::ios::in);
    if (!file.is_open())
        throw DumpInputError("Cannot open file " + name);
    return file;
}

void ReadDumpBytes(std::ifstream& file, const std::string& name, std::uint64_t position, std::uint8_t* bytes,
                   std::size_t length)
{
    // Reads from the stream's current position. position only names that place in the message, so
    // callers must read in order and keep it in step.
    if (!file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(length)))
        throw KestruneError("Cannot read file " + name + " at position " + std::to_string(position));
}

PartialOutput::PartialOutput(const std::string& name) : name_(name), partial_(DumpFamily(name).PartPath())
{
    // A leftover of an earlier run (or a link someone put there): only the name goes.
    const std::string why = CreateFileAnew(partial_);
    if (!why.empty())
        throw DumpInputError("Cannot create file " + name + ". " + why);
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    // The file is new and empty: opened without truncation, as there is nothing to cut.
    file_.open(partial_, std::ios::binary | std::ios::out | std::ios::in);
    if (!file_.is_open())
        throw DumpInputError("Cannot create file " + name);
}

PartialOutput::~PartialOutput()
{
    // Commit sets committed_ only after the rename. A failed close or rename therefore still ends
    // here, with the partial file removed.
    if (committed_)
        return;
    file_.close();
    std::error_code ignored;
    fs::remove(partial_, ignored);
}

void PartialOutput::Write(const std::uint8_t* bytes, std::size_t length)
{
    // A zero length skips the write call.
    if (length != 0 && !file_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length)))
        throw KestruneError("Cannot write file " + Utf8FromPath(partial_) + " (is the disk full?)");
}

void PartialOutput::Commit()
{
    file_.close();
    // close flushes, and a failed flush shows as failbit. It is caught here, before the rename
    // could give an incomplete file the dump's name.
    if (file_.fail())
        throw KestruneError("Cannot write file " + Utf8FromPath(partial_));
    std::error_code error;
    fs::rename(partial_, PathFromUtf8(name_), error);
    if (error)
        throw KestruneError("Cannot rename " + Utf8FromPath(partial_) + " to " + name_ + ": " + error.message());
    committed_ = true;
}

}  // namespace kest
