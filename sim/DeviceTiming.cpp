#include "sim/DeviceTiming.h"

#include <charconv>
#include <cmath>
#include <string>
#include <thread>


namespace kest::sim {

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr std::uint64_t kPageBytes = 2112;
constexpr DeviceTime kPageAccess = microseconds(25);
constexpr DeviceTime kPageProgram = microseconds(200);
constexpr DeviceTime kByteTransfer = nanoseconds(25);
constexpr DeviceTime kBlockErase = microseconds(1500);

// A slowdown beyond this would turn one sector into hours: a typing error, not a setting.
constexpr double kMaxSlowdown = 1e6;
// A late waking is made up for only this far, so that one long stall of the machine
// does not turn the next many calls into instant ones.
constexpr DeviceTime kMaxLateness = std::chrono::milliseconds(100);
// Lateness is made up for only by the calls that follow at once; a programmer left idle
// this long has nothing left to catch up on.
constexpr DeviceTime kLatenessLifetime = std::chrono::milliseconds(50);

constexpr std::uint64_t kSectorBytes = 135168;

std::uint64_t PagesTouched(const ByteRange& range)
{
    if (range.length == 0)
        return 1;
    return (range.address + range.length - 1) / kPageBytes - range.address / kPageBytes + 1;
}

DeviceTime Transfer(const ByteRange& range, DeviceTime perPage)
{
    return perPage * static_cast<std::int64_t>(PagesTouched(range)) +
           kByteTransfer * static_cast<std::int64_t>(range.length);
}

class SystemClockSleeper : public Sleeper {
public:
    DeviceMoment Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(DeviceMoment due, EntryPoint) override
    {
        // MinGW's sleep_until can wake a fraction of a millisecond early: sleep again.
        while (Now() < due)
            std::this_thread::sleep_until(due);
    }
};

}  // namespace

std::unique_ptr<Sleeper> SystemSleeper()
{
    return std::make_unique<SystemClockSleeper>();
}

std::optional<TimingModel> ParseTimingModel(std::string_view text)
{
    if (text == "off")
        return TimingModel::Off;
    if (text == "datasheet")
        return TimingModel::Datasheet;
    return std::nullopt;
}

std::optional<double> ParseSlowdown(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0 ||
        value > kMaxSlowdown)
        return std::nullopt;
    return value;
}

DeviceTime DatasheetCost(EntryPoint entry, std::optional<ByteRange> range)
{
    switch (entry) {
    case EntryPoint::KestFlashRead:
        return range ? Transfer(*range, kPageAccess) : kPageAccess;
    case EntryPoint::KestFlashWrite:
        return range ? Transfer(*range, kPageProgram) : kPageProgram;
    case EntryPoint::KestFlashEraseSector:
        return kBlockErase;
    case EntryPoint::KestFlashEraseAll:
    case EntryPoint::KestFlashBlank:
        return DeviceTime::zero();
    default:
        return kPageAccess;
    }
}

DeviceTime DatasheetSectorErase()
{
    return kBlockErase;
}

DeviceTime DatasheetSectorRead()
{
    return Transfer(ByteRange{0, kSectorBytes}, kPageAccess);
}

DeviceClock::DeviceClock(const TimingSettings& settings, std::unique_ptr<Sleeper> sleeper)
    : settings_(settings), sleeper_(std::move(sleeper))
{
}

void DeviceClock::BeginCall(EntryPoint entry, std::optional<ByteRange> range)
{
    if (!IsOn())
        return;
    callStart_ = sleeper_->Now();
    if (callStart_ - lastEnd_ > kLatenessLifetime)
        late_ = DeviceTime::zero();
    call_ = entry;
    callCost_ = DatasheetCost(entry, range);
}

void DeviceClock::AddSectorErases(std::uint64_t count)
{
    if (IsOn())
        callCost_ += DatasheetSectorErase() * static_cast<std::int64_t>(count);
}

void DeviceClock::AddSectorReads(std::uint64_t count)
{
    if (IsOn())
        callCost_ += DatasheetSectorRead() * static_cast<std::int64_t>(count);
}

void DeviceClock::EndCall()
{
    if (!IsOn())
        return;
    const auto scaled = std::chrono::duration_cast<DeviceTime>(
        std::chrono::duration<double, std::nano>(static_cast<double>(callCost_.count()) * settings_.slowdown));
    const Moment due = callStart_ + scaled - late_;
    const bool sleeps = sleeper_->Now() < due;
    if (sleeps)
        sleeper_->SleepUntil(due, call_);
    lastEnd_ = sleeper_->Now();
    const auto past = std::chrono::duration_cast<DeviceTime>(lastEnd_ - due);
    // What is left to make up: the late waking of this sleep, or, when the call needed
    // no sleep, what its work left of the earlier lateness. Work that outlasts its
    // device time (creating a chip image) is never made up for.
    late_ = sleeps ? std::min(past, kMaxLateness) : std::min(past, late_);
    callCost_ = DeviceTime::zero();
}

}  // namespace kest::sim
