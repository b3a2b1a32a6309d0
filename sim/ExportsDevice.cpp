// Device-level exports: the chip catalogue and the making of flash objects.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/Exports.h"

using kest::Handle;
using kest::Status;
using namespace kest::sim;

namespace {

// Looks the id up among the configured chips and throws when none has it, showing the id as four
// hex digits (id 42 gives 0x002A); the wrapper turns the throw into a failed call and the last
// error.
const ChipSettings& KnownChip(const Simulator& simulator, std::uint16_t id)
{
    const ChipSettings* chip = simulator.ChipById(id);
    if (chip == nullptr)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
        throw SimError("Unknown flash id " + std::string(text));
    }
    return *chip;
}

// Like the driver, an id that names no chip is answered, not refused: it is simply unsupported.
std::uint32_t SupportFlag(const Simulator& simulator, std::uint16_t id, std::uint32_t ChipSettings::*flag)
{
    const ChipSettings* chip = simulator.ChipById(id);
    // The pointer to member picks which flag to read, so both support queries share this lookup;
    // an unknown id gives 0 and a successful call, while the name queries fail for it.
    return chip == nullptr ? 0 : chip->*flag;
}

void CopyName(const std::string& name, char* text, std::uint32_t size)
{
    // A null or zero-size buffer fails the call instead of being written to.
    if (text == nullptr || size == 0)
        throw SimError("No room for the chip name");
    // At most size - 1 bytes are copied, so the terminator always fits: a 10-byte name into a
    // 4-byte buffer becomes its first 3 bytes and a null.
    std::size_t length = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(text, name.data(), length);
    text[length] = '\0';
}

}  // namespace

KEST_SIM_EXPORT Handle KestDevCreate()
{
    return RunEntryPoint<Handle>(EntryPoint::KestDevCreate, kNoAddress, [&](Simulator& simulator) {
        return simulator.Handles().AddDevice();
    });
}

KEST_SIM_EXPORT Status KestDevDestroy(Handle dev)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevDestroy, kNoAddress, [&](Simulator& simulator) {
        // The device is looked up before it is removed; RemoveDevice's false result for an unknown
        // handle is ignored here.
        simulator.Device(dev);
        simulator.Handles().RemoveDevice(dev);
        return 1;
    }, dev);
}

KEST_SIM_EXPORT Status KestDevIsSupported(Handle dev, std::uint16_t id, std::uint32_t* flag)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevIsSupported, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        Out(flag) = SupportFlag(simulator, id, &ChipSettings::supported);
        return 1;
    }, dev, id, flag);
}

KEST_SIM_EXPORT Status KestDevIsProdSupported(Handle dev, std::uint16_t id, std::uint32_t* flag)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevIsProdSupported, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        Out(flag) = SupportFlag(simulator, id, &ChipSettings::prodSupported);
        return 1;
    }, dev, id, flag);
}

KEST_SIM_EXPORT Status KestDevGetFullName(Handle dev, std::uint16_t id, char* text, std::uint32_t size)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevGetFullName, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        CopyName(KnownChip(simulator, id).fullName, text, size);
        return 1;
    }, dev, id, text, size);
}

KEST_SIM_EXPORT Status KestDevGetProdName(Handle dev, std::uint16_t id, char* text, std::uint32_t size)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevGetProdName, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        CopyName(KnownChip(simulator, id).prodName, text, size);
        return 1;
    }, dev, id, text, size);
}

KEST_SIM_EXPORT Status KestDevSetWVerify(Handle dev, std::uint32_t on)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevSetWVerify, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        return 1;
    }, dev, on);
}

KEST_SIM_EXPORT Status KestDevGetFlashID(Handle dev, Handle usb, std::uint16_t* id)
{
    return RunEntryPoint<Status>(EntryPoint::KestDevGetFlashID, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        // The id is that of the chip the connection has selected, whatever the device handle;
        // KestUsbSelectFlash keeps that selection from 0 to kChipCount - 1.
        Out(id) = simulator.Config().chips[simulator.Usb(usb).selectedChip].id;
        return 1;
    }, dev, usb, id);
}

// The id is taken as the caller's belief about the chip; the flash object talks to
// whichever chip is selected, as the hardware would.
KEST_SIM_EXPORT Handle KestDevCreateFlash(Handle dev, Handle usb, std::uint16_t id)
{
    return RunEntryPoint<Handle>(EntryPoint::KestDevCreateFlash, kNoAddress, [&](Simulator& simulator) {
        simulator.Device(dev);
        // The chip comes from the connection's selection at creation and is stored in the flash
        // object along with both handles.
        int chip = simulator.Usb(usb).selectedChip;
        simulator.Image(chip);  // an image that cannot be opened fails here, not on first use
        FlashObject flash;
        flash.device = dev;
        flash.usb = usb;
        flash.chip = chip;
        // Flash handles come from the same count as device handles, so a handle of one kind is
        // never found as the other.
        return simulator.Handles().AddFlash(flash);
    }, dev, usb, id);
}
