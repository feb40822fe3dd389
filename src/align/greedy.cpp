// The greedy pre-screen of the extensions: walks along diagonals that hop
// to the next shift when the running score falls below the X-drop floor.
// Two kernels give the same results: the portable walk, one pair at a time,
// and the SSE4.1 walk, which scores 16 steps at once from a byte table of the
// A, C, G, T pair scores and leaves other symbols and sequence ends to
// single steps.
#include "align/greedy.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "scoring/matrix.h"
#include "seed/search_context.h"

namespace lumo {

namespace {

// The shift tried after the n-th walk: +1, -1, +2, -2, ..., +delta, -delta.
inline int64_t greedy_shift(int64_t n) { return (n & 1) ? (n + 1) / 2 : -(n / 2); }

// ---------------------------------------------------------------------------
// Portable kernel.

void portable_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t L,
                    const uint8_t* subject, int64_t b0, int64_t X, int64_t& best, int64_t& query_end,
                    int64_t& subject_end, int64_t query_size, int64_t subject_size) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const bool self = query == subject;
  // The best score and its step live in registers (the caller's references
  // could alias the matrix) and are written back once.
  const int64_t floor = -X;
  const int64_t q_room = std::min(L, query_size - a0);
  const uint8_t* qp = query + a0;
  int64_t top = best;
  int64_t i_best = -1;
  int64_t score = 0;
  int64_t s = 0;
  int64_t s_best = 0;
  int64_t r = 0;
  for (int64_t n = 0;;) {
    // Steps whose pair lies inside both sequences; a self diagonal has none.
    const int64_t first = std::max({r, -a0, -(b0 + s)});
    const int64_t stop = (self && s == a0 - b0) || first != r
                             ? r
                             : std::min(q_room, subject_size - b0 - s);
    const uint8_t* sp = subject + b0 + s;
    int64_t i = r;
    // score(i) = score(i - 1) + S[query(a0 + i)][subject(b0 + i + s)]
    for (; i < stop; ++i) {
      score += ctx.matrix[qp[i]][sp[i]];
      if (score < floor) break;
      if (score > top) {
        top = score;
        s_best = s;
        i_best = i;
        r = i;
      }
    }
    if (i == L || ++n > 2 * ctx.model.delta) break;
    s = greedy_shift(n);
    score = top + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
  if (i_best < 0) return;
  best = top;
  query_end = a0 + i_best + 1;
  subject_end = b0 + i_best + s_best + 1;
}

void portable_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t L,
                   const uint8_t* subject, int64_t b0, int64_t X, int64_t& best, int64_t& query_start,
                   int64_t& subject_start, int64_t query_size, int64_t subject_size) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const bool self = query == subject;
  // As on the right: the best score and its step stay in registers.
  const int64_t floor = -X;
  const int64_t q_room = std::min(L, a0 + 1);
  const int64_t q_first = a0 - query_size + 1;
  const uint8_t* qp = query + a0;
  int64_t top = best;
  int64_t i_best = -1;
  int64_t score = 0;
  int64_t s = 0;
  int64_t s_best = 0;
  int64_t r = 0;
  for (int64_t n = 0;;) {
    // Steps i with query a0 - i and subject b0 - s - i inside both sequences.
    const int64_t start = r + 1;
    const int64_t first = std::max({start, q_first, b0 - s - subject_size + 1});
    const int64_t stop = (self && s == b0 - a0) || first != start
                             ? start
                             : std::min(q_room, b0 - s + 1);
    const uint8_t* sp = subject + (b0 - s);
    int64_t i = start;
    // score(i) = score(i - 1) + S[query(a0 - i)][subject(b0 - s - i)]
    for (; i < stop; ++i) {
      score += ctx.matrix[qp[-i]][sp[-i]];
      if (score < floor) break;
      if (score > top) {
        top = score;
        s_best = s;
        i_best = i;
        r = i;
      }
    }
    if (i >= L || ++n > 2 * ctx.model.delta) break;
    s = greedy_shift(n);
    score = top + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
  if (i_best < 0) return;
  best = top;
  query_start = a0 - i_best;
  subject_start = b0 - s_best - i_best;
}

// ---------------------------------------------------------------------------
// SSE4.1 kernel.

// Table entries stay within +-7, so the sums of up to 16 steps fit a signed
// byte; a threshold clamped to +-(16 * 7 + 1) decides every comparison with
// such a sum as the exact one would.
constexpr int64_t entry_limit = 7;
constexpr int64_t sum_clamp = 16 * entry_limit + 1;

// Matrix entry k of the lowercase rows and columns: (upper, lower),
// (lower, upper), (lower, lower), 16 each.
int64_t lowercase_entry(const ScoringMatrix& m, int k) {
  const int block = k / 16;
  const int row = (k / 4) % 4 + (block >= 1 ? 16 : 0);
  const int col = k % 4 + (block != 1 ? 16 : 0);
  return m[row][col];
}

// The codes one call scores from the table: A, C, G, T, and their lowercase
// forms once a lowercase code was met and the matrix scores them alike.
struct CodeFilter {
  const ScoringMatrix* matrix;
  const GreedyTables* tables;
  uint8_t reject = 0xFC;  // no accepted code has any of these bits
  bool lowercase_checked = false;

  // Admits lowercase; false when that was tried already or cannot be done.
  bool widen() {
    if (lowercase_checked) return false;
    lowercase_checked = true;
    if (!tables->lower_same) return false;
    reject = 0xEC;
    return true;
  }
};

// The outcome of the walks so far: the best score, its step and shift, and
// the resume step.
struct WalkState {
  int64_t top;
  int64_t i_best;
  int64_t s_best;
  int64_t r;
};

// Offset of step i from the walk's origin.
template <bool Left>
inline int64_t at(int64_t i) {
  return Left ? -i : i;
}

// Single steps i .. end - 1 of a walk; true when the score fell below the floor
// (i is then that step).
template <bool Left>
inline bool single_steps(const ScoringMatrix& m, const uint8_t* qp, const uint8_t* sp, int64_t& i,
                         int64_t end, int64_t& score, int64_t floor, int64_t s, WalkState& w) {
  // score(i) = score(i - 1) + S[query step i][subject step i]
  for (; i < end; ++i) {
    score += m[qp[at<Left>(i)]][sp[at<Left>(i)]];
    if (score < floor) return true;
    if (score > w.top) {
      w.top = score;
      w.s_best = s;
      w.i_best = i;
      w.r = i;
    }
  }
  return false;
}

// The difference a - b limited to +-sum_clamp (see entry_limit).
inline int8_t clamped_difference(int64_t a, int64_t b) {
  int64_t d;
  if (__builtin_sub_overflow(a, b, &d)) d = a > b ? sum_clamp : -sum_clamp;
  return static_cast<int8_t>(std::clamp(d, -sum_clamp, sum_clamp));
}

// One walk of shift s over steps i .. stop - 1, from the running score
// `score`; blocks of 16 steps need the bytes of steps i .. i + 15 inside both
// sequences, i.e. i + 16 <= safe. Returns the step where the walk ended (the
// step that fell below the floor, or stop).
template <bool Left>
__attribute__((target("sse4.1"))) inline int64_t walk_sse41(const uint8_t* qp, const uint8_t* sp, int64_t i,
                                                            int64_t stop, int64_t safe, int64_t score,
                                                            int64_t floor, int64_t s, WalkState& w,
                                                            CodeFilter& filter) {
  // A walk whose first pair scores from the table and cannot keep it above
  // the floor ends at once.
  const GreedyTables& table = *filter.tables;
  if (i < stop && score + table.top < floor &&
      ((qp[at<Left>(i)] | sp[at<Left>(i)]) & filter.reject) == 0)
    return i;
  const __m128i scores = _mm_load_si128(reinterpret_cast<const __m128i*>(table.score));
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i low2 = _mm_set1_epi8(3);
  while (i < stop) {
    const int n = static_cast<int>(std::min<int64_t>(16, stop - i));
    if (i + 16 > safe) {
      if (single_steps<Left>(*filter.matrix, qp, sp, i, i + n, score, floor, s, w)) return i;
      continue;
    }
    // Lane k holds step i + k.
    __m128i q, c;
    if constexpr (Left) {
      q = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qp - i - 15)), reverse);
      c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp - i - 15)), reverse);
    } else {
      q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qp + i));
      c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i));
    }
    const unsigned lanes = (1u << n) - 1;
    const __m128i codes = _mm_or_si128(q, c);
    auto accepted = [&] {
      const __m128i bad = _mm_and_si128(codes, _mm_set1_epi8(static_cast<char>(filter.reject)));
      return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) &
              lanes) == lanes;
    };
    if (!accepted() && !(filter.widen() && accepted())) {
      if (single_steps<Left>(*filter.matrix, qp, sp, i, i + n, score, floor, s, w)) return i;
      continue;
    }
    const __m128i idx = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(q, low2), 2), _mm_and_si128(c, low2));
    // sum(k) = sum(k - 1) + S[query step i + k][subject step i + k], as a prefix sum over lanes
    __m128i sum = _mm_shuffle_epi8(scores, idx);
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    // The walk ends at the first lane below the floor, or after the last lane.
    const __m128i low = _mm_set1_epi8(clamped_difference(floor, score));
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(low, sum))) |
                          (~lanes & 0xFFFFu);
    const int k = __builtin_ctz(ends | 0x10000u);
    const unsigned alive = (1u << k) - 1;
    const __m128i high = _mm_set1_epi8(clamped_difference(w.top, score));
    if (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(sum, high))) & alive) {
      // The new best is the first maximum among the live lanes.
      __m128i m = _mm_blendv_epi8(_mm_set1_epi8(-128), sum,
                                  _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k)), lane));
      m = _mm_max_epi8(m, _mm_srli_si128(m, 8));
      m = _mm_max_epi8(m, _mm_srli_si128(m, 4));
      m = _mm_max_epi8(m, _mm_srli_si128(m, 2));
      m = _mm_max_epi8(m, _mm_srli_si128(m, 1));
      const int8_t peak = static_cast<int8_t>(_mm_cvtsi128_si32(m));
      const unsigned at_peak =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sum, _mm_set1_epi8(peak)))) & alive;
      w.top = score + peak;
      w.s_best = s;
      w.i_best = w.r = i + __builtin_ctz(at_peak);
    }
    if (k < 16) return i + k;
    score += static_cast<int8_t>(_mm_extract_epi8(sum, 15));
    i += 16;
  }
  return i;
}

// Start of a walk d shifts away from the best one, relative to the best
// score: gap_open + d * gap_extend, limited to [-128, 8]. Below -128 the walk
// ends at its first step anyway (floor - top >= -120, pairs >= -7), above 8
// it improves at its first step: the outcome is that of the exact value.
int8_t clamped_gap_start(int64_t go, int64_t ge, int64_t d) {
  int64_t v;
  if (__builtin_mul_overflow(d, ge, &v) || __builtin_add_overflow(go, v, &v))
    v = ge < 0 ? -128 : 8;
  return static_cast<int8_t>(std::clamp<int64_t>(v, -128, 8));
}

// What one call walks on.
struct GreedyArgs {
  const uint8_t* query;
  int64_t a0;
  int64_t L;
  const uint8_t* subject;
  int64_t b0;
  int64_t query_size;
  int64_t subject_size;
  int64_t floor;
  int64_t delta;
  bool self;
  const GreedyTables* tables;
};

// Outcomes of a parallel round besides the lane of the first walk that
// matters: none matters, or the round could not decide.
constexpr int round_none = 16;
constexpr int round_undecided = -1;

// Walks n0 .. 2 * delta from the same state, side by side: lane n keeps
// u = score - top and is frozen once it falls below floor - top (the walk
// dies: nothing changes) or rises above 0 (the walk improves the best).
// Returns the first walk, in walk order, that improves (or finishes the
// side); the walks before it change nothing. Undecided when a lane would
// leave the checked range or meets a symbol outside the table; `give_up`
// is then set when the same would happen again.
template <bool Left>
__attribute__((target("sse4.1"))) int parallel_round(const GreedyArgs& g, int n0, const WalkState& w,
                                                     CodeFilter& filter, bool& give_up) {
  const int64_t delta = g.delta;
  const GreedyTables& layout = *g.tables;
  const int64_t start = Left ? w.r + 1 : w.r;
  if (Left && start >= g.L) return n0;  // walk n0 ends the side at once
  int64_t D;
  if (__builtin_sub_overflow(g.floor, w.top, &D) || D < -120 || D > 0) return round_undecided;
  // Steps start .. stop - 1 keep every lane's pair inside both sequences.
  int64_t stop;
  if constexpr (Left) {
    // The load at b0 - start - delta must end inside the subject (for delta <= 7 this
    // also keeps b0 - s - start inside it for every shift s).
    if (start < g.a0 - g.query_size + 1 || start < g.b0 - delta - g.subject_size + 16)
      return round_undecided;
    stop = std::min({g.L, g.a0 + 1, g.b0 - delta + 1});
  } else {
    if (g.a0 + start < 0 || g.b0 + start - delta < 0) return round_undecided;
    // The load at b0 + i - delta must end inside the subject (for delta <= 7 this also
    // keeps b0 + s + i inside it for every shift s).
    stop = std::min({g.L, g.query_size - g.a0, g.subject_size - g.b0 + delta - 15});
  }
  if (stop <= start) return round_undecided;

  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i shifts = _mm_load_si128(reinterpret_cast<const __m128i*>(layout.shift));
  const __m128i order =
      _mm_load_si128(reinterpret_cast<const __m128i*>(Left ? layout.left : layout.right));
  // Lanes that walk: n0 .. 2 * delta, except a self diagonal.
  __m128i out = _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(layout.unused)),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n0)), lane));
  const int64_t self_shift = Left ? g.b0 - g.a0 : g.a0 - g.b0;
  if (g.self && self_shift >= -delta && self_shift <= delta)
    out = _mm_or_si128(out, _mm_cmpeq_epi8(shifts, _mm_set1_epi8(static_cast<char>(self_shift))));
  // Start values: the gap start of |s - s_best|; walk 0 starts at score 0.
  const __m128i distance = _mm_abs_epi8(_mm_sub_epi8(shifts, _mm_set1_epi8(static_cast<char>(w.s_best))));
  __m128i u = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(layout.gap_start)), distance);
  if (n0 == 0) u = _mm_insert_epi8(u, static_cast<int>(std::clamp<int64_t>(-w.top, -128, 8)), 0);
  u = _mm_blendv_epi8(u, _mm_set1_epi8(-128), out);
  __m128i live = _mm_xor_si128(out, _mm_set1_epi8(-1));

  const __m128i above = _mm_set1_epi8(static_cast<char>(D - 1));
  const __m128i one = _mm_set1_epi8(1);
  const uint8_t* qp = g.query + g.a0;
  const uint8_t* base = g.subject + (g.b0 - delta);
  for (int64_t i = start;;) {
    __m128i used = _mm_setzero_si128();
    unsigned q_used = 0;
    const int64_t end = std::min(stop, i + 8);
    // u(n, i) = u(n, i - 1) + S[query step i][subject step i of walk n], for live lanes
    for (; i < end; ++i) {
      const __m128i c = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (Left ? -i : i))), order);
      const uint8_t q = qp[Left ? -i : i];
      const __m128i p =
          _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(layout.row[q & 3])), c);
      used = _mm_or_si128(used, _mm_and_si128(c, live));
      q_used |= q;
      u = _mm_adds_epi8(u, _mm_and_si128(p, live));
      live = _mm_and_si128(_mm_cmpgt_epi8(u, above), _mm_cmpgt_epi8(one, u));
    }
    const __m128i rejected = _mm_set1_epi8(static_cast<char>(filter.reject));
    if ((q_used & filter.reject) != 0 || !_mm_testz_si128(used, rejected)) {
      if (filter.widen()) return parallel_round<Left>(g, n0, w, filter, give_up);
      give_up = true;
      return round_undecided;
    }
    const unsigned improved = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(u, _mm_setzero_si128())));
    const int first = __builtin_ctz(improved | 0x10000u);
    if ((static_cast<unsigned>(_mm_movemask_epi8(live)) & ((1u << first) - 1)) == 0) return first;
    if (i == stop) {
      give_up = true;
      return round_undecided;
    }
  }
}

// All walks of one side, with the results of the portable kernel: parallel
// rounds pass over the walks that change nothing, and each walk that matters
// is made exactly.
template <bool Left>
__attribute__((target("sse4.1"))) WalkState greedy_sse41(const SearchContext& ctx, const GreedyArgs& g,
                                                         int64_t best) {
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  const int64_t delta = ctx.model.delta;
  bool rounds = ctx.greedy_tables.lanes_usable;
  const uint8_t* qp = g.query + g.a0;
  WalkState w{best, -1, 0, 0};
  CodeFilter filter{&ctx.matrix, &ctx.greedy_tables};
  for (int64_t n = 0; n <= 2 * delta; ++n) {
    if (rounds) {
      bool give_up = false;
      const int first = parallel_round<Left>(g, static_cast<int>(n), w, filter, give_up);
      if (first == round_none) break;
      if (first != round_undecided) n = first;
      rounds = !give_up;
    }
    // Walk n, from the best score less the gap to its shift (walk 0 from 0).
    const int64_t s = greedy_shift(n);
    const int64_t score = n == 0 ? 0 : w.top + go + (s > w.s_best ? s - w.s_best : w.s_best - s) * ge;
    // Steps whose pair lies inside both sequences; a self diagonal has none.
    int64_t start, first, safe;
    bool self_diagonal;
    if constexpr (Left) {
      start = w.r + 1;
      first = std::max({start, g.a0 - g.query_size + 1, g.b0 - s - g.subject_size + 1});
      safe = std::min(g.a0 + 1, g.b0 - s + 1);
      self_diagonal = g.self && s == g.b0 - g.a0;
    } else {
      start = w.r;
      first = std::max({start, -g.a0, -(g.b0 + s)});
      safe = std::min(g.query_size - g.a0, g.subject_size - g.b0 - s);
      self_diagonal = g.self && s == g.a0 - g.b0;
    }
    const int64_t stop = self_diagonal || first != start ? start : std::min(g.L, safe);
    const uint8_t* sp = Left ? g.subject + (g.b0 - s) : g.subject + (g.b0 + s);
    const int64_t i = walk_sse41<Left>(qp, sp, start, stop, safe, score, g.floor, s, w, filter);
    if (Left ? i >= g.L : i == g.L) break;
  }
  return w;
}

// ---------------------------------------------------------------------------
// Kernel choice.

bool processor_has_sse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}

// The walks of one side of a chain end, for the vector kernel.
GreedyArgs walk_args(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t L,
                     const uint8_t* subject, int64_t b0, int64_t query_size, int64_t subject_size,
                     int64_t X) {
  return {query, a0, L, subject, b0, query_size, subject_size, -X, ctx.model.delta, query == subject,
          &ctx.greedy_tables};
}

}  // namespace

bool greedy_kernel_available(GreedyKernel kernel) {
  return kernel != GreedyKernel::sse41 || processor_has_sse41();
}

GreedyTables make_greedy_tables(const ScoringMatrix& m, int64_t delta, int64_t gap_open, int64_t gap_extend,
                                GreedyKernel kernel) {
  GreedyTables t;
  t.fits = true;
  t.top = m[0][0];
  for (int k = 0; k < 16; ++k) {
    const int64_t v = m[k / 4][k % 4];
    t.fits = t.fits && v >= -entry_limit && v <= entry_limit;
    t.score[k] = static_cast<int8_t>(t.fits ? v : 0);
    t.row[k / 4][k % 4] = t.score[k];
    t.top = std::max(t.top, v);
  }
  t.lower_same = true;
  for (int k = 0; k < 48; ++k) t.lower_same = t.lower_same && lowercase_entry(m, k) == m[(k % 16) / 4][k % 4];
  t.use_vector = kernel != GreedyKernel::portable && processor_has_sse41() && t.fits;
  t.lanes_usable = delta >= 0 && delta <= 7;
  if (t.lanes_usable) {
    for (int n = 0; n < 16; ++n) {
      const bool used = n <= 2 * delta;
      const int64_t s = used ? greedy_shift(n) : 0;
      t.shift[n] = static_cast<int8_t>(s);
      t.right[n] = static_cast<int8_t>(used ? delta + s : 0x80);
      t.left[n] = static_cast<int8_t>(used ? delta - s : 0x80);
      t.unused[n] = static_cast<int8_t>(used ? 0 : -1);
    }
    for (int d = 0; d < 16; ++d) t.gap_start[d] = clamped_gap_start(gap_open, gap_extend, d);
  }
  return t;
}

void greedy_extend_right(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                         const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                         int64_t& query_end, int64_t& subject_end, int64_t query_size, int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - ctx.model.delta;
  if (L <= 0) return;
  if (!ctx.greedy_tables.use_vector) {
    portable_right(ctx, query, a0, L, subject, b0, X, best, query_end, subject_end, query_size, subject_size);
    return;
  }
  const GreedyArgs g = walk_args(ctx, query, a0, L, subject, b0, query_size, subject_size, X);
  const WalkState w = greedy_sse41<false>(ctx, g, best);
  if (w.i_best < 0) return;
  best = w.top;
  query_end = a0 + w.i_best + 1;
  subject_end = b0 + w.i_best + w.s_best + 1;
}

void greedy_extend_left(const SearchContext& ctx, const uint8_t* query, int64_t a0, int64_t wq,
                        const uint8_t* subject, int64_t b0, int64_t ws, int64_t X, int64_t& best,
                        int64_t& query_start, int64_t& subject_start, int64_t query_size,
                        int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - ctx.model.delta;
  if (L <= 0) return;
  if (!ctx.greedy_tables.use_vector) {
    portable_left(ctx, query, a0, L, subject, b0, X, best, query_start, subject_start, query_size,
                  subject_size);
    return;
  }
  const GreedyArgs g = walk_args(ctx, query, a0, L, subject, b0, query_size, subject_size, X);
  const WalkState w = greedy_sse41<true>(ctx, g, best);
  if (w.i_best < 0) return;
  best = w.top;
  query_start = a0 - w.i_best;
  subject_start = b0 - w.s_best - w.i_best;
}

}  // namespace lumo
