// Where the operation log lives. The runs append to it; the dump tools only need its
// name, so that they never write a dump over it.
#pragma once

namespace kest {

inline constexpr const char* kLogFileName = "./KestruneLog.txt";

}  // namespace kest
