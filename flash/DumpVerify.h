// Dump verify: reads a range of the chip and compares it, sector by sector, with a dump
// file; it never erases or writes. While "Skip Bad Blocks" is ticked, a sector the file
// marks bad is left out of the comparison, as a restore leaves it alone; a sector marked
// bad on the chip only is a difference of its own, since the file's data is not there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/ecc/EccScheme.h"
#include "flash/FlashRun.h"

namespace kest {

// The values of the "Flash Verify" dialog.
struct VerifyRequest {
    std::uint32_t address = 0;  // any byte of the first sector
    std::uint32_t size = DefaultRangeBytes;
    std::string fileName;
    // Off: a sector is compared with the file offset equal to its chip address, as a
    // restore reads it. On: the file holds the range from its first byte, as a dump
    // read from a later address does.
    bool fileStartsAtFirstSector = false;
    // A page (data and spare) that differs in at most this many bits counts as matching,
    // as ECC of that strength corrects it; 0 is the strict verify.
    std::uint32_t bitflipsPerPage = 0;
    // The selected chip's ID, checked against the dump's manifest when both are known.
    std::optional<std::uint16_t> chipId = std::nullopt;
    // With a scheme, a sector matches when chip and file agree once both are decoded by
    // the dump's ECC: they differ only by flips the code corrects. None: as above.
    std::optional<ecc::Scheme> eccScheme = std::nullopt;
};

// Where a byte of a sector lies.
struct SectorPlace {
    std::uint32_t page = 0;
    std::uint32_t byte = 0;  // within the page
    bool spare = false;
};
SectorPlace PlaceInSector(std::uint32_t offset);

// The first differing byte of a run.
struct FirstMismatch {
    std::uint32_t sector = 0;
    std::uint32_t offset = 0;  // within the sector
    std::uint64_t fileOffset = 0;
    std::uint8_t expected = 0;  // the file's byte
    std::uint8_t found = 0;     // the chip's byte
};

// What a run found; its log block and message say the same.
struct VerifyReport {
    std::uint32_t compared = 0;
    std::uint32_t equal = 0;
    std::uint32_t differing = 0;
    std::uint32_t skipped = 0;  // the file marks them bad
    std::uint32_t nandBadBlocks = 0;
    std::uint32_t fileBadBlocks = 0;
    // Marked bad on the chip, not in the file: the file's data is missing there.
    std::uint32_t badOnChipOnly = 0;
    std::vector<std::uint32_t> chipBadSectors;
    std::vector<std::uint32_t> fileBadSectors;
    std::uint64_t differingBytes = 0;
    std::uint64_t onesReadAsZero = 0;  // bits read as 0 that the file holds as 1
    std::uint64_t zerosReadAsOne = 0;  // bits read as 1 that the file holds as 0
    std::optional<FirstMismatch> first;
    // With bit errors allowed per page: sectors that differ only within the tolerance
    // (counted in neither equal nor differing; the exact counts above include them),
    // and the pages that stayed within it or went beyond it.
    std::uint32_t bitflipsPerPage = 0;
    std::uint32_t withinTolerance = 0;
    std::uint64_t pagesWithinTolerance = 0;
    std::uint64_t pagesBeyondTolerance = 0;
    // Within the dump's ECC: its scheme, the sectors that differ only by flips it corrects
    // (counted in neither equal nor differing), the steps and bits of the chip's copies it
    // corrected there, and the sectors that differ beyond it (the first 1000; differing
    // counts them all).
    std::optional<ecc::Scheme> eccScheme;
    std::uint32_t withinEcc = 0;
    std::uint64_t eccStepsCorrected = 0;
    std::uint64_t eccBitsCorrected = 0;
    std::vector<std::uint32_t> beyondEcc;
    // With a manifest beside the dump: sectors marked bad on the chip that were good when
    // the dump was read, and the warning about the manifest, if any.
    std::vector<std::uint32_t> badSinceDump;
    std::string manifestWarning;
    std::string fileSha256;  // of the compared sectors of the file
    std::string chipSha256;  // of the compared sectors of the chip
    bool stopped = false;

    // Something was compared and nothing differs: a verify over nothing is no match.
    bool Matches() const { return compared > 0 && differing == 0 && badOnChipOnly == 0; }
};

bool CanRunDumpVerify(const DriverEntryPoints& entry);

// Raises KestruneError when the file cannot be opened or ends before the range does;
// a front end may ask this before it opens a session at all.
void CheckVerifyFile(const VerifyRequest& request);

// One run from the confirmed dialog on. Raises KestruneError before the chip is read
// when the file cannot be opened or is shorter than the range (ecc::EccSchemeError when
// the ECC scheme does not fit), and ends the run with
// the driver's error when a sector cannot be read.
VerifyReport RunDumpVerify(const FlashRun& run, const VerifyRequest& request);

}  // namespace kest
