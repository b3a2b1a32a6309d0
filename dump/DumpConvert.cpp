#include "dump/DumpConvert.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/Geometry.h"
#include "base/LogFile.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"
#include "dump/Sha256Digest.h"

namespace kest {

namespace {

namespace fs = std::filesystem;

// Sectors moved per read: large enough that the system's calls cost nothing next to
// the copying, small enough that memory stays a few MiB whatever the chip.
constexpr std::uint32_t kChunkSectors = 16;

struct PagePart {
    std::uint32_t offset;  // within a page
    std::uint32_t length;
};

PagePart PartOf(ImageKind kind)
{
    return kind == ImageKind::DataOnly ? PagePart{0, PageDataBytes} : PagePart{PageDataBytes, PageSpareBytes};
}

// "The output OUT" or, for the file it is made in first, what that file is.
std::string OutputWords(const ConvertRequest& request, const std::string& member)
{
    if (member == request.output)
        return "The output " + member;
    return "The file " + member + ", in which the output " + request.output + " is made before it takes its name,";
}

// Every file a conversion writes, checked before any is opened: neither may be the
// input or its manifest (by identity: a link or another spelling of it), the log or the
// driver library; nor may OUT.part be a read that can still be continued.
void RefuseOutputsInUse(const ConvertRequest& request)
{
    const DumpFamily family(request.output);
    for (const std::string& member : {family.Name(), family.PartName()}) {
        const fs::path path = PathFromUtf8(member);
        const InputFile replaced = InputFileAt(path, request.input);
        if (replaced == InputFile::Dump)
            throw ConvertInputError(OutputWords(request, member) + " is the input dump itself");
        if (replaced == InputFile::Manifest)
            throw ConvertInputError(OutputWords(request, member) + " is the manifest kept beside the input dump " +
                                    request.input);
        if (SameFile(path, kLogFileName))
            throw ConvertInputError(OutputWords(request, member) +
                                    " is the operation log; an image cannot be saved over it");
        if (!request.libraryFile.empty() && SameFile(path, PathFromUtf8(request.libraryFile)))
            throw ConvertInputError(OutputWords(request, member) +
                                    " is the driver library in use; an image cannot be saved over it");
    }
    std::error_code error;
    const fs::path output = family.Path();
    if (fs::exists(output, error) && !fs::is_regular_file(output, error))
        throw ConvertInputError("Cannot create file " + request.output + ". " + WhyNoRegularFile(output));
    RefusePartialReadOf(request.output);
}

std::string Lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A manifest of another dump of the same size would drop the wrong sectors as bad.
void RefuseManifestOfAnotherFile(const ConvertRequest& request, const DumpManifest& manifest, const Sha256& digest)
{
    const std::string actual = digest.HexDigest();
    if (Lowercase(manifest.sha256) != actual)
        throw ConvertInputError("The manifest " + DumpFamily(request.input).ManifestName() + " does not describe " +
                                request.input + ": it gives the SHA-256 " + manifest.sha256 + ", the file's is " +
                                actual);
}

// One sector (a last one may be cut short, but always holds whole pages) into `out`;
// answers the bytes written there.
std::size_t ConvertSector(const std::uint8_t* sector, std::uint32_t length, bool bad, const ConvertRequest& request,
                          std::uint8_t* out)
{
    if (bad && request.badBlocks == BadBlockPolicy::Skip)
        return 0;
    const PagePart part = PartOf(request.kind);
    const std::uint32_t pages = length / PageSize;
    if (bad && request.badBlocks == BadBlockPolicy::Pad) {
        std::memset(out, 0xFF, std::size_t{pages} * part.length);
        return std::size_t{pages} * part.length;
    }
    for (std::uint32_t page = 0; page < pages; ++page)
        std::memcpy(out + std::size_t{page} * part.length, sector + std::size_t{page} * PageSize + part.offset,
                    part.length);
    return std::size_t{pages} * part.length;
}

}  // namespace

const char* ImageKindName(ImageKind kind)
{
    return kind == ImageKind::DataOnly ? "data-only" : "spare-only";
}

const char* BadBlockPolicyName(BadBlockPolicy policy)
{
    switch (policy) {
    case BadBlockPolicy::Pad:
        return "pad";
    case BadBlockPolicy::Skip:
        return "skip";
    case BadBlockPolicy::Keep:
        break;
    }
    return "keep";
}

ConvertResult ConvertDump(const ConvertRequest& request, const ConvertProgress& progress)
{
    RefuseOutputsInUse(request);
    const DumpInput dump = CheckDumpInput(request.input);
    const std::uint64_t size = dump.size;
    const std::optional<DumpManifest>& manifest = dump.manifest;

    std::ifstream input = OpenDumpStream(request.input);
    PartialOutput output(request.output);

    ConvertResult result;
    Sha256 digest;
    result.source = manifest ? BadBlockSource::Manifest : BadBlockSource::BadBlockByte;
    std::vector<std::uint8_t> chunk(std::size_t{kChunkSectors} * SectorSize);
    std::vector<std::uint8_t> converted(std::size_t{kChunkSectors} * PagesPerSector * PageDataBytes);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
        ReadDumpBytes(input, request.input, done, chunk.data(), length);
        if (manifest)
            digest.Update(chunk.data(), length);
        std::size_t out = 0;
        for (std::size_t at = 0; at < length; at += SectorSize) {
            const auto sectorLength = static_cast<std::uint32_t>(std::min<std::size_t>(SectorSize, length - at));
            const std::uint32_t sector = result.sectors++;
            const bool bad = dump.IsBad(sector, chunk.data() + at);
            if (bad)
                result.badSectors.push_back(sector);
            out += ConvertSector(chunk.data() + at, sectorLength, bad, request, converted.data() + out);
        }
        output.Write(converted.data(), out);
        result.bytesWritten += out;
        done += length;
        result.pages = done / PageSize;
        if (progress && !progress(done, size) && done < size) {
            result.stopped = true;
            return result;
        }
    }
    if (manifest)
        RefuseManifestOfAnotherFile(request, *manifest, digest);
    output.Commit();
    return result;
}

}  // namespace kest
