// How long the simulated programmer takes over each call when a timing model is on,
// and the waits that make every call last that long. Waiting is sleeping: a run at
// device speed leaves the processor idle, as a real programmer does.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/EntryPoint.h"
#include "sim/FaultPlan.h"
#include "sim/Settings.h"

namespace kest::sim {

using DeviceTime = std::chrono::nanoseconds;

// "off" or "datasheet".
std::optional<TimingModel> ParseTimingModel(std::string_view text);
// A decimal factor of 0 or more, such as 60 or 0.25.
std::optional<double> ParseSlowdown(std::string_view text);

// What a 2 Gbit SLC chip takes by its datasheet (2112-byte pages: 25 us to open a page
// for reading, 200 us to program one, 25 ns per byte moved, 1.5 ms per block erase).
// A read or write costs its pages and bytes, a sector erase one block erase, and every
// other call one page access; the whole-chip calls (erase, blank check) are charged per
// sector by the call itself.
DeviceTime DatasheetCost(EntryPoint entry, std::optional<ByteRange> range);
DeviceTime DatasheetSectorErase();
DeviceTime DatasheetSectorRead();

using DeviceMoment = std::chrono::steady_clock::time_point;

// What the programmer's clock tells time and waits with. The system's sleeps; a
// recording one lets its own time pass at once and keeps a list of the waits asked for,
// so that the model can be checked to the nanosecond on a machine of any load.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual DeviceMoment Now() = 0;
    // Returns once Now() has reached `due`; `call` is the call that waits.
    virtual void SleepUntil(DeviceMoment due, EntryPoint call) = 0;
};

std::unique_ptr<Sleeper> SystemSleeper();
// Appends "Name nanoseconds" to the file for every wait, and never sleeps.
std::unique_ptr<Sleeper> RecordingSleeper(const std::string& path);

// The programmer's clock: each call is opened when it starts and ended when it has
// done its work, and the end sleeps until the call has lasted its device time.
class DeviceClock {
public:
    DeviceClock(const TimingSettings& settings, std::unique_ptr<Sleeper> sleeper);

    bool IsOn() const { return settings_.model != TimingModel::Off; }
    void BeginCall(EntryPoint entry, std::optional<ByteRange> range);
    // Device time of the open call beyond its own figure (the whole-chip calls).
    void AddSectorErases(std::uint64_t count);
    void AddSectorReads(std::uint64_t count);
    void EndCall();

private:
    using Moment = DeviceMoment;

    TimingSettings settings_;
    std::unique_ptr<Sleeper> sleeper_;
    EntryPoint call_{};
    Moment callStart_{};
    Moment lastEnd_{};
    DeviceTime callCost_{};
    // How far the calls so far have run past their device time, taken off the next
    // waits: a sleep always wakes a little late, on a busy machine by milliseconds, and
    // those late wakings would otherwise add up to a slower programmer than the model.
    DeviceTime late_{};
};

}  // namespace kest::sim
