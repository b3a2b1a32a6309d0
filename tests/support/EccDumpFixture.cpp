/*
 * Builds raw NAND dumps from a DumpPlan and damages them. The dump starts fully erased, then bad
 * sectors get random bytes with the bad-block mark, sectors from erasedFrom on are left erased,
 * and other pages get random data plus their ECC from the scheme's own encoder. BitFlipper flips
 * distinct bits in one step using its own seeded generator. DataOf gathers every page's data bytes
 * through PageData. Random values are drawn in a fixed order, so the same plan and seed always
 * give the same dump.
 */
#include "EccDumpFixture.h"

#include <cstring>

#include "dump/ecc/EccCorrect.h"

namespace kest::ecc::test {

Bytes BuildDump(const DumpPlan& plan)
{
    std::mt19937 random(plan.seed);
    Bytes dump(std::size_t{plan.sectors} * SectorSize, 0xFF);
    const bool coded = plan.scheme.family != Family::None;
    const auto code = coded ? MakeCode(plan.scheme) : nullptr;
    for (std::uint32_t sector = 0; sector < plan.sectors; ++sector) {
        std::uint8_t* sectorBytes = dump.data() + std::size_t{sector} * SectorSize;
        // Bad sectors are checked first, so a bad sector at or past erasedFrom still gets garbage.
        if (plan.badSectors.count(sector) != 0) {
            for (std::size_t at = 0; at < SectorSize; ++at)
                sectorBytes[at] = static_cast<std::uint8_t>(random());
            sectorBytes[BadBlockByteOffset] = BadBlockMark;
            continue;
        }
        if (sector >= plan.erasedFrom)
            continue;
        for (std::uint32_t inSector = 0; inSector < PagesPerSector; ++inSector) {
            const std::uint64_t page = std::uint64_t{sector} * PagesPerSector + inSector;
            std::uint8_t* bytes = sectorBytes + std::size_t{inSector} * PageSize;
            // An erased page draws no random values, so it shifts the data of every later page.
            if (plan.erasedPages.count(page) != 0)
                continue;
            for (std::uint32_t at = 0; at < PageSize; ++at)
                bytes[at] = at < PageDataBytes || plan.randomSpare ? static_cast<std::uint8_t>(random()) : 0xFF;
            // The data of these steps is set to 0xFF before encoding, so their ECC is computed
            // over all-ones data.
            if (coded && plan.onesPages.count(page) != 0)
                for (std::uint32_t step = 0; step < PageDataBytes / plan.scheme.stepBytes; ++step)
                    std::memset(bytes + plan.scheme.DataAt(step), 0xFF, plan.scheme.stepBytes);
            // The bad-block byte stays 0xFF in a good sector, whatever lies there.
            if (inSector == 0)
                bytes[BadBlockByteOffset] = GoodBlockByte;
            if (!coded)
                continue;
            // Encoding comes after the good-block byte is set, so a step whose data holds that
            // byte still decodes cleanly.
            for (std::uint32_t step = 0; step < plan.scheme.StepsPerPage(); ++step)
                code->Encode(bytes + plan.scheme.DataAt(step), bytes + plan.scheme.EccAt(step));
        }
    }
    return dump;
}

void BitFlipper::FlipStep(Bytes& dump, const Scheme& scheme, std::uint64_t page, std::uint32_t step,
                          std::uint32_t count, bool eccOnly)
{
    std::uint8_t* bytes = dump.data() + page * PageSize;
    // With eccOnly, dataBits is 0, so every chosen bit falls in the ECC bytes.
    const std::uint32_t dataBits = eccOnly ? 0 : scheme.stepBytes * 8;
    // The last ECC byte is left out: with eccBytes 3 only 16 bits can be chosen.
    const std::uint32_t eccBits = (scheme.eccBytes - 1) * 8;
    std::set<std::uint32_t> chosen;
    // count must not exceed dataBits + eccBits, because the loop ends only when that many distinct
    // bits are held.
    while (chosen.size() < count)
        chosen.insert(static_cast<std::uint32_t>(random_() % (dataBits + eccBits)));
    for (std::uint32_t bit : chosen) {
        // With stepBytes 512, dataBits is 4096, so bit 4100 flips bit 4 of ECC byte 0.
        std::uint8_t* at = bit < dataBits ? bytes + scheme.DataAt(step) + bit / 8
                                          : bytes + scheme.EccAt(step) + (bit - dataBits) / 8;
        *at = static_cast<std::uint8_t>(*at ^ (1U << (bit % 8)));
    }
}

Bytes DataOf(const Bytes& dump, const Scheme& scheme)
{
    // Only whole pages are counted; a trailing partial page is dropped.
    Bytes data(dump.size() / PageSize * PageDataBytes);
    for (std::size_t page = 0; page < dump.size() / PageSize; ++page)
        PageData(scheme, dump.data() + page * PageSize, data.data() + page * PageDataBytes);
    return data;
}

}  // namespace kest::ecc::test
