#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/SessionState.h"
#include "session/SessionView.h"

namespace kest {

// The connection to the programmer and the information the window shows about it.
// Every step raises KestruneError on a driver failure; what it did before stays done.
class Session {
public:
    Session(SessionState& state, SessionView& view) : state_(state), view_(view) {}

    SessionState& State() { return state_; }
    const SessionState& State() const { return state_; }

    // Library
    void LoadDriver();    // from the working folder, then RefreshInfo
    void LoadDriver(const std::string& path);
    void UnloadDriver();  // disconnects first when connected, then RefreshInfo

    // Connection
    void Connect();
    void Disconnect();
    void CreateDevice();
    void DestroyDevice();

    bool CanConnect() const;
    bool CanDisconnect() const;

    // The "Info" group, in its fixed order; a failing step ends the refresh there.
    void RefreshInfo();
    void ShowDeviceCount();
    void ShowDLLVersion();
    void ShowDriverVersion();
    void ShowPLDID();
    void ShowLoaderVersion();
    void ShowPLDStatus();

    // Flash chip selection. SelectFlash forgets the previous chip, tells the programmer
    // which chip to use and fills the "Flash info" group; a supported chip gets a new
    // flash object. When any step fails, no chip is left selected: no flash object, the
    // labels "??" and the choice cleared (still offered), and the error is raised.
    void SelectFlash(int index);
    void ShowFlashInfo();
    // Whether the driver supports the product of (DevHandle, FlashId): one driver
    // query and nothing else, since every idle pass asks it several times.
    bool IsFlashProdSupported() const;
    // The first two tests of every flash command's rule, in their order: connected,
    // then the product supported (the driver is asked only when connected).
    bool IsFlashProductUsable() const { return state_.IsConnected() && IsFlashProdSupported(); }

    // Programmer maintenance; each raises the driver's error on a failed call.
    void ResetPLD();
    void ResetProgrammer();
    void SetTimeOut(std::int32_t rx, std::int32_t tx);
    // Up to kDevModeAttempts calls; false when the wanted status never came.
    bool EnterDevMode();
    bool ExitDevMode();

private:
    const DriverEntryPoints& Entry() const { return state_.Entry(); }
    void ForgetFlashChoice();
    [[noreturn]] void RaiseLastError() const;

    SessionState& state_;
    SessionView& view_;
};

// Display name of a PLD configuration id; "UNKNOWN" past the eight known ones.
std::string PldIdName(std::uint16_t id);
// "a.b.c.d" from the two 32-bit halves of a version: upper then lower 16 bits of each.
std::string FormatVersion(std::uint32_t first, std::uint32_t second);
// "major.minor" from the upper and lower byte, never padded.
std::string FormatLoaderVersion(std::uint16_t version);

inline constexpr std::size_t kFlashNameBufferSize = 100;
// "0x" and exactly four upper-case hexadecimal digits.
std::string FormatFlashId(std::uint16_t id);
// The text of a name buffer: up to its first zero byte, never past the buffer's end.
std::string NameFromBuffer(const char* buffer, std::size_t size);

inline constexpr int kDevModeAttempts = 50;
inline constexpr std::uint8_t kDevModeEntered = 0x81;
inline constexpr std::uint8_t kDevModeLeft = 0x80;

}  // namespace kest
