/*
 * Gives a dump's family of files its rules: it checks, before a read, that none of the files is
 * the log, the driver library or something other than a regular file, and it keeps the record of
 * NAME.part. FindPartial measures NAME.part and parses its record, and WhyPartCannotContinue
 * compares that record with the read now asked for. While reading, WritePartRecord replaces the
 * record through a draft that is flushed and then renamed. CommitPart renames NAME.part to NAME
 * and only then drops the record, while DiscardPart removes NAME.part and its record.
 */
#include "dump/DumpFamily.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/Geometry.h"
#include "base/LogFile.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "dump/DiskFile.h"
#include "dump/DumpManifest.h"
#include "dump/JsonFields.h"

namespace kest {

namespace fs = std::filesystem;

namespace {

// "The file NAME" or, for a companion file, which dump it belongs to.
std::string FileWords(const DumpFamily& dump, const std::string& member)
{
    // Only the dump's own name reads as "The file NAME"; every other member also names the dump it
    // sits beside.
    if (member == dump.Name())
        return "The file " + member;
    return "The file " + member + ", kept beside the dump " + dump.Name() + ",";
}

// "sectors 3 to 9", "sector 3" or "no sector" for [first, end).
std::string SectorsText(std::uint32_t first, std::uint32_t end)
{
    // Covers empty and reversed ranges alike; first 3, end 10 gives "sectors 3 to 9", end 4 gives
    // "sector 3".
    if (end <= first)
        return "no sector";
    if (end - first == 1)
        return "sector " + std::to_string(first);
    return "sectors " + std::to_string(first) + " to " + std::to_string(end - 1);
}

std::string RangeText(std::uint32_t first, std::uint32_t end, std::uint32_t cycleCount)
{
    return SectorsText(first, end) + " (" + std::to_string(cycleCount) + " in the log's count)";
}

// The record, or why it is not usable; neither when there is none.
struct ParsedRecord {
    std::optional<PartRecord> record;
    std::string problem;
};

ParsedRecord ParseRecord(const fs::path& path)
{
    std::error_code ignored;
    // A missing record gives neither a record nor a problem, so FindPartial reports it as absent
    // rather than as unusable.
    if (!fs::exists(path, ignored))
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return {std::nullopt, "it cannot be read"};
    // Parsed without exceptions: bad JSON comes back as a discarded value and becomes a problem,
    // not a throw.
    const nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {std::nullopt, "it is not a JSON object"};
    using json_fields::UnsignedField;
    try {
        PartRecord record;
        // Later fields are read with earlier ones as arguments (end_sector with first_sector,
        // sectors with both), so the order of these lines matters.
        record.chipId = UnsignedField<std::uint16_t>(json, "chip_id", 0xFFFF);
        record.flash = UnsignedField<int>(json, "flash", 1);
        record.firstSector = UnsignedField<std::uint32_t>(json, "first_sector", UINT32_MAX);
        record.endSector = UnsignedField<std::uint32_t>(json, "end_sector", UINT32_MAX, record.firstSector);
        record.cycleCount = UnsignedField<std::uint32_t>(json, "cycle_count", UINT32_MAX);
        record.sectors =
            UnsignedField<std::uint32_t>(json, "sectors", record.endSector - record.firstSector);
        // An absent "passes" keeps the default of 1, which is how a record written before the
        // field existed is read.
        if (json.contains("passes"))
            record.passes = UnsignedField<std::uint32_t>(json, "passes", 2, 1);
        return {record, {}};
    } catch (const json_fields::FieldError& error) {
        // The field's own message becomes the problem that WhyPartCannotContinue quotes.
        return {std::nullopt, error.what()};
    }
}

std::string PassesText(std::uint32_t passes)
{
    // Any count other than 2 is worded as one read.
    return passes == 2 ? "two reads that agree on each sector" : "one read of each sector";
}

}  // namespace

std::vector<std::string> DumpFamily::Members() const
{
    return {name_, PartName(), PartRecordName(), PartRecordDraftName(), ManifestName(), ManifestDraftName()};
}

fs::path DumpFamily::Path() const
{
    return PathFromUtf8(name_);
}

fs::path DumpFamily::PartPath() const
{
    return PathFromUtf8(PartName());
}

std::optional<PartialDump> DumpFamily::FindPartial() const
{
    std::error_code error;
    if (!fs::is_regular_file(PartPath(), error))
        return std::nullopt;
    // The division drops a sector cut off by an interrupted write: a file of two and a half
    // sectors counts 2. A size that cannot be read counts 0.
    const std::uintmax_t size = fs::file_size(PartPath(), error);
    PartialDump partial;
    partial.wholeSectors = error ? 0 : static_cast<std::uint32_t>(size / SectorSize);
    ParsedRecord parsed = ParseRecord(PathFromUtf8(PartRecordName()));
    partial.record = parsed.record;
    partial.recordProblem = std::move(parsed.problem);
    return partial;
}

void DumpFamily::WritePartRecord(const PartRecord& record) const
{
    const nlohmann::json json = {
        {"chip_id", record.chipId},         {"flash", record.flash},
        {"first_sector", record.firstSector}, {"end_sector", record.endSector},
        {"cycle_count", record.cycleCount}, {"sectors", record.sectors},
        {"passes", record.passes},
    };
    const fs::path draft = PathFromUtf8(PartRecordDraftName());
    // A non-empty answer is taken as failure; the old record then stays as it was, and nothing is
    // raised.
    if (!WriteFileAnew(draft, json.dump(2) + "\n").empty())
        return;
    // Renamed only once on the disk: else a power loss could leave the new name on an
    // empty file, and the sectors it vouched for without a record.
    if (!FlushToDisk(draft))
        return;
    std::error_code ignored;
    // A failed rename is ignored like a failed write: the previous record stays and still vouches
    // only for sectors it counted.
    fs::rename(draft, PathFromUtf8(PartRecordName()), ignored);
}

void DumpFamily::DiscardPart() const
{
    std::error_code ignored;
    // The record goes too, so no record outlives the file it describes.
    fs::remove(PartPath(), ignored);
    DiscardPartRecord();
}

void DumpFamily::DiscardPartRecord() const
{
    std::error_code ignored;
    fs::remove(PathFromUtf8(PartRecordName()), ignored);
    fs::remove(PathFromUtf8(PartRecordDraftName()), ignored);
}

void DumpFamily::CommitPart() const
{
    std::error_code error;
    // Until this rename succeeds, an earlier NAME is untouched. On failure the throw comes before
    // the record is discarded, so a later read can still continue.
    fs::rename(PartPath(), Path(), error);
    if (error)
        throw KestruneError("Cannot rename " + PartName() + " to " + name_ + ": " + error.message());
    DiscardPartRecord();
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    // Only when both exist can identity be checked. Otherwise the absolute paths, with symlinks
    // resolved as far as the path exists, are compared.
    if (fs::exists(a, error) && fs::exists(b, error))
        return fs::equivalent(a, b, error);
    return fs::weakly_canonical(fs::absolute(a, error), error) == fs::weakly_canonical(fs::absolute(b, error), error);
}

void RefuseFilesInUse(const DumpFamily& dump, const std::string& libraryFile)
{
    // Every member is checked, drafts included, since a read may write any of them.
    for (const std::string& member : dump.Members()) {
        const fs::path path = PathFromUtf8(member);
        if (!libraryFile.empty() && SameFile(path, PathFromUtf8(libraryFile)))
            throw KestruneError(FileWords(dump, member) + " is the driver library in use; a dump cannot be saved over it");
        if (SameFile(path, kLogFileName))
            throw KestruneError(FileWords(dump, member) + " is the operation log; a dump cannot be saved over it");
    }
}

void RefuseTargetsThatAreNoRegularFile(const DumpFamily& dump)
{
    // Only NAME and NAME.part are checked, the two names the dump is written under and renamed to.
    for (const fs::path& path : {dump.Path(), dump.PartPath()}) {
        std::error_code ignored;
        if (fs::exists(path, ignored) && !fs::is_regular_file(path, ignored))
            throw KestruneError("Cannot create file " + dump.Name() + ". " + WhyNoRegularFile(path));
    }
}

std::string WhyNoRegularFile(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // The portable condition's words, which read the same on every system.
    if (error)
        return error.default_error_condition().message();
    if (fs::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory).message();
    return "Not a regular file";
}

std::string DescribePartial(const PartialDump& partial)
{
    // Without a record only the count of whole sectors can be told.
    if (!partial.record)
        return std::to_string(partial.wholeSectors) +
               " whole sector/s, with no record of the chip and range they come from";
    const PartRecord& record = *partial.record;
    // Shows only sectors both on the disk and vouched for: first 100, record 10, file 12 whole
    // gives "sectors 100 to 109".
    return SectorsText(record.firstSector, record.firstSector + std::min(partial.wholeSectors, record.sectors)) +
           " of Flash " + std::to_string(record.flash) + " (chip ID " + ChipIdText(record.chipId) + ")";
}

std::string WhyPartCannotContinue(const DumpFamily& dump, const PartialDump& partial, const ReadToContinue& read)
{
    const std::string start = dump.PartName();
    // The checks run from the most basic mismatch to the least: record unusable, record missing,
    // flash, chip ID, range, passes, then whether enough sectors are on the disk.
    if (!partial.record && !partial.recordProblem.empty())
        return start + " has a record that is not usable (" + dump.PartRecordName() + ": " + partial.recordProblem +
               ")";
    if (!partial.record)
        return start + " has no record of the chip and range its sectors come from";
    const PartRecord& record = *partial.record;
    const SectorRange& range = read.range;
    if (record.flash != read.flash)
        return start + " was read from Flash " + std::to_string(record.flash) + ", not from Flash " +
               std::to_string(read.flash);
    // A chip ID not yet known is not compared, so this check is skipped rather than failed.
    if (read.chipId && record.chipId != *read.chipId)
        return start + " was read from a chip with the ID " + ChipIdText(record.chipId) + ", not " +
               ChipIdText(*read.chipId);
    if (record.firstSector != range.first || record.endSector != range.end || record.cycleCount != range.count)
        return start + " holds a read of " + RangeText(record.firstSector, record.endSector, record.cycleCount) +
               ", not of " + RangeText(range.first, range.end, range.count);
    if (record.passes != read.passes)
        return start + " holds " + PassesText(record.passes) + ", not " + PassesText(read.passes) +
               "; a continued read would hold sectors checked in two ways";
    // A file longer than its record is still accepted: the writer cuts it back to the counted
    // sectors and reads the rest again.
    if (partial.wholeSectors < record.sectors)
        return start + " holds " + std::to_string(partial.wholeSectors) + " whole sector/s, fewer than the " +
               std::to_string(record.sectors) + " its record names";
    // Empty means the read may continue NAME.part.
    return {};
}

PartRecord RecordOf(std::uint16_t chipId, int flash, const SectorRange& range, std::uint32_t sectors,
                    std::uint32_t passes)
{
    // Positional: the order follows PartRecord's fields, so reordering them would silently swap
    // values here.
    return {chipId, flash, range.first, range.end, range.count, sectors, passes};
}

}  // namespace kest
