// Traceback: the banded segment alignment against a plain full-table version,
// the tie rules, the self-pair rule, PSL block lists and statistics.
#include "output/traceback.h"

#include <gtest/gtest.h>

#include <random>

#include "align/alignment_statistics.h"
#include "align/minus_infinity.h"
#include "output/display.h"
#include "output_fixture.h"
#include "search_context_util.h"
#include "seed/pass_record.h"

namespace output_test {
namespace {

constexpr int64_t NEG = lumo::dp_minus_infinity;
constexpr int64_t ABSENT = NEG * 4;  // outside the band

// A column with its chunk positions: 0 pair, 1 query base vs gap, 2 subject base vs gap.
struct ref_col {
  int type;
  int64_t a, b;
};

// Plain full-table version of one segment: (nq+1) x (ns+1) cells, cells
// outside the band absent. Left segments count leftwards from (qpos, spos).
struct ref_segment {
  const lumo::SearchContext& cx;
  const uint8_t *q, *s;
  int64_t qpos, nq, spos, ns, kmin, kmax;
  bool left;
  std::vector<std::vector<int64_t>> M, G;

  int64_t qa(int64_t i) const { return left ? qpos - i : qpos + i - 1; }
  int64_t sb(int64_t j) const { return left ? spos - j : spos + j - 1; }
  bool band(int64_t i, int64_t j) const { return j - i >= kmin && j - i <= kmax; }
  int64_t sc(int64_t i, int64_t j) const { return cx.matrix[q[qa(i)]][s[sb(j)]]; }

  void fill() {
    const int64_t o = cx.settings.gap_open, e = cx.settings.gap_extend;
    M.assign(nq + 1, std::vector<int64_t>(ns + 1, ABSENT));
    G = M;
    for (int64_t i = 0; i <= nq; ++i)
      for (int64_t j = 0; j <= ns; ++j) {
        if (!band(i, j)) continue;
        if (i == 0 && j == 0) {
          M[i][j] = 0;
          G[i][j] = NEG;
        } else if (i == 0 || j == 0) {
          M[i][j] = NEG;
          G[i][j] = o + (i + j - 1) * e;
        } else {
          const bool self = q + qa(i) == s + sb(j);
          M[i][j] = std::max(M[i - 1][j - 1], G[i - 1][j - 1]) + (self ? NEG : sc(i, j));
          int64_t g = ABSENT;
          if (band(i - 1, j)) g = std::max({g, M[i - 1][j] + o, G[i - 1][j] + e});
          if (band(i, j - 1)) g = std::max({g, M[i][j - 1] + o, G[i][j - 1] + e});
          G[i][j] = g;
        }
      }
  }
  // Gap-state choice: long side opening, short side opening, long and short continuation.
  bool gap_choice(int64_t i, int64_t j, bool& qside, bool& open) const {
    const int64_t o = cx.settings.gap_open, e = cx.settings.gap_extend;
    const bool lq = nq >= ns;
    const bool sides[2] = {lq, !lq};
    for (int op = 0; op < 2; ++op)
      for (bool side : sides) {
        const int64_t pi = side ? i - 1 : i, pj = side ? j : j - 1;
        if (!band(pi, pj)) continue;
        const int64_t v = op == 0 ? o + M[pi][pj] : e + G[pi][pj];
        if (G[i][j] == v) {
          qside = side;
          open = op == 0;
          return true;
        }
      }
    return false;
  }
  std::vector<ref_col> forward() const {
    std::vector<int> rev;  // types from the end backwards
    int64_t i = nq, j = ns;
    bool aligned = M[i][j] >= G[i][j];
    while (i >= 1 && j >= 1) {
      if (aligned) {
        const int64_t v = sc(i, j);
        if (M[i][j] == v + M[i - 1][j - 1]) {
        } else if (M[i][j] == v + G[i - 1][j - 1]) {
          aligned = false;
        } else {
          ADD_FAILURE() << "reference check 1";
          return {};
        }
        rev.push_back(0);
        --i;
        --j;
      } else {
        bool qs = false, op = false;
        if (!gap_choice(i, j, qs, op)) {
          ADD_FAILURE() << "reference check 2";
          return {};
        }
        rev.push_back(qs ? 1 : 2);
        aligned = op;
        if (qs) --i; else --j;
      }
    }
    for (; i > 0; --i) rev.push_back(1);
    for (; j > 0; --j) rev.push_back(2);
    std::vector<ref_col> cols;
    int64_t a = qpos, b = spos;
    for (auto it = rev.rbegin(); it != rev.rend(); ++it) {
      cols.push_back({*it, a, b});
      if (*it != 2) ++a;
      if (*it != 1) ++b;
    }
    return cols;
  }
  std::vector<ref_col> leftwards() const {
    std::vector<ref_col> cols;
    int64_t i = nq, j = ns;
    bool aligned = true;
    while (i >= 1 && j >= 1) {
      if (aligned) {
        cols.push_back({0, qpos - i, spos - j});
        const int64_t v = sc(i, j);
        if (M[i][j] == v + M[i - 1][j - 1]) aligned = true;
        else if (M[i][j] == v + G[i - 1][j - 1]) aligned = false;
        else {
          ADD_FAILURE() << "reference check 1";
          return cols;
        }
        --i;
        --j;
      } else {
        bool qs = false, op = false;
        if (!gap_choice(i, j, qs, op)) {
          ADD_FAILURE() << "reference check 2";
          return cols;
        }
        cols.push_back({qs ? 1 : 2, qpos - i, spos - j});
        aligned = op;
        if (qs) --i; else --j;
      }
    }
    for (; i > 0; --i) cols.push_back({1, qpos - i, spos});
    for (; j > 0; --j) cols.push_back({2, qpos, spos - j});
    return cols;
  }
};

// Score of a column path of one segment: pair scores, o + (L-1)e per gap run.
int64_t path_score(const lumo::SearchContext& cx, const uint8_t* q, const uint8_t* s,
                   const std::vector<ref_col>& cols) {
  int64_t total = 0;
  bool in_gap = false;
  for (const auto& c : cols) {
    if (c.type == 0) {
      total += cx.matrix[q[c.a]][s[c.b]];
      in_gap = false;
    } else {
      total += in_gap ? cx.settings.gap_extend : cx.settings.gap_open;
      in_gap = true;
    }
  }
  return total;
}

// Columns of a whole alignment from the reference, segment by segment; each
// segment's column range is recorded so that gap runs can be counted per segment.
struct ref_alignment {
  std::vector<ref_col> cols;
  struct seg {
    std::size_t first;  // first column
    bool left;          // left border
    bool gapped;        // a segment rebuilt by the dynamic programming
  };
  std::vector<seg> segments;
};

ref_alignment reference_columns(const lumo::SearchContext& cx, const uint8_t* q, const uint8_t* s,
                                const LocalAlignment& a) {
  ref_alignment r;
  const int64_t g = cx.model.delta + 1;
  auto add = [&](ref_segment sg, bool left) {
    sg.fill();
    const auto cols = left ? sg.leftwards() : sg.forward();
    if (!left) {
      const int64_t far = std::max(sg.M[sg.nq][sg.ns], sg.G[sg.nq][sg.ns]);
      EXPECT_EQ(path_score(cx, q, s, cols), far) << "banded path is not optimal";
    }
    r.segments.push_back({r.cols.size(), left, true});
    r.cols.insert(r.cols.end(), cols.begin(), cols.end());
  };
  walk_segments(
      a,
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        add(ref_segment{cx, q, s, qp, nq, sp, ns, -g, g, true, {}, {}}, true);
      },
      [&](const Tuple& t) {
        r.segments.push_back({r.cols.size(), false, false});
        for (int64_t x = 0; x < t.size; ++x)
          r.cols.push_back({0, tuple_query_start(t) + x, tuple_subject_start(t) + x});
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        if (nq < 0 || ns < 0) return;
        const int64_t d = ns - nq;
        add(ref_segment{cx,
                        q,
                        s,
                        qp,
                        nq,
                        sp,
                        ns,
                        std::min<int64_t>(0, d) - g,
                        std::max<int64_t>(0, d) + g,
                        false,
                        {},
                        {}},
            false);
      },
      [&](int64_t qp, int64_t nq, int64_t sp, int64_t ns) {
        add(ref_segment{cx, q, s, qp, nq, sp, ns, -g, g, false, {}, {}}, false);
      });
  r.segments.push_back({r.cols.size(), false, false});
  return r;
}

std::string capture_psl(lumo_test::ContextBuilder& cx, const uint8_t* q, const uint8_t* s,
                        const LocalAlignment& a, int kind) {
  ReportCapture cap(cx.settings);
  write_psl_blocks(cx.realigner(), lumo::report_stream(cx.settings), q, s, a, static_cast<PslList>(kind));
  return cap.text();
}

// The four PSL lists derived from the columns: a gap run ends a block; the
// block after a run starts at the next aligned column, or at the end of the
// segment when the run closes it.
std::string psl_from_columns(const ref_alignment& r, const LocalAlignment& a, int kind) {
  std::string out;
  int64_t p = a.query_start, q = a.subject_start, count = 0, nb = 1;
  auto value = [&] {
    if (kind == 1) out += std::to_string(p) + ",";
    if (kind == 2) out += std::to_string(q) + ",";
    if (kind == 3) out += std::to_string(count) + ",";
  };
  for (std::size_t sgi = 0; sgi + 1 < r.segments.size(); ++sgi) {
    bool in_gap = false;
    int64_t qend = 0, send = 0;
    for (std::size_t c = r.segments[sgi].first; c < r.segments[sgi + 1].first; ++c) {
      const auto& col = r.cols[c];
      if (col.type == 0) {
        if (in_gap) {
          p = col.a;
          q = col.b;
        }
        in_gap = false;
        ++count;
        qend = col.a + 1;
        send = col.b + 1;
      } else {
        if (!in_gap) {
          value();
          ++nb;
          count = 0;
        }
        in_gap = true;
        qend = col.a + (col.type == 1);
        send = col.b + (col.type == 2);
      }
    }
    if (in_gap) {
      // The left border ends at the first tuple; other segments where their last column ends.
      p = qend;
      q = send;
    }
  }
  if (kind == 4) out += std::to_string(nb);
  else value();
  return out;
}

using TracebackTest = ColumnWalkTest;

// Random alignments with borders and bridges of every shape: the display
// columns equal the plain reference, every segment path is optimal, the
// letters without gaps are the input, and the PSL lists and statistics
// describe those same columns.
TEST_F(TracebackTest, BandedSegmentsMatchPlainReferenceOnRandomAlignments) {
  std::mt19937 rng(12345);
  const char* alphabet = "ACGTacgtNRY";
  for (int round = 0; round < 300; ++round) {
    cx.model.delta = rng() % 4;
    cx.settings.gap_open = -static_cast<int64_t>(rng() % 12) - 1;
    cx.settings.gap_extend = -static_cast<int64_t>(rng() % 4) - 1;
    const int64_t g = cx.model.delta + 1;
    // Segment lengths: borders stay inside their band, bridges anything.
    int64_t lq = rng() % 8, ls = std::max<int64_t>(0, lq + static_cast<int64_t>(rng() % (2 * g + 1)) - g);
    const int64_t b1q = rng() % 7, b1s = rng() % 7;
    int64_t rq = rng() % 8, rs = std::max<int64_t>(0, rq + static_cast<int64_t>(rng() % (2 * g + 1)) - g);
    const int64_t t1 = 1 + rng() % 5, t2 = 1 + rng() % 5;
    const int64_t q0 = rng() % 3;
    int64_t s0 = rng() % 3;
    if (lq == 0 || ls == 0) lq = ls = 0;
    if (rq == 0 || rs == 0) rq = rs = 0;
    // Every third round compares one sequence with itself; the alignment's
    // first pair is then never a position with itself.
    const bool self = round % 3 == 2;
    if (self && s0 == q0) s0 = q0 + 1;
    const int64_t qlen = q0 + lq + t1 + b1q + t2 + rq + 2, slen = s0 + ls + t1 + b1s + t2 + rs + 2;
    std::string qs, ss;
    for (int64_t i = 0; i < qlen; ++i) qs += alphabet[rng() % 11];
    for (int64_t i = 0; i < slen; ++i) ss += (rng() % 3 == 0) ? alphabet[rng() % 11] : qs[i % qlen];
    if (self) qs = ss = qs + ss;  // long enough for both coordinate sets
    Stores st(cx, {qs}, self ? std::vector<std::string>{} : std::vector<std::string>{ss});
    const bool reverse = !self && round % 2 == 1;
    const uint8_t* q = st.query(0, reverse);
    const uint8_t* s = st.subject(0);
    ASSERT_EQ(self, q == s);
    const int64_t T1q = q0 + lq, T1s = s0 + ls;
    const int64_t T2q = T1q + t1 + b1q, T2s = T1s + t1 + b1s;
    LocalAlignment* a = make_ma(q0, s0, T2q + t2 + rq, T2s + t2 + rs, {{T1q, T1s, t1}, {T2q, T2s, t2}}, 0, 0,
                                reverse ? 1 : 0);
    SCOPED_TRACE("round " + std::to_string(round));

    const ref_alignment ref = reference_columns(cx, q, s, *a);
    if (self) {
      for (std::size_t sgi = 0; sgi + 1 < ref.segments.size(); ++sgi) {
        if (!ref.segments[sgi].gapped) continue;
        for (std::size_t c = ref.segments[sgi].first; c < ref.segments[sgi + 1].first; ++c)
          if (ref.cols[c].type == 0) {
            EXPECT_NE(ref.cols[c].a, ref.cols[c].b);
          }
      }
    }
    std::string rq_line, rs_line;
    for (const auto& c : ref.cols) {
      rq_line += c.type == 2 ? '-' : symbol_letters[q[c.a]];
      rs_line += c.type == 1 ? '-' : symbol_letters[s[c.b]];
    }
    std::string text;
    {
      ReportCapture cap(cx.settings);
      testing::internal::CaptureStderr();
      display_alignment(cx.realigner(), cx.display_block(), q, s, *a, cx.query_chunk_length(*a));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      text = cap.text();
    }
    const parsed_display d = parse_display(text);
    EXPECT_EQ(d.query, rq_line);
    EXPECT_EQ(d.subject, rs_line);
    EXPECT_EQ(without_gaps(d.query), letters(q + a->query_start, a->query_end - a->query_start));
    EXPECT_EQ(without_gaps(d.subject), letters(s + a->subject_start, a->subject_end - a->subject_start));

    for (int kind = 1; kind <= 4; ++kind)
      EXPECT_EQ(capture_psl(cx, q, s, *a, kind), psl_from_columns(ref, *a, kind)) << "kind " << kind;

    // Statistics derived from the reference columns.
    int64_t ts = 0, tv = 0, gaps = 0, qb = 0, sb = 0, qruns = 0, sruns = 0;
    for (std::size_t sgi = 0; sgi + 1 < ref.segments.size(); ++sgi) {
      int prev = 0;
      for (std::size_t c = ref.segments[sgi].first; c < ref.segments[sgi + 1].first; ++c) {
        const auto& col = ref.cols[c];
        if (col.type == 0) {
          const int x = norm(q[col.a]) ^ norm(s[col.b]);
          if (x == 2) ++ts;
          else if (x != 0) ++tv;
        } else {
          ++gaps;
          (col.type == 1 ? qb : sb) += 1;
          const bool left = ref.segments[sgi].left;
          const bool last = c + 1 == ref.segments[sgi + 1].first || ref.cols[c + 1].type == 0;
          if ((!left && prev == 0) || (left && last)) (col.type == 1 ? qruns : sruns) += 1;
        }
        prev = col.type;
      }
    }
    TripletCounts counts;
    alignment_statistics(cx.realigner(), q, s, *a, counts);
    EXPECT_EQ(a->transitions, ts);
    EXPECT_EQ(a->transversions, tv);
    EXPECT_EQ(a->gap_columns, gaps);
    EXPECT_EQ(a->query_gap_bases, qb);
    EXPECT_EQ(a->subject_gap_bases, sb);
    EXPECT_EQ(a->query_gap_runs, qruns);
    EXPECT_EQ(a->subject_gap_runs, sruns);
    release_ma(lumo_test::record_pass(), a);
  }
}

// Runs the display of an alignment and returns the query and subject lines.
parsed_display show(lumo_test::ContextBuilder& cx, const uint8_t* q, const uint8_t* s,
                    const LocalAlignment& a) {
  ReportCapture cap(cx.settings);
  display_alignment(cx.realigner(), cx.display_block(), q, s, a, cx.query_chunk_length(a));
  return parse_display(cap.text());
}

// Self comparison: the bridge q[3,6) "GCG" against s[4,5) "C" could pair
// position 4 with itself (C/C, then one gap on each side, score 1 with gap
// costs -2/-1); that pair is excluded, so the bridge becomes four gap columns.
TEST_F(TracebackTest, SelfComparisonNeverPairsAPositionWithItself) {
  cx.settings.gap_open = -2;
  cx.settings.gap_extend = -1;
  Stores st(cx, {"AAAGCGAAAA"}, {});
  const uint8_t* q = st.query(0, false);
  LocalAlignment* a = make_ma(0, 1, 9, 8, {{0, 1, 3}, {6, 5, 3}});
  testing::internal::CaptureStderr();
  const auto d = show(cx, q, q, *a);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(d.query, "AAA-GCGAAA");
  EXPECT_EQ(d.subject, "AAGC---GAA");
  release_ma(lumo_test::record_pass(), a);
}


// Query "A", subject "AA" between two tuples: M = G at the far cell, so the
// bridge ends with an aligned column and the subject gap comes first.
TEST_F(TracebackTest, FarCellTieEndsWithAlignedColumn) {
  Stores st(cx, {"CCCAGGG"}, {"CCCAAGGG"});
  LocalAlignment* a = make_ma(0, 0, 7, 8, {{0, 0, 3}, {4, 5, 3}});
  const auto d = show(cx, st.query(0, false), st.subject(0), *a);
  EXPECT_EQ(d.query, "CCC-AGGG");
  EXPECT_EQ(d.subject, "CCCAAGGG");
  release_ma(lumo_test::record_pass(), a);
}

// Query "AT" against subject "TA" with gap costs -2/-1: opening on the query
// side and on the subject side tie at the far cell; with nq >= ns the query
// side wins, giving "-AT" over "TA-" rather than "AT-" over "-TA".
TEST_F(TracebackTest, GapOpeningTieGoesToTheLongerSide) {
  cx.settings.gap_open = -2;
  cx.settings.gap_extend = -1;
  Stores st(cx, {"CCCATGGG"}, {"CCCTAGGG"});
  LocalAlignment* a = make_ma(0, 0, 8, 8, {{0, 0, 3}, {5, 5, 3}});
  const auto d = show(cx, st.query(0, false), st.subject(0), *a);
  EXPECT_EQ(d.query, "CCC-ATGGG");
  EXPECT_EQ(d.subject, "CCCTA-GGG");
  release_ma(lumo_test::record_pass(), a);
}

// A left border of query "C" against subject "AC": the alignment's first
// pair C/A is kept as the first column although a leading gap scores better.
TEST_F(TracebackTest, LeftBorderStartsWithAlignedColumn) {
  Stores st(cx, {"CGGGG"}, {"ACGGGG"});
  LocalAlignment* a = make_ma(0, 0, 5, 6, {{1, 2, 4}});
  const auto d = show(cx, st.query(0, false), st.subject(0), *a);
  EXPECT_EQ(d.query, "C-GGGG");
  EXPECT_EQ(d.subject, "ACGGGG");
  release_ma(lumo_test::record_pass(), a);
}

// A forced first pair that the tables cannot explain (a self pair at the
// start of a left border) gives consistency warning 1 and stops that segment
// without hanging; the rest of the alignment is still shown.
TEST_F(TracebackTest, ConsistencyWarningStopsTheSegment) {
  Stores st(cx, {"ACGTACGTAC"}, {});
  const uint8_t* q = st.query(0, false);
  // Left border q[2,4) s[2,5) starts with the pair (2,2).
  LocalAlignment* a = make_ma(2, 2, 9, 9, {{4, 5, 4}});
  ReportCapture cap(cx.settings);
  testing::internal::CaptureStderr();
  display_alignment(cx.realigner(), cx.display_block(), q, q, *a, cx.query_chunk_length(*a));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Warning : \"display_left_alignment_SG_Border_noflush() 1\" \n");
  const auto d = parse_display(cap.text());
  EXPECT_EQ(d.query, "GACGT");  // the forced first pair, then the tuple
  EXPECT_EQ(d.subject, "GCGTA");
  // The PSL lists and the statistics walk the same columns and name
  // themselves in the same warning.
  testing::internal::CaptureStderr();
  EXPECT_EQ(capture_psl(cx, q, q, *a, 4), "1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"left_alignment_SG_PSL_Border() 1\" \n");
  TripletCounts counts;
  testing::internal::CaptureStderr();
  alignment_statistics(cx.realigner(), q, q, *a, counts);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"left_alignment_SG_stats_Border() 1\" \n");
  // G/G, then the tuple's A/C, C/G, G/T, T/A: four transversions, no gap.
  EXPECT_EQ(a->transversions, 4);
  EXPECT_EQ(a->transitions + a->gap_columns, 0);
  release_ma(lumo_test::record_pass(), a);
}

// Border segments whose far end lies beyond the band (|ns - nq| > delta + 1):
// the band part is aligned and the positions beyond its edge become gap
// columns of the longer side, so every position is still shown once.
TEST_F(TracebackTest, BorderBeyondTheBandStaysInsideTheTables) {
  cx.model.delta = 0;
  {
    // Right border q[4,5) "C" against s[4,10) "CCCCCC": aligned up to cell
    // (1, 2), then four trailing subject gap columns.
    Stores st(cx, {"AAAAC"}, {"AAAACCCCCC"});
    LocalAlignment* a = make_ma(0, 0, 5, 10, {{0, 0, 4}});
    const auto d = show(cx, st.query(0, false), st.subject(0), *a);
    EXPECT_EQ(d.query, "AAAA-C----");
    EXPECT_EQ(d.subject, "AAAACCCCCC");
    EXPECT_EQ(capture_psl(cx, st.query(0, false), st.subject(0), *a, 3), "4,1,0,");
    release_ma(lumo_test::record_pass(), a);
  }
  {
    // Left border q[0,1) "C" against s[0,6) "GGGGGC": four leading subject gap
    // columns up to the band edge, then the walk from cell (1, 2).
    Stores st(cx, {"CAAAA"}, {"GGGGGCAAAA"});
    LocalAlignment* a = make_ma(0, 0, 5, 10, {{1, 6, 4}});
    const auto d = show(cx, st.query(0, false), st.subject(0), *a);
    EXPECT_EQ(d.query, "-----CAAAA");
    EXPECT_EQ(d.subject, "GGGGGCAAAA");
    EXPECT_EQ(capture_psl(cx, st.query(0, false), st.subject(0), *a, 4), "2");
    release_ma(lumo_test::record_pass(), a);
  }
}

TEST_F(TracebackTest, PslBlockLists) {
  struct psl_case {
    const char* name;
    std::string q, s;
    std::vector<tuple_spec> tuples;
    int64_t qe, se;
    const char* count;
    const char* sizes;
    const char* qstarts;
    const char* tstarts;
  };
  const std::vector<psl_case> cases = {
      // One tuple: one block of its size.
      {"single tuple", "ACGTACGTAC", "ACGTACGTAC", {{0, 0, 10}}, 10, 10, "1", "10,", "0,", "0,"},
      // An empty bridge joins two tuples into one block.
      {"empty bridge", "ACGTACGTA", "ACGTACGTA", {{0, 0, 4}, {4, 4, 5}}, 9, 9, "1", "9,", "0,", "0,"},
      // A bridge of 0 query and 3 subject positions ends a block; the next starts
      // at the bridge's end, the next tuple's start.
      {"subject gap of 3", "ACGTACGTA", "ACGTTTTACGTA", {{0, 0, 4}, {4, 7, 5}}, 9, 12, "2", "4,5,",
       "0,4,", "0,7,"},
      // Two query bases and one subject base against gaps: one run, one block end.
      {"mixed gap run", "AAACCAAA", "AAAGAAA", {{0, 0, 3}, {5, 4, 3}}, 8, 7, "2", "3,3,", "0,5,",
       "0,4,"},
  };
  cx.settings.gap_open = -2;
  cx.settings.gap_extend = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stores st(cx, {c.q}, {c.s});
    LocalAlignment* a = make_ma(0, 0, c.qe, c.se, c.tuples);
    const uint8_t* q = st.query(0, false);
    const uint8_t* s = st.subject(0);
    EXPECT_EQ(capture_psl(cx, q, s, *a, 4), c.count);
    EXPECT_EQ(capture_psl(cx, q, s, *a, 3), c.sizes);
    EXPECT_EQ(capture_psl(cx, q, s, *a, 1), c.qstarts);
    EXPECT_EQ(capture_psl(cx, q, s, *a, 2), c.tstarts);
    release_ma(lumo_test::record_pass(), a);
  }
}

// Bridge of query "CC" against subject "G" with gap costs -2/-1: the columns
// are G, C, C against gaps, one run counted on its first column's side.
TEST_F(TracebackTest, MixedGapRunCountsOnce) {
  cx.settings.gap_open = -2;
  cx.settings.gap_extend = -1;
  Stores st(cx, {"AAACCAAA"}, {"AAAGAAA"});
  LocalAlignment* a = make_ma(0, 0, 8, 7, {{0, 0, 3}, {5, 4, 3}});
  const auto d = show(cx, st.query(0, false), st.subject(0), *a);
  EXPECT_EQ(d.query, "AAA-CCAAA");
  EXPECT_EQ(d.subject, "AAAG--AAA");
  TripletCounts counts;
  alignment_statistics(cx.realigner(), st.query(0, false), st.subject(0), *a, counts);
  EXPECT_EQ(a->gap_columns, 3);
  EXPECT_EQ(a->query_gap_bases, 2);
  EXPECT_EQ(a->subject_gap_bases, 1);
  EXPECT_EQ(a->subject_gap_runs, 1);
  EXPECT_EQ(a->query_gap_runs, 0);
  release_ma(lumo_test::record_pass(), a);
}

}  // namespace
}  // namespace output_test
