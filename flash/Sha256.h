// SHA-256 (FIPS 180-4), fed in pieces of any length; small enough to carry in the core
// rather than pull in a library for the one digest the verify prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kest {

class Sha256 {
public:
    // Best: the processor's SHA instructions where it has them, else the portable code.
    enum class Engine { Best, Portable };
    explicit Sha256(Engine engine = Engine::Best);
    static bool HasAcceleratedEngine();

    void Update(const std::uint8_t* data, std::size_t length);
    // The digest of everything fed so far, as 64 lower-case hexadecimal digits. The
    // object is left as it was, so it can be fed on.
    std::string HexDigest() const;

private:
    using CompressBlocks = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

    CompressBlocks compress_;
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace kest
