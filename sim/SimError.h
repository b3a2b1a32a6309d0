// A call that cannot be carried out: the entry point wrapper turns it into a zero
// result and the last-error text, so no exception ever crosses the C boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace kest::sim {

class SimError : public std::runtime_error {
public:
    explicit SimError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kest::sim
