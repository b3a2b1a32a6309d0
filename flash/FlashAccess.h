// The selected chip as the flash operations reach it: through the driver.
#pragma once

#include <cstdint>

#include "base/Geometry.h"
#include "driver/EntryPoints.h"

namespace kest {

// The selected chip's flash object and the driver that serves it.
struct FlashAccess {
    const DriverEntryPoints& entry;
    Handle flash = 0;
};

// Reads sector k's bad-block byte from the chip into buffer[0]; answers the driver's
// status. Neither logs nor raises: each operation reports a failure in its own words.
Status ReadBadBlockByte(const FlashAccess& chip, std::uint32_t sector, std::uint8_t* buffer);

}  // namespace kest
