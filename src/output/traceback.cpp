// Alignment traceback: banded global realignment of the gapped segments of an
// MA, and the three walkers over its columns (PSL blocks, statistics, display).
#include "output/traceback.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "align/minus_infinity.h"
#include "base/messages.h"
#include "output/display.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/direct_table.h"
#include "sequence/alphabet.h"

namespace lumo {

namespace {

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

// Message texts of one segment operation.
struct op_names {
  const char* warn1;
  const char* warn2;
  const char* warn3;
  const char* bk_func;
};

constexpr op_names psl_bridge = {"alignment_SG_PSL_Border_noflush() 1",
                                 "alignment_SG_PSL_Border_noflush() 2",
                                 "alignment_SG_PSL_Border_noflush() 3", "alignment_SG_PSL_Border()"};
constexpr op_names psl_right = {"right_alignment_SG_PSL_Border() 1",
                                "right_alignment_SG_PSL_Border() 2",
                                "right_alignment_SG_PSL_Border() 3",
                                "right_alignment_SG_PSL_Border_noflush()"};
constexpr op_names psl_left = {"left_alignment_SG_PSL_Border() 1",
                               "left_alignment_SG_PSL_Border() 2", nullptr, nullptr};
constexpr op_names stats_bridge = {"alignment_SG_stats_Border_noflush() 1",
                                   "alignment_SG_stats_Border_noflush() 2",
                                   "alignment_SG_stats_Border_noflush() 3",
                                   "alignment_SG_stats_Border_noflush()"};
constexpr op_names stats_right = {"right_alignment_SG_stats_Border() 1",
                                  "right_alignment_SG_stats_Border() 2",
                                  "right_alignment_SG_stats_Border() 3",
                                  "right_alignment_SG_stats_Border()"};
constexpr op_names stats_left = {"left_alignment_SG_stats_Border() 1",
                                 "left_alignment_SG_stats_Border() 2", nullptr, nullptr};
constexpr op_names display_bridge = {"display_alignment_SG_Border_noflush() 1",
                                     "display_alignment_SG_Border_noflush() 2",
                                     "display_alignment_SG_Border_noflush() 3",
                                     "display_alignment_SG_Border_noflush()"};
constexpr op_names display_right = {"display_right_alignment_SG_Border_noflush() 1",
                                    "display_right_alignment_SG_Border_noflush() 2",
                                    "display_right_alignment_SG_Border_noflush() 3",
                                    "display_right_alignment_SG_Border_noflush()"};
constexpr op_names display_left = {"display_left_alignment_SG_Border_noflush() 1",
                                   "display_left_alignment_SG_Border_noflush() 2", nullptr,
                                   nullptr};

// One segment's geometry: lengths, band and where its pairs come from.
// Left segments count cells leftwards from their anchor (the segment end).
template <bool Left>
struct segment {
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
void fill_segment(const segment<Left>& sg) {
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
bool gap_step(const segment<Left>& sg, int64_t i, int64_t j, bool& query_side, bool& opening) {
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

// Band of a bridge (min(0,D) - g .. max(0,D) + g) or of a border (-g .. g), g = delta + 1.
void set_band(int64_t delta, int64_t nq, int64_t ns, bool bridge, int64_t& kmin, int64_t& kmax) {
  const int64_t g = std::max<int64_t>(delta, 0) + 1;
  const int64_t d = ns - nq;
  kmin = bridge ? std::min<int64_t>(0, d) - g : -g;
  kmax = bridge ? std::max<int64_t>(0, d) + g : g;
}

// Forward segment (bridge or right border) from (qpos, spos): fills the
// tables, traces back from the far cell into the path buffer, then hands the
// columns in order to the consumer (pair(a, b), gap(query_side, a, b)).
template <class Consumer>
void forward_segment(const Realigner& r, const op_names& names, const uint8_t* query, int64_t qpos,
                     int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns, bool bridge, Consumer& c) {
  if (nq < 0 || ns < 0) return;  // overlapping tuples: an empty bridge
  if (nq == 0 && ns == 0) return;
  segment<false> sg{r, query, qpos, nq, subject, spos, ns, 0, 0};
  set_band(r.delta, nq, ns, bridge, sg.kmin, sg.kmax);
  fill_segment(sg);
  std::vector<uint32_t>& bk = r.tables.bk;
  if (bk.size() < static_cast<std::size_t>(nq + ns + 1))
    checked_resize(bk, static_cast<std::size_t>(nq + ns + 1), "bk", names.bk_func);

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
    if (aligned) {
      const int64_t s = sg.score(i, j);
      const int64_t m = sg.M(i, j);
      if (m == s + sg.M(i - 1, j - 1)) {
        bk[++n] = code_pair;
      } else if (m == s + sg.G(i - 1, j - 1)) {
        bk[++n] = code_pair_gap;
        aligned = false;
      } else {
        warning(names.warn1);
        return;  // the path does not match the tables: the segment is given up
      }
      --i;
      --j;
    } else {
      bool qside = false;
      bool open = false;
      if (!gap_step(sg, i, j, qside, open)) {
        warning(names.warn2);
        return;  // the path does not match the tables: the segment is given up
      }
      bk[++n] = qside ? (open ? code_query_open : code_query_cont)
                      : (open ? code_subject_open : code_subject_cont);
      aligned = open;
      if (qside) --i; else --j;
    }
  }
  // Leading gap columns down to (0, 0), the first of them an opening.
  for (int64_t x = i - j; x > 0; --x) bk[++n] = x == 1 ? code_query_open : code_query_cont;
  for (int64_t x = j - i; x > 0; --x) bk[++n] = x == 1 ? code_subject_open : code_subject_cont;

  int64_t a = qpos;
  int64_t b = spos;
  for (std::size_t r = n; r >= 1; --r) {
    switch (bk[r]) {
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
        warning(names.warn3);  // skipped without consuming a position
        break;
    }
  }
}

// Left border ending at (qpos, spos): fills the tables counting leftwards and
// walks from the far cell (the alignment's first pair) back to the anchor,
// producing the columns in their natural order.
template <class Consumer>
void left_segment(const Realigner& r, const op_names& names, const uint8_t* query, int64_t qpos, int64_t nq,
                  const uint8_t* subject, int64_t spos, int64_t ns, Consumer& c) {
  if (nq <= 0 || ns <= 0) return;
  segment<true> sg{r, query, qpos, nq, subject, spos, ns, 0, 0};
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
    if (aligned) {
      c.pair(qpos - i, spos - j);
      const int64_t s = sg.score(i, j);
      const int64_t m = sg.M(i, j);
      if (m == s + sg.M(i - 1, j - 1)) {
        aligned = true;
      } else if (m == s + sg.G(i - 1, j - 1)) {
        aligned = false;
      } else {
        warning(names.warn1);
        return;  // the path does not match the tables: the rest of the segment is given up
      }
      --i;
      --j;
    } else {
      bool qside = false;
      bool open = false;
      if (!gap_step(sg, i, j, qside, open)) {
        warning(names.warn2);
        return;  // the path does not match the tables: the rest of the segment is given up
      }
      c.gap(qside, qpos - i, spos - j);
      aligned = open;
      if (qside) --i; else --j;
    }
  }
  // The remaining positions reach the anchor as gap columns.
  while (i > 0) c.gap(true, qpos - i--, spos - j);
  while (j > 0) c.gap(false, qpos - i, spos - j--);
}

// ---- PSL block lists ----

void print_block_value(const psl_state& st) {
  FILE* out = st.out;
  if (st.kind == 1) std::fprintf(out, "%ld,", st.p);
  else if (st.kind == 2) std::fprintf(out, "%ld,", st.q);
  else if (st.kind == 3) std::fprintf(out, "%ld,", st.count);
}

struct psl_columns {
  psl_state& st;
  bool in_gap = false;
  void pair(int64_t a, int64_t b) {
    if (in_gap) {  // first aligned column after a gap run starts a block
      st.p = a;
      st.q = b;
      in_gap = false;
    }
    ++st.count;
  }
  void gap(bool, int64_t, int64_t) {
    if (in_gap) return;
    print_block_value(st);  // a gap run ends the current block once
    ++st.nb;
    st.count = 0;
    in_gap = true;
  }
  // A segment ending in a gap run: the next block starts at the segment's end.
  void finish(int64_t qend, int64_t send) {
    if (!in_gap) return;
    st.p = qend;
    st.q = send;
  }
};

// ---- statistics ----

inline uint32_t push_word(uint32_t w, uint8_t c) {
  return ((w << 2) | nucleotide_bits[c]) & 0xFC00003Fu;
}

// The aligned-column rule: mutations, transitions, transversions and words.
inline void pair_statistics(uint8_t c1, uint8_t c2, int64_t a, int64_t b, stats_state& st) {
  MA& ma = *st.ma;
  PassRecord& pass = *st.pass;
  const uint8_t n1 = normalised_code(c1);
  const uint8_t n2 = normalised_code(c2);
  if (n1 == n2) {
    st.matched_word = push_word(st.matched_word, c1);
    if (st.matched_word < 64) ++pass.matched_triplets[st.matched_word];
  } else {
    ++ma.query_mutations[a % 3];
    ++ma.subject_mutations[b % 3];
    st.matched_word = empty_word;
    if ((n1 ^ n2) == 2) ++ma.transitions;
    else ++ma.transversions;
  }
  st.query_word = push_word(st.query_word, c1);
  if (st.query_word < 64) ++pass.query_triplets[st.query_word];
  st.subject_word = push_word(st.subject_word, c2);
  if (st.subject_word < 64) ++pass.subject_triplets[st.subject_word];
  if (st.query_word >= 1 && st.query_word <= 63 && st.subject_word >= 1 && st.subject_word <= 63)
    ++pass.triplet_pairs[st.query_word][st.subject_word];
}

struct stats_columns {
  stats_state& st;
  const uint8_t* query;
  const uint8_t* subject;
  bool left;  // gap runs count on their last column's side in the left border
  bool in_gap = false;
  bool last_query_side = false;

  void count_run(bool query_side) {
    if (query_side) ++st.ma->query_gap_runs;
    else ++st.ma->subject_gap_runs;
  }
  void finish_run() {
    if (in_gap && left) count_run(last_query_side);
    in_gap = false;
  }
  void pair(int64_t a, int64_t b) {
    finish_run();
    pair_statistics(query[a], subject[b], a, b, st);
  }
  void gap(bool query_side, int64_t, int64_t) {
    MA& ma = *st.ma;
    ++ma.gap_columns;
    if (query_side) ++ma.query_gap_bases;
    else ++ma.subject_gap_bases;
    st.matched_word = empty_word;
    if (!in_gap && !left) count_run(query_side);
    in_gap = true;
    last_query_side = query_side;
  }
};

// ---- display ----

struct display_columns {
  const uint8_t* query;
  const uint8_t* subject;
  const display_state& st;
  void pair(int64_t a, int64_t b) {
    display_column(*st.block, symbol_letters[query[a]], query_label_value(st.query_length, st.reverse, a),
                   match_symbol(query[a], subject[b]), symbol_letters[subject[b]], b + 1);
  }
  void gap(bool query_side, int64_t a, int64_t b) {
    const int64_t vq = query_label_value(st.query_length, st.reverse, a);
    if (query_side) display_column(*st.block, symbol_letters[query[a]], vq, ' ', '-', b + 1);
    else display_column(*st.block, '-', vq, ' ', symbol_letters[subject[b]], b + 1);
  }
};

// ---- column runs ----

struct run_columns {
  std::vector<column_run>& runs;
  void add(column_kind kind, int64_t length) {
    if (length <= 0) return;
    if (!runs.empty() && runs.back().kind == kind) runs.back().length += length;
    else checked_growth([&] { runs.push_back({kind, length}); }, "runs", "alignment_columns()");
  }
  void pair(int64_t, int64_t) { add(column_kind::pair, 1); }
  void gap(bool query_side, int64_t, int64_t) {
    add(query_side ? column_kind::query_base : column_kind::subject_base, 1);
  }
};

}  // namespace

// ---- segment operations ----

void alignment_SG_PSL_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                     const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st) {
  psl_columns c{st};
  forward_segment(r, psl_bridge, query, qpos, nq, subject, spos, ns, true, c);
  c.finish(qpos + nq, spos + ns);
}

void right_alignment_SG_PSL_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                           const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st) {
  psl_columns c{st};
  forward_segment(r, psl_right, query, qpos, nq, subject, spos, ns, false, c);
  c.finish(qpos + nq, spos + ns);
}

void left_alignment_SG_PSL_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                  const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st) {
  psl_columns c{st};
  left_segment(r, psl_left, query, qpos, nq, subject, spos, ns, c);
  c.finish(qpos, spos);
}

void alignment_SG_stats_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                       const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st) {
  stats_columns c{st, query, subject, false};
  forward_segment(r, stats_bridge, query, qpos, nq, subject, spos, ns, true, c);
  c.finish_run();
}

void right_alignment_SG_stats_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                     const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st) {
  stats_columns c{st, query, subject, false};
  forward_segment(r, stats_right, query, qpos, nq, subject, spos, ns, false, c);
  c.finish_run();
}

void left_alignment_SG_stats_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                    const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st) {
  stats_columns c{st, query, subject, true};
  left_segment(r, stats_left, query, qpos, nq, subject, spos, ns, c);
  c.finish_run();
}

void display_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                         const uint8_t* subject, int64_t spos, int64_t ns,
                                         const display_state& st) {
  display_columns c{query, subject, st};
  forward_segment(r, display_bridge, query, qpos, nq, subject, spos, ns, true, c);
}

void display_right_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos,
                                               int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns,
                                               const display_state& st) {
  display_columns c{query, subject, st};
  forward_segment(r, display_right, query, qpos, nq, subject, spos, ns, false, c);
}

void display_left_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos,
                                              int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns,
                                              const display_state& st) {
  display_columns c{query, subject, st};
  left_segment(r, display_left, query, qpos, nq, subject, spos, ns, c);
}

// ---- walkers ----

void initialise_aligment(int64_t n, PassRecord& pass) {
  checked_resize(pass.buffer01, static_cast<std::size_t>(n + 1), "feature->buffer01",
                 "initialise_aligment()");
}

void tuple_statistics(const uint8_t* query, int64_t qpos, const uint8_t* subject, int64_t spos,
                      int64_t length, uint32_t& query_word, uint32_t& subject_word, uint32_t& matched_word,
                      MA& a, PassRecord& pass) {
  stats_state st{query_word, subject_word, matched_word, &a, &pass};
  for (int64_t x = 0; x < length; ++x)
    pair_statistics(query[qpos + x], subject[spos + x], qpos + x, spos + x, st);
  query_word = st.query_word;
  subject_word = st.subject_word;
  matched_word = st.matched_word;
}

void alignment_statistics(const Realigner& r, const uint8_t* query, const uint8_t* subject, MA& a,
                          PassRecord& pass) {
  stats_state st;
  st.ma = &a;
  st.pass = &pass;
  walk_segments(
      a,
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        left_alignment_SG_stats_Border(r, query, qp, nq, subject, sp, ns, st);
      },
      [&](const Tuple& t) {
        tuple_statistics(query, tuple_query_start(t), subject, tuple_subject_start(t), t.size,
                         st.query_word, st.subject_word, st.matched_word, a, pass);
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        alignment_SG_stats_Border_noflush(r, query, qp, nq, subject, sp, ns, st);
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        right_alignment_SG_stats_Border(r, query, qp, nq, subject, sp, ns, st);
      });
}

void alignment_columns(const Realigner& r, const uint8_t* query, const uint8_t* subject, const MA& a,
                       std::vector<column_run>& runs) {
  runs.clear();
  run_columns c{runs};
  walk_segments(
      a,
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        left_segment(r, display_left, query, qp, nq, subject, sp, ns, c);
      },
      [&](const Tuple& t) { c.add(column_kind::pair, t.size); },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        forward_segment(r, display_bridge, query, qp, nq, subject, sp, ns, true, c);
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        forward_segment(r, display_right, query, qp, nq, subject, sp, ns, false, c);
      });
}

void write_psl_blocks(const Realigner& r, FILE* out, const uint8_t* query, const uint8_t* subject,
                      const MA& a, int kind) {
  psl_state st;
  st.p = a.query_start;
  st.q = a.subject_start;
  st.count = 0;
  st.nb = 1;
  st.kind = kind;
  st.out = out;
  walk_segments(
      a,
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        left_alignment_SG_PSL_Border(r, query, qp, nq, subject, sp, ns, st);
      },
      [&](const Tuple& t) {
        if (t.size > 0) st.count += t.size;
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        alignment_SG_PSL_Border_noflush(r, query, qp, nq, subject, sp, ns, st);
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        right_alignment_SG_PSL_Border_noflush(r, query, qp, nq, subject, sp, ns, st);
      });
  if (kind == 4) std::fprintf(out, "%ld", st.nb);
  else print_block_value(st);
}

}  // namespace lumo
