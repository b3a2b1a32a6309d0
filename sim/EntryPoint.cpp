/*
 * Maps an export's name to its entry point: the index of the first exact match in the name table,
 * or nothing for an unknown name.
 */
#include "sim/EntryPoint.h"

namespace kest::sim {

std::optional<EntryPoint> FindEntryPoint(std::string_view name)
{
    for (std::size_t index = 0; index < kEntryPointCount; ++index) {
        if (name == kEntryPointNames[index])
            return static_cast<EntryPoint>(index);
    }
    return std::nullopt;
}

}  // namespace kest::sim
