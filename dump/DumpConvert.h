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
};

// Where the bad sectors were learned from.
enum class BadBlockSource { Manifest, BadBlockByte };

struct ConvertResult {
    std::uint64_t pages = 0;         // pages of the input
    std::uint32_t sectors = 0;       // sectors of the input, a last partial one included
    std::uint64_t bytesWritten = 0;  // size of the output
    std::vector<std::uint32_t> badSectors;  // sector numbers of the input file, from 0
    BadBlockSource source = BadBlockSource::BadBlockByte;
    bool stopped = false;
};

// Told the bytes of the input done so far and in all, after every chunk; answers false
// to stop the conversion there.
using ConvertProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Raised before anything is written when the input is missing, no whole number of
// pages, or its manifest is unusable: the user's input is at fault.
using ConvertInputError = DumpInputError;

// Writes OUT.part and renames it to OUT once complete. A stopped or failed conversion
// removes OUT.part and leaves an existing OUT as it was. Raises ConvertInputError (see
// above), or KestruneError when the output cannot be created, written or renamed.
ConvertResult ConvertDump(const ConvertRequest& request, const ConvertProgress& progress = {});

// "data-only" / "spare-only", "keep" / "pad" / "skip": the words the command line takes.
const char* ImageKindName(ImageKind kind);
const char* BadBlockPolicyName(BadBlockPolicy policy);

}  // namespace kest
