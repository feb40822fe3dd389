// The tuned alignment kernels against the reference copies of the first,
// plain version (reference_*.cpp): on seeded random inputs and on the bundled
// example genomes they must give the same scores, ends, alignment records, counters
// and output-limit histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "align/bridge.h"
#include "align/extension.h"
#include "align/greedy.h"
#include "align/resolution.h"
#include "align_support.h"
#include "reference_align.h"
#include "search_context_util.h"
#include "sequence/alphabet.h"

namespace {

using align_test::AlignTest;
using lumo::Tuple;
namespace ref = lumo::reference;

using align_test::SeqPair;

SeqPair random_pair(std::mt19937& rng) {
  SeqPair p;
  p.q = align_test::random_codes(rng, 400 + rng() % 400);
  switch (rng() % 4) {
    case 0:
      p.s = align_test::random_codes(rng, 400 + rng() % 400);
      break;
    case 1:
      p.s = align_test::mutate(rng, p.q, 0.05);
      break;
    case 2:
      p.s = align_test::mutate(rng, p.q, 0.25);
      break;
    default:  // a repeat-rich self comparison
      for (std::size_t i = 40; i < p.q.size(); ++i)
        if (rng() % 3) p.q[i] = p.q[i - 1 - rng() % 30];
      p.self = true;
  }
  return p;
}

class Equivalence : public AlignTest {
 protected:
  void SetUp() override {
    AlignTest::SetUp();
    pass_.dp_rows.assign(1 << 12, 0);
    ref_pass_.dp_rows.assign(1 << 12, 0);
  }
  // Random band, X-drop and gap costs; the matrix gets random costs too.
  void random_scoring(std::mt19937& rng) {
    set_windows(10 + rng() % 130, rng() % 9);
    cx_.settings.gap_open = -static_cast<int64_t>(4 + rng() % 16);
    cx_.settings.gap_extend = -static_cast<int64_t>(1 + rng() % 5);
    cx_.settings.xdrop = 1 + rng() % 60;
    if (rng() % 2) align_test::fill_default_matrix(cx_.matrix);
    else random_matrix(rng, 6, 6);
  }
  // Random pair scores: 0 down to -mismatch off the diagonal, 1 up to match on it.
  void random_matrix(std::mt19937& rng, int64_t mismatch, int64_t match) {
    for (auto& row : cx_.matrix.cell)
      for (auto& v : row) v = -static_cast<int64_t>(rng() % (mismatch + 1));
    for (int a = 0; a < 32; ++a) cx_.matrix[a][a] = 1 + rng() % match;
    cx_.matrix.max_abs = std::max(mismatch, match);
  }
  lumo::PassRecord ref_pass_;
};

// extend_right, extend_left and their greedy versions from random points with
// random windows, up to and past the sequence ends; bridge_tuples over random
// gaps and bounds, including gaps far apart in length and empty gaps.
TEST_F(Equivalence, KernelsMatchTheReferenceOnRandomInputs) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    if (round % 50 == 0) random_scoring(rng);
    const SeqPair p = random_pair(rng);
    const int64_t w = cx_.model.rho_delta_1;
    const int64_t a0 = rng() % (p.qn() + 1);
    const int64_t b0 = std::min<int64_t>(p.sn(), std::max<int64_t>(0, a0 + rng() % 21 - 10));
    const int64_t x = cx_.settings.xdrop;
    SCOPED_TRACE(testing::Message() << "round " << round << " a0 " << a0 << " b0 " << b0);

    // Right: windows capped at W and at the sequence ends, as the resolution does.
    {
      const int64_t wq = std::min(p.qn() - a0, w);
      const int64_t ws = std::min(p.sn() - b0, w - static_cast<int64_t>(rng() % 3));
      int64_t best = 0, qe = a0, se = b0, rbest = 0, rqe = a0, rse = b0;
      lumo::extend_right(cx_.context(), p.qd(), a0, wq, p.sd(), b0, ws, x, best, qe, se, pass_);
      ref::ref_extend_right(cx_, p.qd(), a0, wq, p.sd(), b0, ws, x, rbest, rqe, rse, ref_pass_);
      EXPECT_EQ(best, rbest);
      EXPECT_EQ(qe, rqe);
      EXPECT_EQ(se, rse);
      best = 0, qe = a0, se = b0, rbest = 0, rqe = a0, rse = b0;
      lumo::greedy_extend_right(cx_.context(), p.qd(), a0, wq, p.sd(), b0, ws, x, best, qe, se, p.qn(),
                                p.sn());
      ref::ref_greedy_extend_right(cx_, p.qd(), a0, wq, p.sd(), b0, ws, x, rbest, rqe, rse, p.qn(), p.sn());
      EXPECT_EQ(best, rbest);
      EXPECT_EQ(qe, rqe);
      EXPECT_EQ(se, rse);
    }
    // Left.
    {
      const int64_t wq = std::min(a0, w - static_cast<int64_t>(rng() % 3));
      const int64_t ws = std::min(b0, w);
      int64_t best = 0, qs = a0, ss = b0, rbest = 0, rqs = a0, rss = b0;
      lumo::extend_left(cx_.context(), p.qd(), a0, wq, p.sd(), b0, ws, x, best, qs, ss, pass_);
      ref::ref_extend_left(cx_, p.qd(), a0, wq, p.sd(), b0, ws, x, rbest, rqs, rss, ref_pass_);
      EXPECT_EQ(best, rbest);
      EXPECT_EQ(qs, rqs);
      EXPECT_EQ(ss, rss);
      best = 0, qs = a0, ss = b0, rbest = 0, rqs = a0, rss = b0;
      lumo::greedy_extend_left(cx_.context(), p.qd(), a0, wq, p.sd(), b0, ws, x, best, qs, ss, p.qn(),
                               p.sn());
      ref::ref_greedy_extend_left(cx_, p.qd(), a0, wq, p.sd(), b0, ws, x, rbest, rqs, rss, p.qn(), p.sn());
      EXPECT_EQ(best, rbest);
      EXPECT_EQ(qs, rqs);
      EXPECT_EQ(ss, rss);
    }
    // Bridge over gaps that fit in the sequences.
    {
      const int64_t g1 = std::min<int64_t>(p.qn() - a0, rng() % 5 == 0 ? 0 : rng() % 150);
      const int64_t g2 = std::min<int64_t>(p.sn() - b0, rng() % 5 == 0 ? g1 : rng() % 150);
      const int64_t bound = rng() % 120;
      EXPECT_EQ(lumo::bridge_tuples(cx_.context(), p.qd(), a0, g1, p.sd(), b0, g2, bound, pass_),
                ref::ref_bridge_tuples(cx_, p.qd(), a0, g1, p.sd(), b0, g2, bound, ref_pass_))
          << "g1 " << g1 << " g2 " << g2 << " bound " << bound;
    }
    // Short bridges with low bounds, where edge diagonals are cut in most layers.
    for (int n = 0; n < 20; ++n) {
      const int64_t g1 = std::min<int64_t>(p.qn() - a0, rng() % 40);
      const int64_t g2 = std::min<int64_t>(p.sn() - b0, rng() % 40);
      const int64_t bound = rng() % 30;
      ASSERT_EQ(lumo::bridge_tuples(cx_.context(), p.qd(), a0, g1, p.sd(), b0, g2, bound, pass_),
                ref::ref_bridge_tuples(cx_, p.qd(), a0, g1, p.sd(), b0, g2, bound, ref_pass_))
          << "g1 " << g1 << " g2 " << g2 << " bound " << bound;
    }
  }
}

// Cheap gaps, a low X-drop and steep pair scores: the band is cut in most
// layers, and a path through a dropped diagonal can be the best one. The
// extensions must compute G again without the dropped neighbours, as the
// reference does: with the edge or the corner G left as computed before the
// cut, this test fails (the random inputs of the test above do not show it).
TEST_F(Equivalence, ExtensionsAfterCutsMatchTheReference) {
  std::mt19937 rng(7);
  pass_.dp_rows.assign(4096, 0);
  ref_pass_.dp_rows.assign(4096, 0);
  for (int round = 0; round < 60000; ++round) {
    set_windows(10 + rng() % 40, 2 + rng() % 5);
    cx_.settings.gap_open = -static_cast<int64_t>(1 + rng() % 4);
    cx_.settings.gap_extend = -static_cast<int64_t>(1 + rng() % 2);
    cx_.settings.xdrop = 1 + rng() % 12;
    if (rng() % 4 == 0) align_test::fill_default_matrix(cx_.matrix);
    else random_matrix(rng, 10, 12);
    // The subject: a copy of the query with an insertion of up to delta + 2
    // codes, maybe a deletion, and one code in three changed.
    SeqPair p;
    p.q = align_test::random_codes(rng, 30 + rng() % 60);
    const std::size_t insert_at = rng() % p.q.size();
    const std::size_t delete_at = rng() % p.q.size();
    const int64_t inserted = 1 + rng() % (cx_.model.delta + 2);
    for (std::size_t i = 0; i < p.q.size(); ++i) {
      if (i == insert_at)
        for (int64_t k = 0; k < inserted; ++k) p.s.push_back(static_cast<uint8_t>(rng() % 4));
      if (i == delete_at && rng() % 2) {
        i += 1 + rng() % 3;
        if (i >= p.q.size()) break;
      }
      p.s.push_back(rng() % 3 == 0 ? static_cast<uint8_t>(rng() % 4) : p.q[i]);
    }
    if (rng() % 2) std::swap(p.q, p.s);
    const int64_t w = cx_.model.rho_delta_1;
    const int64_t x = cx_.settings.xdrop;
    const int64_t wq = std::min(p.qn(), w);
    const int64_t ws = std::min(p.sn(), w);
    SCOPED_TRACE(testing::Message() << "round " << round);
    int64_t best = 0, qe = 0, se = 0, rbest = 0, rqe = 0, rse = 0;
    lumo::extend_right(cx_.context(), p.qd(), 0, wq, p.sd(), 0, ws, x, best, qe, se, pass_);
    ref::ref_extend_right(cx_, p.qd(), 0, wq, p.sd(), 0, ws, x, rbest, rqe, rse, ref_pass_);
    ASSERT_EQ(best, rbest);
    ASSERT_EQ(qe, rqe);
    ASSERT_EQ(se, rse);
    // Left from the far ends.
    int64_t qs = p.qn(), ss = p.sn(), rqs = p.qn(), rss = p.sn();
    best = rbest = 0;
    lumo::extend_left(cx_.context(), p.qd(), p.qn(), wq, p.sd(), p.sn(), ws, x, best, qs, ss, pass_);
    ref::ref_extend_left(cx_, p.qd(), p.qn(), wq, p.sd(), p.sn(), ws, x, rbest, rqs, rss, ref_pass_);
    ASSERT_EQ(best, rbest);
    ASSERT_EQ(qs, rqs);
    ASSERT_EQ(ss, rss);
  }
}

// One resolution run: a tuple list built from spans, the alignments it produced and
// the pass counters it changed.
struct Outcome {
  struct Rec {
    int64_t qs, ss, qe, se, score;
    std::vector<std::vector<int64_t>> tuples;  // pos, diag, size
    bool operator==(const Rec&) const = default;
  };
  std::vector<Rec> mas;
  std::vector<int64_t> macount;
  int64_t threshold = 0, detected = 0;
  bool operator==(const Outcome&) const = default;
};

struct Span {
  int64_t q, s, size;
};

constexpr int64_t kOffset = 5000;

lumo::TupleList* build_list(lumo::TuplePools& pools, const std::vector<Span>& spans) {
  lumo::TupleList* list = lumo::new_tuple_list(pools);
  Tuple** link = &list->tuples;
  for (const Span& sp : spans) {
    const int64_t pos = sp.s + sp.size;
    *link = lumo::new_tuple(pools, pos, pos + kOffset - (sp.q + sp.size), sp.size);
    link = &(*link)->next;
  }
  return list;
}

// Resolves the same lists with the tuned or the reference code on a fresh pass.
Outcome resolve_all(lumo_test::ContextBuilder& cx_, bool reference, const SeqPair& p,
                    const std::vector<std::vector<Span>>& lists, int64_t threshold) {
  lumo::StrandPass pass;
  pass.dp_rows.assign(1 << 12, 0);
  pass.diagonal_offset = kOffset;
  pass.score_threshold = threshold;
  for (const auto& spans : lists) {
    lumo::TupleList* list = build_list(pass.tuples, spans);
    if (reference) ref::ref_resolve_tuple_list(cx_, list, p.qd(), p.qn(), p.sd(), p.sn(), pass);
    else lumo::resolve_tuple_list(cx_.context(), list, p.qd(), p.qn(), p.sd(), p.sn(), pass);
    lumo::release_tuple_chain(pass.tuples, list->tuples);
    lumo::release_tuple_list(pass.tuples, list);
  }
  Outcome o;
  for (lumo::LocalAlignment* m = pass.ma_head; m;) {
    Outcome::Rec r{m->query_start, m->subject_start, m->query_end, m->subject_end, m->score, {}};
    for (const Tuple* t = m->tuples; t; t = t->next) r.tuples.push_back({t->pos, t->diag, t->size});
    o.mas.push_back(r);
    lumo::LocalAlignment* n = m->next;
    lumo::release_ma(pass, m);
    m = n;
  }
  o.macount.assign(std::begin(pass.score_class_counts), std::end(pass.score_class_counts));
  o.threshold = pass.score_threshold;
  o.detected = pass.alignments_detected;
  return o;
}

// Random lists of one to six tuples near each other, on related, unrelated and
// self pairs, with a low -O limit in some rounds so that the threshold rises.
TEST_F(Equivalence, ResolutionMatchesTheReferenceOnRandomLists) {
  std::mt19937 rng(77);
  cx_.settings.entropy_min = 1.0;
  for (int round = 0; round < 300; ++round) {
    random_scoring(rng);
    cx_.settings.max_output_alignments = rng() % 3 == 0 ? 1 + rng() % 4 : 1000000;
    const SeqPair p = random_pair(rng);
    std::vector<std::vector<Span>> lists;
    for (int n = 0; n < 20; ++n) {
      std::vector<Span> spans;
      int64_t q = rng() % (p.qn() / 2), s = std::max<int64_t>(0, q + rng() % 11 - 5);
      if (p.self && q == s) s += 1 + rng() % 40;
      const int count = 1 + rng() % 6;
      for (int k = 0; k < count; ++k) {
        const int64_t size = 4 + rng() % 30;
        if (q + size > p.qn() || s + size > p.sn()) break;
        spans.push_back({q, s, size});
        // The next tuple a little later, possibly overlapping, on a near diagonal.
        const int64_t step = size + static_cast<int64_t>(rng() % 60) - 8;
        q += step;
        s += step + static_cast<int64_t>(rng() % 7) - 3;
        if (q < 0 || s < 0) break;
      }
      if (!spans.empty()) lists.push_back(spans);
    }
    const int64_t threshold = rng() % 80;
    SCOPED_TRACE(testing::Message() << "round " << round);
    testing::internal::CaptureStderr();
    const Outcome tuned = resolve_all(cx_, false, p, lists, threshold);
    const Outcome reference = resolve_all(cx_, true, p, lists, threshold);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tuned == reference) << tuned.mas.size() << " vs " << reference.mas.size()
                                    << " MAs\n" << err;
  }
}

std::vector<uint8_t> read_fasta_codes(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint8_t> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '>') continue;
    for (char c : line) {
      const int code = lumo::symbol_code[static_cast<unsigned char>(c)];
      if (code >= 0) v.push_back(static_cast<uint8_t>(code));
    }
  }
  return v;
}

// The first 100 kb of the two bundled genomes: every maximal exact match of
// 12 bases or more becomes a tuple, and tuples closer than rho on the subject
// and delta diagonals are chained into lists in subject order, as the scan
// would. Both resolutions must keep the same alignments.
TEST_F(Equivalence, ResolutionMatchesTheReferenceOnTheExampleGenomes) {
  const std::string dir = std::string(LUMO_SOURCE_DIR) + "/examples/";
  SeqPair p;
  p.q = read_fasta_codes(dir + "hp_g27_part.fa");
  p.s = read_fasta_codes(dir + "hp_sjm180_part.fa");
  ASSERT_GE(p.q.size(), 100000u);
  ASSERT_GE(p.s.size(), 100000u);
  p.q.resize(100000);
  p.s.resize(100000);
  set_windows(135, 6);  // what the default model gives for these genomes
  cx_.settings.entropy_min = 2.8;

  constexpr int k = 12;
  std::unordered_map<uint32_t, std::vector<int32_t>> index;
  auto key = [](const std::vector<uint8_t>& v, std::size_t i) {
    uint32_t h = 0;
    for (int j = 0; j < k; ++j) h = h * 4 + (v[i + j] & 3);
    return h;
  };
  for (std::size_t i = 0; i + k <= p.q.size(); ++i) index[key(p.q, i)].push_back(static_cast<int32_t>(i));
  struct Run { int64_t q, s, size; };
  std::vector<Run> runs;
  for (std::size_t j = 0; j + k <= p.s.size(); ++j) {
    auto it = index.find(key(p.s, j));
    if (it == index.end() || it->second.size() > 8) continue;
    for (int32_t i : it->second) {
      if (i > 0 && j > 0 && p.q[i - 1] == p.s[j - 1]) continue;  // not the start of the run
      int64_t n = k;
      while (i + n < p.qn() && static_cast<int64_t>(j) + n < p.sn() && p.q[i + n] == p.s[j + n]) ++n;
      runs.push_back({i, static_cast<int64_t>(j), n});
    }
  }
  // Chains in subject order: a run joins the open list whose last run ends within rho behind it.
  std::vector<std::vector<Span>> lists;
  std::vector<std::size_t> open;
  for (const Run& r : runs) {
    bool joined = false;
    for (std::size_t li : open) {
      const Span& last = lists[li].back();
      const int64_t d = (r.s - r.q) - (last.s - last.q);
      if (r.s - (last.s + last.size) <= cx_.model.rho && r.s > last.s && d <= cx_.model.delta &&
          d >= -cx_.model.delta) {
        lists[li].push_back({r.q, r.s, r.size});
        joined = true;
        break;
      }
    }
    if (!joined) {
      lists.push_back({{r.q, r.s, r.size}});
      open.push_back(lists.size() - 1);
    }
    std::erase_if(open, [&](std::size_t li) {
      const Span& last = lists[li].back();
      return r.s - (last.s + last.size) > cx_.model.rho + cx_.model.delta + 1;
    });
  }
  ASSERT_GT(lists.size(), 1000u);
  const Outcome tuned = resolve_all(cx_, false, p, lists, 60);
  const Outcome reference = resolve_all(cx_, true, p, lists, 60);
  EXPECT_GT(reference.detected, 10);
  EXPECT_TRUE(tuned == reference) << tuned.mas.size() << " vs " << reference.mas.size() << " MAs";
}

}  // namespace

namespace {

// bridge_tuples against the reference on its own, over the inputs that steer
// the 16-bit lanes: small and huge gap costs, matrices over all 32 codes with
// large scores of both signs, self pairs with the identity diagonal in the
// band, empty and one-sided gaps, long gaps whose scores leave 16 bits, and a
// sweep of bounds so that the band dies at every layer it can. Each case runs
// on the scalar kernel and, with the matrix's byte tables prepared, on the
// vector kernel wherever it applies.
class BridgeEquivalence : public AlignTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    AlignTest::SetUp();
    if (GetParam() && !(__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1")))
      GTEST_SKIP() << "no SSSE3 and SSE4.1: the vector bridge is not used here";
    pass_.dp_rows.assign(64, 0);
    ref_pass_.dp_rows.assign(64, 0);
  }
  void random_costs(std::mt19937& rng) {
    set_windows(10 + rng() % 130, rng() % 13);
    static const int64_t opens[] = {0, -1, -8, -16, -40, -300, -5000, -40000, -100000};
    static const int64_t extends[] = {0, -1, -2, -4, -10, -60, -1000, -4000, -100000};
    cx_.settings.gap_open = opens[rng() % 9];
    cx_.settings.gap_extend = extends[rng() % 9];
    switch (rng() % 4) {
      case 0:
        align_test::fill_default_matrix(cx_.matrix);
        break;
      case 1:  // small integer costs on the diagonal and off it
        for (auto& row : cx_.matrix.cell)
          for (auto& v : row) v = -static_cast<int64_t>(rng() % 7);
        for (int a = 0; a < 32; ++a) cx_.matrix[a][a] = 1 + rng() % 6;
        break;
      default: {  // 16 letters in two cases, large scores of both signs
        const int64_t range = rng() % 2 ? 300 : 20000;
        for (auto& row : cx_.matrix.cell)
          for (auto& v : row) v = static_cast<int64_t>(rng() % (2 * range + 1)) - range;
      }
    }
  }
  int64_t both(const std::vector<uint8_t>& q, int64_t a0, int64_t g1, const std::vector<uint8_t>& s,
               bool self, int64_t b0, int64_t g2, int64_t bound, int64_t& reference) {
    const uint8_t* sd = self ? q.data() : s.data();
    reference = ref::ref_bridge_tuples(cx_, q.data(), a0, g1, sd, b0, g2, bound, ref_pass_);
    // The matrix may have changed since the last call: a fresh context, with
    // the byte tables for the vector kernel when the case asks for them.
    cx_.vector_bridge = GetParam();
    const lumo::SearchContext& ctx = cx_.context();
    vector_applies = lumo::vector_bridge_applies(ctx, g1, g2, bound);
    return lumo::bridge_tuples(ctx, q.data(), a0, g1, sd, b0, g2, bound, pass_);
  }
  lumo::PassRecord ref_pass_;
  bool vector_applies = false;  // the last call of both() took the vector kernel
};

std::vector<uint8_t> codes_of(std::mt19937& rng, int64_t n, bool all32) {
  std::vector<uint8_t> v(static_cast<std::size_t>(n));
  for (auto& c : v) c = static_cast<uint8_t>(all32 ? rng() % 32 : rng() % 4);
  return v;
}

TEST_P(BridgeEquivalence, SameScoreAsTheReferenceOnRandomBridges) {
  std::mt19937 rng(5151);
  for (int round = 0; round < 1500; ++round) {
    if (round % 10 == 0) random_costs(rng);
    const bool all32 = rng() % 3 == 0;
    const int64_t n = 300 + rng() % 300;
    std::vector<uint8_t> q = codes_of(rng, n, all32);
    std::vector<uint8_t> s;
    const int kind = rng() % 4;
    if (kind == 0) s = codes_of(rng, n, all32);
    if (kind == 1) s = align_test::mutate(rng, q, 0.05);
    if (kind == 2) s = align_test::mutate(rng, q, 0.3);
    const bool self = kind == 3;
    const int64_t sn = self ? n : static_cast<int64_t>(s.size());
    for (int k = 0; k < 10; ++k) {
      const int64_t a0 = rng() % (n / 2);
      // Self pairs start on or near the identity diagonal.
      const int64_t b0 = std::clamp<int64_t>(a0 + static_cast<int64_t>(rng() % 21) - 10, 0, sn / 2);
      int64_t g1 = rng() % 6 == 0 ? 0 : rng() % 120;
      int64_t g2 = rng() % 3 == 0 ? g1 + static_cast<int64_t>(rng() % 7) - 3 : rng() % 120;
      if (rng() % 6 == 0) g2 = 0;
      g1 = std::min(g1, n - a0);
      g2 = std::clamp<int64_t>(g2, 0, sn - b0);
      const int64_t bound = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 100000) - 20 : rng() % 200;
      int64_t reference = 0;
      const int64_t got = both(q, a0, g1, s, self, b0, g2, bound, reference);
      ASSERT_EQ(got, reference) << "round " << round << " a0 " << a0 << " b0 " << b0 << " g1 " << g1 << " g2 "
                                << g2 << " bound " << bound << " delta " << cx_.model.delta << " gaps "
                                << cx_.settings.gap_open << "," << cx_.settings.gap_extend
                                << (self ? " self" : "");
    }
  }
}

// Every bound from 0 up: the band dies at each layer in turn, or lives on.
TEST_P(BridgeEquivalence, EveryBoundGivesTheReferenceScore) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    set_windows(40, rng() % 9);
    std::vector<uint8_t> q = align_test::random_codes(rng, 200);
    const bool self = round % 4 == 3;
    std::vector<uint8_t> s = round % 2 ? align_test::mutate(rng, q, 0.2) : align_test::random_codes(rng, 200);
    const int64_t g1 = 20 + rng() % 60;
    const int64_t g2 = g1 + static_cast<int64_t>(rng() % 9) - 4;
    const int64_t b0 = self ? 3 + rng() % 3 : 0;
    for (int64_t bound = 0; bound < 400; ++bound) {
      int64_t reference = 0;
      const int64_t got = both(q, 0, g1, s, self, b0, g2, bound, reference);
      ASSERT_EQ(got, reference) << "round " << round << " bound " << bound;
    }
  }
}

// Long related gaps whose scores cross the 16-bit range, on both sides of it.
TEST_P(BridgeEquivalence, LongBridgesAcrossTheSixteenBitRange) {
  std::mt19937 rng(7);
  std::vector<uint8_t> q = align_test::random_codes(rng, 9000);
  std::vector<uint8_t> s = align_test::mutate(rng, q, 0.01);
  const std::vector<uint8_t> copy = q;  // equal letters, another sequence
  for (int64_t match : {5, 20, 40}) {
    for (auto& row : cx_.matrix.cell)
      for (auto& v : row) v = -match;
    for (int a = 0; a < 32; ++a) cx_.matrix[a][a] = match;
    for (int64_t g : {1500, 3000, 8000}) {
      int64_t reference = 0;
      const int64_t got = both(q, 0, g, s, false, 0, g - 20, 1000000, reference);
      EXPECT_EQ(got, reference) << "match " << match << " gap " << g;
      // The identical copy scores the full length: far past 32767 for most.
      EXPECT_EQ(both(q, 0, g, copy, false, 0, g, 1000000, reference), g * match);
      EXPECT_EQ(reference, g * match);
    }
  }
}

// Bridges inside the vector kernel's range (band of at most 16 lanes per arm,
// byte-sized scores, gap costs and bounds for which every score stays far
// inside 16 bits), where the vector kernel must be the one taken: related,
// unrelated and self pairs (identity diagonal in the band), all 32 codes,
// scores up to +-127 and bounds that end the band at every layer.
TEST_P(BridgeEquivalence, VectorRangeBridgesGiveTheReferenceScore) {
  std::mt19937 rng(2718);
  int64_t vector_calls = 0;
  for (int round = 0; round < 20000; ++round) {
    if (round % 20 == 0) {
      set_windows(10 + rng() % 130, rng() % 8);
      static const int64_t opens[] = {0, -1, -8, -16, -40, -300};
      static const int64_t extends[] = {0, -1, -2, -4, -10, -60};
      cx_.settings.gap_open = opens[rng() % 6];
      cx_.settings.gap_extend = extends[rng() % 6];
      const int64_t range = rng() % 3 == 0 ? 127 : 1 + rng() % 12;
      if (rng() % 3 == 0) {
        align_test::fill_default_matrix(cx_.matrix);
      } else {
        for (auto& row : cx_.matrix.cell)
          for (auto& v : row) v = static_cast<int64_t>(rng() % (2 * range + 1)) - range;
        for (int a = 0; a < 32; ++a) cx_.matrix[a][a] = 1 + static_cast<int64_t>(rng() % range);
      }
    }
    const bool all32 = rng() % 3 == 0;
    const int64_t n = 200 + rng() % 100;
    std::vector<uint8_t> q = codes_of(rng, n, all32);
    const int kind = rng() % 4;
    std::vector<uint8_t> s = kind == 0 ? codes_of(rng, n, all32) : align_test::mutate(rng, q, kind == 1 ? 0.05 : 0.3);
    const bool self = kind == 3;
    const int64_t sn = self ? n : static_cast<int64_t>(s.size());
    const int64_t a0 = rng() % (n / 3);
    const int64_t b0 = std::clamp<int64_t>(a0 + static_cast<int64_t>(rng() % 15) - 7, 0, sn / 3);
    const int64_t g1 = 1 + rng() % 110;
    const int64_t g2 = std::clamp<int64_t>(g1 + static_cast<int64_t>(rng() % 17) - 8, 1, sn - b0);
    const int64_t bound = rng() % 5 == 0 ? static_cast<int64_t>(rng() % 3000) - 100 : rng() % 150;
    int64_t reference = 0;
    const int64_t got = both(q, a0, g1, s, self, b0, g2, bound, reference);
    ASSERT_EQ(got, reference) << "round " << round << " a0 " << a0 << " b0 " << b0 << " g1 " << g1 << " g2 "
                              << g2 << " bound " << bound << " delta " << cx_.model.delta << " gaps "
                              << cx_.settings.gap_open << "," << cx_.settings.gap_extend
                              << (self ? " self" : "");
    vector_calls += vector_applies;
  }
  // The vector kernel took most of these cases (none without the tables).
  if (GetParam())
    EXPECT_GT(vector_calls, 15000);
  else
    EXPECT_EQ(vector_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(ScalarAndVector, BridgeEquivalence, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "vector" : "scalar"; });

}  // namespace
