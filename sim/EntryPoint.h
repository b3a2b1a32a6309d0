// Every export gets a number so that per-entry-point state (call counts, fault
// rules, error texts) lives in flat arrays instead of maps keyed by name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "driver/EntryPoints.h"

namespace kest::sim {

enum class EntryPoint : std::size_t {
#define KEST_SIM_ENUM(name, result, params) name,
    KESTRUNE_ENTRY_POINTS(KEST_SIM_ENUM)
#undef KEST_SIM_ENUM
};

inline constexpr std::size_t kEntryPointCount = kest::kEntryPointCount;

constexpr std::size_t IndexOf(EntryPoint entry)
{
    return static_cast<std::size_t>(entry);
}

constexpr const char* NameOf(EntryPoint entry)
{
    return kEntryPointNames[IndexOf(entry)];
}

std::optional<EntryPoint> FindEntryPoint(std::string_view name);

}  // namespace kest::sim
