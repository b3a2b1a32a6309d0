/*
 * Gives out handles from two counters and keeps the live objects in one map per kind; a lookup
 * returns a pointer into that map or null, and removal only erases. USB handles climb from 0x1001,
 * while devices and flashes share a count from 1 that jumps over the USB range.
 */
#include "sim/Handles.h"

#include "sim/SimError.h"

namespace kest::sim {

namespace {

// USB handles live in [kUsbFirst, kUsbEnd); the shared device/flash count jumps over it.
constexpr Handle kUsbFirst = 0x1001;
constexpr Handle kUsbEnd = 0x10000000;

template <typename Object>
Object* FindIn(std::unordered_map<Handle, Object>& objects, Handle handle)
{
    auto found = objects.find(handle);
    return found == objects.end() ? nullptr : &found->second;
}

}  // namespace

Handle HandleTable::AddUsb()
{
    if (nextUsb_ == kUsbEnd)
        throw SimError("Too many programmer connections opened");
    Handle usb = nextUsb_++;
    usbs_.emplace(usb, UsbConnection{});
    return usb;
}

Handle HandleTable::AddDevice()
{
    Handle device = NextSmallHandle();
    devices_.emplace(device, DeviceObject{});
    return device;
}

Handle HandleTable::AddFlash(const FlashObject& flash)
{
    Handle handle = NextSmallHandle();
    flashes_.emplace(handle, flash);
    return handle;
}

UsbConnection* HandleTable::FindUsb(Handle usb)
{
    return FindIn(usbs_, usb);
}

DeviceObject* HandleTable::FindDevice(Handle device)
{
    return FindIn(devices_, device);
}

FlashObject* HandleTable::FindFlash(Handle flash)
{
    return FindIn(flashes_, flash);
}

Handle HandleTable::NextSmallHandle()
{
    // After the 0x1000 small handles from 1 to 0x1000, the next one is 0x10000000; 0xFFFFFFFF is
    // never given out.
    if (nextSmall_ == kUsbFirst)
        nextSmall_ = kUsbEnd;
    if (nextSmall_ == 0xFFFFFFFFu)
        throw SimError("Too many handles created");
    return nextSmall_++;
}

}  // namespace kest::sim
