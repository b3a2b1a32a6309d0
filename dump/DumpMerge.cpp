#include "dump/DumpMerge.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/HashBehind.h"
#include "flash/Geometry.h"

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

std::vector<DumpInput> CheckInputs(const MergeRequest& request)
{
    if (request.inputs.size() < kMinimumMergeReads)
        throw DumpInputError("A merge needs at least " + std::to_string(kMinimumMergeReads) + " reads, not " +
                             std::to_string(request.inputs.size()) + ": two reads that differ have no majority");
    std::vector<DumpInput> inputs;
    // OUT.part is made anew, so a read by that name would be lost as surely as OUT; and
    // OUT is a dump like any other, which the log and the driver library never are.
    const DumpFamily output(request.output);
    try {
        RefuseFilesInUse(output, request.libraryFile);
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
    for (const std::string& name : request.inputs) {
        for (const std::string& member : {output.Name(), output.PartName()})
            if (SameFile(PathFromUtf8(name), PathFromUtf8(member)))
                throw DumpInputError("The output " + member + " is the read " + name + " itself");
        inputs.push_back(CheckDumpInput(name));
    }
    const DumpInput& first = inputs.front();
    const DumpInput* withManifest = nullptr;
    for (const DumpInput& input : inputs) {
        if (input.size != first.size)
            throw DumpInputError("The reads " + first.name + " (" + std::to_string(first.size) + " bytes) and " +
                                 input.name + " (" + std::to_string(input.size) + " bytes) differ in size");
        if (!input.manifest)
            continue;
        if (withManifest != nullptr && (input.manifest->chipId != withManifest->manifest->chipId ||
                                        input.manifest->firstSector != withManifest->manifest->firstSector))
            throw DumpInputError("The manifests of " + withManifest->name + " and " + input.name +
                                 " name different chips or ranges");
        withManifest = &input;
    }
    return inputs;
}

// The chip and range as the reads' manifests name them, the bad sectors as any of them
// or the merged bad-block bytes show them.
DumpManifest ManifestOfMerge(const MergeRequest& request, const std::vector<DumpInput>& inputs,
                             const std::set<std::uint32_t>& badSectors, std::uint32_t sectors,
                             const std::string& digest)
{
    DumpManifest manifest;
    manifest.chipName = "unknown";
    for (const DumpInput& input : inputs)
        if (input.manifest) {
            manifest = *input.manifest;
            break;
        }
    manifest.program = request.program;
    manifest.created = UtcTimestamp();
    manifest.sectors = sectors;
    std::set<std::uint32_t> bad;
    for (std::uint32_t sector : badSectors)
        bad.insert(manifest.firstSector + sector);
    for (const DumpInput& input : inputs)
        if (input.manifest)
            bad.insert(input.manifest->badSectors.begin(), input.manifest->badSectors.end());
    manifest.badSectors.assign(bad.begin(), bad.end());
    manifest.sha256 = digest;
    return manifest;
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
    RefuseTargetsThatAreNoRegularFile(DumpFamily(request.output));
    std::vector<std::ifstream> files;
    for (const DumpInput& input : inputs)
        files.push_back(OpenDumpStream(input.name));
    PartialOutput output(request.output);

    MergeResult result;
    result.reads = static_cast<std::uint32_t>(inputs.size());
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
        for (std::size_t read = 0; read < inputs.size(); ++read)
            ReadDumpBytes(files[read], inputs[read].name, done, chunks[read].data(), length);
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
