/*
 * Flash chip selection and the "Flash info" labels. SelectFlash clears FlashHandle and FlashId and
 * passes the index to the driver. ShowFlashInfo then reads the chip id into state_, shows its
 * names and support flags and, for a supported chip, creates the flash object the flash commands
 * use. Any raise during either step goes through ForgetFlashChoice, which clears the chip state
 * and labels again before the error travels on.
 */
#include <array>
#include <cstdio>

#include "driver/KestruneError.h"
#include "session/Session.h"

namespace kest {

namespace {

constexpr const char* kUnknownFlashValue = "??";
constexpr const char* kFlashInfoLabels[] = {
    "lblFlashID", "lblFlashFullName", "lblFlashProdName", "lblFlashSupported", "lblFlashProductorSupported",
};

const char* YesNo(bool answer)
{
    return answer ? "Yes" : "No";
}

}  // namespace

void Session::SelectFlash(int index)
{
    // The previous chip's flash object must not survive a selection that makes none:
    // the flash commands would work on one chip while the window names the other.
    state_.FlashHandle = 0;
    state_.FlashId = 0;
    // The try spans ShowFlashInfo too, so a flash object created there is dropped again when a
    // later query in it fails.
    try {
        // The choice is only offered when the library exports this.
        if (Entry().KestUsbSelectFlash != nullptr && Entry().KestUsbSelectFlash(state_.UsbHandle, index) == 0)
            RaiseLastError();
        ShowFlashInfo();
    } catch (...) {
        ForgetFlashChoice();
        throw;
    }
}

void Session::ForgetFlashChoice()
{
    state_.FlashHandle = 0;
    state_.FlashId = 0;
    for (const char* label : kFlashInfoLabels)
        view_.SetLabel(label, kUnknownFlashValue);
    view_.ResetFlashChoice(true);
}

void Session::ShowFlashInfo()
{
    const DriverEntryPoints& entry = Entry();
    // Any missing handle or id query leaves only placeholders; FlashHandle stays as SelectFlash
    // cleared it.
    if (state_.DevHandle == 0 || state_.UsbHandle == 0 || entry.KestDevGetFlashID == nullptr) {
        for (const char* label : kFlashInfoLabels)
            view_.SetLabel(label, kUnknownFlashValue);
        return;
    }
    if (entry.KestDevGetFlashID(state_.DevHandle, state_.UsbHandle, &state_.FlashId) == 0)
        RaiseLastError();
    view_.SetLabel("lblFlashID", FormatFlashId(state_.FlashId));

    using NameQuery = fn::KestDevGetFullName;
    auto showName = [this](NameQuery query, const char* label) {
        // A name query the library lacks leaves its label untouched.
        if (query == nullptr)
            return;
        // The buffer starts zeroed and NameFromBuffer stops at its 100th byte, so a name without a
        // terminator still ends inside it.
        std::array<char, kFlashNameBufferSize> buffer{};
        if (query(state_.DevHandle, state_.FlashId, buffer.data(), buffer.size()) == 0)
            RaiseLastError();
        view_.SetLabel(label, NameFromBuffer(buffer.data(), buffer.size()));
    };
    showName(entry.KestDevGetFullName, "lblFlashFullName");
    showName(entry.KestDevGetProdName, "lblFlashProdName");

    // Without KestDevIsSupported, neither the support label nor the flash object is touched.
    if (entry.KestDevIsSupported != nullptr) {
        std::uint32_t supported = 0;
        if (entry.KestDevIsSupported(state_.DevHandle, state_.FlashId, &supported) == 0)
            RaiseLastError();
        // Without KestDevCreateFlash a supported chip simply gets no flash object, and
        // the flash commands stay disabled by their flash handle test.
        if (supported != 0 && entry.KestDevCreateFlash != nullptr)
            state_.FlashHandle = entry.KestDevCreateFlash(state_.DevHandle, state_.UsbHandle, state_.FlashId);
        view_.SetLabel("lblFlashSupported", YesNo(supported != 0));
    }
    // Always set, and "No" when the library lacks the product query.
    view_.SetLabel("lblFlashProductorSupported", YesNo(IsFlashProdSupported()));
}

bool Session::IsFlashProdSupported() const
{
    const DriverEntryPoints& entry = Entry();
    if (entry.KestDevIsProdSupported == nullptr)
        return false;
    std::uint32_t flag = 0;
    if (entry.KestDevIsProdSupported(state_.DevHandle, state_.FlashId, &flag) == 0)
        RaiseLastError();
    return flag != 0;
}

std::string FormatFlashId(std::uint16_t id)
{
    char text[8];
    // Eight bytes hold "0x", four digits and the terminator; 0xEC prints as "0x00EC".
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

std::string NameFromBuffer(const char* buffer, std::size_t size)
{
    std::size_t length = 0;
    // For example, a buffer starting "AB" then a zero gives "AB"; one with no zero byte gives all
    // size characters.
    while (length < size && buffer[length] != '\0')
        ++length;
    return std::string(buffer, length);
}

}  // namespace kest
