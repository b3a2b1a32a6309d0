// The short flash commands: one or two driver calls on the flash object, answered
// with a message. Each raises the driver's error on a failed call, before any message.
#pragma once

#include <cstdint>
#include <string>

#include "driver/EntryPoints.h"

namespace kest {

// Whether each command's own entry points and the flash object are there; the
// connection and product tests come first and belong to the session.
bool CanBlankCheck(const DriverEntryPoints& entry, Handle flash);
bool CanResetFlash(const DriverEntryPoints& entry, Handle flash);
bool CanGetDeviceSize(const DriverEntryPoints& entry, Handle flash);
bool CanEraseAll(const DriverEntryPoints& entry, Handle flash);

// The size first, then the blank-check value; the message compares the two.
std::string BlankCheck(const DriverEntryPoints& entry, Handle flash);
std::string ResetFlash(const DriverEntryPoints& entry, Handle flash);
std::string GetDeviceSize(const DriverEntryPoints& entry, Handle flash);
// The one driver call of Get Size, for callers that want the number itself.
std::uint32_t QueryDeviceSize(const DriverEntryPoints& entry, Handle flash);

// A value below the size means some of the chip is written; unsigned, so a size of 0
// is always blank.
std::string BlankCheckMessage(std::uint32_t size, std::uint32_t value);
std::string DeviceSizeMessage(std::uint32_t size);

}  // namespace kest
