/*
 * Streams a raw dump through fixed-size buffers, corrects each page in place step by step, and
 * then either only tallies the results or also writes them out. CorrectDump reads a chunk of
 * sectors and passes every page of a sector that is not bad to CorrectPage. CorrectPage skips
 * erased pages and asks the StepCode to fix each step. The run then writes the corrected raw
 * bytes, hashed for the manifest, or in data-only mode the pages' data bytes gathered by PageData.
 * RefuseEccOutput runs before anything is opened for writing, and the manifest is written only
 * after the output has been committed.
 */
#include "dump/ecc/EccCorrect.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "base/Geometry.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"
#include "dump/DumpManifest.h"
#include "dump/HashBehind.h"

namespace kest::ecc {

namespace {

namespace fs = std::filesystem;

// Sectors per buffer: a few MiB in all with the hash's slots, whatever the chip.
constexpr std::uint32_t kChunkSectors = 4;
// A chunk holds kChunkSectors whole sectors, so every chunk except the last starts on a sector
// boundary and sector indices follow from the loop alone.
constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * SectorSize;
constexpr std::size_t kHashSlots = 4;

// Starts from the input's manifest when there is one, so its other fields carry over. New bad
// sectors are relative to this dump, so they are shifted by its firstSector and merged through a
// set that sorts them and drops duplicates. Example: with firstSector 100, an existing list {103}
// and a new bad sector 3, the result is {103}.
DumpManifest ManifestOfCorrected(const CorrectRequest& request, const DumpInput& input,
                                 const std::vector<std::uint32_t>& badSectors, std::uint32_t sectors,
                                 const std::string& digest)
{
    DumpManifest manifest;
    if (input.manifest)
        manifest = *input.manifest;
    manifest.program = request.program;
    manifest.created = UtcTimestamp();
    manifest.sectors = sectors;
    std::set<std::uint32_t> bad(manifest.badSectors.begin(), manifest.badSectors.end());
    for (std::uint32_t sector : badSectors)
        bad.insert(manifest.firstSector + sector);
    manifest.badSectors.assign(bad.begin(), bad.end());
    manifest.sha256 = digest;
    return manifest;
}

}  // namespace

// Sums field by field; used both to gather a sector's pages and to add each sector into the dump's
// total.
void EccTally::Add(const EccTally& other)
{
    pages += other.pages;
    erasedPages += other.erasedPages;
    stepsClean += other.stepsClean;
    stepsCorrected += other.stepsCorrected;
    bitsCorrected += other.bitsCorrected;
    stepsUncorrectable += other.stepsUncorrectable;
}

bool IsErasedPage(const std::uint8_t* page)
{
    // A written page mostly shows it in its first bytes: stop at the first block that is
    // not all 0xFF instead of reading every page whole.
    constexpr std::uint32_t kBlock = 64;
    static_assert(PageSize % kBlock == 0);
    for (std::uint32_t block = 0; block < PageSize; block += kBlock) {
        std::uint64_t all = ~std::uint64_t{0};
        // The eight words of a 64-byte block are ANDed together, so any 0 bit anywhere in the
        // block clears a bit of the result.
        for (std::uint32_t at = block; at < block + kBlock; at += 8)
            all &= LoadWord(page + at);
        if (all != ~std::uint64_t{0})
            return false;
    }
    return true;
}

EccTally CorrectPage(const Scheme& scheme, const StepCode& code, std::uint8_t* page,
                     const std::function<void(std::uint32_t step)>& uncorrectable)
{
    EccTally tally;
    tally.pages = 1;
    // An erased page counts as a page but adds no step counts, since its all-0xFF spare is no
    // codeword to check.
    if (IsErasedPage(page)) {
        tally.erasedPages = 1;
        return tally;
    }
    const std::uint32_t steps = scheme.StepsPerPage();
    for (std::uint32_t step = 0; step < steps; ++step) {
        // The scheme places each step's data and ECC within the raw page. Correct repairs the data
        // in place, which is why the page pointer is not const.
        const StepOutcome outcome = code.Correct(page + scheme.DataAt(step), page + scheme.EccAt(step));
        switch (outcome.kind) {
        case StepOutcome::Kind::Clean:
            ++tally.stepsClean;
            break;
        case StepOutcome::Kind::Corrected:
            ++tally.stepsCorrected;
            tally.bitsCorrected += outcome.bits;
            break;
        case StepOutcome::Kind::Uncorrectable:
            ++tally.stepsUncorrectable;
            if (uncorrectable)
                uncorrectable(step);
            break;
        }
    }
    return tally;
}

void PageData(const Scheme& scheme, const std::uint8_t* page, std::uint8_t* out)
{
    // In the spare layout the steps' data is one contiguous run of PageDataBytes. When
    // interleaved, each step's data goes to out at step × stepBytes, closing the gaps where its
    // ECC sat.
    if (scheme.layout == Layout::Spare) {
        std::memcpy(out, page, PageDataBytes);
        return;
    }
    for (std::uint32_t step = 0; step < scheme.StepsPerPage(); ++step)
        std::memcpy(out + std::size_t{step} * scheme.stepBytes, page + scheme.DataAt(step), scheme.stepBytes);
}

void RefuseEccOutput(const std::string& output, const std::vector<std::string>& inputs,
                     const std::string& libraryFile)
{
    const DumpFamily family(output);
    try {
        // Errors from the shared checks are rethrown as DumpInputError, so callers see one kind of
        // refusal for an unusable output.
        RefuseFilesInUse(family, libraryFile);
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
    // Every file the output's family would create is compared with every input, so a part file or
    // manifest landing on an input is refused too. The message names the member when it is not the
    // output itself.
    for (const std::string& input : inputs)
        for (const std::string& member : family.Members())
            if (SameFile(PathFromUtf8(member), PathFromUtf8(input)))
                throw DumpInputError("The output " + output + " would replace " + input +
                                     (member == output ? "" : " (as " + member + ")") + ", an input of this run");
    std::error_code ignored;
    // A path that does not exist yet is not a symbolic link, so a new output passes this check.
    if (fs::is_symlink(fs::symlink_status(family.Path(), ignored)))
        throw DumpInputError("Cannot create file " + output + ". It is a symbolic link; name the file itself");
    try {
        RefuseTargetsThatAreNoRegularFile(family);
    } catch (const KestruneError& error) {
        throw DumpInputError(error.what());
    }
}

CorrectResult CorrectDump(const CorrectRequest& request, const CorrectProgress& progress, const SectorSink& sectors)
{
    // Input, scheme and output are all checked before the input stream or the output file is
    // opened, so a refusal leaves nothing written. The dump and its manifest name are the inputs
    // that may not be replaced.
    const DumpInput input = CheckDumpInput(request.input);
    const std::unique_ptr<StepCode> code = MakeCode(request.scheme);
    const bool writes = !request.output.empty();
    if (writes)
        RefuseEccOutput(request.output, {request.input, DumpFamily(request.input).ManifestName()},
                        request.libraryFile);

    std::ifstream file = OpenDumpStream(request.input);
    std::optional<PartialOutput> output;
    if (writes)
        output.emplace(request.output);
    CorrectResult result;
    // When nothing is hashed (checking only, or data-only output), chunk is the read buffer. When
    // a raw copy is written, the hash's rotating slots serve instead and chunk stays empty. data
    // collects the extracted data bytes of one chunk's pages.
    std::vector<std::uint8_t> chunk(request.dataOnly || !writes ? kChunkBytes : 0);
    std::vector<std::uint8_t> data(request.dataOnly && writes ? std::size_t{kChunkSectors} * PagesPerSector * PageDataBytes
                                                              : 0);
    // A data-only image is no dump: it gets no manifest, so nothing to hash.
    std::optional<HashBehind> digest;
    if (writes && !request.dataOnly)
        digest.emplace(kHashSlots, kChunkBytes);
    std::uint64_t done = 0;
    std::uint64_t page = 0;
    while (done < input.size) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, input.size - done));
        // With a digest, the bytes are read straight into the hash's next slot, then corrected,
        // written and hashed there without a copy.
        std::uint8_t* bytes = digest ? digest->NextSlot() : chunk.data();
        ReadDumpBytes(file, request.input, done, bytes, length);
        std::size_t dataBytes = 0;
        for (std::size_t at = 0; at < length; at += SectorSize) {
            // Sectors are numbered from 0 in the order they are read. The final sector of the last
            // chunk may be shorter than SectorSize.
            const std::uint32_t sector = result.sectors++;
            const std::size_t sectorLength = std::min<std::size_t>(SectorSize, length - at);
            // A bad sector is listed and passed through. Its pages are not corrected, but they
            // still advance the page counter and, in data-only mode, still yield data bytes, so
            // page numbers stay those of the dump.
            const bool bad = input.IsBad(sector, bytes + at);
            EccTally tally;
            if (bad)
                result.badSectors.push_back(sector);
            for (std::size_t offset = 0; offset < sectorLength; offset += PageSize, ++page) {
                std::uint8_t* raw = bytes + at + offset;
                if (!bad)
                    tally.Add(CorrectPage(request.scheme, *code, raw, [&](std::uint32_t step) {
                        // The list of places stops at kListedUncorrectable, while the tally keeps
                        // counting them.
                        if (result.uncorrectable.size() < kListedUncorrectable)
                            result.uncorrectable.push_back({page, step});
                    }));
                if (writes && request.dataOnly) {
                    PageData(request.scheme, raw, data.data() + dataBytes);
                    dataBytes += PageDataBytes;
                }
            }
            result.tally.Add(tally);
            if (sectors)
                sectors(sector, tally, bad);
        }
        if (writes && request.dataOnly) {
            output->Write(data.data(), dataBytes);
        } else if (writes) {
            // Bytes are written after correction, so the hash covers the corrected dump that the
            // manifest describes.
            output->Write(bytes, length);
            digest->Hash(length);
        }
        done += length;
        // A false answer stops the run only while bytes remain; after the last chunk it is ignored
        // and the run completes. A stopped run returns before Commit.
        if (progress && !progress(done, input.size) && done < input.size) {
            result.stopped = true;
            return result;
        }
    }
    if (!writes)
        return result;
    // Commit comes before the manifest, so a manifest failure only becomes manifestWarning and the
    // corrected output stays.
    output->Commit();
    if (!request.dataOnly) {
        try {
            WriteManifestOf(request.output,
                            ManifestOfCorrected(request, input, result.badSectors, result.sectors, digest->Finish()));
        } catch (const KestruneError& error) {
            result.manifestWarning = error.what();
        }
    }
    return result;
}

}  // namespace kest::ecc
