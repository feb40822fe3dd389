// The walk over an alignment's columns. An alignment is cut at its tuples
// into segments (left border, tuple, bridge, ..., tuple, right border); each
// gapped segment is realigned by a banded global alignment between its fixed
// ends and read back by a traceback. The statistics of filtering and the
// report formats walk the columns this way, each with a walker of its own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "align/ma.h"
#include "align/minus_infinity.h"
#include "base/messages.h"
#include "scoring/matrix.h"
#include "seed/direct_table.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// Walks the segments of an alignment in column order: the left border (only
// when both lengths are positive), every tuple with the bridge to the next one
// (always, also when empty), the right border (both lengths positive). The
// callbacks get (query position, nq, subject position, ns); the left border's
// positions are its end, every other segment's its start.
template <class LeftFn, class TupleFn, class BridgeFn, class RightFn>
void walk_segments(const LocalAlignment& a, LeftFn&& left, TupleFn&& tuple, BridgeFn&& bridge,
                   RightFn&& right) {
  const Tuple* t = a.tuples;
  if (!t) return;
  const int64_t lq = tuple_query_start(*t) - a.query_start;
  const int64_t ls = tuple_subject_start(*t) - a.subject_start;
  if (lq > 0 && ls > 0) left(tuple_query_start(*t), lq, tuple_subject_start(*t), ls);
  for (;;) {
    tuple(*t);
    const Tuple* n = t->next;
    if (!n) break;
    bridge(tuple_query_end(*t), tuple_query_start(*n) - tuple_query_end(*t), tuple_subject_end(*t),
           tuple_subject_start(*n) - tuple_subject_end(*t));
    t = n;
  }
  const int64_t rq = a.query_end - tuple_query_end(*t);
  const int64_t rs = a.subject_end - tuple_subject_end(*t);
  if (rq > 0 && rs > 0) right(tuple_query_end(*t), rq, tuple_subject_end(*t), rs);
}

// The M and G tables and the path buffer of the segment being rebuilt; kept
// between segments so that only a larger segment allocates.
struct SegmentTables {
  DirectTable m;
  DirectTable g;
  std::vector<uint32_t> bk;
};

// What the rebuilding of gapped segments reads (scores, gap costs, the band's
// delta) and the tables it works in: those of a pass for its statistics, or
// of the report writer; its warnings go to `messages` (none: standard error).
struct Realigner {
  const ScoringMatrix& matrix;
  int64_t gap_open;
  int64_t gap_extend;
  int64_t delta;
  SegmentTables& tables;
  MessageBuffer* messages = nullptr;
};

inline Realigner realigner_of(const SearchContext& ctx, SegmentTables& tables, MessageBuffer* messages = nullptr) {
  return {ctx.matrix, ctx.settings.gap_open, ctx.settings.gap_extend, ctx.model.delta, tables, messages};
}

// The gapped segments of an alignment, in column order.
enum class SegmentSide : uint8_t { left, bridge, right };

// How a walk names a segment in its messages: a path that does not match the
// tables warns "<walk> 1" (pair step), "<walk> 2" (gap step) or "<walk> 3"
// (unknown path code); the path buffer's growth names `growth_name`. A walk
// gives one per side, indexed by SegmentSide.
struct SegmentMessages {
  const char* walk;
  const char* growth_name;
};
using WalkMessages = SegmentMessages[3];

inline void segment_warning(const Realigner& r, const SegmentMessages& names, int which) {
  warning(r.messages, (std::string(names.walk) + " " + static_cast<char>('0' + which)).c_str());
}

namespace walk_detail {

constexpr int64_t NEG = dp_minus_infinity;

// Path codes of the forward traceback.
enum : uint32_t {
  code_pair = 1,         // aligned pair, aligned before
  code_pair_gap = 2,     // aligned pair, gap before
  code_query_open = 3,   // query base against a gap, first of its run
  code_subject_open = 4, // subject base against a gap, first of its run
  code_query_cont = 5,   // query base against a gap, further column
  code_subject_cont = 6  // subject base against a gap, further column
};

// One segment's geometry: lengths, band and where its pairs come from.
// Left segments count cells leftwards from their anchor (the segment end).
template <bool Left>
struct BandedSegment {
  const Realigner& r;
  const uint8_t* query;
  int64_t qpos;
  int64_t nq;
  const uint8_t* subject;
  int64_t spos;
  int64_t ns;
  int64_t kmin;
  int64_t kmax;

  int64_t query_at(int64_t i) const { return Left ? qpos - i : qpos + i - 1; }
  int64_t subject_at(int64_t j) const { return Left ? spos - j : spos + j - 1; }
  int64_t score(int64_t i, int64_t j) const { return r.matrix[query[query_at(i)]][subject[subject_at(j)]]; }
  bool in_band(int64_t k) const { return k >= kmin && k <= kmax; }
  // Cell (i, j) sits on row min(i, j), column j - i - kmin.
  int64_t M(int64_t i, int64_t j) const { return r.tables.m[std::min(i, j)][j - i - kmin]; }
  int64_t G(int64_t i, int64_t j) const { return r.tables.g[std::min(i, j)][j - i - kmin]; }
  // The diagonal whose pair is a position with itself (self comparison), or
  // one outside the band.
  int64_t self_diagonal() const {
    if (query != subject) return kmax + 1;
    return Left ? spos - qpos : qpos - spos;
  }
};

// Fills M and G of a segment inside its band and rectangle, row by row.
template <bool Left>
void fill_segment(const BandedSegment<Left>& sg) {
  const int64_t o = sg.r.gap_open;
  const int64_t e = sg.r.gap_extend;
  SegmentTables& tables = sg.r.tables;
  const int64_t rows = std::min(sg.nq, sg.ns) + 1;
  const int64_t width = sg.kmax - sg.kmin + 1;
  tables.m.reset(rows, width);
  tables.g.reset(rows, width);
  const int64_t self_k = sg.self_diagonal();

  // Row 0: M(0,0) = 0, G(0,0) = NEG; a leading gap of L = |k| positions: M = NEG, G = o + (L-1)e.
  {
    int64_t* m0 = tables.m[0] - sg.kmin;
    int64_t* g0 = tables.g[0] - sg.kmin;
    const int64_t lo = std::max(sg.kmin, -sg.nq);
    const int64_t hi = std::min(sg.kmax, sg.ns);
    for (int64_t k = lo; k <= hi; ++k) {
      if (k == 0) {
        m0[k] = 0;
        g0[k] = NEG;
      } else {
        m0[k] = NEG;
        g0[k] = o + ((k < 0 ? -k : k) - 1) * e;
      }
    }
  }
  for (int64_t t = 1; t < rows; ++t) {
    const int64_t* mp = tables.m[t - 1] - sg.kmin;
    const int64_t* gp = tables.g[t - 1] - sg.kmin;
    int64_t* mc = tables.m[t] - sg.kmin;
    int64_t* gc = tables.g[t] - sg.kmin;
    const int64_t lo = std::max(sg.kmin, t - sg.nq);
    const int64_t hi = std::min(sg.kmax, sg.ns - t);
    // M(i,j) = max(M(i-1,j-1), G(i-1,j-1)) + s(i,j); s = NEG for a position paired with itself
    for (int64_t k = lo; k <= hi; ++k) {
      const int64_t i = k >= 0 ? t : t - k;
      const int64_t j = k >= 0 ? t + k : t;
      const int64_t s = k == self_k ? NEG : sg.score(i, j);
      mc[k] = std::max(mp[k], gp[k]) + s;
    }
    // G(i,j) = max(M(i-1,j) + o, G(i-1,j) + e, M(i,j-1) + o, G(i,j-1) + e) over in-band predecessors
    {
      // Corner: both gap predecessors lie on row t-1 (the band always holds -1 .. 1).
      gc[0] = std::max(std::max(mp[1] + o, gp[1] + e), std::max(mp[-1] + o, gp[-1] + e));
    }
    for (int64_t k = 1; k <= hi; ++k) {  // subject arm, outwards
      int64_t v = std::max(mc[k - 1] + o, gc[k - 1] + e);
      if (k + 1 <= sg.kmax) v = std::max(v, std::max(mp[k + 1] + o, gp[k + 1] + e));
      gc[k] = v;
    }
    for (int64_t k = -1; k >= lo; --k) {  // query arm, outwards
      int64_t v = std::max(mc[k + 1] + o, gc[k + 1] + e);
      if (k - 1 >= sg.kmin) v = std::max(v, std::max(mp[k - 1] + o, gp[k - 1] + e));
      gc[k] = v;
    }
  }
}

// The gap-state step shared by both tracebacks: tests the long side's opening,
// the short side's opening, then the continuations. Returns false when none
// matches; otherwise sets query_side and opening.
template <bool Left>
bool gap_step(const BandedSegment<Left>& sg, int64_t i, int64_t j, bool& query_side, bool& opening) {
  const int64_t o = sg.r.gap_open;
  const int64_t e = sg.r.gap_extend;
  const bool long_query = sg.nq >= sg.ns;
  const int64_t k = j - i;
  const int64_t g = sg.G(i, j);
  for (int test = 0; test < 4; ++test) {
    const bool qside = (test % 2 == 0) == long_query;
    const bool open = test < 2;
    const int64_t pi = qside ? i - 1 : i;
    const int64_t pj = qside ? j : j - 1;
    if (!sg.in_band(qside ? k + 1 : k - 1)) continue;
    if (g == (open ? o + sg.M(pi, pj) : e + sg.G(pi, pj))) {
      query_side = qside;
      opening = open;
      return true;
    }
  }
  return false;
}

// One step of a traceback back from cell (i, j): the path code of the
// column there, with i, j and `aligned` moved to the cell before it; 0 (and
// the step's warning) when the tables explain no step.
template <bool Left>
uint32_t traceback_step(const BandedSegment<Left>& sg, const SegmentMessages& names, int64_t& i, int64_t& j,
                        bool& aligned) {
  if (aligned) {
    const int64_t s = sg.score(i, j);
    const int64_t m = sg.M(i, j);
    uint32_t code;
    if (m == s + sg.M(i - 1, j - 1)) {
      code = code_pair;
    } else if (m == s + sg.G(i - 1, j - 1)) {
      code = code_pair_gap;
      aligned = false;
    } else {
      segment_warning(sg.r, names, 1);
      return 0;
    }
    --i;
    --j;
    return code;
  }
  bool qside = false;
  bool open = false;
  if (!gap_step(sg, i, j, qside, open)) {
    segment_warning(sg.r, names, 2);
    return 0;
  }
  aligned = open;
  if (qside) --i; else --j;
  return qside ? (open ? code_query_open : code_query_cont) : (open ? code_subject_open : code_subject_cont);
}

// Band of a bridge (min(0,D) - g .. max(0,D) + g) or of a border (-g .. g), g = delta + 1.
inline void set_band(int64_t delta, int64_t nq, int64_t ns, bool bridge, int64_t& kmin, int64_t& kmax) {
  const int64_t g = std::max<int64_t>(delta, 0) + 1;
  const int64_t d = ns - nq;
  kmin = bridge ? std::min<int64_t>(0, d) - g : -g;
  kmax = bridge ? std::max<int64_t>(0, d) + g : g;
}

// Forward segment (bridge or right border) from (qpos, spos): fills the
// tables, traces back from the far cell into the path buffer, then hands the
// columns in order to the consumer (pair(a, b), gap(query_side, a, b)).
template <class Consumer>
void forward_segment(const Realigner& r, const SegmentMessages& names, const uint8_t* query, int64_t qpos,
                     int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns, bool bridge, Consumer& c) {
  if (nq < 0 || ns < 0) return;  // overlapping tuples: an empty bridge
  if (nq == 0 && ns == 0) return;
  BandedSegment<false> sg{r, query, qpos, nq, subject, spos, ns, 0, 0};
  set_band(r.delta, nq, ns, bridge, sg.kmin, sg.kmax);
  fill_segment(sg);
  std::vector<uint32_t>& bk = r.tables.bk;
  if (bk.size() < static_cast<std::size_t>(nq + ns + 1))
    checked_resize(bk, static_cast<std::size_t>(nq + ns + 1), "bk", names.growth_name);

  int64_t i = nq;
  int64_t j = ns;
  std::size_t n = 0;
  // A border whose far end lies outside the band: align up to the band edge
  // and give the positions beyond it as trailing gap columns of the long side.
  int64_t extra = 0;
  bool extra_query = false;
  if (ns - nq > sg.kmax) {
    extra = ns - nq - sg.kmax;
    j = nq + sg.kmax;
  } else if (ns - nq < sg.kmin) {
    extra = sg.kmin - (ns - nq);
    extra_query = true;
    i = ns - sg.kmin;
  }
  bool aligned = sg.M(i, j) >= sg.G(i, j);
  bk[0] = (aligned && extra == 0) ? 1 : 2;
  for (int64_t x = 0; x < extra; ++x) {
    const bool first_of_run = x == extra - 1 && aligned;
    bk[++n] = extra_query ? (first_of_run ? code_query_open : code_query_cont)
                          : (first_of_run ? code_subject_open : code_subject_cont);
  }
  while (i >= 1 && j >= 1) {
    const uint32_t code = traceback_step(sg, names, i, j, aligned);
    if (code == 0) return;  // the path does not match the tables: the segment is given up
    bk[++n] = code;
  }
  // Leading gap columns down to (0, 0), the first of them an opening.
  for (int64_t x = i - j; x > 0; --x) bk[++n] = x == 1 ? code_query_open : code_query_cont;
  for (int64_t x = j - i; x > 0; --x) bk[++n] = x == 1 ? code_subject_open : code_subject_cont;

  int64_t a = qpos;
  int64_t b = spos;
  for (std::size_t step = n; step >= 1; --step) {
    switch (bk[step]) {
      case code_pair:
      case code_pair_gap:
        c.pair(a++, b++);
        break;
      case code_query_open:
      case code_query_cont:
        c.gap(true, a++, b);
        break;
      case code_subject_open:
      case code_subject_cont:
        c.gap(false, a, b++);
        break;
      default:
        segment_warning(r, names, 3);  // skipped without consuming a position
        break;
    }
  }
}

// Left border ending at (qpos, spos): fills the tables counting leftwards and
// walks from the far cell (the alignment's first pair) back to the anchor,
// producing the columns in their natural order.
template <class Consumer>
void left_segment(const Realigner& r, const SegmentMessages& names, const uint8_t* query, int64_t qpos,
                  int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns, Consumer& c) {
  if (nq <= 0 || ns <= 0) return;
  BandedSegment<true> sg{r, query, qpos, nq, subject, spos, ns, 0, 0};
  set_band(r.delta, nq, ns, false, sg.kmin, sg.kmax);
  fill_segment(sg);

  int64_t i = nq;
  int64_t j = ns;
  bool aligned = true;  // the alignment's first pair is always an aligned column
  // A far end outside the band: the positions beyond the band edge come
  // first, as gap columns of the long side; the walk then starts at the edge.
  if (j - i > sg.kmax || j - i < sg.kmin) {
    while (j - i > sg.kmax) c.gap(false, qpos - i, spos - j--);
    while (j - i < sg.kmin) c.gap(true, qpos - i--, spos - j);
    aligned = sg.M(i, j) >= sg.G(i, j);
  }
  while (i >= 1 && j >= 1) {
    const int64_t a = qpos - i;
    const int64_t b = spos - j;
    const bool pair = aligned;
    if (pair) c.pair(a, b);  // the pair is the column whatever the step finds
    const uint32_t code = traceback_step(sg, names, i, j, aligned);
    if (code == 0) return;  // the path does not match the tables: the rest of the segment is given up
    if (!pair) c.gap(code == code_query_open || code == code_query_cont, a, b);
  }
  // The remaining positions reach the anchor as gap columns.
  while (i > 0) c.gap(true, qpos - i--, spos - j);
  while (j > 0) c.gap(false, qpos - i, spos - j--);
}

}  // namespace walk_detail

// Walks every column of `a` in order (query and subject being the pass's
// sequences) and hands them to `w`:
//   w.tuple(t)                  the aligned pairs of a tuple, all at once;
//   w.begin(side)               a gapped segment starts;
//   w.pair(a, b)                an aligned pair of query[a] and subject[b];
//   w.gap(query_side, a, b)     query[a] (query_side) or subject[b] against a gap;
//   w.end(qend, send)           the segment ends before these positions.
template <class Walker>
void walk_columns(const Realigner& r, const WalkMessages& names, const uint8_t* query, const uint8_t* subject,
                  const LocalAlignment& a, Walker& w) {
  const auto forward = [&](SegmentSide side, int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
    w.begin(side);
    walk_detail::forward_segment(r, names[static_cast<int>(side)], query, qp, nq, subject, sp, ns,
                                 side == SegmentSide::bridge, w);
    w.end(qp + nq, sp + ns);
  };
  walk_segments(
      a,
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        w.begin(SegmentSide::left);
        walk_detail::left_segment(r, names[static_cast<int>(SegmentSide::left)], query, qp, nq, subject, sp,
                                  ns, w);
        w.end(qp, sp);
      },
      [&](const Tuple& t) { w.tuple(t); },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) { forward(SegmentSide::bridge, qp, nq, sp, ns); },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) { forward(SegmentSide::right, qp, nq, sp, ns); });
}

}  // namespace lumo
