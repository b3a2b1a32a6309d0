// Dump files: raw images of whole sectors, no header, moved one sector per call and
// without a stream buffer, since every transfer is already a whole sector.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kest {

// Dump file names are UTF-8 text.

// A dump file created anew (an existing one is replaced) and filled sector by sector.
class DumpFileWriter {
public:
    // Raises KestruneError "Cannot create file <name>".
    explicit DumpFileWriter(const std::string& fileName);

    // False when the sector did not reach the file completely (disk full, device gone).
    bool WriteSector(const std::uint8_t* sector);
    // Closes the file and cuts it back to the sectors written completely, so that a
    // failed write leaves no partial sector behind.
    void CloseKeepingWholeSectors();
    bool Close();

    std::uint32_t SectorsWritten() const { return sectorsWritten_; }

private:
    std::filesystem::path path_;
    std::ofstream file_;
    std::uint32_t sectorsWritten_ = 0;
};

// An existing dump file, read-only, read at the sector's chip address.
class DumpFileReader {
public:
    // Raises KestruneError "Cannot open file <name>".
    explicit DumpFileReader(const std::string& fileName);

    std::uint64_t Size();
    // Reads the sector stored at this file offset; false when the file ended first.
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector);
    void Close();

private:
    std::ifstream file_;
};

}  // namespace kest
