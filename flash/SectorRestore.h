// One sector of a restore, once the bad-block rules have let it through: erased and
// written, or, as the run's options allow, left alone when the chip already holds it or
// only erased when the file has it blank.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/DumpWrite.h"

namespace kest {

// The cycle kind of a restore's per-sector log lines.
inline constexpr const char* kWriteCycleKind = "Write";

class SectorRestorer {
public:
    // writeVerify: the state the driver was sent at the start of the run.
    SectorRestorer(const FlashRun& run, OperationLog& log, std::uint32_t cycleCount, const RestoreOptions& options,
                   bool writeVerify, DumpWriteCounts& counts);

    // Logs and counts what fails, and reports the sector's outcome to the host. Only a
    // sector whose bad-block byte read good on the chip takes a shortcut: one marked bad,
    // or whose mark could not be read, is restored as it always was.
    void Restore(std::uint32_t sector, const std::uint8_t* fileSector, bool chipGood);

private:
    bool ChipAlreadyHolds(std::uint32_t sector, const std::uint8_t* fileSector);
    bool Erase(std::uint32_t sector);
    void CountWriteError(std::uint32_t sector);
    void EraseAndWrite(std::uint32_t sector, const std::uint8_t* fileSector);
    void EraseOnly(std::uint32_t sector);

    const FlashRun& run_;
    OperationLog& log_;
    std::uint32_t cycleCount_;
    RestoreOptions options_;
    bool writeVerify_;
    DumpWriteCounts& counts_;
    std::vector<std::uint8_t> chipSector_;  // the chip's side of a comparison or an erase check
};

}  // namespace kest
