// Dump files: raw images of whole sectors, no header, moved one sector per call and
// without a stream buffer, since every transfer is already a whole sector.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"

namespace kest {

// Dump file names are UTF-8 text.

// How often a read puts its sectors on the disk and rewrites the record that vouches for
// them. Both happen on a thread of their own, as waiting for the disk would slow the read
// by a few percent; a process killed or a power lost costs at most about two intervals of
// reading.
inline constexpr std::chrono::seconds kPartRecordInterval{2};

class PartRecordKeeper;

// The clock that paces the record: the run's own, so that a test can move it.
using PartRecordClock = std::function<std::chrono::steady_clock::time_point()>;

// A new dump, made under a partial name beside it ("<name>.part") and given its own
// name only once it is complete: until then an existing file of that name, perhaps
// the only copy of a chip, stays as it is, byte for byte. Beside the partial file lies
// its record (DumpFamily), rewritten every kPartRecordInterval while sectors come in and
// whenever the run ends, each time after the sectors it counts are on the disk.
class DumpFileWriter {
public:
    // record.sectors: the whole sectors the partial file already holds and keeps, the
    // start of a read that continues it (anything after them is cut); 0 starts a new
    // partial file. now: the clock that paces the record. Raises KestruneError "Cannot
    // create file <name>", also when <name> or its partial file exists and is no regular
    // file (a folder, a device, a pipe).
    DumpFileWriter(const DumpFamily& dump, const PartRecord& record,
                   PartRecordClock now = [] { return std::chrono::steady_clock::now(); });
    // A dump neither committed nor closed keeps its whole sectors in the partial file.
    ~DumpFileWriter();
    DumpFileWriter(const DumpFileWriter&) = delete;
    DumpFileWriter& operator=(const DumpFileWriter&) = delete;

    // False when the sector did not reach the file completely (disk full, device gone).
    bool WriteSector(const std::uint8_t* sector);
    // Flushes and closes the partial file and gives it the dump's name. Raises
    // KestruneError when either fails; the partial file then keeps what it has, and its
    // record says so once it is on the disk, so that a later read only renames it.
    void Commit();
    // Closes the partial file and cuts it back to the sectors written completely, so
    // that a failed run leaves no partial sector behind, and records what it holds;
    // one that holds no sector at all is removed with its record.
    void CloseKeepingWholeSectors();

    // Whole sectors in the partial file, those it held at the start included.
    std::uint32_t SectorsWritten() const { return record_.sectors; }
    std::string PartialName() const { return dump_.PartName(); }

private:
    // Puts the sectors written on the disk, then the record that counts them; when the
    // disk does not take them, the record keeps vouching for the fewer sectors it named.
    void RecordSectorsOnDisk();

    DumpFamily dump_;
    PartRecord record_;
    std::filesystem::path partial_;
    std::ofstream file_;
    PartRecordClock now_;
    std::chrono::steady_clock::time_point recorded_;
    std::unique_ptr<PartRecordKeeper> keeper_;
    bool done_ = false;
};

// An existing dump file, read-only, read at the sector's chip address.
class DumpFileReader {
public:
    // Raises KestruneError "Cannot open file <name>. <reason>".
    explicit DumpFileReader(const std::string& fileName);

    std::uint64_t Size();
    // Reads the sector stored at this file offset; false when the file ended first.
    bool ReadSector(std::uint64_t offset, std::uint8_t* sector);
    // The byte at this offset; nothing when the file ends before it.
    std::optional<std::uint8_t> ReadByte(std::uint64_t offset);
    void Close();

private:
    std::ifstream file_;
};

}  // namespace kest
