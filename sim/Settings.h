// What the simulated programmer answers and how its chips behave, as read from
// KestruneSim.ini. Every field starts at the value that makes the program usable
// without any settings file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/EntryPoint.h"

namespace kest::sim {

inline constexpr std::uint32_t kSectorSize = 135168;  // 64 pages of 2048 data + 64 spare bytes
inline constexpr std::uint32_t kBadBlockMarkOffset = 2048;
inline constexpr std::uint32_t kMaxSectors = UINT32_MAX / kSectorSize;  // keeps addresses 32-bit
inline constexpr int kChipCount = 2;

struct Version {
    std::uint32_t first = 0;   // a << 16 | b of a.b.c.d
    std::uint32_t second = 0;  // c << 16 | d
};

struct ChipSettings {
    std::uint16_t id = 0;
    std::string fullName;
    std::string prodName;
    std::uint32_t supported = 1;
    std::uint32_t prodSupported = 1;
    std::uint32_t sectors = 1024;
    std::vector<std::uint32_t> badBlocks;
    std::vector<std::uint32_t> eraseFails;
    std::optional<std::uint32_t> deviceSize;
    std::optional<std::uint32_t> blankValue;
};

struct CounterSettings {
    std::uint32_t busyPolls = 3;
    std::uint32_t count = 1000;
    std::uint8_t value = 0x5A;
    std::int32_t timedOut = 0;
};

// How long the simulated programmer takes over its calls: at once (off), or as a
// 2 Gbit SLC chip does by its datasheet, every delay multiplied by the slowdown.
enum class TimingModel { Off, Datasheet };

struct TimingSettings {
    TimingModel model = TimingModel::Off;
    double slowdown = 1.0;
};

struct FaultRule {
    enum class Kind { OnCall, FromCall, Always, AtAddress };
    Kind kind = Kind::Always;
    std::uint64_t number = 0;  // the call number or the address
};

struct Settings {
    std::uint32_t deviceCount = 1;
    Version dllVersion{2u << 16 | 1u, 0u << 16 | 7u};
    Version driverVersion{3u << 16 | 0u, 1u << 16 | 12u};
    std::uint16_t loaderVersion = 1 << 8 | 10;
    std::uint32_t pldStatus = 0;
    std::uint16_t pldId = 2;
    std::string imageFolder = "KestruneSim";
    std::string journal;
    // With a file, the timing model writes its waits there instead of sleeping.
    std::string waitLog;
    std::string holdFile;  // off when empty: see CallHold.h
    std::array<ChipSettings, kChipCount> chips = DefaultChips();
    std::vector<std::uint8_t> devEnterStates{0x81};
    std::vector<std::uint8_t> devExitStates{0x80};
    CounterSettings counter;
    TimingSettings timing;
    std::array<std::vector<FaultRule>, kEntryPointCount> faults;
    std::array<std::optional<std::string>, kEntryPointCount> errors;

    static std::array<ChipSettings, kChipCount> DefaultChips();
};

// Unknown keys and lines without "=" are skipped; a value that does not parse
// leaves its field as it was.
Settings ParseSettings(std::string_view text);
// A missing or unreadable file gives the defaults.
Settings LoadSettings(const std::string& path);

}  // namespace kest::sim
