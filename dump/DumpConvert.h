// Export of a raw dump as the image other tools read: the data bytes of every page
// (what UBI and UBIFS tools, binwalk and ubireader expect), or only the spare bytes.
// Needs no programmer. The dump is streamed through buffers of a fixed size, so a
// chip of any size converts in the same memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dump/DumpInput.h"

namespace kest {

enum class ImageKind { DataOnly, SpareOnly };

// What becomes of a sector marked bad: copied as it is, replaced by 0xFF, or left out.
enum class BadBlockPolicy { Keep, Pad, Skip };

struct ConvertRequest {
    std::string input;
    std::string output;
    ImageKind kind = ImageKind::DataOnly;
    BadBlockPolicy badBlocks = BadBlockPolicy::Keep;
    // The driver library in use, which no image may replace; empty: none.
    std::string libraryFile = {};
};

// Where the bad sectors were learned from.
enum class BadBlockSource { Manifest, BadBlockByte };

// What a stopped conversion counts is the part of the input it converted; a complete one
// has converted it all.
struct ConvertResult {
    std::uint64_t pages = 0;         // pages of the input converted
    std::uint32_t sectors = 0;       // sectors of the input converted, a last partial one included
    std::uint64_t bytesWritten = 0;  // size of the output
    std::vector<std::uint32_t> badSectors;  // sector numbers of the input file, from 0
    BadBlockSource source = BadBlockSource::BadBlockByte;
    bool stopped = false;
};

// Told the bytes of the input done so far and in all, after every chunk; answers false
// to stop the conversion there.
using ConvertProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The files named are at fault, not the conversion: the input is missing, no whole
// number of pages, or its manifest is unusable or describes another file; the output
// (or the file it is made in first, OUT.part) is the input itself or its manifest, the
// operation log or the driver library in use, or cannot be created; OUT.part is a read
// that did not finish. Raised before anything is written,
// but for a manifest whose SHA-256 is not the input's, which is known only once the
// whole input has been read.
using ConvertInputError = DumpInputError;

// Writes OUT.part and renames it to OUT once complete. OUT.part is made anew: one left
// from an earlier run is removed first (never written through), once it is known not to
// be the input. A stopped or failed conversion removes the OUT.part it made and leaves
// an existing OUT as it was. Raises ConvertInputError (see above), or KestruneError when
// the output cannot be written or renamed.
ConvertResult ConvertDump(const ConvertRequest& request, const ConvertProgress& progress = {});

// "data-only" / "spare-only", "keep" / "pad" / "skip": the words the command line takes.
const char* ImageKindName(ImageKind kind);
const char* BadBlockPolicyName(BadBlockPolicy policy);

}  // namespace kest
