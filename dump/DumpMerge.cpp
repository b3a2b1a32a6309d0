#include "dump/DumpMerge.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/Geometry.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/HashBehind.h"
#include "dump/ecc/EccCorrect.h"

namespace kest {

namespace {

// One sector of every read per step: with a handful of reads the buffers still fit the
// processor's cache between the reads, the vote and the write.
constexpr std::size_t kMergeChunkBytes = SectorSize;
// Merged sectors the hash may lag behind the write.
constexpr std::size_t kHashSlots = 8;

// The vote over one byte in which the reads differ.
std::uint8_t MajorityByte(const std::vector<const std::uint8_t*>& reads, std::size_t at, const TieSink& tie)
{
    const std::size_t count = reads.size();
    const std::uint8_t first = reads[0][at];
    std::uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        std::size_t ones = 0;
        for (const std::uint8_t* read : reads)
            ones += (read[at] >> bit) & 1U;
        bool one = ones * 2 > count;
        if (ones * 2 == count) {
            one = ((first >> bit) & 1U) != 0;
            if (tie)
                tie(at, bit);
        }
        if (one)
            value = static_cast<std::uint8_t>(value | (1U << bit));
    }
    return value;
}

bool AnyDiffers(const std::vector<const std::uint8_t*>& reads, std::size_t at, std::size_t length)
{
    for (std::size_t read = 1; read < reads.size(); ++read)
        if (std::memcmp(reads[0] + at, reads[read] + at, length) != 0)
            return true;
    return false;
}

// "The output m.bin" or, for a file written beside it, which one it is.
std::string MergeOutputWords(const DumpFamily& output, const std::string& member)
{
    if (member == output.Name() || member == output.PartName())
        return "The output " + member;
    return "The manifest " + member + " of the output " + output.Name();
}

// Every file a merge writes (OUT, OUT.part, OUT.json and its draft) is made anew or
// renamed over: none may be a read or the manifest beside one, by identity.
void RefuseOutputOverInputs(const MergeRequest& request)
{
    const DumpFamily output(request.output);
    for (const std::string& name : request.inputs)
        for (const std::string& member :
             {output.Name(), output.PartName(), output.ManifestName(), output.ManifestDraftName()}) {
            const InputFile replaced = InputFileAt(PathFromUtf8(member), name);
            if (replaced == InputFile::Dump)
                throw DumpInputError(MergeOutputWords(output, member) + " is the read " + name + " itself");
            if (replaced == InputFile::Manifest)
                throw DumpInputError(MergeOutputWords(output, member) + " is the manifest kept beside the read " +
                                     name);
        }
}

// A read given twice (by another name, a link) would be counted twice and outvote the rest.
void RefuseReadsGivenTwice(const std::vector<DumpInput>& inputs)
{
    for (std::size_t later = 1; later < inputs.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (SameFile(PathFromUtf8(inputs[earlier].name), PathFromUtf8(inputs[later].name)))
                throw DumpInputError("The reads " + inputs[earlier].name + " and " + inputs[later].name +
                                     " are the same file: a merge counts each read once");
}

// What two manifests name differently of what both know; empty when they agree.
std::string ManifestsDiffer(const DumpManifest& a, const DumpManifest& b)
{
    if (a.flash && b.flash && *a.flash != *b.flash)
        return "different flashes (Flash " + std::to_string(*a.flash) + " and Flash " + std::to_string(*b.flash) + ")";
    if (a.chipId && b.chipId && *a.chipId != *b.chipId)
        return "different chips (chip ID " + ChipIdText(*a.chipId) + " and " + ChipIdText(*b.chipId) + ")";
    if (a.firstSector != b.firstSector)
        return "different ranges (from sector " + std::to_string(a.firstSector) + " and from sector " +
               std::to_string(b.firstSector) + ")";
    return {};
}

std::vector<DumpInput> CheckInputs(const MergeRequest& request)
{
    if (request.inputs.size() < kMinimumMergeReads)
        throw DumpInputError("A merge needs at least " + std::to_string(kMinimumMergeReads) + " reads, not " +
                             std::to_string(request.inputs.size()) + ": two reads that differ have no majority");
    // OUT.part is made anew, so a read by that name would be lost as surely as OUT; and
    // OUT is a dump like any other, which the log and the driver library never are.
    const DumpFamily output(request.output);
    try {
        RefuseFilesInUse(output, request.libraryFile);
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
    RefuseOutputOverInputs(request);
    std::vector<DumpInput> inputs;
    for (const std::string& name : request.inputs)
        inputs.push_back(CheckDumpInput(name));
    RefuseReadsGivenTwice(inputs);
    const DumpInput& first = inputs.front();
    // Each manifest against every earlier one: a manifest that knows no flash agrees with
    // both of two that name different ones.
    std::vector<const DumpInput*> withManifest;
    for (const DumpInput& input : inputs) {
        if (input.size != first.size)
            throw DumpInputError("The reads " + first.name + " (" + std::to_string(first.size) + " bytes) and " +
                                 input.name + " (" + std::to_string(input.size) + " bytes) differ in size");
        // The manifest of the result counts whole sectors, as every reader of one does.
        if (input.size % SectorSize != 0)
            throw DumpInputError("The read " + input.name + " holds " + std::to_string(input.size) +
                                 " bytes, which is no whole number of sectors of " + std::to_string(SectorSize) +
                                 " bytes: a merged dump is made of whole sectors");
        if (!input.manifest)
            continue;
        for (const DumpInput* earlier : withManifest) {
            const std::string differ = ManifestsDiffer(*earlier->manifest, *input.manifest);
            if (!differ.empty())
                throw DumpInputError("The manifests of " + earlier->name + " and " + input.name + " name " + differ);
        }
        withManifest.push_back(&input);
    }
    return inputs;
}

// The flash, chip and range as the reads' manifests name them (what none names is left
// out), the bad sectors as any of them or the merged bad-block bytes show them.
DumpManifest ManifestOfMerge(const MergeRequest& request, const std::vector<DumpInput>& inputs,
                             const std::set<std::uint32_t>& badSectors, std::uint32_t sectors,
                             const std::string& digest)
{
    DumpManifest manifest;
    bool ranged = false;
    std::set<std::uint32_t> bad;
    for (const DumpInput& input : inputs) {
        if (!input.manifest)
            continue;
        const DumpManifest& read = *input.manifest;
        if (!manifest.flash)
            manifest.flash = read.flash;
        if (!manifest.chipId)
            manifest.chipId = read.chipId;
        if (!manifest.chipName)
            manifest.chipName = read.chipName;
        if (!ranged)
            manifest.firstSector = read.firstSector;
        ranged = true;
        bad.insert(read.badSectors.begin(), read.badSectors.end());
    }
    manifest.program = request.program;
    manifest.created = UtcTimestamp();
    manifest.sectors = sectors;
    for (std::uint32_t sector : badSectors)
        bad.insert(manifest.firstSector + sector);
    manifest.badSectors.assign(bad.begin(), bad.end());
    manifest.sha256 = digest;
    return manifest;
}

// Corrects one read's sector in place before the vote; a sector the read marks bad holds
// no code to speak of and stays as read.
void DecodeSector(const ecc::Scheme& scheme, const ecc::StepCode& code, const DumpInput& input,
                  std::uint32_t sector, std::uint8_t* bytes, std::size_t length, ecc::EccTally& tally)
{
    if (input.IsBad(sector, bytes))
        return;
    for (std::size_t page = 0; page + PageSize <= length; page += PageSize)
        tally.Add(ecc::CorrectPage(scheme, code, bytes + page));
}

}  // namespace

bool MajorityOf(const std::vector<const std::uint8_t*>& reads, std::size_t length, std::uint8_t* out,
                const TieSink& tie)
{
    bool differs = false;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        const std::uint64_t first = LoadWord(reads[0] + at);
        std::uint64_t flipped = 0;
        for (std::size_t read = 1; read < reads.size(); ++read)
            flipped |= LoadWord(reads[read] + at) ^ first;
        if (flipped == 0) {
            std::memcpy(out + at, reads[0] + at, 8);
            continue;
        }
        differs = true;
        std::uint8_t word[8];
        for (std::size_t byte = 0; byte < 8; ++byte)
            word[byte] = MajorityByte(reads, at + byte, tie);
        std::memcpy(out + at, word, 8);
    }
    for (; at < length; ++at) {
        const bool byteDiffers = AnyDiffers(reads, at, 1);
        differs = differs || byteDiffers;
        out[at] = byteDiffers ? MajorityByte(reads, at, tie) : reads[0][at];
    }
    return differs;
}

MergeResult MergeDumps(const MergeRequest& request, const MergeProgress& progress)
{
    const std::vector<DumpInput> inputs = CheckInputs(request);
    std::unique_ptr<ecc::StepCode> code;
    if (request.scheme)
        code = ecc::MakeCode(*request.scheme);
    try {
        RefuseTargetsThatAreNoRegularFile(DumpFamily(request.output));
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
    RefusePartialReadOf(request.output);
    std::vector<std::ifstream> files;
    for (const DumpInput& input : inputs)
        files.push_back(OpenDumpStream(input.name));
    PartialOutput output(request.output);

    MergeResult result;
    result.reads = static_cast<std::uint32_t>(inputs.size());
    if (code)
        result.decoded.assign(inputs.size(), {});
    std::vector<std::vector<std::uint8_t>> chunks(inputs.size(), std::vector<std::uint8_t>(kMergeChunkBytes));
    std::vector<const std::uint8_t*> reads;
    for (const auto& chunk : chunks)
        reads.push_back(chunk.data());
    std::set<std::uint32_t> badSectors;
    HashBehind digest(kHashSlots, kMergeChunkBytes);
    const std::uint64_t size = inputs.front().size;
    std::uint64_t done = 0;
    while (done < size) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kMergeChunkBytes, size - done));
        for (std::size_t read = 0; read < inputs.size(); ++read) {
            ReadDumpBytes(files[read], inputs[read].name, done, chunks[read].data(), length);
            if (code)
                DecodeSector(*request.scheme, *code, inputs[read], static_cast<std::uint32_t>(done / SectorSize),
                             chunks[read].data(), length, result.decoded[read]);
        }
        std::uint8_t* merged = digest.NextSlot();
        for (std::size_t at = 0; at < length; at += SectorSize) {
            const std::uint32_t sector = result.sectors++;
            const std::size_t sectorLength = std::min<std::size_t>(SectorSize, length - at);
            std::vector<const std::uint8_t*> sectorReads;
            for (const std::uint8_t* read : reads)
                sectorReads.push_back(read + at);
            const bool differs = AnyDiffers(sectorReads, 0, sectorLength) &&
                                 MajorityOf(sectorReads, sectorLength, merged + at, [&](std::size_t offset, int bit) {
                                     if (++result.tiedBits <= kListedTies)
                                         result.ties.push_back({sector, static_cast<std::uint32_t>(offset), bit});
                                 });
            if (differs)
                result.disagreeingSectors.push_back(sector);
            else
                std::memcpy(merged + at, sectorReads[0], sectorLength);
            if (IsBadBlockByte(merged[at + BadBlockByteOffset]))
                badSectors.insert(sector);
        }
        output.Write(merged, length);
        digest.Hash(length);
        done += length;
        if (progress && !progress(done, size) && done < size) {
            result.stopped = true;
            return result;
        }
    }
    // The manifest of an earlier OUT goes before the new OUT takes the name: should the new
    // one not be written, OUT stands without a manifest rather than with a wrong one.
    RemoveManifestOf(request.output);
    output.Commit();
    try {
        WriteManifestOf(request.output,
                        ManifestOfMerge(request, inputs, badSectors, result.sectors, digest.Finish()));
    } catch (const KestruneError& error) {
        result.manifestWarning = error.what();
    }
    return result;
}

}  // namespace kest
