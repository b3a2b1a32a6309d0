/*
 * Compares a range of the chip with a dump file, one sector at a time, and gathers the results
 * into a VerifyReport. Each event is written to the operation log, and the report also feeds the
 * summary block and the closing message. RunDumpVerify checks the file's length, starts the log,
 * then walks the sectors through VerifySector. VerifySector reads the chip copy and then the file
 * copy into a rotating buffer set and records the bad-block marks of both. It then either skips
 * the sector or compares it and sends a differing sector to the ECC check, the per-page bit
 * tolerance or a strict mismatch. Both copies then go to RangeDigests, whose worker shares the
 * buffers.
 */
#include "flash/DumpVerify.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <array>
#include <optional>
#include <vector>

#include "driver/KestruneError.h"
#include "dump/DumpFile.h"
#include "dump/DumpManifest.h"
#include "flash/RangeDigests.h"
#include "flash/SectorEccCheck.h"
#include "flash/SectorWalk.h"

namespace kest {

namespace {

// The label that every per-sector line starts with through CycleLine.
constexpr const char* kVerifyKind = "Verify";
// Past this many differing sectors the log only counts them: a wrong file would
// otherwise write a line for every sector of the chip.
constexpr std::uint32_t kListedMismatches = 1000;
// Sector n uses buffer set n % 4, so it reuses the set of sector n-4 and must first wait until
// that sector's digest job is done.
constexpr std::uint32_t kBufferedSectors = 4;

// A zero byte count means the sectors are equal; firstOffset is only meaningful when bytes is
// above zero.
struct SectorDiff {
    std::uint32_t bytes = 0;
    std::uint32_t firstOffset = 0;
    std::uint64_t zerosReadAsOne = 0;  // bits read as 1 that the file holds as 0
    std::uint64_t onesReadAsZero = 0;  // bits read as 0 that the file holds as 1
};

// Five characters hold "0x", two uppercase hex digits and the terminator; for example, 10 gives
// "0x0A".
std::string Hex(std::uint8_t byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

const char* AreaName(bool spare)
{
    return spare ? "spare area" : "data area";
}

// With fileStartsAtFirstSector on, range.first 8 and sector 10, the file sector is 2, so the
// offset is 2*SectorSize; off, it is 10*SectorSize. The value is widened to 64 bits before the
// multiply, so high sector numbers cannot wrap.
std::uint64_t FileOffsetOf(const VerifyRequest& request, const SectorRange& range, std::uint32_t sector)
{
    const std::uint32_t fileSector = request.fileStartsAtFirstSector ? sector - range.first : sector;
    return std::uint64_t{fileSector} * SectorSize;
}

SectorDiff Compare(const std::uint8_t* expected, const std::uint8_t* found)
{
    SectorDiff diff;
    // Identical sectors take this fast path and return a zeroed diff without the byte loop.
    if (std::memcmp(expected, found, SectorSize) == 0)
        return diff;
    for (std::uint32_t at = 0; at < SectorSize; ++at) {
        if (expected[at] == found[at])
            continue;
        // The post-increment makes the first differing byte the one that sets firstOffset.
        if (diff.bytes++ == 0)
            diff.firstOffset = at;
        // The expected byte 0xF0 and the found byte 0x30 give 0xC0 here, two bits read as 0, and
        // 0x00 on the next line, no bits read as 1.
        diff.onesReadAsZero += std::popcount(static_cast<std::uint8_t>(expected[at] & ~found[at]));
        diff.zerosReadAsOne += std::popcount(static_cast<std::uint8_t>(found[at] & ~expected[at]));
    }
    return diff;
}

// The pages of a differing sector with bit errors: those within the tolerance and
// those beyond it.
struct PageBitErrors {
    std::uint32_t within = 0;
    std::uint32_t beyond = 0;
};

// Identical pages are skipped and count as neither within nor beyond. Only the per-page verdict is
// needed, so counting stops once bits passes allowed. With allowed 1 and a first byte that differs
// by 0x03, bits becomes 2, the loop ends and the page counts as beyond.
PageBitErrors CountPageBitErrors(const std::uint8_t* expected, const std::uint8_t* found, std::uint32_t allowed)
{
    PageBitErrors pages;
    for (std::uint32_t start = 0; start < SectorSize; start += PageSize) {
        if (std::memcmp(expected + start, found + start, PageSize) == 0)
            continue;
        std::uint32_t bits = 0;
        for (std::uint32_t at = start; at < start + PageSize && bits <= allowed; ++at)
            bits += static_cast<std::uint32_t>(std::popcount(static_cast<std::uint8_t>(expected[at] ^ found[at])));
        // The ternary picks which counter is incremented.
        ++(bits <= allowed ? pages.within : pages.beyond);
    }
    return pages;
}

std::string BitErrorsAllowedText(std::uint32_t allowed)
{
    // 1 gives "1 bit error"; 4 gives "4 bit errors".
    return std::to_string(allowed) + (allowed == 1 ? " bit error" : " bit errors");
}

// Refuses a file that ends before the range does, before the chip is read at all.
void RequireWholeRange(DumpFileReader& dump, const VerifyRequest& request, const SectorRange& range)
{
    // An empty range needs no bytes, so any file passes.
    if (range.IsEmpty())
        return;
    // The end of the last sector of the range. For sectors 8 to 9 with the file starting at the
    // first sector, the last one sits at 1*SectorSize, so 2*SectorSize bytes are needed; without
    // that option, 10*SectorSize are needed.
    const std::uint64_t needed = FileOffsetOf(request, range, range.end - 1) + SectorSize;
    const std::uint64_t size = dump.Size();
    if (size < needed)
        throw KestruneError("The file " + request.fileName + " holds " + std::to_string(size) +
                            " bytes, but the range needs " + std::to_string(needed) + " bytes");
}

void ReadChipSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range,
                    std::uint8_t* buffer)
{
    const std::uint32_t address = SectorAddress(sector);
    // A nonzero result counts as a successful read. On zero, the address is logged before
    // RaiseLastKestruneError so that the log holds it; the header says the driver's error then
    // ends the run.
    if (run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0)
        return;
    log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Read Error occured at Address: " +
                  std::to_string(address) + " (dec)");
    RaiseLastKestruneError(run.chip.entry);
}

void ReadFileSector(DumpFileReader& dump, const std::string& fileName, std::uint64_t offset, std::uint8_t* buffer)
{
    // The size was checked before the loop; only a file cut short during the run ends here.
    if (!dump.ReadSector(offset, buffer))
        throw KestruneError("Cannot read file " + fileName + " at position " + std::to_string(offset));
}

// Logs and counts the bad-block marks of both sides.
void LogBadBlocks(OperationLog& log, std::uint32_t sector, const SectorRange& range, std::uint64_t fileOffset,
                  bool chipBad, bool fileBad, VerifyReport& counts)
{
    // The counter is raised before it is written, so the first block is #1. One sector can get
    // both a chip line and a file line.
    if (chipBad) {
        counts.chipBadSectors.push_back(sector);
        log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", NAND Bad Block #" +
                      std::to_string(++counts.nandBadBlocks) + " found at Address: " +
                      std::to_string(SectorAddress(sector)) + " (dec)");
    }
    if (fileBad) {
        counts.fileBadSectors.push_back(sector);
        log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", File Bad Block #" +
                      std::to_string(++counts.fileBadBlocks) + " found at position: " + std::to_string(fileOffset) +
                      " (dec)");
    }
}

// The exact counts of every differing sector, whether within a tolerance or not.
void CountDifferences(std::uint32_t sector, std::uint64_t fileOffset, const SectorDiff& diff,
                      const std::uint8_t* fileSector, const std::uint8_t* chipSector, VerifyReport& counts)
{
    // These totals include sectors that match within the tolerance or the ECC. The first mismatch
    // is the first differing sector met in walk order and is never replaced.
    counts.differingBytes += diff.bytes;
    counts.onesReadAsZero += diff.onesReadAsZero;
    counts.zerosReadAsOne += diff.zerosReadAsOne;
    if (!counts.first)
        counts.first = FirstMismatch{sector, diff.firstOffset, fileOffset + diff.firstOffset,
                                     fileSector[diff.firstOffset], chipSector[diff.firstOffset]};
}

// A sector whose pages all stay within the bit errors allowed: it matches, and the log
// says how many pages needed the allowance.
void CountWithinTolerance(OperationLog& log, std::uint32_t sector, const SectorRange& range,
                          const PageBitErrors& pages, std::uint32_t allowed, VerifyReport& counts)
{
    // Every tolerated sector is counted, but only the first 1000 get a log line, like mismatches.
    ++counts.withinTolerance;
    counts.pagesWithinTolerance += pages.within;
    if (counts.withinTolerance > kListedMismatches)
        return;
    log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Match within tolerance #" +
                  std::to_string(counts.withinTolerance) + " at Address: " + std::to_string(SectorAddress(sector)) +
                  " (dec), " + std::to_string(pages.within) + " page/s with at most " + BitErrorsAllowedText(allowed));
}

// A block the chip marks bad that the manifest lists as good went bad after the dump
// was read; one it lists was bad on the source already.
void NoteBadSinceDump(OperationLog& log, std::uint32_t sector, const SectorRange& range, std::uint64_t fileOffset,
                      const DumpManifest& manifest, VerifyReport& counts)
{
    // The sector's index within the dump file is found from the file offset, so it follows
    // fileStartsAtFirstSector. firstSector turns it into the source sector number that the
    // manifest records.
    const auto dumpSector = static_cast<std::uint32_t>(fileOffset / SectorSize);
    if (manifest.IsBad(manifest.firstSector + dumpSector))
        return;
    counts.badSinceDump.push_back(sector);
    log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Sector " + std::to_string(sector) +
                  " was good when the dump was read: it went bad since");
}

// The message's paragraphs from the manifest: its warning, and the blocks gone bad since.
std::string ManifestParagraphs(const VerifyReport& counts)
{
    // The warning comes first, then the list of blocks gone bad. The text is empty when there is
    // neither.
    std::string text;
    if (!counts.manifestWarning.empty())
        text += counts.manifestWarning + "\n\n";
    if (counts.badSinceDump.empty())
        return text;
    text += std::to_string(counts.badSinceDump.size()) + " block/s went bad since the dump was read: sector/s";
    for (std::uint32_t sector : counts.badSinceDump)
        text += (sector == counts.badSinceDump.front() ? " " : ", ") + std::to_string(sector);
    return text + ".\n\n";
}

// Each mismatch is counted and its exact differences added. Lines past the 1000th are left out
// here and reported as a single count after the loop.
void CountMismatch(OperationLog& log, std::uint32_t sector, const SectorRange& range, std::uint64_t fileOffset,
                   const SectorDiff& diff, const std::uint8_t* fileSector, const std::uint8_t* chipSector,
                   VerifyReport& counts)
{
    ++counts.differing;
    CountDifferences(sector, fileOffset, diff, fileSector, chipSector, counts);
    if (counts.differing > kListedMismatches)
        return;
    log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Mismatch #" + std::to_string(counts.differing) +
                  " at Address: " + std::to_string(SectorAddress(sector)) + " (dec), " + std::to_string(diff.bytes) +
                  " byte/s differ, the first at offset " + std::to_string(diff.firstOffset) + " (" +
                  AreaName(PlaceInSector(diff.firstOffset).spare) + ")");
}

// With the dump's ECC: a differing sector whose copies agree once decoded matches, and the
// log says how many of the chip's steps needed it; one that does not is a mismatch.
bool CountWithinEcc(OperationLog& log, SectorEccCheck& ecc, const SectorRange& range, std::uint32_t sector,
                    std::uint64_t fileOffset, const SectorDiff& diff, const std::uint8_t* file,
                    const std::uint8_t* chip, VerifyReport& counts)
{
    const SectorEccCheck::Outcome outcome = ecc.Check(file, chip);
    if (!outcome.agrees) {
        // The list stops at 1000 entries, while CountMismatch below still counts every sector in
        // differing.
        if (counts.beyondEcc.size() < kListedMismatches)
            counts.beyondEcc.push_back(sector);
        CountMismatch(log, sector, range, fileOffset, diff, file, chip, counts);
        return false;
    }
    // A sector that agrees once decoded still adds its raw differences, but it is counted in
    // withinEcc rather than in differing.
    CountDifferences(sector, fileOffset, diff, file, chip, counts);
    ++counts.withinEcc;
    counts.eccStepsCorrected += outcome.stepsCorrected;
    counts.eccBitsCorrected += outcome.bitsCorrected;
    if (counts.withinEcc <= kListedMismatches)
        log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Match within ECC #" +
                      std::to_string(counts.withinEcc) + " at Address: " + std::to_string(SectorAddress(sector)) +
                      " (dec), " + std::to_string(outcome.stepsCorrected) + " step/s corrected");
    return true;
}

std::string FirstMismatchText(const FirstMismatch& first)
{
    // Splits the in-sector offset into its page and the byte within that page.
    const SectorPlace place = PlaceInSector(first.offset);
    return "sector " + std::to_string(first.sector) + ", page " + std::to_string(place.page) + ", byte " +
           std::to_string(place.byte) + " (" + AreaName(place.spare) + "), file offset " +
           std::to_string(first.fileOffset) + ", expected " + Hex(first.expected) + ", found " + Hex(first.found);
}

std::string BitErrorsText(const VerifyReport& counts)
{
    return std::to_string(counts.onesReadAsZero) + " bit/s read as 0 where the file holds 1 (cells not erased), " +
           std::to_string(counts.zerosReadAsOne) + " bit/s read as 1 where the file holds 0 (cells not programmed)";
}

std::string BadOnChipOnlyText(std::uint32_t sectors)
{
    return std::to_string(sectors) + " sector/s are marked bad on the chip but hold data in the file";
}

// Why a run compared nothing; the run walked `walked` sectors of the range.
std::string NothingComparedReason(const SectorRange& range, std::uint32_t walked, const VerifyReport& counts)
{
    // The reasons are tried in this order: an empty range, then a stop before any sector, and
    // otherwise every sector walked was skipped or bad on the chip only.
    if (range.IsEmpty())
        return "the range holds no whole sector";
    if (walked == 0)
        return "the run was stopped before its first sector";
    return "all " + std::to_string(walked) + " sector/s read are marked bad, " + std::to_string(counts.skipped) +
           " in the file and " + std::to_string(counts.badOnChipOnly) + " on the chip only";
}

// Nothing for the strict verify, whose block stays as it always was.
std::string ToleranceSummary(const VerifyReport& counts)
{
    // The strict verify gets an empty string, so the summary has no tolerance paragraph.
    if (counts.bitflipsPerPage == 0)
        return {};
    return "\n\n> Bit errors allowed per page: " + std::to_string(counts.bitflipsPerPage) +
           "; sectors matching within it: " + std::to_string(counts.withinTolerance) +
           ", pages within it: " + std::to_string(counts.pagesWithinTolerance) +
           ", pages beyond it: " + std::to_string(counts.pagesBeyondTolerance);
}

// Nothing without the ECC option, whose block stays as it always was.
std::string EccSummary(const VerifyReport& counts)
{
    if (!counts.eccScheme)
        return {};
    // With a scheme, every differing sector is one beyond the ECC, so differing serves as that
    // count.
    return "\n\n> Within ECC: " + ecc::DescribeScheme(*counts.eccScheme) +
           "; sectors matching within it: " + std::to_string(counts.withinEcc) +
           ", sectors beyond it: " + std::to_string(counts.differing) +
           ", steps corrected on the chip: " + std::to_string(counts.eccStepsCorrected) + " (" +
           std::to_string(counts.eccBitsCorrected) + " bit/s)";
}

std::string SummaryText(const FlashRun& run, const VerifyRequest& request, const VerifyReport& counts,
                        const std::string& nothingCompared, RangeDigests& digests)
{
    // The log's closing block. Its paragraphs appear whatever the verdict, except the tolerance
    // and ECC ones, which are empty without their option.
    std::string text = SummaryStart(run.host) + " NAND verified against file: " + request.fileName;
    text += "\n\n> Sectors compared: " + std::to_string(counts.compared) + ", equal: " + std::to_string(counts.equal) +
            ", differing: " + std::to_string(counts.differing) +
            ", skipped as bad blocks: " + std::to_string(counts.skipped);
    if (counts.badOnChipOnly > 0)
        text += "\n\n> " + BadOnChipOnlyText(counts.badOnChipOnly);
    if (counts.compared == 0)
        text += "\n\n> Nothing could be compared: " + nothingCompared;
    text += "\n\n> Differing bytes: " + std::to_string(counts.differingBytes);
    text += "\n\n> Bit errors: " + BitErrorsText(counts);
    text += "\n\n> First mismatch: " + (counts.first ? FirstMismatchText(*counts.first) : std::string("none"));
    text += ToleranceSummary(counts);
    text += EccSummary(counts);
    text += "\n\n> SHA-256 of the file range: " + digests.File();
    text += "\n\n> SHA-256 of the chip data: " + digests.Chip();
    return text;
}

// "Chip and file match within 1 bit error per page: 3 pages had bit errors; ..."
std::string MatchWithinToleranceText(const VerifyReport& counts)
{
    // *counts.first is always set here: this text is only chosen when withinTolerance is above
    // zero, and each such sector passed through CountDifferences, which fills first.
    return "Chip and file match within " + BitErrorsAllowedText(counts.bitflipsPerPage) + " per page: " +
           std::to_string(counts.pagesWithinTolerance) + " pages had bit errors; " +
           std::to_string(counts.compared) + " sectors compared, " + std::to_string(counts.skipped) +
           " skipped as bad blocks.\n" + "Bit errors: " + BitErrorsText(counts) + ".\n" +
           "First mismatch: " + FirstMismatchText(*counts.first) + ".\n\n";
}

// "Chip and file match within the dump's ECC: 3 sector/s differ only by flips it
// corrects (...); ..."
std::string MatchWithinEccText(const VerifyReport& counts)
{
    // As with the tolerance text, withinEcc above zero means CountDifferences has filled first, so
    // the dereference holds.
    return "Chip and file match within the dump's ECC: " + std::to_string(counts.withinEcc) +
           " sector/s differ only by flips it corrects (" + std::to_string(counts.eccStepsCorrected) +
           " step/s, " + std::to_string(counts.eccBitsCorrected) + " bit/s on the chip); " +
           std::to_string(counts.compared) + " sectors compared, " + std::to_string(counts.skipped) +
           " skipped as bad blocks.\n" + "ECC: " + ecc::DescribeScheme(*counts.eccScheme) + ".\n" +
           "Bit errors: " + BitErrorsText(counts) + ".\n" + "First mismatch: " + FirstMismatchText(*counts.first) +
           ".\n\n";
}

// The lines a verify within ECC adds when sectors differ beyond it; nothing otherwise.
std::string BeyondEccText(const VerifyReport& counts)
{
    if (!counts.eccScheme || counts.differing == 0)
        return {};
    std::string text = "Beyond the dump's ECC: sector/s";
    // Names at most kNamedBadSectors sectors; beyondEcc keeps up to 1000, so in ECC mode it holds
    // the first differing sectors.
    for (std::size_t index = 0; index < counts.beyondEcc.size() && index < kNamedBadSectors; ++index)
        text += (index == 0 ? " " : ", ") + std::to_string(counts.beyondEcc[index]);
    // The sectors left unnamed are counted from differing, which covers every sector beyond the
    // ECC, including those past the list's cap.
    if (counts.differing > kNamedBadSectors)
        text += " and " + std::to_string(counts.differing - kNamedBadSectors) + " more";
    return text + "; " + std::to_string(counts.withinEcc) + " sector/s differ only by flips it corrects.\n";
}

// The line a tolerant verify adds when some pages went beyond it; nothing otherwise.
std::string BeyondToleranceText(const VerifyReport& counts)
{
    // A strict verify adds no line here.
    if (counts.bitflipsPerPage == 0)
        return {};
    return std::to_string(counts.pagesBeyondTolerance) + " page/s had more than " +
           BitErrorsAllowedText(counts.bitflipsPerPage) + ", " + std::to_string(counts.pagesWithinTolerance) +
           " page/s stayed within it.\n";
}

std::string VerdictText(const VerifyReport& counts, const std::string& nothingCompared)
{
    // The ECC match is tested before the tolerance match. With a scheme, CountDifferingSector
    // never applies the tolerance, so withinTolerance stays 0.
    if (counts.compared == 0)
        return "Nothing could be compared: " + nothingCompared + ".\n\n";
    if (counts.Matches() && counts.withinEcc > 0)
        return MatchWithinEccText(counts);
    if (counts.Matches() && counts.withinTolerance > 0)
        return MatchWithinToleranceText(counts);
    if (counts.Matches())
        return "Chip and file match: " + std::to_string(counts.compared) + " sectors compared, " +
               std::to_string(counts.skipped) + " skipped as bad blocks.\n\n";
    std::string text = "Chip and file differ: " + std::to_string(counts.differing) + " of " +
                       std::to_string(counts.compared) + " sectors compared differ in " +
                       std::to_string(counts.differingBytes) + " byte/s, " + std::to_string(counts.skipped) +
                       " skipped as bad blocks.\n";
    // Matches() can fail with no differing sector when a sector is bad on the chip only; first may
    // then be empty, which is why it is checked.
    if (counts.first)
        text += "Bit errors: " + BitErrorsText(counts) + ".\n" + "First mismatch: " +
                FirstMismatchText(*counts.first) + ".\n";
    return text + BeyondToleranceText(counts) + BeyondEccText(counts) + "\n";
}

// stopNote: empty, or the paragraph that says the run was stopped.
std::string MessageText(const VerifyReport& counts, const std::string& stopNote, const std::string& nothingCompared,
                        const std::string& closing)
{
    // Any manifest paragraphs and the stop note come before the verdict, and the closing sentence
    // from the log comes last.
    std::string text = stopNote + VerdictText(counts, nothingCompared);
    if (counts.badOnChipOnly > 0)
        text += BadOnChipOnlyText(counts.badOnChipOnly) + ".\n\n";
    const std::string badSectors = BadSectorsLine("Bad blocks on the chip", counts.chipBadSectors) +
                                   BadSectorsLine("Bad blocks in the file", counts.fileBadSectors);
    if (!badSectors.empty())
        text += badSectors + "\n";
    return text + closing;
}

// Answers whether the sector still matches: all its pages within the bit errors allowed.
// With the dump's ECC (ecc not null): whether they agree once decoded.
bool CountDifferingSector(OperationLog& log, const VerifyRequest& request, const SectorRange& range,
                          std::uint32_t sector, std::uint64_t fileOffset, const SectorDiff& diff,
                          const std::uint8_t* file, const std::uint8_t* chip, SectorEccCheck* ecc,
                          VerifyReport& counts)
{
    // A scheme takes precedence: with ECC, bitflipsPerPage is never consulted.
    if (ecc != nullptr)
        return CountWithinEcc(log, *ecc, range, sector, fileOffset, diff, file, chip, counts);
    if (request.bitflipsPerPage == 0) {
        CountMismatch(log, sector, range, fileOffset, diff, file, chip, counts);
        return false;
    }
    const PageBitErrors pages = CountPageBitErrors(file, chip, request.bitflipsPerPage);
    // The sector matches only when no page went past the allowance; its page count is then added
    // inside CountWithinTolerance.
    if (pages.beyond == 0) {
        CountDifferences(sector, fileOffset, diff, file, chip, counts);
        CountWithinTolerance(log, sector, range, pages, request.bitflipsPerPage, counts);
        return true;
    }
    // When any page went beyond, both page counts are added here and the whole sector is a
    // mismatch.
    counts.pagesWithinTolerance += pages.within;
    counts.pagesBeyondTolerance += pages.beyond;
    CountMismatch(log, sector, range, fileOffset, diff, file, chip, counts);
    return false;
}

// One sector's buffers; the digest worker may still read them until its job is hashed.
struct SectorBuffers {
    // Each vector holds exactly one sector and is never resized, so the pointers taken from it
    // stay valid for the digest worker.
    std::vector<std::uint8_t> chip = std::vector<std::uint8_t>(SectorSize);
    std::vector<std::uint8_t> file = std::vector<std::uint8_t>(SectorSize);
    std::optional<std::uint64_t> digestJob;
};

void VerifySector(const FlashRun& run, OperationLog& log, DumpFileReader& dump, const VerifyRequest& request,
                  const SectorRange& range, std::uint32_t sector, SectorBuffers& buffers, RangeDigests& digests,
                  const std::optional<DumpManifest>& manifest, SectorEccCheck* ecc, VerifyReport& counts)
{
    // The first use of a set has no job. Later uses wait until the worker has hashed this set's
    // previous sector before overwriting it.
    if (buffers.digestJob)
        digests.WaitFor(*buffers.digestJob);
    const std::uint8_t* chip = buffers.chip.data();
    const std::uint8_t* file = buffers.file.data();
    ReadChipSector(run, log, sector, range, buffers.chip.data());
    const std::uint64_t fileOffset = FileOffsetOf(request, range, sector);
    ReadFileSector(dump, request.fileName, fileOffset, buffers.file.data());
    // Each copy's bad-block mark is read from the same byte of the sector, before any comparison.
    const bool chipBad = IsBadBlockByte(chip[BadBlockByteOffset]);
    const bool fileBad = IsBadBlockByte(file[BadBlockByteOffset]);
    LogBadBlocks(log, sector, range, fileOffset, chipBad, fileBad, counts);
    // The manifest is only consulted for sectors the chip marks bad.
    if (manifest && chipBad)
        NoteBadSinceDump(log, sector, range, fileOffset, *manifest, counts);
    // This count does not depend on Skip Bad Blocks, and any nonzero value makes Matches() fail.
    if (chipBad && !fileBad)
        ++counts.badOnChipOnly;
    if (chipBad)
        run.host.SectorOutcome(sector, fileBad ? SectorState::MarkedBad : SectorState::BadMissingData);
    // Without Skip Bad Blocks, bad sectors on either side are compared as ordinary data.
    if (run.host.SkipBadBlocksChecked()) {
        // The source chip had a bad block here, which a restore leaves alone.
        if (fileBad) {
            ++counts.skipped;
            return;
        }
        // Counted above as a difference: a bad sector's bytes say nothing to compare.
        if (chipBad)
            return;
    }
    // Sectors that reach this point are counted in compared and hashed; skipped ones add nothing
    // to the digests.
    const SectorDiff diff = Compare(file, chip);
    ++counts.compared;
    bool matches = diff.bytes == 0;
    if (matches)
        ++counts.equal;
    else
        matches = CountDifferingSector(log, request, range, sector, fileOffset, diff, file, chip, ecc, counts);
    // The job id is kept in the set so that its next use waits for it. The flag tells the digests
    // whether the copies were byte-equal.
    buffers.digestJob = digests.Add(file, chip, diff.bytes == 0);
    // Sectors matched within the tolerance or the ECC are also shown as VerifiedEqual.
    run.host.SectorOutcome(sector, matches ? SectorState::VerifiedEqual : SectorState::VerifyMismatch);
}

}  // namespace

SectorPlace PlaceInSector(std::uint32_t offset)
{
    // An offset of 2*PageSize + PageDataBytes gives page 2, byte PageDataBytes, and places it in
    // the spare area.
    const std::uint32_t byte = offset % PageSize;
    return {offset / PageSize, byte, byte >= PageDataBytes};
}

bool CanRunDumpVerify(const DriverEntryPoints& entry)
{
    // The verify only reads the chip, so the read entry point is all it needs.
    return entry.KestFlashRead != nullptr;
}

void CheckVerifyFile(const VerifyRequest& request)
{
    // Performs the same size check as RunDumpVerify, without a chip or a log.
    DumpFileReader dump(request.fileName);
    RequireWholeRange(dump, request, SectorsFromBytes(request.address, request.size));
}

VerifyReport RunDumpVerify(const FlashRun& run, const VerifyRequest& request)
{
    // The entry point, the file's length and the ECC scheme are all checked before StartLog, so a
    // refused run starts no log block.
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    const SectorRange range = SectorsFromBytes(request.address, request.size);
    DumpFileReader dump(request.fileName);
    RequireWholeRange(dump, request, range);
    std::optional<SectorEccCheck> ecc;
    if (request.eccScheme)
        ecc.emplace(*request.eccScheme);

    OperationLog log;
    StartLog(log, run, "START DUMP VERIFYING PROCESS: ");
    run.host.SetProgressRange(static_cast<int>(range.count));

    VerifyReport counts;
    counts.bitflipsPerPage = request.bitflipsPerPage;
    counts.eccScheme = request.eccScheme;
    // A manifest problem does not stop the run; its warning goes into the log and, through counts,
    // into the message.
    const ManifestCheck check = CheckManifestOf(request.fileName, request.chipId);
    if (!check.warning.empty()) {
        log.WriteLine("\n> Warning: " + check.warning);
        counts.manifestWarning = check.warning;
    }
    std::string stopNote;
    // A few sets of buffers, so that sectors are read and compared while those before
    // them are hashed, and a moment's delay on either thread costs the other nothing.
    // They outlive the digest worker that reads them.
    std::array<SectorBuffers, kBufferedSectors> buffers;
    RangeDigests digests;
    SectorWalk walk(run.host, range);
    // A stop is checked before each sector, so a sector is either verified in full or not started.
    for (std::uint32_t sector = range.first; sector < range.end; ++sector) {
        // A stopped verify still reports what it compared: its log block is finished.
        if (walk.StopRequested()) {
            log.WriteLine(CycleLine(kVerifyKind, sector, range.count) + ", Stopped by the user");
            stopNote = StoppedMessage(walk) + "\n\n";
            counts.stopped = true;
            break;
        }
        // The buffer set is chosen by sector % kBufferedSectors, which matches the reuse and wait
        // in VerifySector.
        VerifySector(run, log, dump, request, range, sector, buffers[sector % kBufferedSectors], digests,
                     check.manifest, ecc ? &*ecc : nullptr, counts);
        walk.SectorDone();
    }
    dump.Close();
    // Only the mismatch lines past the 1000th are summed up here. The lines for tolerated and
    // ECC-matched sectors past the cap are not counted in the log.
    if (counts.differing > kListedMismatches)
        log.WriteLine("\n> " + std::to_string(counts.differing - kListedMismatches) +
                      " further differing sector/s not listed.");

    // walk.Done() gives the sectors finished before any stop, which tells a stopped run apart from
    // an all-bad one.
    const std::string nothingCompared = NothingComparedReason(range, walk.Done(), counts);
    // The end stamp is taken before the summary is written, so the trailer shows when the
    // comparison finished.
    LogStamp end = run.clock();
    log.WriteLine(SummaryText(run, request, counts, nothingCompared, digests));
    log.WriteOptions(false, run.host.SkipBadBlocksChecked());
    log.WriteTrailer("END DUMP VERIFYING PROCESS: ", end);
    log.Close();
    run.host.ShowMessage(
        MessageText(counts, ManifestParagraphs(counts) + stopNote, nothingCompared, ClosingSentence(log)));
    run.host.ResetProgress();
    // The digests are copied into the report after the message, for callers that read the figures.
    counts.fileSha256 = digests.File();
    counts.chipSha256 = digests.Chip();
    return counts;
}

}  // namespace kest
