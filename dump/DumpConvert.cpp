#include "dump/DumpConvert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/Utf8Path.h"
#include "dump/DumpInput.h"
#include "flash/Geometry.h"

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

void RefuseOutputOverInput(const ConvertRequest& request)
{
    std::error_code error;
    const fs::path output = PathFromUtf8(request.output);
    if (fs::exists(output, error) && fs::equivalent(PathFromUtf8(request.input), output, error))
        throw ConvertInputError("The output " + request.output + " is the input dump itself");
    if (fs::exists(output, error) && !fs::is_regular_file(output, error))
        throw KestruneError("Cannot create file " + request.output);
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
    const DumpInput dump = CheckDumpInput(request.input);
    const std::uint64_t size = dump.size;
    const std::optional<DumpManifest>& manifest = dump.manifest;
    RefuseOutputOverInput(request);

    std::ifstream input = OpenDumpStream(request.input);
    PartialOutput output(request.output);

    ConvertResult result;
    result.pages = size / PageSize;
    result.source = manifest ? BadBlockSource::Manifest : BadBlockSource::BadBlockByte;
    std::vector<std::uint8_t> chunk(std::size_t{kChunkSectors} * SectorSize);
    std::vector<std::uint8_t> converted(std::size_t{kChunkSectors} * PagesPerSector * PageDataBytes);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
        ReadDumpBytes(input, request.input, done, chunk.data(), length);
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
        if (progress && !progress(done, size) && done < size) {
            result.stopped = true;
            return result;
        }
    }
    output.Commit();
    return result;
}

}  // namespace kest
