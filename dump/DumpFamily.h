// A dump is a family of files: NAME the dump, NAME.part a read in progress or
// interrupted, NAME.part.json the record of what NAME.part holds, NAME.json the
// manifest of a complete dump. This is the one place
// that knows their names and how a file moves from one to the next (written in full
// under one name, then renamed); nothing else builds them by hand. Names are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/SectorRange.h"

namespace kest {

// What a read records beside NAME.part, so that a later read can tell whether it may
// continue it: the chip and the range the sectors come from, how they were read, and how
// many of them are safely on the disk. The record is rewritten as the read goes, each time
// after the sectors it counts have reached the disk, so it vouches for them: a later read
// takes exactly those and reads the rest again, whatever a power loss left after them.
struct PartRecord {
    std::uint16_t chipId = 0;
    int flash = -1;
    std::uint32_t firstSector = 0;
    std::uint32_t endSector = 0;   // one past the range's last sector
    std::uint32_t cycleCount = 0;  // what the log's cycle lines count
    std::uint32_t sectors = 0;     // the first sectors of NAME.part that are safely read
    // Reads per sector (2: until two agreed). A record written before it was kept names
    // none: its sectors were read once.
    std::uint32_t passes = 1;

    bool operator==(const PartRecord&) const = default;
};

// NAME.part as an earlier read left it.
struct PartialDump {
    std::uint32_t wholeSectors = 0;   // what the file holds, a cut-off sector not counted
    std::optional<PartRecord> record;  // none when missing or not usable
    std::string recordProblem;         // why a record that is there is not usable; else empty
};

class DumpFamily {
public:
    explicit DumpFamily(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    // Where a read keeps its sectors until it is complete.
    std::string PartName() const { return name_ + ".part"; }
    std::string PartRecordName() const { return PartName() + ".json"; }
    // The manifest beside a complete dump, and the draft it is written as before it
    // takes that name.
    std::string ManifestName() const { return name_ + ".json"; }
    std::string ManifestDraftName() const { return ManifestName() + ".new"; }
    // Every file of the family, the dump's own name first.
    std::vector<std::string> Members() const;

    std::filesystem::path Path() const;
    std::filesystem::path PartPath() const;

    // NAME.part as it stands; nothing when there is none.
    std::optional<PartialDump> FindPartial() const;
    // Replaces the record in one step (written beside it, put on the disk, then renamed
    // over it); a record that cannot be written only costs the chance to continue, so it
    // raises nothing.
    void WritePartRecord(const PartRecord& record) const;
    // Removes NAME.part and its record; what cannot be removed stays.
    void DiscardPart() const;
    // Removes a record that no longer describes a NAME.part.
    void DiscardPartRecord() const;
    // The read is complete: NAME.part becomes NAME, replacing an earlier file of that
    // name only now, and its record goes. Raises KestruneError when the rename fails;
    // NAME.part and its record then stay.
    void CommitPart() const;

private:
    std::string PartRecordDraftName() const { return PartRecordName() + ".new"; }

    std::string name_;
};

// Whether two names lead to the same file: by identity when both exist (links, other
// spellings of the path), else by their absolute paths.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A read writes every file of the family: raises KestruneError when one of them is the
// driver library in use (libraryFile, as loaded; empty: none) or the operation log.
void RefuseFilesInUse(const DumpFamily& dump, const std::string& libraryFile);

// A dump is made as a regular file and renamed over its name: raises KestruneError
// "Cannot create file NAME. <reason>" when NAME or NAME.part exists and is no regular
// file (a folder, a device, a pipe, which would block the run or swallow the dump).
void RefuseTargetsThatAreNoRegularFile(const DumpFamily& dump);

// Why a path holds no dump: the system's words when it cannot tell what is there ("No
// such file or directory"), else what is there instead ("Is a directory").
std::string WhyNoRegularFile(const std::filesystem::path& path);

// "sectors 0 to 9 of Flash 0 (chip ID 0x00EC)" or, without a record, "10 whole
// sector/s, with no record of the chip and range they come from": what NAME.part holds.
std::string DescribePartial(const PartialDump& partial);

// What a read asks to continue NAME.part with.
struct ReadToContinue {
    std::optional<std::uint16_t> chipId;  // none: not known yet, not compared
    int flash = 0;
    SectorRange range;
    std::uint32_t passes = 1;
};

// Why this read cannot continue NAME.part, as a sentence without its full stop; empty
// when it can. A read of other passes cannot: the dump would hold sectors checked in two
// ways and report only one.
std::string WhyPartCannotContinue(const DumpFamily& dump, const PartialDump& partial, const ReadToContinue& read);

// The record of a read of this chip, flash, range and passes that holds `sectors` sectors.
PartRecord RecordOf(std::uint16_t chipId, int flash, const SectorRange& range, std::uint32_t sectors,
                    std::uint32_t passes);

}  // namespace kest
