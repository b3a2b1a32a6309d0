// Decides which calls fail on purpose, the way a NAND simulator in a kernel lets a
// test break one operation at a chosen moment or place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/Settings.h"

namespace kest::sim {

// The bytes a call touches; calls without an address have none and never match
// an "address" rule.
struct ByteRange {
    std::uint64_t address = 0;
    std::uint64_t length = 0;
};

class FaultPlan {
public:
    explicit FaultPlan(const Settings& settings);

    // Counts the call (numbered from 1 per entry point since the library was
    // loaded) and tells whether it is one that must fail.
    bool CountAndCheck(EntryPoint entry, std::optional<ByteRange> range);
    // The configured error text, else "<Name> failed" with the address when there is one.
    std::string ErrorText(EntryPoint entry, std::optional<std::uint64_t> address) const;

private:
    const Settings& settings_;
    std::array<std::uint64_t, kEntryPointCount> calls_{};
};

}  // namespace kest::sim
