// What this session has learned about each sector of the selected chip: the state
// behind the chip map window, kept whether the window is open or not.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/SectorState.h"

namespace kest {

class ChipMap {
public:
    // Forgets everything: a new chip, connection or library knows none of it.
    void Clear() { states_.clear(); }
    // Makes room for at least this many sectors; what is known stays.
    void EnsureSectors(std::uint32_t count);
    // A sector past the known size makes the map grow to it. A sector seen bad stays
    // bad through erases, writes and verifies, which do not look at the mark again;
    // only a read or a scan that finds it good changes it back, and a verify that finds
    // the file's data missing there says so.
    void Record(std::uint32_t sector, SectorState state);

    std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(states_.size()); }
    SectorState StateOf(std::uint32_t sector) const;
    std::uint32_t CountOf(SectorState state) const;

private:
    std::vector<SectorState> states_;
};

}  // namespace kest
