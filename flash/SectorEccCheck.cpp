/*
 * Decodes copies of a file sector and a chip sector page by page with the scheme's code, then
 * compares the decoded copies. The code and both buffers are built once and reused by every Check.
 */
#include "flash/SectorEccCheck.h"

#include <cstring>

#include "base/Geometry.h"
#include "dump/ecc/EccCorrect.h"

namespace kest {

SectorEccCheck::SectorEccCheck(const ecc::Scheme& scheme)
    : scheme_(scheme), code_(ecc::MakeCode(scheme)), file_(SectorSize), chip_(SectorSize)
{
}

SectorEccCheck::Outcome SectorEccCheck::Check(const std::uint8_t* file, const std::uint8_t* chip)
{
    std::memcpy(file_.data(), file, SectorSize);
    std::memcpy(chip_.data(), chip, SectorSize);
    Outcome outcome;
    for (std::uint32_t page = 0; page < SectorSize; page += PageSize) {
        ecc::CorrectPage(scheme_, *code_, file_.data() + page);
        // Only the chip's tally is summed; the file's is discarded.
        const ecc::EccTally tally = ecc::CorrectPage(scheme_, *code_, chip_.data() + page);
        outcome.stepsCorrected += tally.stepsCorrected;
        outcome.bitsCorrected += tally.bitsCorrected;
    }
    outcome.agrees = std::memcmp(file_.data(), chip_.data(), SectorSize) == 0;
    return outcome;
}

}  // namespace kest
