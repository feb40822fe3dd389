// The symbol alphabet: one byte per symbol, A C G T R Y N U K W S M V H D B
// = 0..15, lowercase = code + 16, and the per-code tables shared by all stages.
#pragma once
#include <array>
#include <cstdint>

namespace lumo {

// Code-to-letter row: code n is the n-th character.
inline constexpr char symbol_letters[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// 2-bit reduction of every code to A, C, G or T (R as A, Y as C, U as T).
inline constexpr std::array<uint8_t, 32> nucleotide_bits = {
    0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// Codes that take no part in a seed: N and the ambiguity codes of either
// case; under -l the 16 lowercase codes as well.
inline constexpr std::array<uint8_t, 32> default_seed_excluded = {
    0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

// Complement of every code, lowercase to lowercase (U complements to A).
inline constexpr std::array<uint8_t, 32> complement_code = {
    3, 2, 1, 0, 5, 4, 6, 0, 9, 8, 11, 10, 15, 14, 13, 12,
    19, 18, 17, 16, 21, 20, 22, 16, 25, 24, 27, 26, 31, 30, 29, 28};

// Character value to symbol code, -1 for characters that are not symbols.
inline constexpr std::array<int8_t, 256> make_symbol_codes() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 32; ++i) t[static_cast<unsigned char>(symbol_letters[i])] = static_cast<int8_t>(i);
  return t;
}
inline constexpr std::array<int8_t, 256> symbol_code = make_symbol_codes();

}  // namespace lumo
