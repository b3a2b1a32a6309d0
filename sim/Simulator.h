// The one programmer behind all exports: its settings, chips, handles and last
// error. It lives in statics of this library, so unloading the library forgets it
// and loading it again reads the settings afresh.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/CallHold.h"
#include "sim/ChipImage.h"
#include "sim/DeviceTiming.h"
#include "sim/FaultPlan.h"
#include "sim/Handles.h"
#include "sim/Journal.h"
#include "sim/Settings.h"
#include "sim/SimError.h"

namespace kest::sim {

// A flash handle resolved to what its operations need.
struct FlashTarget {
    FlashObject& flash;
    const ChipSettings& settings;
    ChipImage& image;
};

class Simulator {
public:
    explicit Simulator(const std::string& libraryFolder);

    const Settings& Config() const { return settings_; }
    HandleTable& Handles() { return handles_; }
    FaultPlan& Faults() { return faults_; }
    Journal& CallJournal() { return journal_; }
    DeviceClock& Timing() { return timing_; }
    CallHold& Hold() { return hold_; }

    // Raise SimError for a handle that is not live.
    UsbConnection& Usb(Handle usb);
    DeviceObject& Device(Handle device);
    FlashTarget Flash(Handle flash);

    // The chip image, opened (and created erased) on first use.
    ChipImage& Image(int chip);
    // The settings of the chip with that id; null when no chip has it.
    const ChipSettings* ChipById(std::uint16_t id) const;

    void SetLastError(const std::string& text);
    const std::optional<std::string>& LastError() const { return lastError_; }

    // Counts the answers given so far by one of the Dev-mode entry points.
    std::uint64_t NextDevStateIndex(EntryPoint entry);

private:
    std::string libraryFolder_;
    Settings settings_;
    FaultPlan faults_;
    Journal journal_;
    DeviceClock timing_;
    CallHold hold_;
    HandleTable handles_;
    std::array<std::unique_ptr<ChipImage>, kChipCount> images_;
    std::optional<std::string> lastError_;
    std::array<std::uint64_t, 2> devStateAnswers_{};
};

// The programmer together with the lock that every export holds for its whole call.
Simulator& TheSimulator();
std::mutex& SimulatorLock();

// The folder this library file was loaded from.
std::string LibraryFolder();

}  // namespace kest::sim
