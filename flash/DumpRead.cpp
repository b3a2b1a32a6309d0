#include "flash/DumpRead.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "driver/DriverLibrary.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpFile.h"
#include "dump/DumpManifest.h"
#include "dump/Sha256Digest.h"
#include "flash/RangeDigests.h"

namespace kest {

namespace {

constexpr const char* kReadKind = "Read";

namespace fs = std::filesystem;

// The driver's error, and where the sectors read before it are.
[[noreturn]] void RaiseKeepingPartialDump(const FlashRun& run, DumpFileWriter& dump)
{
    dump.CloseKeepingWholeSectors();
    try {
        RaiseLastKestruneError(run.chip.entry);
    } catch (const KestruneError& error) {
        if (dump.SectorsWritten() == 0)
            throw;
        throw KestruneError(WithFullStop(error.what()) + "\nThe " + std::to_string(dump.SectorsWritten()) +
                            " whole sector/s read before are kept in " + dump.PartialName() + ".");
    }
}

void ReadSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range,
                std::uint8_t* buffer, DumpFileWriter& dump)
{
    const std::uint32_t address = SectorAddress(sector);
    if (run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0)
        return;
    log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", Read Error occured at Address: " +
                  std::to_string(address) + " (dec)");
    RaiseKeepingPartialDump(run, dump);
}

// The sectors read before stay in the partial file, whatever ended the read.
[[noreturn]] void RaiseKeepingPartialDump(DumpFileWriter& dump, const std::string& message)
{
    dump.CloseKeepingWholeSectors();
    if (dump.SectorsWritten() == 0)
        throw KestruneError(message);
    throw KestruneError(WithFullStop(message) + "\nThe " + std::to_string(dump.SectorsWritten()) +
                        " whole sector/s read before are kept in " + dump.PartialName() + ".");
}

void NoteUnstableSector(OperationLog& log, std::uint32_t sector, const SectorRange& range, const AgreedRead& reader,
                        DumpReadCounts& counts)
{
    UnstableSector unstable{sector, reader.Reads() - 2, reader.ChangedBits()};
    counts.extraReads += unstable.extraReads;
    log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", Sector " + std::to_string(sector) + " needed " +
                  std::to_string(unstable.extraReads) + " extra read/s until two reads agreed; bits that changed: " +
                  ChangedBitsText(unstable.changedBits));
    counts.unstable.push_back(std::move(unstable));
}

// Reads the sector until two reads agree; answers the agreed copy. A driver failure ends
// the run as a single read's does; so does a sector that never gives two equal reads.
const std::uint8_t* ReadSectorUntilAgreed(const FlashRun& run, OperationLog& log, std::uint32_t sector,
                                          const SectorRange& range, AgreedRead& reader, DumpFileWriter& dump,
                                          DumpReadCounts& counts)
{
    const std::uint32_t address = SectorAddress(sector);
    const AgreedRead::Outcome outcome = reader.Read([&](std::uint8_t* buffer) {
        return run.chip.entry.KestFlashRead(run.chip.flash, address, buffer, SectorSize) != 0;
    });
    if (outcome == AgreedRead::Outcome::ReadFailed) {
        log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", Read Error occured at Address: " +
                      std::to_string(address) + " (dec)");
        RaiseKeepingPartialDump(run, dump);
    }
    if (outcome == AgreedRead::Outcome::NoAgreement) {
        const std::string text = "Sector " + std::to_string(sector) + " gave no two equal reads in " +
                                 std::to_string(kMostReadsPerSector) + " tries.";
        log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", " + text);
        RaiseKeepingPartialDump(dump, text);
    }
    if (reader.Reads() > 2)
        NoteUnstableSector(log, sector, range, reader, counts);
    return reader.AgreedCopy();
}

void SaveSector(DumpFileWriter& dump, OperationLog& log, const std::string& fileName, std::uint32_t sector,
                const SectorRange& range, const std::uint8_t* buffer)
{
    if (dump.WriteSector(buffer))
        return;
    std::uint64_t position = std::uint64_t{dump.SectorsWritten()} * SectorSize;
    log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", File Write Error occured at position: " +
                  std::to_string(position) + " (dec)");
    dump.CloseKeepingWholeSectors();
    throw KestruneError("Cannot write file " + dump.PartialName() + "; it keeps only the first " +
                        std::to_string(dump.SectorsWritten()) + " sectors of " + fileName + " (is the disk full?)");
}

// With two passes, a paragraph of the final message (and a line of the log block): the
// sectors that needed extra reads and the bits that changed.
std::string UnstableText(const DumpReadCounts& counts)
{
    if (counts.unstable.empty())
        return "Every sector gave two equal reads at once.";
    std::string text = std::to_string(counts.unstable.size()) + " sector/s needed " +
                       std::to_string(counts.extraReads) + " extra read/s until two reads agreed:";
    for (const UnstableSector& unstable : counts.unstable)
        text += "\nsector " + std::to_string(unstable.sector) + " (" + std::to_string(unstable.extraReads) +
                " extra), bits that changed: " + ChangedBitsText(unstable.changedBits);
    return text;
}

// A continued read of two passes reports only the sectors it read itself: those it kept
// were checked the same way by the earlier read, whose log block names any that needed
// extra reads.
std::string KeptSectorsNote(const DumpFamily& family, std::uint32_t kept)
{
    if (kept == 0)
        return {};
    return "\nThe first " + std::to_string(kept) + " sector/s come from " + family.PartName() +
           ", read the same way before; that read's log block names any that needed extra reads.";
}

// What the dump holds, as NAME.json records it beside NAME.
// The digest covers the sectors read in this run; a continued read, whose first sectors
// come from the partial file, takes the digest of the whole dump instead.
struct ManifestNotes {
    // Computed on a thread of its own as the sectors arrive: hashing a sector costs about
    // as much as reading it from a fast chip, and the read should not wait for it. The
    // digest's thread reads one of a few buffers while the run fills the next; a run
    // that reads straight into the buffer handed out copies nothing.
    class SectorDigest {
    public:
        // The buffer the next sector goes into, once the digest's thread is done with it.
        std::uint8_t* NextBuffer()
        {
            Slot& slot = slots_[next_ % slots_.size()];
            if (slot.job) {
                digests_.WaitFor(*slot.job);
                slot.job.reset();
            }
            return slot.data.data();
        }
        // The next sector, in the buffer NextBuffer() answered or anywhere else.
        void Add(const std::uint8_t* data)
        {
            std::uint8_t* buffer = NextBuffer();
            if (data != buffer)
                std::memcpy(buffer, data, SectorSize);
            slots_[next_++ % slots_.size()].job = digests_.Add(buffer, buffer, true);
        }
        std::string HexDigest() { return digests_.File(); }

    private:
        struct Slot {
            std::vector<std::uint8_t> data = std::vector<std::uint8_t>(SectorSize);
            std::optional<std::uint64_t> job;
        };
        std::array<Slot, 4> slots_;
        std::size_t next_ = 0;
        // Last, so that its thread has stopped before the buffers it reads go.
        RangeDigests digests_;
    };

    // Only when the digest is taken from the sectors as they are read.
    std::optional<SectorDigest> digest;
    std::vector<std::uint32_t> badSectors;

    void Add(std::uint32_t sector, const std::uint8_t* data, bool bad)
    {
        if (digest)
            digest->Add(data);
        if (bad)
            badSectors.push_back(sector);
    }
};

// Writes NAME.json once NAME has its name. A manifest that cannot be written does not
// undo a complete dump: the log and the message say so, and no manifest of an earlier
// dump is left beside the new one. Answers a paragraph of the message, or nothing.
std::string WriteManifest(const FlashRun& run, OperationLog& log, const DumpRequest& request,
                          const SectorRange& range, std::uint32_t kept, ManifestNotes& notes)
{
    const DumpFamily family(request.fileName);
    DumpManifest manifest;
    manifest.program = request.chip->program;
    manifest.created = UtcTimestamp();
    manifest.flash = run.host.SelectedFlashIndex();
    manifest.chipId = request.chip->id;
    manifest.chipName = request.chip->name;
    manifest.firstSector = range.first;
    manifest.sectors = range.end - range.first;
    manifest.badSectors = std::move(notes.badSectors);
    try {
        manifest.sha256 = kept > 0 ? Sha256OfFile(request.fileName) : notes.digest->HexDigest();
        WriteManifestOf(request.fileName, manifest);
        return {};
    } catch (const KestruneError& error) {
        std::error_code ignored;
        fs::remove(PathFromUtf8(family.ManifestName()), ignored);
        const std::string text = "The manifest " + family.ManifestName() +
                                 " could not be written: " + WithFullStop(error.what());
        log.WriteLine("\n> " + text);
        return text + "\n\n";
    }
}

std::string MessageStart(std::uint32_t badBlocks)
{
    return "NAND Dump has been created!\n\n" + std::to_string(badBlocks) + " bad block/s has been counted.\n\n";
}

// A range without a whole sector has nothing to save: an existing file keeps its content.
bool KeepsExistingFile(const SectorRange& range, const std::string& fileName)
{
    std::error_code ignored;
    return range.IsEmpty() && fs::is_regular_file(fileName, ignored);
}

std::string KeptFileMessageStart(const std::string& fileName)
{
    return "No whole sector lies in the range, so nothing has been read.\nThe file " + fileName +
           " has been left as it was.\n\n";
}

// Summary line and trailer, then the message and the bar back at 0.
void Finish(const FlashRun& run, OperationLog& log, const std::string& fileName, const std::string& messageStart)
{
    FinishLog(log, run, SummaryStart(run.host) + " NAND dump saved on file: " + fileName, false,
              "END DUMP READING PROCESS: ");
    run.host.ShowMessage(messageStart + ClosingSentence(log));
    run.host.ResetProgress();
}

// A stopped read keeps what it read the way a failed one does: the whole sectors in the
// partial file, and an existing file of the name as it was.
RunEnd EndStoppedRead(const FlashRun& run, OperationLog& log, DumpFileWriter& dump, const SectorWalk& walk,
                      std::uint32_t sector, const SectorRange& range, const std::string& fileName)
{
    dump.CloseKeepingWholeSectors();
    std::string message = StoppedMessage(walk);
    if (dump.SectorsWritten() > 0)
        message += "\n\nThe " + std::to_string(dump.SectorsWritten()) + " whole sector/s read are kept in " +
                   dump.PartialName() + ".";
    std::error_code ignored;
    if (fs::exists(fileName, ignored))
        message += "\nThe file " + fileName + " has been left as it was.";
    return EndStoppedRun(log, run, kReadKind, sector, range.count, message);
}

// Logs a bad sector, and tells the host what the sector is.
void NoteSector(const FlashRun& run, OperationLog& log, std::uint32_t sector, const SectorRange& range, bool bad,
                std::uint32_t& badBlocks)
{
    if (bad) {
        ++badBlocks;
        log.WriteLine(CycleLine(kReadKind, sector, range.count) + ", NAND Bad Block #" + std::to_string(badBlocks) +
                      " found at Address: " + std::to_string(SectorAddress(sector)) + " (dec)");
    }
    run.host.SectorOutcome(sector, bad ? SectorState::MarkedBad : SectorState::ReadGood);
}

// How many sectors of a partial file an earlier read left the run keeps, as the user
// chose; raises before anything is touched when there is one and no choice, or when
// it cannot be continued.
std::uint32_t SectorsToKeep(const FlashRun& run, const DumpFamily& family, const SectorRange& range,
                            const ReadStart& start, std::uint32_t passes)
{
    const std::optional<PartialDump> partial = family.FindPartial();
    if (!partial) {
        family.DiscardPartRecord();  // a record without its file describes nothing
        return 0;
    }
    switch (start.partial) {
    case PartialChoice::None:
        throw KestruneError("The file " + family.PartName() + " holds " + DescribePartial(*partial) +
                            " from an earlier read, which is kept until you choose to continue that read or to "
                            "start over");
    case PartialChoice::StartOver:
        family.DiscardPart();
        return 0;
    case PartialChoice::Continue:
        break;
    }
    const std::string why =
        WhyPartCannotContinue(family, *partial, {start.chipId, run.host.SelectedFlashIndex(), range, passes});
    if (!why.empty())
        throw KestruneError("The read cannot be continued: " + why);
    // Only what the record vouches for: whatever lies after it may be what a power loss left.
    return partial->record->sectors;
}

// The sectors a continued read keeps count and log as they would in a read in one go:
// their bad-block marks are read back from the partial file, not from the chip.
void TakeKeptSectors(const FlashRun& run, OperationLog& log, const DumpFamily& family, const SectorRange& range,
                     std::uint32_t kept, std::uint32_t& badBlocks, std::vector<std::uint32_t>& badSectors)
{
    DumpFileReader part(family.PartName());
    for (std::uint32_t sector = range.first; sector < range.first + kept; ++sector) {
        const std::optional<std::uint8_t> mark =
            part.ReadByte(std::uint64_t{sector - range.first} * SectorSize + BadBlockByteOffset);
        NoteSector(run, log, sector, range, mark && IsBadBlockByte(*mark), badBlocks);
        if (mark && IsBadBlockByte(*mark))
            badSectors.push_back(sector);
        run.host.StepProgress();
    }
}

}  // namespace

bool CanRunDumpRead(const DriverEntryPoints& entry)
{
    return entry.KestFlashRead != nullptr;
}

DumpReadCounts RunDumpRead(const FlashRun& run, const DumpRequest& request, const ReadStart& start)
{
    RequireEntryPoint(run.chip.entry.KestFlashRead, "KestFlashRead");
    const SectorRange range = SectorsFromBytes(request.address, request.size);
    const DumpFamily family(request.fileName);
    RefuseFilesInUse(family, LoadedLibraryFile(run.chip.entry));
    const std::uint32_t kept = SectorsToKeep(run, family, range, start, request.passes);

    OperationLog log;
    StartLog(log, run, "START DUMP READING PROCESS: ");
    run.host.SetProgressRange(static_cast<int>(range.count));
    if (KeepsExistingFile(range, request.fileName)) {
        Finish(run, log, request.fileName, KeptFileMessageStart(request.fileName));
        return {};
    }
    DumpFileWriter dump(family, RecordOf(start.chipId, run.host.SelectedFlashIndex(), range, kept, request.passes),
                        [&run] { return run.host.Now(); });

    DumpReadCounts counts;
    std::uint32_t& badBlocks = counts.badBlocks;
    ManifestNotes notes;
    // A continued read takes the digest of the whole file at its end.
    if (request.chip && kept == 0)
        notes.digest.emplace();
    if (kept > 0)
        TakeKeptSectors(run, log, family, range, kept, badBlocks, notes.badSectors);
    std::vector<std::uint8_t> buffer(SectorSize);
    std::optional<AgreedRead> twice;
    if (request.passes >= 2)
        twice.emplace();
    const SectorRange missing{range.first + kept, range.end, range.count};
    SectorWalk walk(run.host, missing);
    for (std::uint32_t sector = missing.first; sector < missing.end; ++sector) {
        if (walk.StopRequested()) {
            counts.end = EndStoppedRead(run, log, dump, walk, sector, range, request.fileName);
            return counts;
        }
        const std::uint8_t* data = nullptr;
        if (twice) {
            data = ReadSectorUntilAgreed(run, log, sector, range, *twice, dump, counts);
        } else {
            // Straight into the digest's next buffer, when there is a digest.
            std::uint8_t* target = notes.digest ? notes.digest->NextBuffer() : buffer.data();
            ReadSector(run, log, sector, range, target, dump);
            data = target;
        }
        const bool bad = IsBadBlockByte(data[BadBlockByteOffset]);
        NoteSector(run, log, sector, range, bad, badBlocks);
        SaveSector(dump, log, request.fileName, sector, range, data);
        if (request.chip)
            notes.Add(sector, data, bad);
        walk.SectorDone();
    }
    dump.Commit();
    std::string messageStart = MessageStart(badBlocks);
    if (request.chip)
        messageStart += WriteManifest(run, log, request, range, kept, notes);
    if (twice) {
        const std::string text = UnstableText(counts) + KeptSectorsNote(family, kept);
        log.WriteLine("\n> " + text);
        messageStart += text + "\n\n";
    }
    Finish(run, log, request.fileName, messageStart);
    return counts;
}

}  // namespace kest
