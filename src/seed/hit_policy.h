// What one seed hit does, the same for every form of the per-diagonal state
// (seed/diagonal_tables.h): chained to the tuple of a qualifying earlier end
// (a lone earlier hit first becoming a tuple of its own list), or, with hit
// criterion 1, extended on its own into a new list, or remembered by its end.
#pragma once
#include <algorithm>
#include <cstdint>

#include "scoring/matrix.h"
#include "seed/diagonal_tables.h"
#include "seed/pass_record.h"
#include "seed/tuple.h"

namespace lumo {

// The values a hit reads, copied once per pass: none of them changes during
// a pass. The score threshold is not among them: the output limit raises it
// while lists are resolved, so it is read from the pass.
struct HitValues {
  PassRecord* pass = nullptr;
  const ScoringMatrix* matrix = nullptr;
  const uint8_t* query = nullptr;
  int64_t query_size = 0;
  int64_t offset = 0;  // the pass's diagonal offset
  int64_t rho = 0;
  int64_t criterion = 2;
  int64_t xdrop = 25;
  int64_t min_span = 0;
  TuplePools* pools = nullptr;  // where the pass's tuples come from
  // Subtracted from the scan's diagonals to give the tuples' diagonals (a
  // group of queries scans in diagonals of its own; see scan_group_pass).
  int64_t diagonal_shift = 0;
};

// A new tuple list holding `first`, appended to the pass.
inline void start_list(TuplePools& pools, PassRecord& pass, Tuple* first) {
  TupleList* list = new_tuple_list(pools);
  list->tuples = first;
  pass.tuple_lists_tail->next = list;
  pass.tuple_lists_tail = list;
}

// A hit ending at e2 on diagonal d chained to the list of tuple t: absorbed
// into a tuple of d that it reaches (within span + 1 of its end), or counted
// only when it lies inside one, or appended to the list as a new tuple.
enum class Chained { inside, absorbed, appended };
inline Chained chain_to(TuplePools& pools, Tuple* t, int64_t d, int64_t e2, int64_t span, Tuple** added) {
  Tuple* last = t;
  for (Tuple* u = t; u; u = u->next) {
    last = u;
    if (u->diag == d && e2 - u->pos <= span + 1) {
      if (e2 - u->pos < 0) return Chained::inside;
      u->size += e2 - u->pos;
      u->pos = e2;
      return Chained::absorbed;
    }
  }
  *added = new_tuple(pools, e2, d, span);
  last->next = *added;
  return Chained::appended;
}

// Ungapped extension of a single hit (criterion 1), judged against the pass's
// current score threshold: on success, the covered subject range [*left, *right).
inline bool extend_single_hit(const HitValues& v, const uint8_t* subject, int64_t subject_size, int64_t q,
                              int64_t e2, int64_t* left, int64_t* right) {
  const uint8_t* query = v.query;
  const ScoringMatrix& matrix = *v.matrix;
  const int64_t x = v.xdrop;
  // Running score r_i = r_{i-1} + S[query[q+i]][subject[e2+i]], stop once r < -X - max(r).
  int64_t r = 0, best_right = 0, right_end = e2;
  for (int64_t i = 0; e2 + i < subject_size && q + i < v.query_size; ++i) {
    r += matrix[query[q + i]][subject[e2 + i]];
    if (r > best_right) {
      best_right = r;
      right_end = e2 + i + 1;
    } else if (r < -x - best_right) {
      break;
    }
  }
  // Running score l_i = l_{i-1} + S[query[q-i]][subject[e2-i]], leftwards through the seed.
  int64_t l = 0, best_left = 0, left_start = e2;
  for (int64_t i = 1; q - i >= 0 && e2 - i >= 0; ++i) {
    l += matrix[query[q - i]][subject[e2 - i]];
    if (l > best_left) {
      best_left = l;
      left_start = e2 - i;
    } else if (l < -x - best_left) {
      break;
    }
  }
  *left = left_start;
  *right = right_end;
  return best_left + best_right > v.pass->score_threshold;
}

// A hit on diagonal d ending at e2 whose neighbour search found a qualifying
// end: chained to that diagonal's tuple, made first when the earlier hit was
// alone. Out of line: most hits find nothing.
// (The probe's results come as values: kept in memory they would cost every hit.)
template <ScanMode M, class Table>
[[gnu::noinline]] void chain_hit(const HitValues& v, Table& table, typename Table::Slot at, int64_t found,
                                 typename Table::Slot own, int64_t d, int64_t e2, int64_t span) {
  PassRecord& pass = *v.pass;
  Tuple* t = table.tuple(at);
  if (!t) {
    // The earlier hit was alone: it becomes a tuple of its own list.
    pass.chains_built += 1;
    t = new_tuple(*v.pools, table.end(at), found - v.diagonal_shift, v.min_span);
    start_list(*v.pools, pass, t);
    table.attach(at, t);
  }
  Tuple* n = nullptr;
  const Chained how = chain_to(*v.pools, t, d - v.diagonal_shift, e2, span, &n);
  if (how == Chained::inside) return;
  if (how == Chained::appended) table.attach(own, n);
  table.template record<M>(own, d, e2, true);
}

// A hit finding no neighbour, criterion 1, d without a recent end of its own:
// extended on its own; a success starts a list. True when it did.
template <ScanMode M, class Table>
[[gnu::noinline]] bool extend_lone_hit(const HitValues& v, Table& table, typename Table::Slot own,
                                       const uint8_t* subject, int64_t subject_size, int64_t q, int64_t d,
                                       int64_t e2) {
  PassRecord& pass = *v.pass;
  pass.single_hit_tests += 1;
  int64_t left, right;
  if (!extend_single_hit(v, subject, subject_size, q, e2, &left, &right)) return false;
  pass.single_hit_extensions += 1;
  pass.chains_built += 1;
  Tuple* n = new_tuple(*v.pools, right, d - v.diagonal_shift, right - left);
  start_list(*v.pools, pass, n);
  table.attach(own, n);
  table.template record<M>(own, d, right, true);
  return true;
}

// One hit on diagonal d of the table, neighbours searched among diagonals
// lo..hi: query end q, subject end e2, window start p2, seed span `span`.
template <ScanMode M, class Table>
[[gnu::always_inline]] inline void process_hit_on(const HitValues& v, Table& table, const uint8_t* subject,
                                                  int64_t subject_size, int64_t q, int64_t d, int64_t lo,
                                                  int64_t hi, int64_t e2, int64_t span, int64_t p2) {
  int64_t found = d;
  typename Table::Slot at, own;
  if (table.probe(d, e2, lo, hi, found, at, own)) {
    chain_hit<M>(v, table, at, found, own, d, e2, span);
    return;
  }
  if constexpr (Table::single_hit_tests) {
    if (v.criterion == 1) {
      const int64_t own_end = table.end(own);
      if (!(own_end >= 0 && own_end >= p2 - v.rho) &&
          extend_lone_hit<M>(v, table, own, subject, subject_size, q, d, e2))
        return;
    }
  }
  // A lone hit: remembered by its end only.
  table.template record<M>(own, d, e2, false);
}

// One hit: query end q, subject end e2, window start p2, seed span `span`.
// Self comparisons look for neighbours among diagonals 0..p2, the others
// among e2..offset + p2.
template <ScanMode M, class Table>
[[gnu::always_inline]] inline void process_hit(const HitValues& v, Table& table, const uint8_t* subject,
                                               int64_t subject_size, int64_t q, int64_t e2, int64_t span,
                                               int64_t p2) {
  const int64_t d = tuple_diagonal(q, e2, v.offset);
  const int64_t lo = M == ScanMode::self ? 0 : e2;
  const int64_t hi = M == ScanMode::self ? p2 : v.offset + p2;
  process_hit_on<M>(v, table, subject, subject_size, q, d, lo, hi, e2, span, p2);
}

}  // namespace lumo
