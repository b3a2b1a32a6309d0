// Dump files: raw images of whole sectors, no header, moved one sector per call and
// without a stream buffer, since every transfer is already a whole sector.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/Utf8Path.h"

namespace kest {

// Dump file names are UTF-8 text.

// A new dump, made under a partial name beside it ("<name>.part") and given its own
// name only once it is complete: until then an existing file of that name, perhaps
// the only copy of a chip, stays as it is, byte for byte.
class DumpFileWriter {
public:
    // Raises KestruneError "Cannot create file <name>", also when <name> exists and is
    // no regular file (a folder, a device), which a finished dump could not replace.
    explicit DumpFileWriter(const std::string& fileName);
    // A dump neither committed nor closed keeps its whole sectors in the partial file.
    ~DumpFileWriter();
    DumpFileWriter(const DumpFileWriter&) = delete;
    DumpFileWriter& operator=(const DumpFileWriter&) = delete;

    // False when the sector did not reach the file completely (disk full, device gone).
    bool WriteSector(const std::uint8_t* sector);
    // Flushes and closes the partial file and gives it the dump's name. Raises
    // KestruneError when either fails; the partial file then keeps what it has.
    void Commit();
    // Closes the partial file and cuts it back to the sectors written completely, so
    // that a failed run leaves no partial sector behind; one that holds no sector at all
    // is removed.
    void CloseKeepingWholeSectors();

    std::uint32_t SectorsWritten() const { return sectorsWritten_; }
    std::string PartialName() const { return Utf8FromPath(partial_); }

private:
    std::filesystem::path path_;
    std::filesystem::path partial_;
    std::ofstream file_;
    std::uint32_t sectorsWritten_ = 0;
    bool done_ = false;
};

// "<name>.part": where a dump stays until it is complete.
std::string PartialDumpName(const std::string& fileName);

// An existing dump file, read-only, read at the sector's chip address.
class DumpFileReader {
public:
    // Raises KestruneError "Cannot open file <name>. <reason>".
    explicit DumpFileReader(const std::string& fileName);

    std::uint64_t Size();
    // Reads the sector stored at this file offset; false when the file ended first.
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector);
    void Close();

private:
    std::ifstream file_;
};

}  // namespace kest
