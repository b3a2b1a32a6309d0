// What a run learned about one sector of the chip, as the chip map shows it.
#pragma once

#include <cstdint>

namespace kest {

enum class SectorState : std::uint8_t {
    NotSeen,
    ReadGood,
    MarkedBad,
    Erased,
    Written,
    WriteFailed,
    VerifiedEqual,
    VerifyMismatch,
};

inline constexpr int kSectorStateCount = 8;

// "not yet seen", "read good", ...: the words of the map's legend and hover text.
const char* SectorStateName(SectorState state);

}  // namespace kest
