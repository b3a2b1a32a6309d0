// SHA-256 of a dump file, so that a script can compare a dump with a known image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kest::cli {

class Sha256 {
public:
    Sha256();
    void Add(const std::uint8_t* data, std::size_t size);
    // Lower-case hexadecimal; the object is spent afterwards.
    std::string HexDigest();

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// Raises KestruneError "Cannot read file <name>" when the file cannot be read whole.
std::string Sha256OfFile(const std::string& fileName);

}  // namespace kest::cli
