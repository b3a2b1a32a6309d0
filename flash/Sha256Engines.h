// The block functions behind Sha256: each runs the compression function over whole
// 64-byte blocks, in order, on the eight state words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest::sha256 {

using CompressBlocks = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
// The processor's SHA instructions, or null when this build or processor has none.
CompressBlocks AcceleratedEngine();

}  // namespace kest::sha256
