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
    // Marked bad on the chip while the dump compared with it holds data there: that
    // data is not on the chip.
    BadMissingData,
};

inline constexpr int kSectorStateCount = 9;

// "not yet seen", "read good", ...: the words of the map's legend and hover text.
const char* SectorStateName(SectorState state);

}  // namespace kest
