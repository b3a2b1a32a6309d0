/*
 * Prints the object compactly on one line, replacing invalid UTF-8 bytes.
 */
#include "cli/Json.h"

namespace kest::cli {

std::string JsonLine(const Json& object)
{
    // An indent of -1 adds no newlines, and ensure_ascii false keeps non-ASCII text as raw UTF-8.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kest::cli
