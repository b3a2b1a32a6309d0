#pragma once

#include <cstdint>

#include "driver/DriverLibrary.h"

namespace kest {

// The state of the one driver session the window holds for the whole run.
struct SessionState {
    DriverLibrary Library;  // the library handle and its DriverEntryPoints
    Handle UsbHandle = 0;
    std::uint32_t PldStatus = 0;
    std::uint16_t LoaderVersion = 0;
    Handle DevHandle = 0;
    Handle FlashHandle = 0;
    std::uint16_t FlashId = 0;

    const DriverEntryPoints& Entry() const { return Library.Entry(); }
    bool IsDLLOpen() const { return Library.IsLoaded(); }
    bool IsConnected() const { return IsDLLOpen() && UsbHandle != 0; }
};

}  // namespace kest
