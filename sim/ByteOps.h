// Whole-buffer byte loops, done a machine word at a time: these run over every byte
// a benchmark moves, so they must not be what limits its throughput.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest::sim {

void InvertBytes(std::uint8_t* bytes, std::size_t length);

// Programs stored (inverted) bytes with data: stored |= ~data. Returns whether any
// data bit was 1 where the old content had a 0, i.e. whether verification fails.
bool ProgramInverted(std::uint8_t* stored, const std::uint8_t* data, std::size_t length);

// The index of the first byte where ~stored differs from data; length when none does.
std::size_t FirstMismatch(const std::uint8_t* stored, const std::uint8_t* data, std::size_t length);

// The index of the first nonzero byte; length when all are zero.
std::size_t FirstNonZero(const std::uint8_t* bytes, std::size_t length);

}  // namespace kest::sim
