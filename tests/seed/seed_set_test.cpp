// Seed set: pattern rewriting and ordering, the reference key coding and the
// delta-shift table.
#include "seed/seed_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scoring/model_params.h"
#include "search_context_util.h"
#include "sequence/alphabet.h"

namespace lumo {
namespace {

std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> v;
  for (char c : letters) v.push_back(static_cast<uint8_t>(symbol_code[static_cast<unsigned char>(c)]));
  return v;
}

void set_patterns(lumo_test::ContextBuilder& cx, const std::vector<std::string>& patterns) {
  cx.seeds.count = static_cast<int64_t>(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) cx.seeds.pattern[i] = patterns[i];
  init_seed_patterns(cx.seeds);
}

// Key of `letters` under a single pattern, or -1 when there is no key.
int64_t key_of(lumo_test::ContextBuilder& cx, const std::string& pattern, const std::string& letters) {
  set_patterns(cx, {pattern});
  const std::vector<uint8_t> w = codes(letters);
  int64_t key = -7;
  if (!seed_key(cx.context().seeds, 0, w.data(), &key)) return -1;
  return key;
}

// Each test works on the seed set of a context of its own.
class SeedState : public testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
};
using SeedPatterns = SeedState;
using SeedKeys = SeedState;

TEST_F(SeedPatterns, DefaultsMatchWhatInitSeedPatternsComputes) {
  install_default_seeds(cx.seeds);
  ASSERT_EQ(cx.seeds.count, 2);
  EXPECT_EQ(cx.seeds.pattern[0], "###-#@-##@##");
  EXPECT_EQ(cx.seeds.pattern[1], "###--#-#--#-###");
  EXPECT_EQ(cx.seeds.min_span, 12);
  const int64_t w0 = cx.seeds.weight[0], w1 = cx.seeds.weight[1];
  const int64_t s0 = cx.seeds.span[0], s1 = cx.seeds.span[1];
  EXPECT_EQ(w0, 18);
  EXPECT_EQ(w1, 18);
  EXPECT_EQ(s0, 12);
  EXPECT_EQ(s1, 15);
  // The installed figures agree with the general computation.
  init_seed_patterns(cx.seeds);
  EXPECT_EQ(cx.seeds.weight[0], w0);
  EXPECT_EQ(cx.seeds.weight[1], w1);
  EXPECT_EQ(cx.seeds.span[0], s0);
  EXPECT_EQ(cx.seeds.span[1], s1);
  EXPECT_EQ(cx.seeds.min_span, 12);
}

TEST_F(SeedPatterns, OrdersBySpanAndRewritesJokers) {
  set_patterns(cx, {"##-##", "###"});
  EXPECT_EQ(cx.seeds.pattern[0], "###");
  EXPECT_EQ(cx.seeds.pattern[1], "##-##");
  EXPECT_EQ(cx.seeds.weight[0], 6);  // 3 nucleotides for the sensitivity model
  EXPECT_EQ(cx.seeds.span[1], 5);
  EXPECT_EQ(cx.seeds.weight[1], 8);
  EXPECT_EQ(cx.seeds.min_span, 3);

  set_patterns(cx, {"#_x@.", "@@"});
  EXPECT_EQ(cx.seeds.pattern[0], "@@");
  EXPECT_EQ(cx.seeds.pattern[1], "#--@-");
  EXPECT_EQ(cx.seeds.weight[1], 3);
  EXPECT_EQ(cx.seeds.span[1], 5);
}

TEST_F(SeedPatterns, ExchangeOrderingIsNotStableForEqualSpans) {
  // Spans 2, 2, 1. j = 2, k = 0 exchanges "##" and "#"; then "@@" (k = 1) and
  // "##" (j = 2) have equal spans and stay, so "@@" now precedes "##".
  set_patterns(cx, {"##", "@@", "#"});
  EXPECT_EQ(cx.seeds.pattern[0], "#");
  EXPECT_EQ(cx.seeds.pattern[1], "@@");
  EXPECT_EQ(cx.seeds.pattern[2], "##");
  EXPECT_EQ(cx.seeds.weight[1], 2);
  EXPECT_EQ(cx.seeds.weight[2], 4);
  EXPECT_EQ(cx.seeds.min_span, 1);
}

TEST_F(SeedKeys, CodesWindows) {
  struct Case {
    const char* pattern;
    const char* window;
    int64_t key;  // -1: no key
  };
  const Case cases[] = {
      {"#@", "GT", 5},        // 10 then pyrimidine bit 1
      {"##", "AC", 1},        // first position most significant
      {"##", "CA", 4},
      {"###", "TTT", 63},
      {"#", "R", 0},          // R as A under '#'
      {"#", "Y", 1},          // Y as C
      {"#", "U", 3},          // U as T
      {"@", "A", 0}, {"@", "G", 0}, {"@", "R", 0},
      {"@", "C", 1}, {"@", "T", 1}, {"@", "U", 1}, {"@", "Y", 1},
      {"#-#", "AGT", 3},       // joker adds nothing
      {"#-#", "ANT", -1},      // an excluded symbol under a joker removes the key
      {"---", "ACG", 0},       // weight 0: key 0 for every valid window
      {"---", "AkG", -1},
      {"##", "ac", 1},         // lowercase codes like uppercase
      {"#@#", "gCt", 2 * 8 + 1 * 4 + 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_of(cx, c.pattern, c.window), c.key) << c.pattern << " on " << c.window;
  }
}

TEST_F(SeedKeys, EveryExcludedCodeRemovesTheKeyAtEveryPosition) {
  for (const char bad : std::string("NKWSMVHDBnkwsmvhdb")) {
    for (int pos = 0; pos < 4; ++pos) {
      std::string w = "ACGT";
      w[pos] = bad;
      EXPECT_EQ(key_of(cx, "#-@#", w), -1) << w;
    }
  }
}

TEST_F(SeedKeys, LowercaseMaskingRemovesLowercaseWindows) {
  const auto saved = cx.seeds.excluded;
  for (int c = 16; c < 32; ++c) cx.seeds.excluded[c] = 1;
  EXPECT_EQ(key_of(cx, "##", "AC"), 1);
  EXPECT_EQ(key_of(cx, "##", "Ac"), -1);
  EXPECT_EQ(key_of(cx, "#-#", "AcG"), -1);
  cx.seeds.excluded = saved;
  EXPECT_EQ(key_of(cx, "##", "Ac"), 1);
}

// Two windows share a key exactly when they agree on the 2-bit values under
// '#' and on the purine/pyrimidine class under '@' (no excluded symbol).
TEST_F(SeedKeys, EqualKeysExactlyForMatchingWindows) {
  const std::string pattern = "#@-#@#";
  set_patterns(cx, {pattern});
  std::mt19937 rng(12345);
  const std::string alphabet = "ACGTRYUacgtryu";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int equal_pairs = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string a, b;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      a += alphabet[pick(rng)];
      // Bias b towards a so that matching pairs occur often.
      b += (rng() % 3 == 0) ? alphabet[pick(rng)] : a[j];
    }
    const std::vector<uint8_t> wa = codes(a), wb = codes(b);
    bool match = true;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      const int va = nucleotide_bits[wa[j]], vb = nucleotide_bits[wb[j]];
      if (pattern[j] == '#' && va != vb) match = false;
      if (pattern[j] == '@' && (va & 1) != (vb & 1)) match = false;
    }
    int64_t ka = -1, kb = -1;
    ASSERT_TRUE(seed_key(cx.context().seeds, 0, wa.data(), &ka));
    ASSERT_TRUE(seed_key(cx.context().seeds, 0, wb.data(), &kb));
    ASSERT_GE(ka, 0);
    ASSERT_LT(ka, int64_t{1} << cx.seeds.weight[0]);
    EXPECT_EQ(ka == kb, match) << a << " / " << b;
    equal_pairs += match;
  }
  EXPECT_GT(equal_pairs, 100);  // the generator did exercise the matching case
}

TEST(DeltaShift, TableOrdersDiagonalsByDistance) {
  SeedSet seeds;
  initialise_delta_shift(seeds, 2);
  EXPECT_EQ(seeds.delta_shift, (std::vector<int64_t>{0, -1, 1, -2, 2}));
  // Built once: a later call keeps the table.
  initialise_delta_shift(seeds, 4);
  EXPECT_EQ(seeds.delta_shift.size(), 5u);

  seeds.delta_shift.clear();
  initialise_delta_shift(seeds, 0);
  EXPECT_EQ(seeds.delta_shift, (std::vector<int64_t>{0}));
}

}  // namespace
}  // namespace lumo
