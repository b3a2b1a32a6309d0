#include "counter/BusCounter.h"

#include <charconv>
#include <iterator>
#include <cstdio>

#include "driver/KestruneError.h"

namespace kest {

namespace {

CounterReading ReadCounter(const DriverEntryPoints& entry, Handle flash)
{
    CounterReading reading;
    if (entry.KestCounterGet(flash, &reading.busy, &reading.count, &reading.value, &reading.timedOut) == 0)
        RaiseLastKestruneError(entry);
    return reading;
}

void Require(const DriverEntryPoints& entry, Status result)
{
    if (result == 0)
        RaiseLastKestruneError(entry);
}

}  // namespace

bool HasCounterEntryPoints(const DriverEntryPoints& entry)
{
    return entry.KestCounterReset != nullptr && entry.KestCounterStart != nullptr && entry.KestCounterGet != nullptr;
}

CounterMeasurement MeasureBusCounter(const DriverEntryPoints& entry, Handle flash)
{
    // What a reading before the reset means is the driver's business; only its result counts.
    ReadCounter(entry, flash);
    Require(entry, entry.KestCounterReset(flash));
    Require(entry, entry.KestCounterStart(flash));

    CounterMeasurement measurement;
    measurement.last.busy = 1;
    int pollsLeft = kCounterMaxPolls;
    while (pollsLeft > 0 && measurement.last.busy != 0) {
        measurement.last = ReadCounter(entry, flash);
        --pollsLeft;
    }
    // Running out of polls counts as a time-out even when the last poll saw the end.
    measurement.timedOut = measurement.last.timedOut != 0 || pollsLeft == 0;
    return measurement;
}

std::string FormatCounterTime(std::uint32_t count, std::string_view decimalSeparator)
{
    double microseconds = static_cast<double>(count) * kMicrosecondsPerCount;
    // to_chars rounds the exact binary value and ignores the C library's locale.
    char digits[64];
    auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), microseconds,
                                      std::chars_format::fixed, 1);
    std::string text(digits, error == std::errc{} ? end : digits);
    std::size_t point = text.find('.');
    if (point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return text + "uS";
}

std::string FormatCounterCount(std::uint32_t count)
{
    return std::to_string(count);
}

std::string FormatCounterValue(std::uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

}  // namespace kest
