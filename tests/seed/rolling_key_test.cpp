// The rolling key coder against seed_key, the reference coding of one window.
#include "seed/rolling_key.h"

#include <gtest/gtest.h>

#include "search_context_util.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;
using seed_test::codes;
using seed_test::masked_random;

struct Tally {
  int64_t with_key = 0;
  int64_t without_key = 0;
};

// Every window of every seed, keyed both ways, on sequence with masked codes.
void expect_same_keys(lumo_test::ContextBuilder& cx, const std::vector<uint8_t>& seq, Tally& tally) {
  // One context for the whole comparison: the rolling keys keep a view of its seed set.
  const lumo::SearchContext* const ctx = &cx.context();
  RollingKeys rolling;
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < cx.seeds.count; ++s) seeds[s] = s;
  rolling.setup(ctx->seeds, KeyGather::portable, seeds, cx.seeds.count);
  ASSERT_TRUE(rolling.usable());
  const int64_t n = static_cast<int64_t>(seq.size());
  rolling.start(seq.data(), n);
  for (int64_t p = 0; p < n; ++p) {
    rolling.advance();
    for (int64_t s = 0; s < cx.seeds.count; ++s) {
      if (p + cx.seeds.span[s] > n) continue;
      int64_t ref_key = -1, fast_key = -1;
      const bool ref = seed_key(ctx->seeds, s, seq.data() + p, &ref_key);
      const bool fast = rolling.key(s, &fast_key);
      ASSERT_EQ(ref, fast) << "seed " << cx.seeds.pattern[s] << " window " << p;
      if (ref) {
        ASSERT_EQ(ref_key, fast_key) << "seed " << cx.seeds.pattern[s] << " window " << p;
        ++tally.with_key;
      } else {
        ++tally.without_key;
      }
    }
  }
}

TEST(RollingKeys, MatchesSeedKeyOnMaskedRandomSequence) {
  lumo_test::ContextBuilder cx;
  const std::vector<std::vector<std::string>> seed_sets = {
      {"###-#@-##@##", "###--#-#--#-###"},
      {"#", "@", "-#-"},
      {"@@@@", "#@#@#@#", "##-@@--##"},
      {"################################"},  // 32 positions, 64 bits of key
      {"@-------------------------------"},
      {"----", "#_x#"},
  };
  for (const auto& set : seed_sets) {
    seed_test::use_seeds(cx, set);
    Tally tally;
    for (uint64_t r = 1; r <= 3; ++r) {
      expect_same_keys(cx, masked_random(r, 3000, true), tally);
      expect_same_keys(cx, masked_random(r, 3000, false), tally);
    }
    // Shorter than the longest span: only the shorter seeds have windows.
    expect_same_keys(cx, masked_random(7, 13, false), tally);
    // Both kinds of window were met: a coder that keys nothing (or everything) fails.
    EXPECT_GT(tally.with_key, 0) << set[0];
    EXPECT_GT(tally.without_key, 0) << set[0];
  }
}

TEST(RollingKeys, MatchesSeedKeyWithLowercaseMasked) {
  lumo_test::ContextBuilder cx;
  for (int c = 16; c < 32; ++c) cx.seeds.excluded[c] = 1;
  seed_test::use_seeds(cx, {"###-#@-##@##", "###--#-#--#-###"});
  Tally tally;
  expect_same_keys(cx, masked_random(11, 5000, false), tally);
  EXPECT_GT(tally.with_key, 0);
  EXPECT_GT(tally.without_key, 0);
}

TEST(RollingKeys, SpansBeyondTheRegistersAreLeftToSeedKey) {
  lumo_test::ContextBuilder cx;
  seed_test::use_seeds(cx, {"#", std::string(33, '#')});
  RollingKeys rolling;
  const int64_t seeds[] = {0, 1};
  rolling.setup(cx.context().seeds, KeyGather::portable, seeds, 2);
  EXPECT_FALSE(rolling.usable());
}

}  // namespace
