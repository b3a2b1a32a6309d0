/*
 * Runs the short flash commands as one or two driver calls on the flash object; a zero status from
 * any call raises the driver's last error before a message is built. Blank Check asks for the
 * device size and then the blank value, and compares the two.
 */
#include "flash/FlashCommands.h"

#include "driver/KestruneError.h"

namespace kest {

std::uint32_t QueryDeviceSize(const DriverEntryPoints& entry, Handle flash)
{
    std::uint32_t size = 0;
    if (entry.KestFlashGetDeviceSize(flash, &size) == 0)
        RaiseLastKestruneError(entry);
    return size;
}

bool CanBlankCheck(const DriverEntryPoints& entry, Handle flash)
{
    // Blank Check also needs the size entry point, because BlankCheck queries the size first.
    return entry.KestFlashBlank != nullptr && flash != 0 && entry.KestFlashGetDeviceSize != nullptr;
}

bool CanResetFlash(const DriverEntryPoints& entry, Handle flash)
{
    return entry.KestFlashReset != nullptr && flash != 0;
}

bool CanGetDeviceSize(const DriverEntryPoints& entry, Handle flash)
{
    return entry.KestFlashGetDeviceSize != nullptr && flash != 0;
}

bool CanEraseAll(const DriverEntryPoints& entry, Handle flash)
{
    return entry.KestFlashEraseAll != nullptr && flash != 0;
}

std::string BlankCheck(const DriverEntryPoints& entry, Handle flash)
{
    std::uint32_t size = QueryDeviceSize(entry, flash);
    std::uint32_t value = 0;
    if (entry.KestFlashBlank(flash, &value) == 0)
        RaiseLastKestruneError(entry);
    return BlankCheckMessage(size, value);
}

std::string ResetFlash(const DriverEntryPoints& entry, Handle flash)
{
    if (entry.KestFlashReset(flash) == 0)
        RaiseLastKestruneError(entry);
    return "Reset OK!";
}

std::string GetDeviceSize(const DriverEntryPoints& entry, Handle flash)
{
    return DeviceSizeMessage(QueryDeviceSize(entry, flash));
}

std::string BlankCheckMessage(std::uint32_t size, std::uint32_t value)
{
    // With size 1024, a value of 512 gives "not Blank", and a value of 1024 or more gives "Blank".
    return value < size ? "Device is not Blank!" : "Device is Blank!";
}

std::string DeviceSizeMessage(std::uint32_t size)
{
    return "Device Size is " + std::to_string(size);
}

}  // namespace kest
