/*
 * Session's library, connection and device steps, and the "Info" labels they keep current.
 * Loading, unloading, connecting and disconnecting each end in RefreshInfo, which runs six Show
 * steps in a fixed order. Each step writes one label from a driver query, from values Connect
 * cached in state_, or from a placeholder when the entry point or the connection is missing. Every
 * driver failure goes through RaiseLastError, which never returns, so the steps after it do not
 * run.
 */
#include <array>

#include "driver/KestruneError.h"
#include "session/Session.h"

namespace kest {

namespace {

constexpr const char* kUnknownCount = "??";
constexpr const char* kUnknownVersion = "??.??";
constexpr const char* kUnknownConnectionValue = "????";

}  // namespace

void Session::RaiseLastError() const
{
    RaiseLastKestruneError(Entry());
}

void Session::LoadDriver()
{
    LoadDriver(DriverPath());
}

void Session::LoadDriver(const std::string& path)
{
    state_.Library.Load(path);
    RefreshInfo();
}

void Session::UnloadDriver()
{
    // The connection is closed first, while KestUsbClose is still loaded; the device object is not
    // destroyed, only its handle dropped below.
    if (state_.IsConnected())
        Disconnect();
    state_.Library.Unload();
    // Handles of a library that is gone mean nothing to the next one loaded.
    state_.DevHandle = 0;
    state_.FlashHandle = 0;
    RefreshInfo();
}

bool Session::CanConnect() const
{
    const DriverEntryPoints& entry = Entry();
    // Connect calls these three without a null test and CreateDevice calls KestDevCreate, so all
    // four gate the button.
    return !state_.IsConnected() && entry.KestUsbOpen && entry.KestUsbGetPldStatus &&
           entry.KestUsbGetLoaderVersion && entry.KestDevCreate;
}

bool Session::CanDisconnect() const
{
    return state_.IsConnected() && Entry().KestUsbClose && Entry().KestDevDestroy;
}

void Session::Connect()
{
    const DriverEntryPoints& entry = Entry();
    // Without the count query, or (below) with no device attached, Connect returns quietly:
    // UsbHandle stays 0 and the labels are not refreshed.
    if (entry.KestUsbDeviceCount == nullptr)
        return;
    std::uint32_t count = 0;
    if (entry.KestUsbDeviceCount(&count) == 0)
        RaiseLastError();
    if (count == 0)
        return;
    state_.UsbHandle = entry.KestUsbOpen();
    if (state_.UsbHandle == 0)
        RaiseLastError();
    entry.KestUsbGetLoaderVersion(state_.UsbHandle, &state_.LoaderVersion);
    entry.KestUsbGetPldStatus(state_.UsbHandle, &state_.PldStatus);
    RefreshInfo();
    // The flash choice is enabled only when the library can select a chip; ResetFlashChoice also
    // clears any earlier selection.
    view_.ResetFlashChoice(entry.KestUsbSelectFlash != nullptr);
}

void Session::CreateDevice()
{
    state_.DevHandle = Entry().KestDevCreate();
    if (state_.DevHandle == 0)
        RaiseLastError();
}

void Session::DestroyDevice()
{
    if (Entry().KestDevDestroy(state_.DevHandle) == 0)
        RaiseLastError();
    // A destroyed device must never reach the driver again, even if the next
    // connect fails before it creates a new one.
    state_.DevHandle = 0;
}

void Session::Disconnect()
{
    // Only unloading gets here without KestUsbClose (the Disconnect command needs it):
    // such a library cannot close the connection, which ends as the library is freed.
    Status closed = Entry().KestUsbClose != nullptr ? Entry().KestUsbClose(state_.UsbHandle) : 1;
    // Cleared before the status test, so a failed close still leaves the session disconnected; the
    // raise then skips the view reset and RefreshInfo.
    state_.UsbHandle = 0;
    // The flash object belongs to the connection that created it, closed or failed.
    state_.FlashHandle = 0;
    if (closed == 0)
        RaiseLastError();
    view_.ResetFlashChoice(false);
    state_.FlashId = 0;
    RefreshInfo();
}

void Session::RefreshInfo()
{
    ShowDeviceCount();
    ShowDLLVersion();
    ShowDriverVersion();
    ShowPLDID();
    ShowLoaderVersion();
    ShowPLDStatus();
}

void Session::ShowDeviceCount()
{
    // Unlike the connection labels, the count is queried whether or not a device is open.
    if (Entry().KestUsbDeviceCount == nullptr) {
        view_.SetLabel("lblDeviceCount", kUnknownCount);
        return;
    }
    std::uint32_t count = 0;
    if (Entry().KestUsbDeviceCount(&count) == 0)
        RaiseLastError();
    view_.SetLabel("lblDeviceCount", std::to_string(count));
}

namespace {

using VersionQuery = fn::KestUsbGetDLLVersion;  // the driver version query has the same type

// A free function, so it raises through RaiseLastKestruneError directly; both version queries fill
// two 32-bit words that FormatVersion splits.
void ShowVersion(SessionView& view, const DriverEntryPoints& entry, VersionQuery query, const char* label)
{
    if (query == nullptr) {
        view.SetLabel(label, kUnknownVersion);
        return;
    }
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    if (query(&first, &second) == 0)
        RaiseLastKestruneError(entry);
    view.SetLabel(label, FormatVersion(first, second));
}

}  // namespace

void Session::ShowDLLVersion()
{
    ShowVersion(view_, Entry(), Entry().KestUsbGetDLLVersion, "lblDLLVersion");
}

void Session::ShowDriverVersion()
{
    ShowVersion(view_, Entry(), Entry().KestUsbGetDriverVersion, "lblDriverVersion");
}

void Session::ShowPLDID()
{
    if (state_.UsbHandle == 0 || Entry().KestUsbGetPLDID == nullptr) {
        view_.SetLabel("lblPldId", kUnknownConnectionValue);
        return;
    }
    std::uint16_t id = 0;
    if (Entry().KestUsbGetPLDID(state_.UsbHandle, &id) == 0)
        RaiseLastError();
    view_.SetLabel("lblPldId", PldIdName(id));
}

void Session::ShowLoaderVersion()
{
    // Shows the value Connect cached; it is not asked of the programmer again.
    view_.SetLabel("lblLoaderVersion",
                   state_.UsbHandle == 0 ? kUnknownConnectionValue : FormatLoaderVersion(state_.LoaderVersion));
}

void Session::ShowPLDStatus()
{
    // A nonzero PldStatus reads as "Empty", zero as "Programmed".
    if (state_.UsbHandle == 0)
        view_.SetLabel("lblPLDStatus", kUnknownConnectionValue);
    else
        view_.SetLabel("lblPLDStatus", state_.PldStatus != 0 ? "Empty" : "Programmed");
}

std::string PldIdName(std::uint16_t id)
{
    static const std::array<const char*, 8> kNames = {
        "Blank",          "Bootstrap",      "NAND x8 single", "NAND x8 dual",
        "NAND x16 single", "NAND x16 dual", "Bus probe",      "Factory test",
    };
    // Ids 0 to 7 index the table: id 3 gives "NAND x8 dual", id 8 or more gives "UNKNOWN".
    return id < kNames.size() ? kNames[id] : "UNKNOWN";
}

std::string FormatVersion(std::uint32_t first, std::uint32_t second)
{
    return std::to_string(first >> 16) + '.' + std::to_string(first & 0xFFFFu) + '.' +
           std::to_string(second >> 16) + '.' + std::to_string(second & 0xFFFFu);
}

std::string FormatLoaderVersion(std::uint16_t version)
{
    // For example, 0x0A03 gives "10.3".
    return std::to_string(version >> 8) + '.' + std::to_string(version & 0xFFu);
}

}  // namespace kest
