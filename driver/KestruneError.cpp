#include "driver/KestruneError.h"

#include <array>
#include <cstring>

namespace kest {

void RaiseLastKestruneError(const DriverEntryPoints& entry)
{
    constexpr std::uint32_t kTextSize = 512;
    std::array<char, kTextSize + 1> text{};  // one spare zero: a driver that fills all 512 still ends
    if (entry.KestGetLastError != nullptr && entry.KestGetLastError(text.data(), kTextSize) != 0)
        throw KestruneError(std::string(text.data(), strnlen(text.data(), kTextSize)));
    throw KestruneError(kLastErrorFallback);
}

}  // namespace kest
