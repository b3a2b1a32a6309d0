/*
 * Returns the locations the build passes in as KEST_SIM_LIBRARY, KEST_SIM_VARIANT_DIR and
 * MARROWFEN_SOURCE_DIR.
 */
#include "BuildPaths.h"

namespace kest::test {

std::string SimLibraryPath() { return KEST_SIM_LIBRARY; }
std::string SimVariantFolder() { return KEST_SIM_VARIANT_DIR; }
std::string SourceFolder() { return MARROWFEN_SOURCE_DIR; }

}  // namespace kest::test
