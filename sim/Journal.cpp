/*
 * Hands the path to the append file the journal writes to.
 */
#include "sim/Journal.h"

namespace kest::sim {

Journal::Journal(const std::string& path) : file_(path) {}

}  // namespace kest::sim
