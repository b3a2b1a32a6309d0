/*
 * Reads a sector into up to kMostReadsPerSector buffers until some read matches an earlier one,
 * then lists where the reads that disagreed differ from the agreed copy. Read must run first;
 * AgreedCopy, Reads and ChangedBits look at the buffers and counts it left behind.
 */
#include "flash/AgreedRead.h"

#include <algorithm>
#include <cstring>

namespace kest {

AgreedRead::AgreedRead()
{
    // Each buffer is sized once, so Read fills them without allocating.
    for (std::vector<std::uint8_t>& copy : copies_)
        copy.resize(SectorSize);
}

AgreedRead::Outcome AgreedRead::Read(const ReadCopy& readCopy)
{
    // The count is reset for each sector, so one object serves sector after sector.
    reads_ = 0;
    while (reads_ < kMostReadsPerSector) {
        const std::uint32_t latest = reads_;
        if (!readCopy(copies_[latest].data()))
            return Outcome::ReadFailed;
        ++reads_;
        // Each new copy is compared with every earlier one, so reads 1 and 3 agreeing counts, not
        // only neighbours.
        for (std::uint32_t earlier = 0; earlier < latest; ++earlier)
            if (std::memcmp(copies_[earlier].data(), copies_[latest].data(), SectorSize) == 0) {
                agreed_ = latest;
                return Outcome::Agreed;
            }
    }
    return Outcome::NoAgreement;
}

std::vector<ChangedBit> AgreedRead::ChangedBits() const
{
    std::vector<ChangedBit> bits;
    const std::uint8_t* agreed = AgreedCopy();
    for (std::uint32_t read = 0; read < reads_; ++read) {
        const std::uint8_t* copy = copies_[read].data();
        if (read == agreed_ || std::memcmp(copy, agreed, SectorSize) == 0)
            continue;
        for (std::uint32_t at = 0; at < SectorSize; ++at) {
            const auto changed = static_cast<std::uint8_t>(copy[at] ^ agreed[at]);
            if (changed == 0)
                continue;
            for (std::uint8_t bit = 0; bit < 8; ++bit)
                if ((changed >> bit & 1) != 0)
                    bits.push_back({at, bit});
        }
    }
    std::sort(bits.begin(), bits.end(), [](const ChangedBit& a, const ChangedBit& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.bit < b.bit;
    });
    // Sorting first lets unique drop a bit that differed in several reads, and trimming afterwards
    // keeps the lowest offsets.
    bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    if (bits.size() > kListedBits)
        bits.resize(kListedBits);
    return bits;
}

std::string ChangedBitsText(const std::vector<ChangedBit>& bits)
{
    std::string text;
    for (const ChangedBit& changed : bits)
        text += (text.empty() ? "" : ", ") + std::string("byte ") + std::to_string(changed.offset) + " bit " +
                std::to_string(changed.bit);
    return text;
}

}  // namespace kest
