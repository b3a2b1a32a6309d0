// The fields of the JSON files kept beside a dump, taken only when they have the type and
// the range they must have: a number that does not fit is refused, never cut to fit
// (65709 is no 16-bit chip ID, -1 no sector count, 0.7 no sector).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kest::json_fields {

// What is wrong with the object, in words that follow "... is not usable: ".
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Json>
const Json& Field(const Json& object, const char* name)
{
    auto found = object.find(name);
    if (found == object.end())
        throw FieldError(std::string("it has no \"") + name + "\"");
    return *found;
}

// A whole number from min to max, written as one (not 3.0, not "3").
template <typename Number, typename Json>
Number UnsignedField(const Json& object, const char* name, std::uint64_t max, std::uint64_t min = 0)
{
    const Json& value = Field(object, name);
    if (!value.is_number_unsigned() || value.template get<std::uint64_t>() > max ||
        value.template get<std::uint64_t>() < min)
        throw FieldError(std::string("\"") + name + "\" is not a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return static_cast<Number>(value.template get<std::uint64_t>());
}

template <typename Json>
std::string TextField(const Json& object, const char* name)
{
    const Json& value = Field(object, name);
    if (!value.is_string())
        throw FieldError(std::string("\"") + name + "\" is not a text");
    return value.template get<std::string>();
}

}  // namespace kest::json_fields
