// The key gathers of the rolling keys: the portable one against seed_key, the
// pext one against the portable one, key by key on every seed shape that the
// command line accepts, and the processors whose pext is left unused.
#include "seed/key_gather.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "search_context_util.h"
#include "seed/rolling_key.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;
using seed_test::masked_random;

// A pattern of `span` positions and `weight` key bits ('#' 2, '@' 1), its
// jokers '-' or now and then another symbol (read as a joker).
std::string random_pattern(std::mt19937_64& rng, int span, int weight) {
  const int fewest_hashes = std::max(0, weight - span), most_hashes = weight / 2;
  const int hashes = fewest_hashes + static_cast<int>(rng() % static_cast<uint64_t>(most_hashes - fewest_hashes + 1));
  const int ats = weight - 2 * hashes;
  std::string p(static_cast<std::size_t>(span), '-');
  for (char& c : p) {
    if (rng() % 8 == 0) c = "x_.0"[rng() % 4];
  }
  std::fill(p.begin(), p.begin() + hashes, '#');
  std::fill(p.begin() + hashes, p.begin() + hashes + ats, '@');
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

// Seed sets holding one pattern of every span 1 to 32 (the registers' reach)
// with every weight 1 to 2 * span, shuffled into sets of 1 to 32 seeds (the
// most a pattern option takes), after the default seeds.
std::vector<std::vector<std::string>> every_seed_shape() {
  std::mt19937_64 rng(2027);
  std::vector<std::string> patterns;
  for (int span = 1; span <= RollingKeys::max_reach; ++span) {
    for (int weight = 1; weight <= 2 * span; ++weight) patterns.push_back(random_pattern(rng, span, weight));
  }
  std::shuffle(patterns.begin(), patterns.end(), rng);
  std::vector<std::vector<std::string>> sets = {{"###-#@-##@##", "###--#-#--#-###"}};
  for (std::size_t at = 0; at < patterns.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % max_seeds, patterns.size() - at);
    sets.emplace_back(patterns.begin() + static_cast<std::ptrdiff_t>(at),
                      patterns.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return sets;
}

using Keys = std::vector<std::vector<int64_t>>;  // keys[seed][position]

constexpr int64_t past_end = 40;  // positions coded beyond the end: no key there

// Every seed's key at every position of seq and past_end beyond, coded by
// `gather` in blocks of random lengths 1 to 40.
Keys coded_keys(const SearchContext& ctx, KeyGather gather, const std::vector<uint8_t>& seq, uint64_t block_seed) {
  const int64_t count = ctx.seeds.count, n = static_cast<int64_t>(seq.size());
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < count; ++s) seeds[s] = s;
  RollingKeys rolling;
  rolling.setup(ctx.seeds, gather, seeds, count);
  EXPECT_TRUE(rolling.usable());
  EXPECT_EQ(rolling.gather(), gather);
  rolling.start(seq.data(), n);
  constexpr int64_t stride = 40;
  std::vector<int64_t> block(static_cast<std::size_t>(count * stride), -7);
  Keys keys(static_cast<std::size_t>(count), std::vector<int64_t>(static_cast<std::size_t>(n + past_end)));
  std::mt19937_64 rng(block_seed);
  for (int64_t p = 0; p < n + past_end;) {
    const int64_t m = std::min<int64_t>(1 + static_cast<int64_t>(rng() % stride), n + past_end - p);
    rolling.code_keys(m, block.data(), stride);
    for (int64_t s = 0; s < count; ++s) {
      for (int64_t i = 0; i < m; ++i) keys[s][p + i] = block[s * stride + i];
    }
    p += m;
  }
  return keys;
}

// The same by seed_key, window by window.
Keys reference_keys(const SearchContext& ctx, const std::vector<uint8_t>& seq) {
  const int64_t n = static_cast<int64_t>(seq.size());
  Keys keys(static_cast<std::size_t>(ctx.seeds.count), std::vector<int64_t>(static_cast<std::size_t>(n + past_end)));
  for (int64_t s = 0; s < ctx.seeds.count; ++s) {
    for (int64_t p = 0; p < n + past_end; ++p) {
      int64_t key = -1;
      if (p + ctx.seeds.span[s] > n || !seed_key(ctx.seeds, s, seq.data() + p, &key)) key = -1;
      keys[s][p] = key;
    }
  }
  return keys;
}

struct Tally {
  int64_t with_key = 0;
  int64_t without_key = 0;
};

void expect_same_keys(const SearchContext& ctx, const Keys& expected, const Keys& got, Tally& tally) {
  for (std::size_t s = 0; s < expected.size(); ++s) {
    for (std::size_t p = 0; p < expected[s].size(); ++p) {
      ASSERT_EQ(expected[s][p], got[s][p]) << "seed " << ctx.seeds.pattern[s] << " position " << p;
      ++(expected[s][p] >= 0 ? tally.with_key : tally.without_key);
    }
  }
}

// Runs `compare(context, sequence, block seed)` on every seed shape over
// random sequences (masked codes dense and sparse, one shorter than most
// spans), with lowercase symbols keyed and excluded.
template <class Compare>
void on_every_shape(Compare compare) {
  lumo_test::ContextBuilder cx;
  uint64_t r = 0;
  for (bool lowercase_excluded : {false, true}) {
    for (const auto& set : every_seed_shape()) {
      seed_test::use_seeds(cx, set);
      for (int c = 16; c < 32; ++c) cx.seeds.excluded[c] = lowercase_excluded ? 1 : default_seed_excluded[c];
      const SearchContext* const ctx = &cx.context();
      for (const auto& seq : {masked_random(++r, 1500, true), masked_random(++r, 1500, false),
                              masked_random(++r, 13, false)}) {
        SCOPED_TRACE(set[0] + (lowercase_excluded ? " lowercase excluded" : ""));
        compare(*ctx, seq, ++r);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(KeyGather, PortableMatchesSeedKeyOnEverySeedShape) {
  Tally tally;
  on_every_shape([&](const SearchContext& ctx, const std::vector<uint8_t>& seq, uint64_t block_seed) {
    expect_same_keys(ctx, reference_keys(ctx, seq), coded_keys(ctx, KeyGather::portable, seq, block_seed), tally);
  });
  // Both kinds of window were met: a gather that keys nothing (or everything) fails.
  EXPECT_GT(tally.with_key, 1000000);
  EXPECT_GT(tally.without_key, 1000000);
}

TEST(KeyGather, PextMatchesPortableOnEverySeedShape) {
  if (!key_gather_available(KeyGather::pext)) GTEST_SKIP() << "the processor has no BMI2";
  Tally tally;
  on_every_shape([&](const SearchContext& ctx, const std::vector<uint8_t>& seq, uint64_t block_seed) {
    expect_same_keys(ctx, coded_keys(ctx, KeyGather::portable, seq, block_seed),
                     coded_keys(ctx, KeyGather::pext, seq, block_seed + 1), tally);
  });
  EXPECT_GT(tally.with_key, 1000000);
  EXPECT_GT(tally.without_key, 1000000);
}

// Signatures (cpuid leaf 1, eax) of real processors.
TEST(KeyGather, PextIsLeftUnusedWhereItRunsInMicrocode) {
  struct Case {
    const char* vendor;
    uint32_t signature;
    bool microcoded;
  };
  const Case cases[] = {
      {"AuthenticAMD", 0x00660F01, true},   // family 15h, Excavator
      {"AuthenticAMD", 0x00800F12, true},   // family 17h, Zen 1
      {"AuthenticAMD", 0x00830F10, true},   // family 17h, Zen 2
      {"HygonGenuine", 0x00900F02, true},   // family 18h, Dhyana (Zen 1)
      {"AuthenticAMD", 0x00A20F10, false},  // family 19h, Zen 3
      {"AuthenticAMD", 0x00B40F40, false},  // family 1Ah, Zen 5
      {"GenuineIntel", 0x000306C3, false},  // family 6, Haswell
      {"GenuineIntel", 0x000906EA, false},  // family 6, Coffee Lake
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pext_is_microcoded(c.vendor, c.signature), c.microcoded) << c.vendor << " " << std::hex << c.signature;
  }
  if (!key_gather_available(KeyGather::pext)) {
    EXPECT_EQ(choose_key_gather(), KeyGather::portable);
  }
}

}  // namespace
