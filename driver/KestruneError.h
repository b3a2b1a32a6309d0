#pragma once

#include <stdexcept>
#include <string>

#include "driver/EntryPoints.h"

namespace kest {

// The one error type of the program: it carries the text the user is shown.
class KestruneError : public std::runtime_error {
public:
    explicit KestruneError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* kLastErrorFallback = "TFormMain::RaiseLastKestruneError";

// Raises the driver's last error text; the fallback text when the driver has none
// or does not export KestGetLastError.
[[noreturn]] void RaiseLastKestruneError(const DriverEntryPoints& entry);

// Appends a full stop when the message is not empty and its last character's code
// is above that of "." (so "!", ")" and "." endings stay as they are). Inline: the dump
// files' library words its errors with it and links nothing of the driver's.
inline std::string WithFullStop(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

}  // namespace kest
