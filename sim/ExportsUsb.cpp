// Connection-level exports: the programmer itself, its versions and modes.
#include <algorithm>
#include <cstring>

#include "sim/Exports.h"

using kest::Handle;
using kest::Status;
using namespace kest::sim;

namespace {

std::uint8_t DevState(Simulator& simulator, EntryPoint entry, const std::vector<std::uint8_t>& states)
{
    std::uint64_t index = simulator.NextDevStateIndex(entry);
    // The index is clamped to the last element: a list {1, 2, 0} answers 0 for index 2 and for
    // every index after it.
    return states[std::min<std::uint64_t>(index, states.size() - 1)];
}

}  // namespace

KEST_SIM_EXPORT Status KestGetLastError(char* text, std::uint32_t size)
{
    return RunEntryPoint<Status>(EntryPoint::KestGetLastError, kNoAddress, [&](Simulator& simulator) {
        const std::optional<std::string>& error = simulator.LastError();
        // With no error recorded, or no room to write it, the call returns 0 and leaves the buffer
        // alone.
        if (!error || text == nullptr || size == 0)
            return 0;
        // Cut like the chip names: a 40-byte message into a 16-byte buffer gives its first 15
        // bytes and a null, and the call still returns 1.
        std::size_t length = std::min<std::size_t>(error->size(), size - 1);
        std::memcpy(text, error->data(), length);
        text[length] = '\0';
        return 1;
    }, text, size);
}

KEST_SIM_EXPORT Status KestUsbDeviceCount(std::uint32_t* count)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbDeviceCount, kNoAddress, [&](Simulator& simulator) {
        // The count is the configured number, not the number of connections open.
        Out(count) = simulator.Config().deviceCount;
        return 1;
    }, count);
}

KEST_SIM_EXPORT Handle KestUsbOpen()
{
    return RunEntryPoint<Handle>(EntryPoint::KestUsbOpen, kNoAddress, [&](Simulator& simulator) {
        // A configured count of 0 makes every open fail; any other count does not limit how many
        // connections are open at once, each getting a new handle.
        if (simulator.Config().deviceCount == 0)
            throw SimError("No Kestrune programmer found");
        return simulator.Handles().AddUsb();
    });
}

KEST_SIM_EXPORT Status KestUsbClose(Handle usb)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbClose, kNoAddress, [&](Simulator& simulator) {
        // The connection is looked up before removal; RemoveUsb's false result is ignored, and
        // flash objects made on this connection stay in the table.
        simulator.Usb(usb);
        simulator.Handles().RemoveUsb(usb);
        return 1;
    }, usb);
}

KEST_SIM_EXPORT Status KestUsbResetPLD(Handle usb)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbResetPLD, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        return 1;
    }, usb);
}

KEST_SIM_EXPORT Status KestUsbReset(Handle usb)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbReset, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        return 1;
    }, usb);
}

KEST_SIM_EXPORT Status KestUsbGetDLLVersion(std::uint32_t* first, std::uint32_t* second)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbGetDLLVersion, kNoAddress, [&](Simulator& simulator) {
        Out(first) = simulator.Config().dllVersion.first;
        Out(second) = simulator.Config().dllVersion.second;
        return 1;
    }, first, second);
}

KEST_SIM_EXPORT Status KestUsbGetDriverVersion(std::uint32_t* first, std::uint32_t* second)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbGetDriverVersion, kNoAddress, [&](Simulator& simulator) {
        Out(first) = simulator.Config().driverVersion.first;
        Out(second) = simulator.Config().driverVersion.second;
        return 1;
    }, first, second);
}

KEST_SIM_EXPORT Status GetFlashID(Handle usb, std::uint16_t* id)
{
    return RunEntryPoint<Status>(EntryPoint::GetFlashID, kNoAddress, [&](Simulator& simulator) {
        // Gives the same id as KestDevGetFlashID but needs only the connection.
        Out(id) = simulator.Config().chips[simulator.Usb(usb).selectedChip].id;
        return 1;
    }, usb, id);
}

KEST_SIM_EXPORT Status KestUsbGetLoaderVersion(Handle usb, std::uint16_t* version)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbGetLoaderVersion, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        Out(version) = simulator.Config().loaderVersion;
        return 1;
    }, usb, version);
}

KEST_SIM_EXPORT Status KestUsbGetPldStatus(Handle usb, std::uint32_t* status)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbGetPldStatus, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        Out(status) = simulator.Config().pldStatus;
        return 1;
    }, usb, status);
}

KEST_SIM_EXPORT Status KestUsbGetPLDID(Handle usb, std::uint16_t* id)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbGetPLDID, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        Out(id) = simulator.Config().pldId;
        return 1;
    }, usb, id);
}

KEST_SIM_EXPORT Status KestUsbSetTimeOut(Handle usb, std::int32_t rx, std::int32_t tx)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbSetTimeOut, kNoAddress, [&](Simulator& simulator) {
        UsbConnection& connection = simulator.Usb(usb);
        // The connection is looked up before the values are checked; a negative time-out fails the
        // call, while zero is accepted.
        if (rx < 0 || tx < 0)
            throw SimError("Invalid time-out: rx " + std::to_string(rx) + ", tx " + std::to_string(tx));
        connection.rxTimeout = rx;
        connection.txTimeout = tx;
        return 1;
    }, usb, rx, tx);
}

KEST_SIM_EXPORT Status KestUsbDEVEnter(Handle usb, std::uint8_t* state)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbDEVEnter, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        // Enter and exit each pass their own entry point when taking an index.
        Out(state) = DevState(simulator, EntryPoint::KestUsbDEVEnter, simulator.Config().devEnterStates);
        return 1;
    }, usb, state);
}

KEST_SIM_EXPORT Status KestUsbDEVExit(Handle usb, std::uint8_t* state)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbDEVExit, kNoAddress, [&](Simulator& simulator) {
        simulator.Usb(usb);
        Out(state) = DevState(simulator, EntryPoint::KestUsbDEVExit, simulator.Config().devExitStates);
        return 1;
    }, usb, state);
}

KEST_SIM_EXPORT Status KestUsbSelectFlash(Handle usb, std::int32_t chip)
{
    return RunEntryPoint<Status>(EntryPoint::KestUsbSelectFlash, kNoAddress, [&](Simulator& simulator) {
        UsbConnection& connection = simulator.Usb(usb);
        // Chip numbers run from 0 to kChipCount - 1; the selection decides which chip later id
        // queries and new flash objects see.
        if (chip < 0 || chip >= kChipCount)
            throw SimError("Invalid chip number " + std::to_string(chip));
        connection.selectedChip = chip;
        return 1;
    }, usb, chip);
}
