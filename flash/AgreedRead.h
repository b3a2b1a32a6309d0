// Reading a sector until two reads agree: on a weak contact or a socket adapter two
// reads of the same sector can differ by a few bits, and a dump should hold the copy
// the chip gives twice, not whichever read came first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace kest {

inline constexpr std::uint32_t kMostReadsPerSector = 5;

struct ChangedBit {
    std::uint32_t offset = 0;  // within the sector
    std::uint8_t bit = 0;      // 0 is the lowest

    bool operator==(const ChangedBit&) const = default;
};

// A sector that needed more than two reads, and the bits in which its reads differed
// from the agreed copy (the first few only: a sector that is wholly garbled would list
// them all).
struct UnstableSector {
    std::uint32_t sector = 0;
    std::uint32_t extraReads = 0;
    std::vector<ChangedBit> changedBits;
};

class AgreedRead {
public:
    static constexpr std::size_t kListedBits = 16;

    enum class Outcome { Agreed, ReadFailed, NoAgreement };
    // Reads one copy of the sector into the buffer; false when the driver failed.
    using ReadCopy = std::function<bool(std::uint8_t* buffer)>;

    AgreedRead();

    // Two reads, then one more at a time, up to kMostReadsPerSector, until the latest
    // equals one before it. A failed read ends it at once.
    Outcome Read(const ReadCopy& readCopy);

    // After Agreed: the copy two reads gave.
    const std::uint8_t* AgreedCopy() const { return copies_[agreed_].data(); }
    std::uint32_t Reads() const { return reads_; }
    // The bits in which any read differed from the agreed copy, in order, at most kListedBits.
    std::vector<ChangedBit> ChangedBits() const;

private:
    std::array<std::vector<std::uint8_t>, kMostReadsPerSector> copies_;
    std::uint32_t reads_ = 0;
    std::uint32_t agreed_ = 0;
};

// "byte 4199 bit 1, byte 8298 bit 2"
std::string ChangedBitsText(const std::vector<ChangedBit>& bits);

}  // namespace kest
