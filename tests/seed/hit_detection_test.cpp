// Hit detection and tuple chaining, observed through the closed tuple lists.
// Subjects are mostly N (no seed window there) with planted copies of query
// pieces, so every hit and every expected tuple below follows from the copies.
#include "seed/hit_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/driver.h"
#include "scoring/matrix.h"
#include "search_context_util.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;
using seed_test::codes;

struct SeenTuple {
  int64_t pos, diag, size;
  bool operator==(const SeenTuple&) const = default;
};
struct SeenList {
  int64_t closed_at;      // scan position of the flush
  int64_t subject_chunk;  // chunk being scanned
  std::vector<SeenTuple> tuples;
  bool operator==(const SeenList&) const = default;
};

std::vector<SeenList> seen;
int64_t bad_tuples = 0;

// Records each closed list in place of its resolution, so the flush releases every tuple.
void observe(const SearchContext&, TupleList* list, const uint8_t*, int64_t, const uint8_t*, int64_t,
             PassRecord& pass) {
  SeenList s{pass.scan_position, pass.subject_chunk, {}};
  int64_t n = 0;
  for (const Tuple* t = list->tuples; t; t = t->next) {
    if (t->serial == 0 || t->size <= 0 || ++n > 1000000) {
      ++bad_tuples;
      break;
    }
    s.tuples.push_back({t->pos, t->diag, t->size});
  }
  seen.push_back(s);
}

class Chaining : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_test::use_windows(cx, 20, 2);
    seed_test::use_seeds(cx, {"###-#@-##@##"});
    cx.settings.hit_criterion = 2;
    cx.settings.tandem_distance = 16;
    cx.settings.selected_chunk = 0;
    cx.dots_table.clear();  // no progress dots
    seen.clear();
    bad_tuples = 0;
    std::mt19937_64 rng(2024);
    query_text = seed_test::random_dna(rng, 1000);
    query = codes(query_text);
  }

  // The context of the tables set by the test, with the fixture's scan
  // options; the pass hands its closed lists to `observer`.
  const SearchContext& context() {
    context_ = cx.context();
    context_.scan = scan;
    pass.resolve_list = observer;
    return context_;
  }

  std::string piece(int64_t from, int64_t to) const { return query_text.substr(from, to - from); }
  static std::string n_run(int64_t n) { return std::string(n, 'N'); }
  int64_t qlen() const { return static_cast<int64_t>(query.size()); }

  // General mode over the given subject chunks, keys gathered as the context
  // chooses or by `gather`.
  void run_general(const std::vector<std::string>& chunks, std::optional<KeyGather> gather = std::nullopt) {
    std::vector<uint8_t> data;
    std::vector<int64_t> sizes, starts;
    for (const auto& c : chunks) {
      starts.push_back(static_cast<int64_t>(data.size()));
      sizes.push_back(static_cast<int64_t>(c.size()));
      const auto cc = codes(c);
      data.insert(data.end(), cc.begin(), cc.end());
    }
    std::vector<std::string> names(chunks.size(), "chunk");
    SearchContext ctx = context();
    if (gather) ctx.key_gather = *gather;
    scan_pass(ctx, query.data(), qlen(), data.data(), static_cast<int64_t>(data.size()),
              static_cast<int64_t>(chunks.size()), names, sizes, starts, pass);
  }

  lumo_test::ContextBuilder cx;
  std::string query_text;
  std::vector<uint8_t> query;
  lumo::StrandPass pass;
  ListResolver observer = &observe;
  ScanOptions scan;
  SearchContext context_;
};

TEST_F(Chaining, ExactCopyIsOneTupleWithAbsorbedAndCountedOnlyHits) {
  seed_test::use_seeds(cx, {"###-#@-##@##", "###--#-#--#-###"});
  // Q[200, 240) at subject 100: seed 12 has 29 windows, seed 15 has 26.
  run_general({n_run(100) + piece(200, 240) + n_run(100)});
  EXPECT_EQ(pass.single_hits, 29 + 26);
  EXPECT_EQ(pass.chains_built, 1);
  EXPECT_EQ(pass.alignments_tested, 1);
  // First hit (end 112) becomes a 12-long tuple; every later end extends it;
  // the span-12 hit after each span-15 hit ends inside the tuple (counted only).
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{140, qlen() + 140 - 240, 40}}));
  EXPECT_EQ(seen[0].closed_at, 240);  // final flush: the chunk length
  EXPECT_EQ(pass.diagonal_offset, qlen());
  EXPECT_EQ(pass.subject_chunk, 1);
  // The final flush leaves only the empty head, which is also the tail again.
  EXPECT_EQ(pass.tuple_lists_tail, pass.tuple_lists_head);
  EXPECT_EQ(pass.tuple_lists_head->next, nullptr);
}

TEST_F(Chaining, AbsorptionReachesSpanPlusOne) {
  const int64_t d = qlen() - 100;
  // Ends 112 and 125: 13 = span + 1 apart, the second hit extends the tuple.
  run_general({n_run(100) + piece(200, 212) + "N" + piece(213, 225) + n_run(50)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{125, d, 25}}));
  seen.clear();
  // Ends 112 and 126: 14 apart, a second tuple of the same list and diagonal.
  run_general({n_run(100) + piece(200, 212) + "NN" + piece(214, 226) + n_run(50)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{112, d, 12}, {126, d, 12}}));
}

TEST_F(Chaining, SubjectAndQueryDistanceLimits) {
  // Same diagonal, ends 112 and 144 (32 apart): connected only when rho >= 32.
  const std::string subject = n_run(100) + piece(200, 212) + n_run(20) + piece(232, 244) + n_run(50);
  for (int64_t r : {31, 32}) {
    seed_test::use_windows(cx, r, 2);
    seen.clear();
    pass.clear();
    run_general({subject});
    EXPECT_EQ(pass.single_hits, 2);
    EXPECT_EQ(pass.chains_built, r == 32 ? 1 : 0) << r;
    EXPECT_EQ(seen.size(), r == 32 ? 1u : 0u) << r;
  }
  // Earlier hit on a neighbouring diagonal, subject ends exactly rho = 20
  // apart: from d - 1 the query ends are 19 apart (connected), from d + 1
  // they are 21 apart (not connected).
  seed_test::use_windows(cx, 20, 2);
  for (int64_t b : {219, 221}) {
    seen.clear();
    pass.clear();
    run_general({n_run(100) + piece(200, 212) + n_run(8) + piece(b, b + 12) + n_run(50)});
    const int64_t d1 = qlen() - 100, d = qlen() + 120 - b;
    if (b == 219) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{112, d1, 12}, {132, d, 12}}));
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(pass.chains_built, 0);
    }
  }
}

TEST_F(Chaining, OnePositionIndelJoinsThroughNeighbourDiagonal) {
  // Q[200, 212) at 100 and Q[214, 226) at 113: the second hit is one diagonal lower.
  run_general({n_run(100) + piece(200, 212) + "N" + piece(214, 226) + n_run(50)});
  const int64_t d1 = qlen() - 100;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{112, d1, 12}, {125, d1 - 1, 12}}));
  // A longer run after the indel (ends 125 to 139): the tuple appended for the
  // first of its hits belongs to their own diagonal, so the later ones are
  // absorbed into it, in every form of the per-diagonal state.
  for (DiagonalForm form : {DiagonalForm::plain, DiagonalForm::automatic}) {
    scan.form = form;
    seen.clear();
    pass.clear();
    run_general({n_run(100) + piece(200, 212) + "N" + piece(214, 240) + n_run(50)});
    EXPECT_EQ(pass.chains_built, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{112, d1, 12}, {139, d1 - 1, 26}}));
  }
  // Without delta the two hits stay apart.
  seed_test::use_windows(cx, 20, 0);
  seen.clear();
  pass.clear();
  run_general({n_run(100) + piece(200, 212) + "N" + piece(214, 226) + n_run(50)});
  EXPECT_TRUE(seen.empty());
}

// Hit criterion 1, X-drop 25 and a matrix of +5 for equal A, C, G, T and -4
// for anything else, on the test's context.
void use_single_hit_scoring(lumo::SearchContext& cx) {
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) cx.matrix[a][b] = (a == b && a < 4) ? 5 : -4;
  cx.settings.hit_criterion = 1;
  cx.settings.xdrop = 25;
}

TEST_F(Chaining, SingleHitCriterionKeepsOnlyScoresAboveThreshold) {
  use_single_hit_scoring(cx);
  // One lone hit: the seed scores 12 x 5 = 60 leftwards, nothing to the right
  // (N), so the extension scores exactly 60.
  const std::string subject = n_run(100) + piece(200, 212) + n_run(100);
  for (int64_t thr : {60, 59}) {
    seen.clear();
    pass.clear();
    pass.score_threshold = thr;
    run_general({subject});
    EXPECT_EQ(pass.single_hit_tests, 1);
    EXPECT_EQ(pass.single_hit_extensions, thr == 59 ? 1 : 0) << thr;
    if (thr == 59) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{112, qlen() - 100, 12}}));
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

// With criterion 1 a hit that finds no neighbour is extended on its own only
// when its diagonal has no end at or after its window start - rho. Copies of
// Q[200, 212) at 100 (end 112) and of the next piece g bases further on the
// same diagonal (end 124 + g); no extension reaches the threshold. g = 8: the
// second hit chains to the first (112 >= 132 - rho). g = 20: it finds no
// neighbour (112 < 144 - rho) and its window start 132 - rho <= 112 skips the
// test. g = 21: it is tested.
TEST_F(Chaining, SingleHitTestSkipsADiagonalWithARecentEnd) {
  use_single_hit_scoring(cx);
  for (DiagonalForm form : {DiagonalForm::plain, DiagonalForm::automatic}) {
    scan.form = form;
    for (int64_t g : {8, 20, 21}) {
      seen.clear();
      pass.clear();
      pass.score_threshold = 1000;
      run_general({n_run(100) + piece(200, 212) + n_run(g) + piece(212 + g, 224 + g) + n_run(50)});
      EXPECT_EQ(pass.single_hits, 2) << g;
      EXPECT_EQ(pass.single_hit_tests, g == 21 ? 2 : 1) << g;
      EXPECT_EQ(pass.chains_built, g == 8 ? 1 : 0) << g;
    }
  }
}

// A threshold raised while lists are resolved (as the output limit does)
// holds for every later single-hit test of the pass. An observer stands in
// for the limit: at the first closed list it raises the threshold beyond any
// ungapped extension. Each input holds three copies, each found by one
// single-hit test (a 30-long exact copy extends to 150 > 45; its later hits
// chain to the first). The first two are found before the flush that closes
// the first copy's list (the second copy's list is then the tail, which a
// non-final flush leaves open), the third after it. The rule gives: three
// tests whatever the threshold; three extensions without the raise, none with
// the threshold raised from the start, and with the raise at the first closed
// list only the two made before it.
PassRecord* raise_threshold_of = nullptr;
int64_t first_closed_at = -1;
constexpr int64_t unreachable_score = int64_t{1} << 40;

void raise_at_first_list(const SearchContext&, TupleList*, const uint8_t*, int64_t, const uint8_t*, int64_t,
                         PassRecord& pass) {
  if (first_closed_at < 0) first_closed_at = pass.scan_position;
  if (raise_threshold_of) raise_threshold_of->score_threshold = unreachable_score;
  raise_threshold_of = nullptr;
}

TEST_F(Chaining, ThresholdRaisedAtAFlushHoldsForLaterSingleHitTests) {
  use_single_hit_scoring(cx);
  observer = &raise_at_first_list;

  const std::string a = piece(200, 230), b = piece(400, 430), c = piece(600, 630);
  auto rc = seed_test::reverse_complement;
  // Self: each copy pair is found when its second copy is scanned (a and b
  // before the flush at 32768, c after it). Reverse self: an inverted pair is
  // found when its forward copy is scanned (a and b before 16384, c after).
  const std::string self = n_run(100) + a + n_run(19870) + a + n_run(970) + b + n_run(970) + b + n_run(12970) + c +
                           n_run(3970) + c + n_run(5000);
  const std::string inverted = n_run(100) + a + n_run(970) + b + n_run(8870) + rc(a) + n_run(970) + rc(b) +
                               n_run(27970) + c + n_run(9970) + rc(c) + n_run(5000);
  struct Input {
    const char* name;
    int mode;                         // 0 general, 1 self, 2 reverse self
    std::vector<std::string> chunks;  // general: the subject chunks; otherwise the sequence
    int64_t third_copy_at;            // scan position of the third test, in the last chunk
  };
  const std::vector<Input> inputs = {
      {"general, periodic flush", 0, {n_run(100) + a + n_run(970) + b + n_run(18870) + c + n_run(5000)}, 20000},
      {"general, end of chunk", 0, {n_run(100) + a + n_run(100) + b + n_run(100), n_run(50) + c + n_run(100)}, 50},
      {"self", 1, {self}, 39000},
      {"reverse self", 2, {inverted}, 39000},
  };
  enum Raise { never, at_start, at_first_list };
  for (const Input& in : inputs) {
    for (bool plain : {false, true}) {
      scan.form = plain ? DiagonalForm::plain : DiagonalForm::automatic;
      for (Raise raise : {never, at_start, at_first_list}) {
        SCOPED_TRACE(std::string(in.name) + (plain ? ", plain" : ", packed") + ", raise " + std::to_string(raise));
        pass.clear();
        pass.score_threshold = raise == at_start ? unreachable_score : 45;
        raise_threshold_of = raise == at_first_list ? &pass : nullptr;
        first_closed_at = -1;
        const auto seq = codes(in.chunks[0]);
        const auto n = static_cast<int64_t>(seq.size());
        if (in.mode == 0) {
          run_general(in.chunks);
        } else if (in.mode == 1) {
          scan_pass_self(context(), seq.data(), n, pass);
        } else {
          const auto rev = codes(rc(in.chunks[0]));
          scan_pass_reverse_self(context(), rev.data(), seq.data(), n, pass);
        }
        EXPECT_EQ(pass.single_hit_tests, 3);
        EXPECT_EQ(pass.single_hit_extensions, raise == never ? 3 : raise == at_start ? 0 : 2);
        // The first list was closed before the third copy was scanned.
        if (in.chunks.size() == 1) {
          EXPECT_GE(first_closed_at, 0);
          EXPECT_LT(first_closed_at, in.third_copy_at);
        } else {
          EXPECT_EQ(first_closed_at, static_cast<int64_t>(in.chunks[0].size()));
        }
      }
    }
  }
}

TEST_F(Chaining, HitsOfOneChunkNeverMeetThePreviousChunk) {
  // Chunk-relative ends 112 (chunk 0) and 113 (chunk 1) on the same diagonal.
  run_general({n_run(100) + piece(200, 212), n_run(101) + piece(201, 213) + n_run(50)});
  EXPECT_EQ(pass.single_hits, 2);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(pass.subject_chunk, 2);
}

// Lists of the last chunk after a busy first chunk equal those of the last
// chunk scanned alone: the selective reset (small first chunk) and the full
// reset (first chunk touching more than 65535 slots) both leave nothing behind.
TEST_F(Chaining, ResetBetweenChunksLeavesNothingBehind) {
  seed_test::use_seeds(cx, {"#####"});
  std::mt19937_64 rng(9);
  query_text = seed_test::random_dna(rng, 60000);
  query = codes(query_text);
  const std::string last = seed_test::random_dna(rng, 3000);
  for (std::size_t first_size : {2000u, 80000u}) {
    const std::string first = seed_test::random_dna(rng, first_size);
    seen.clear();
    pass.clear();
    run_general({first, last});
    std::vector<SeenList> second_chunk;
    for (auto s : seen) {
      if (s.subject_chunk == 1) {
        s.subject_chunk = 0;
        second_chunk.push_back(s);
      }
    }
    seen.clear();
    pass.clear();
    run_general({last});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(second_chunk, seen) << first_size;
  }
}

// The scan codes its keys ahead in blocks by the context's gather: both
// gathers give the same hits and closed lists, on subjects of lengths around
// the block and lead sizes (keys coded past the end) and with masked symbols.
TEST_F(Chaining, BothKeyGathersGiveTheSameHitsAndLists) {
  if (!key_gather_available(KeyGather::pext)) GTEST_SKIP() << "the processor has no BMI2";
  seed_test::use_seeds(cx, {"#@#-#", "###-#@-##@##", "###--#-#--#-###"});
  std::mt19937_64 rng(77);
  query_text = seed_test::random_dna(rng, 4000, "ACGTACGTACGTacgtN");
  query = codes(query_text);
  std::string subject = seed_test::random_dna(rng, 3000, "ACGTACGTACGTacgtN");
  for (int k = 0; k < 12; ++k) subject.replace(rng() % 2800, 200, query_text.substr(rng() % 3800, 200));
  int64_t hits = 0;
  for (std::size_t length : {5u, 8u, 23u, 24u, 25u, 31u, 32u, 33u, 57u, 1000u, 3000u}) {
    const std::vector<std::string> chunks = {subject.substr(0, length), subject.substr(3000 - length)};
    std::vector<SeenList> lists[2];
    int64_t single_hits[2] = {}, chains[2] = {};
    for (int g = 0; g < 2; ++g) {
      seen.clear();
      pass.clear();
      run_general(chunks, g == 0 ? KeyGather::portable : KeyGather::pext);
      lists[g] = seen;
      single_hits[g] = pass.single_hits;
      chains[g] = pass.chains_built;
    }
    EXPECT_EQ(lists[0], lists[1]) << length;
    EXPECT_EQ(single_hits[0], single_hits[1]) << length;
    EXPECT_EQ(chains[0], chains[1]) << length;
    hits += single_hits[0];
  }
  EXPECT_GT(hits, 100000);
  EXPECT_EQ(bad_tuples, 0);
}

TEST_F(Chaining, ListsCloseOnlyWhenAllTuplesAreFarBehindAndNeverAtTheTail) {
  // rho + delta + 1 = 23: at the flush of 16384 a list is closed when its
  // tuples end before 16361. A later list (ending 16383) is the tail then.
  for (int64_t end : {16360, 16361}) {
    seen.clear();
    pass.clear();
    const std::string subject = n_run(end - 13) + piece(200, 213) + n_run(16370 - end) + piece(500, 513) +
                                n_run(40000 - 16383);
    run_general({subject});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tuples, (std::vector<SeenTuple>{{end, qlen() + end - 213, 13}}));
    EXPECT_EQ(seen[0].closed_at, end == 16360 ? 16384 : 32768);
    // The tail list is left to the final flush even when old enough at 32768.
    EXPECT_EQ(seen[1].closed_at, 40000);
    EXPECT_EQ(pass.alignments_tested, 2);
  }
}

TEST_F(Chaining, FlushStopsAtTheFifthOpenList) {
  std::mt19937_64 rng(77);
  const std::string r = seed_test::random_dna(rng, 100);
  for (int copies : {4, 5}) {
    // Query: `copies` copies of R, then R[10, 30) and R[40, 60) alone.
    std::string q = seed_test::random_dna(rng, 300);
    for (int i = 0; i < copies; ++i) q += r + seed_test::random_dna(rng, 300);
    q += r.substr(10, 20) + seed_test::random_dna(rng, 300) + r.substr(40, 20) + seed_test::random_dna(rng, 300);
    query_text = q;
    query = codes(q);
    seen.clear();
    pass.clear();
    // R at subject 16300: the copies' lists are still open at 16384; the list of
    // R[10, 30) ends at 16330 and comes after them; R[40, 60)'s list is the tail.
    run_general({n_run(16300) + r + n_run(40000 - 16400)});
    int64_t open_closed_at = -1, short_closed_at = -1, tail_closed_at = -1, copy_lists = 0;
    for (const auto& s : seen) {
      const SeenTuple& t = s.tuples.back();
      if (t.size == 100) {
        ++copy_lists;
        open_closed_at = s.closed_at;
      }
      if (t.size == 20 && t.pos == 16330) short_closed_at = s.closed_at;
      if (t.size == 20 && t.pos == 16360) tail_closed_at = s.closed_at;
    }
    EXPECT_EQ(copy_lists, copies);
    EXPECT_EQ(open_closed_at, 32768);
    EXPECT_EQ(short_closed_at, copies == 4 ? 16384 : 32768) << copies;
    EXPECT_EQ(tail_closed_at, 40000);
  }
}

TEST_F(Chaining, SelfModeSkipsTandemDiagonalsAndFindsEachRepeatOnce) {
  std::mt19937_64 rng(31);
  const std::string unit = seed_test::random_dna(rng, 16);
  const std::string rep = seed_test::random_dna(rng, 60);
  const std::string s = seed_test::random_dna(rng, 300) + unit + unit + unit + unit + seed_test::random_dna(rng, 300) +
                        rep + seed_test::random_dna(rng, 200) + rep + seed_test::random_dna(rng, 300);
  const auto seq = codes(s);
  for (int64_t tandem : {16, 15}) {
    cx.settings.tandem_distance = tandem;
    seen.clear();
    pass.clear();
    scan_pass_self(context(), seq.data(), static_cast<int64_t>(seq.size()), pass);
    EXPECT_EQ(pass.diagonal_offset, 0);
    int64_t min_diag = 1 << 30, repeat_lists = 0;
    for (const auto& l : seen) {
      for (const auto& t : l.tuples) min_diag = std::min(min_diag, t.diag);
      if (l.tuples.size() == 1 && l.tuples[0].diag == 260 && l.tuples[0].size == 60) ++repeat_lists;
    }
    EXPECT_EQ(min_diag, tandem == 16 ? 32 : 16);
    EXPECT_EQ(repeat_lists, 1);
  }
}

TEST_F(Chaining, ReverseSelfFindsEachInvertedRepeatOnce) {
  std::mt19937_64 rng(41);
  const std::string rep = seed_test::random_dna(rng, 60);
  const std::string fwd = seed_test::random_dna(rng, 300) + rep + seed_test::random_dna(rng, 200) +
                          seed_test::reverse_complement(rep) + seed_test::random_dna(rng, 300);
  const auto f = codes(fwd);
  const auto r = codes(seed_test::reverse_complement(fwd));
  scan_pass_reverse_self(context(), r.data(), f.data(), static_cast<int64_t>(f.size()), pass);
  int64_t long_tuples = 0;
  for (const auto& l : seen)
    for (const auto& t : l.tuples) long_tuples += t.size >= 60;
  EXPECT_EQ(long_tuples, 1);
  EXPECT_EQ(pass.diagonal_offset, static_cast<int64_t>(f.size()));
}

// Dense random hits over many flushes and chunks, both criteria: every closed
// list holds live tuples, and once the pass ends every tuple is released and
// only the empty head list is left.
TEST_F(Chaining, ManyListsReleaseEverythingTheyHold) {
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) cx.matrix[a][b] = (a == b && a < 4) ? 5 : -4;
  seed_test::use_seeds(cx, {"######", "##-#-##"});
  std::mt19937_64 rng(13);
  query_text = seed_test::random_dna(rng, 5000, "ACGTACGTN");
  query = codes(query_text);
  std::vector<std::string> chunks;
  for (int i = 0; i < 4; ++i) {
    std::string c = seed_test::random_dna(rng, 20000, "ACGTACGTN");
    for (int k = 0; k < 30; ++k) c.replace(rng() % 19000, 300, query_text.substr(rng() % 4600, 300));
    chunks.push_back(c);
  }
  for (int64_t criterion : {2, 1}) {
    cx.settings.hit_criterion = criterion;
    seen.clear();
    pass.clear();
    const std::size_t tuples_before = pass.tuples.tuples.live(), lists_before = pass.tuples.lists.live();
    pass.score_threshold = 40;
    run_general(chunks);
    EXPECT_GT(seen.size(), 100u);
    EXPECT_EQ(bad_tuples, 0);
    EXPECT_EQ(pass.alignments_tested, static_cast<int64_t>(seen.size()));
    EXPECT_EQ(pass.tuples.tuples.live(), tuples_before);
    EXPECT_EQ(pass.tuples.lists.live(), lists_before + 1);  // the new record's empty head
    EXPECT_EQ(pass.tuple_lists_head, pass.tuple_lists_tail);
    EXPECT_EQ(pass.tuple_lists_head->next, nullptr);
    EXPECT_EQ(pass.tuple_lists_head->tuples, nullptr);
  }
}

}  // namespace
