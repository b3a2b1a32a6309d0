/*
 * Streams a file through Sha256 in 1 MiB reads and returns the hex digest. Raises KestruneError
 * when the open fails or the reading stops early.
 */
#include "cli/Sha256.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "driver/KestruneError.h"
#include "flash/Sha256.h"

namespace kest::cli {

std::string Sha256OfFile(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw KestruneError("Cannot read file " + fileName);
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hash.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(file.gcount()));
    }
    // The loop also ends on a read error; only eof marks a complete read.
    if (!file.eof())
        throw KestruneError("Cannot read file " + fileName);
    return hash.HexDigest();
}

}  // namespace kest::cli
