// The programmer's bus counter: reset, start, poll until the device reports the end.
// All calls take the flash object, not the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/EntryPoints.h"

namespace kest {

inline constexpr int kCounterMaxPolls = 1000;
inline constexpr double kMicrosecondsPerCount = 0.0416;

// One answer of KestCounterGet, in the order of its out-arguments.
struct CounterReading {
    std::int32_t busy = 0;
    std::uint32_t count = 0;
    std::uint8_t value = 0;
    std::int32_t timedOut = 0;
};

struct CounterMeasurement {
    bool timedOut = false;  // the device said so, or it was still busy after the last poll
    CounterReading last;    // the last poll's answer
};

bool HasCounterEntryPoints(const DriverEntryPoints& entry);

// Needs all three counter entry points; raises the driver's error on any failed call.
CounterMeasurement MeasureBusCounter(const DriverEntryPoints& entry, Handle flash);

// "0.0" rounded, no grouping, the separator given, then "uS".
std::string FormatCounterTime(std::uint32_t count, std::string_view decimalSeparator);
std::string FormatCounterCount(std::uint32_t count);
// Two upper-case hexadecimal digits.
std::string FormatCounterValue(std::uint8_t value);

}  // namespace kest
