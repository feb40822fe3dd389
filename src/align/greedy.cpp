// The greedy pre-screen of the extensions: walks along diagonals that hop
// to the next shift when the running score falls below the X-drop floor.
#include <algorithm>
#include <cstdint>

#include "align/extension.h"
#include "driver/run_settings.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"

namespace lumo {

namespace {

// The shift tried after the n-th walk: +1, -1, +2, -2, ..., +delta, -delta.
inline int64_t greedy_shift(int64_t n) { return (n & 1) ? (n + 1) / 2 : -(n / 2); }

}  // namespace

void GreedyExtendRight(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject,
                       int64_t b0, int64_t ws, int64_t X, int64_t& best, int64_t& query_end,
                       int64_t& subject_end, int64_t query_size, int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - delta;
  if (L <= 0) return;
  const int64_t go = settings.gap_open;
  const int64_t ge = settings.gap_extend;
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
    // score(i) = score(i - 1) + S[query(a0 + i)][subject(b0 + i + s)]; most walks die
    // within two steps, so single steps beat blocks of them.
    for (; i < stop; ++i) {
      score += substitution_matrix[qp[i]][sp[i]];
      if (score < floor) break;
      if (score > top) {
        top = score;
        s_best = s;
        i_best = i;
        r = i;
      }
    }
    if (i == L || ++n > 2 * delta) break;
    s = greedy_shift(n);
    score = top + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
  if (i_best < 0) return;
  best = top;
  query_end = a0 + i_best + 1;
  subject_end = b0 + i_best + s_best + 1;
}

void GreedyExtendLeft(const uint8_t* query, int64_t a0, int64_t wq, const uint8_t* subject,
                      int64_t b0, int64_t ws, int64_t X, int64_t& best, int64_t& query_start,
                      int64_t& subject_start, int64_t query_size, int64_t subject_size) {
  const int64_t L = std::min(wq, ws) - delta;
  if (L <= 0) return;
  const int64_t go = settings.gap_open;
  const int64_t ge = settings.gap_extend;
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
      score += substitution_matrix[qp[-i]][sp[-i]];
      if (score < floor) break;
      if (score > top) {
        top = score;
        s_best = s;
        i_best = i;
        r = i;
      }
    }
    if (i >= L || ++n > 2 * delta) break;
    s = greedy_shift(n);
    score = top + go + (s > s_best ? s - s_best : s_best - s) * ge;
  }
  if (i_best < 0) return;
  best = top;
  query_start = a0 - i_best;
  subject_start = b0 - s_best - i_best;
}

}  // namespace lumo
