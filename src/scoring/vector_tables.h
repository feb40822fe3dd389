// The scores of a search as the byte tables of the vector kernels, built once
// with the search context: the bridge's copies of the matrix, and the greedy
// walk's pair table, lane layout and gap starts.
#pragma once
#include <cstdint>

namespace lumo {

// The kernel of the greedy walk that a search context asks for.
enum class GreedyKernel { automatic, portable, sse41 };

// Byte copies of a matrix for the vector bridge, by row (rows[a][b] =
// S[a][b]) and by column (cols[b][a] = S[a][b]); usable only when every score
// fits a byte and the processor has the kernels' instructions.
struct ByteScores {
  alignas(16) int8_t rows[32][32] = {};
  alignas(16) int8_t cols[32][32] = {};
  int64_t max_abs = 0;
  bool usable = false;
  bool case_free = false;  // S[a][b] = S[a & 15][b & 15]: one 16-entry lookup
};

// The greedy walk's tables. Pair scores of A, C, G, T (lowercase too when
// lower_same) by (query code & 3) * 4 + (subject code & 3), and by query row
// for a subject code's low four bits; entries within +-7, so the sums of 16
// steps fit a signed byte.
struct GreedyTables {
  alignas(16) int8_t score[16] = {};
  alignas(16) int8_t row[4][16] = {};
  int64_t top = 0;          // the largest of the 16 scores
  bool fits = false;        // every score within +-7
  bool lower_same = false;  // lowercase rows and columns score as uppercase
  bool use_vector = false;  // the SSE4.1 walk serves: chosen, available, and the scores fit
  // Lanes of the parallel walks (usable for delta 0 to 7): lane n holds walk n
  // of shift 0, +1, -1, ..., +delta, -delta.
  bool lanes_usable = false;
  alignas(16) int8_t shift[16] = {};   // the shift of walk n
  alignas(16) int8_t right[16] = {};   // byte of lane n in a subject load at b0 + i - delta
  alignas(16) int8_t left[16] = {};    // the same at b0 - i - delta
  alignas(16) int8_t unused[16] = {};  // -1 beyond the last walk
  // Start of a walk d shifts from the best one: gap_open + d * gap_extend in [-128, 8].
  alignas(16) int8_t gap_start[16] = {};
};

}  // namespace lumo
