// The one JSON object that --json prints, built with nlohmann/json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kest::cli {

// Members keep the order they were added in, so that the object reads as the line does.
using Json = nlohmann::ordered_json;

// The object as one line. Text that is not valid UTF-8 (a driver's 8-bit names, a file
// name in another encoding) has its bad bytes replaced, so the line is always valid JSON.
std::string JsonLine(const Json& object);

}  // namespace kest::cli
