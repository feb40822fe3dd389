// Text display of an alignment in 80-column blocks.
#pragma once
#include <cstdint>
#include <cstdio>

#include "align/alignment_statistics.h"
#include "align/alignment_walk.h"
#include "align/ma.h"
#include "sequence/alphabet.h"

namespace lumo {

// The block of alignment text being built: five lines of at most 80 columns
// (query labels, query, match symbols, subject, subject labels), printed on
// `out` when full or flushed.
struct DisplayBlock {
  static constexpr int64_t columns = 80;
  explicit DisplayBlock(std::FILE* stream) : out(stream) {}
  std::FILE* out;
  int64_t length = 0;
  char ruler_query[columns + 1] = {};
  char line_query[columns + 1] = {};
  char line_match[columns + 1] = {};
  char line_subject[columns + 1] = {};
  char ruler_subject[columns + 1] = {};
};

// '|' identical, ':' transition (A-G, C-T), '.' any other pair.
inline constexpr char match_symbol(uint8_t query_code, uint8_t subject_code) {
  const uint8_t x = normalised_code(query_code) ^ normalised_code(subject_code);
  return x == 0 ? '|' : (x == 2 ? ':' : '.');
}

// 1-based position on the forward strand of the query base at chunk position
// a, the query chunk being `query_length` long.
inline int64_t query_label_value(int64_t query_length, int64_t reverse, int64_t a) {
  return reverse ? query_length - a : a + 1;
}

// Text of one alignment: segments, tuples, then the pending block; the query
// chunk is `query_length` long.
void display_alignment(const Realigner& r, DisplayBlock& b, const uint8_t* query, const uint8_t* subject,
                       const LocalAlignment& a, int64_t query_length);
// Columns of `length` aligned pairs from query[qpos], subject[spos].
void display_tuple(DisplayBlock& b, int64_t query_length, int64_t reverse, const uint8_t* query, int64_t qpos,
                   const uint8_t* subject, int64_t spos, int64_t length);
// Appends one column: characters, label values and the match symbol.
void display_column(DisplayBlock& b, char query_char, int64_t query_value, char symbol, char subject_char,
                    int64_t subject_value);
// Prints the pending block, if any, and empties the display state.
void display_flush(DisplayBlock& b);

}  // namespace lumo
