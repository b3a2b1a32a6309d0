/*
 * Reads one sector's bad-block byte through the driver's read entry point.
 */
#include "flash/FlashAccess.h"

namespace kest {

Status ReadBadBlockByte(const FlashAccess& chip, std::uint32_t sector, std::uint8_t* buffer)
{
    return chip.entry.KestFlashRead(chip.flash, SectorAddress(sector) + BadBlockByteOffset, buffer, 1);
}

}  // namespace kest
