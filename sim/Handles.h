// The objects behind the opaque handles. USB connections are numbered from 0x1001;
// devices and flashes share one count from 1, so a handle of one kind is never
// accepted as another, and no handle is ever given out twice in a library's life.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "driver/EntryPoints.h"

namespace kest::sim {

struct UsbConnection {
    int selectedChip = 0;
    std::int32_t rxTimeout = 0;
    std::int32_t txTimeout = 0;
};

struct DeviceObject {};

struct CounterState {
    bool started = false;
    std::uint32_t busyPollsLeft = 0;
};

struct FlashObject {
    Handle device = 0;
    Handle usb = 0;
    int chip = 0;
    bool writeVerify = true;
    CounterState counter;
};

class HandleTable {
public:
    Handle AddUsb();
    Handle AddDevice();
    Handle AddFlash(const FlashObject& flash);

    bool RemoveUsb(Handle usb) { return usbs_.erase(usb) != 0; }
    bool RemoveDevice(Handle device) { return devices_.erase(device) != 0; }

    // Null when the handle is not a live object of that kind.
    UsbConnection* FindUsb(Handle usb);
    DeviceObject* FindDevice(Handle device);
    FlashObject* FindFlash(Handle flash);

private:
    Handle NextSmallHandle();

    std::unordered_map<Handle, UsbConnection> usbs_;
    std::unordered_map<Handle, DeviceObject> devices_;
    std::unordered_map<Handle, FlashObject> flashes_;
    Handle nextUsb_ = 0x1001;
    Handle nextSmall_ = 1;
};

}  // namespace kest::sim
