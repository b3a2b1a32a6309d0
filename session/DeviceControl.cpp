/*
 * Programmer maintenance calls on the open USB handle, each raising the driver's error on a zero
 * return, and the development-mode switches, which repeat their driver call until it reports the
 * wanted status byte.
 */
#include "driver/KestruneError.h"
#include "session/Session.h"

namespace kest {

namespace {

using DevModeCall = fn::KestUsbDEVEnter;  // KestUsbDEVExit has the same type

// Statuses other than the wanted one mean "not yet"; there is no pause between tries.
bool RepeatUntilStatus(const DriverEntryPoints& entry, DevModeCall call, Handle usb, std::uint8_t wanted)
{
    for (int attempt = 0; attempt < kDevModeAttempts; ++attempt) {
        std::uint8_t status = 0;
        if (call(usb, &status) == 0)
            RaiseLastKestruneError(entry);
        // A failed call raises at once and ends the tries; the first call that reports the wanted
        // status ends them with true.
        if (status == wanted)
            return true;
    }
    return false;
}

}  // namespace

void Session::ResetPLD()
{
    if (Entry().KestUsbResetPLD(state_.UsbHandle) == 0)
        RaiseLastError();
}

void Session::ResetProgrammer()
{
    if (Entry().KestUsbReset(state_.UsbHandle) == 0)
        RaiseLastError();
}

void Session::SetTimeOut(std::int32_t rx, std::int32_t tx)
{
    if (Entry().KestUsbSetTimeOut(state_.UsbHandle, rx, tx) == 0)
        RaiseLastError();
}

bool Session::EnterDevMode()
{
    return RepeatUntilStatus(Entry(), Entry().KestUsbDEVEnter, state_.UsbHandle, kDevModeEntered);
}

bool Session::ExitDevMode()
{
    return RepeatUntilStatus(Entry(), Entry().KestUsbDEVExit, state_.UsbHandle, kDevModeLeft);
}

}  // namespace kest
