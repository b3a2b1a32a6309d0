#include "flash/ChipMap.h"

#include <algorithm>

#include "base/Geometry.h"

namespace kest {

namespace {

// The most sectors a 32-bit chip address reaches: a larger index is no sector at all.
constexpr std::uint64_t kMaxSectors = (std::uint64_t{1} << 32) / SectorSize;

}  // namespace

const char* SectorStateName(SectorState state)
{
    switch (state) {
    case SectorState::NotSeen: return "not yet seen";
    case SectorState::ReadGood: return "read good";
    case SectorState::MarkedBad: return "marked bad";
    case SectorState::Erased: return "erased";
    case SectorState::Written: return "written";
    case SectorState::WriteFailed: return "write failed";
    case SectorState::VerifiedEqual: return "verified equal";
    case SectorState::VerifyMismatch: return "verify mismatch";
    case SectorState::BadMissingData: return "bad, file data missing";
    }
    return "unknown";
}

void ChipMap::EnsureSectors(std::uint32_t count)
{
    if (count > states_.size())
        states_.resize(std::min<std::uint64_t>(count, kMaxSectors), SectorState::NotSeen);
}

void ChipMap::Record(std::uint32_t sector, SectorState state)
{
    if (sector >= kMaxSectors)
        return;
    EnsureSectors(sector + 1);
    SectorState& known = states_[sector];
    // A verify that finds the file's data missing on a bad sector says more than "bad".
    const bool stillBad = state != SectorState::ReadGood && state != SectorState::BadMissingData;
    if ((known == SectorState::MarkedBad || known == SectorState::BadMissingData) && stillBad)
        return;
    known = state;
}

SectorState ChipMap::StateOf(std::uint32_t sector) const
{
    return sector < states_.size() ? states_[sector] : SectorState::NotSeen;
}

std::uint32_t ChipMap::CountOf(SectorState state) const
{
    return static_cast<std::uint32_t>(std::count(states_.begin(), states_.end(), state));
}

}  // namespace kest
