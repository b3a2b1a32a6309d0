#include "dump/DumpConvert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpManifest.h"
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

std::uint64_t CheckedInputSize(const ConvertRequest& request)
{
    const fs::path path = PathFromUtf8(request.input);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw ConvertInputError("Cannot open file " + request.input);
    const std::uint64_t size = fs::file_size(path, error);
    if (error)
        throw ConvertInputError("Cannot open file " + request.input);
    if (size % PageSize != 0)
        throw ConvertInputError("The file " + request.input + " holds " + std::to_string(size) +
                                " bytes, which is no whole number of pages of " + std::to_string(PageSize) +
                                " bytes (" + std::to_string(PageDataBytes) + " data and " +
                                std::to_string(PageSpareBytes) + " spare bytes)");
    return size;
}

// A manifest that does not describe this file would mark the wrong sectors bad.
std::optional<DumpManifest> ManifestFor(const ConvertRequest& request, std::uint64_t size)
{
    std::optional<DumpManifest> manifest;
    try {
        manifest = ReadManifestOf(request.input);
    } catch (const KestruneError& error) {
        throw ConvertInputError(error.what());
    }
    if (manifest && std::uint64_t{manifest->sectors} * SectorSize != size)
        throw ConvertInputError("The manifest " + DumpFamily(request.input).ManifestName() + " describes " +
                                std::to_string(manifest->sectors) + " sectors, but " + request.input + " holds " +
                                std::to_string(size) + " bytes");
    return manifest;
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

// OUT.part, removed again unless the conversion is committed under OUT.
class PartialOutput {
public:
    explicit PartialOutput(const std::string& name)
        : name_(name), partial_(DumpFamily(name).PartPath())
    {
        file_.rdbuf()->pubsetbuf(nullptr, 0);
        file_.open(partial_, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!file_.is_open())
            throw KestruneError("Cannot create file " + name);
    }
    ~PartialOutput()
    {
        if (committed_)
            return;
        file_.close();
        std::error_code ignored;
        fs::remove(partial_, ignored);
    }
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    void Write(const std::uint8_t* bytes, std::size_t length)
    {
        if (length != 0 && !file_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length)))
            throw KestruneError("Cannot write file " + Utf8FromPath(partial_) + " (is the disk full?)");
    }
    void Commit()
    {
        file_.close();
        if (file_.fail())
            throw KestruneError("Cannot write file " + Utf8FromPath(partial_));
        std::error_code error;
        fs::rename(partial_, PathFromUtf8(name_), error);
        if (error)
            throw KestruneError("Cannot rename " + Utf8FromPath(partial_) + " to " + name_ + ": " + error.message());
        committed_ = true;
    }

private:
    std::string name_;
    fs::path partial_;
    std::ofstream file_;
    bool committed_ = false;
};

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
    const std::uint64_t size = CheckedInputSize(request);
    const std::optional<DumpManifest> manifest = ManifestFor(request, size);
    RefuseOutputOverInput(request);

    std::ifstream input;
    input.rdbuf()->pubsetbuf(nullptr, 0);
    input.open(PathFromUtf8(request.input), std::ios::binary | std::ios::in);
    if (!input.is_open())
        throw ConvertInputError("Cannot open file " + request.input);
    PartialOutput output(request.output);

    ConvertResult result;
    result.pages = size / PageSize;
    result.source = manifest ? BadBlockSource::Manifest : BadBlockSource::BadBlockByte;
    std::vector<std::uint8_t> chunk(std::size_t{kChunkSectors} * SectorSize);
    std::vector<std::uint8_t> converted(std::size_t{kChunkSectors} * PagesPerSector * PageDataBytes);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
        if (!input.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(length)))
            throw KestruneError("Cannot read file " + request.input + " at position " + std::to_string(done));
        std::size_t out = 0;
        for (std::size_t at = 0; at < length; at += SectorSize) {
            const auto sectorLength = static_cast<std::uint32_t>(std::min<std::size_t>(SectorSize, length - at));
            const std::uint32_t sector = result.sectors++;
            const bool bad = manifest ? manifest->IsBad(manifest->firstSector + sector)
                                      : IsBadBlockByte(chunk[at + BadBlockByteOffset]);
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
