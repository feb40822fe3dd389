// The key-list index against a plain per-key reference, and its edge cases.
#include "seed/key_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "driver/driver.h"
#include "search_context_util.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;
using seed_test::codes;

// Whether a key is that of a word using at most `letters` distinct values at
// the non-joker positions (decoded field by field from the key).
bool key_of_few_letters(const std::string& pattern, int64_t key, int letters) {
  std::vector<std::pair<char, int64_t>> fields;  // kind and value, last position first
  for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
    if (*it == '#') {
      fields.push_back({'#', key & 3});
      key >>= 2;
    } else if (*it == '@') {
      fields.push_back({'@', key & 1});
      key >>= 1;
    }
  }
  for (int a = 0; a < 4; ++a) {
    for (int b = a; b < 4; ++b) {
      if (letters == 1 && b != a) continue;
      bool fits = true;
      for (auto [kind, v] : fields) {
        if (kind == '#' ? (v != a && v != b) : (v != (a & 1) && v != (b & 1))) fits = false;
      }
      if (fits) return true;
    }
  }
  return false;
}

struct Reference {
  std::map<int64_t, std::vector<int64_t>> positions;  // kept keys only
  int64_t removed = 0;
};

// Plain reference: every window keyed by seed_key, excluded words dropped,
// then the keys in the frequency classes above the cut class trimmed.
Reference reference_index(lumo_test::ContextBuilder& cx, const std::vector<uint8_t>& data, int64_t seed,
                          double trim) {
  const int64_t w = cx.seeds.weight[seed], span = cx.seeds.span[seed];
  const std::string& pattern = cx.seeds.pattern[seed];
  std::map<int64_t, std::vector<int64_t>> all;
  for (int64_t p = 0; p + span <= static_cast<int64_t>(data.size()); ++p) {
    int64_t key;
    if (!seed_key(cx.context().seeds, seed, data.data() + p, &key)) continue;
    if (w > 15 && key_of_few_letters(pattern, key, 2)) continue;
    if (w > 11 && key_of_few_letters(pattern, key, 1)) continue;
    all[key].push_back(p + span);
  }
  const double n = std::pow(2.0, static_cast<double>(w));
  auto cls = [](int64_t c) {
    int i = 0;
    while (c > (int64_t{2} << i) - 1) ++i;
    return i;
  };
  std::vector<double> hist(64, 0.0);
  hist[0] = n - static_cast<double>(all.size());
  for (auto& [k, v] : all) hist[cls(static_cast<int64_t>(v.size()))] += 1;
  const double t = (1.0 - (trim + 1e-32) / std::sqrt(n)) * n;
  int cut = 64;
  double acc = 0;
  for (int c = 0; c < 64; ++c) {
    acc += hist[c];
    if (acc > t) {
      cut = c;
      break;
    }
  }
  Reference r;
  for (auto& [k, v] : all) {
    if (cls(static_cast<int64_t>(v.size())) > cut) {
      ++r.removed;
    } else {
      r.positions[k] = v;
    }
  }
  return r;
}

// The index built with `gather` (each gather the processor has) against the reference.
void expect_matches_reference(lumo_test::ContextBuilder& cx, const std::vector<uint8_t>& data, int64_t seed,
                              double trim, KeyGather gather) {
  cx.settings.trim_ratio = trim;
  lumo::StrandPass pass;
  pass.keys_removed = 3;  // incremented, never reset
  KeyList kl;
  build_key_list(cx.context().seeds, gather, cx.settings.trim_ratio, data.data(),
                 static_cast<int64_t>(data.size()), seed, kl, pass);
  const Reference ref = reference_index(cx, data, seed, trim);
  const int64_t nkeys = int64_t{1} << cx.seeds.weight[seed];
  ASSERT_EQ(static_cast<int64_t>(kl.first.size()), nkeys + 1);
  int64_t kept = 0;
  for (auto& [k, v] : ref.positions) kept += static_cast<int64_t>(v.size());
  ASSERT_EQ(kl.first[nkeys], kept);
  ASSERT_EQ(static_cast<int64_t>(kl.listcompress.size()), kept + 1);
  for (int64_t key = 0; key < nkeys; ++key) {
    ASSERT_LE(kl.first[key], kl.first[key + 1]);
    const std::vector<int64_t> got(kl.listcompress.begin() + kl.first[key],
                                   kl.listcompress.begin() + kl.first[key + 1]);
    auto it = ref.positions.find(key);
    ASSERT_EQ(got, it == ref.positions.end() ? std::vector<int64_t>{} : it->second) << "key " << key;
  }
  EXPECT_EQ(pass.keys_removed, 3 + ref.removed);
}

// Random sequence with masked codes and planted repeats of varied copy counts.
std::vector<uint8_t> repeat_rich(uint64_t seed, std::size_t n) {
  std::mt19937_64 rng(seed);
  std::string s = seed_test::random_dna(rng, n, "ACGTACGTACGTACGTacgtRYN");
  for (int r = 0; r < 12; ++r) {
    const std::string unit = seed_test::random_dna(rng, 20);
    for (int copy = 0; copy < (1 << (r % 6)); ++copy) {
      const std::size_t at = rng() % (n - 20);
      s.replace(at, 20, unit);
    }
  }
  s.replace(100, 40, std::string(40, 'A'));
  s.replace(300, 40, "ACACACACACACACACACACACACACACACACACACACAC");
  s.replace(500, 40, std::string(40, 'G'));
  return codes(s);
}

TEST(CreateKeyList, MatchesReferenceAcrossWeightsAndTrimRatios) {
  lumo_test::ContextBuilder cx;
  // Weights 6, 11, 12, 15, 16 and 18 bits: around both exclusion limits.
  seed_test::use_seeds(cx, {"###", "#####@", "######", "#######@", "##@##-#@##@", "###-#@-##@##"});
  for (int64_t s = 0; s < cx.seeds.count; ++s) {
    for (double trim : {0.0, 0.001, 0.01, 0.1, 1e100}) {
      SCOPED_TRACE(cx.seeds.pattern[s] + " trim " + std::to_string(trim));
      for (KeyGather gather : {KeyGather::portable, KeyGather::pext}) {
        if (!key_gather_available(gather)) continue;
        expect_matches_reference(cx, repeat_rich(static_cast<uint64_t>(s) + 1, 6000), s, trim, gather);
      }
    }
  }
}

// The group index against each member indexed alone: restricted to a
// member's positions (base removed), every key's list is the member's own,
// and each member counts its own trimmed keys. Members of very different
// sizes and repeat contents, so that one trims keys another keeps; a member
// shorter than the span; members whose bases leave gaps.
TEST(CreateGroupKeyList, EachMemberKeepsItsOwnListsAndTrimming) {
  lumo_test::ContextBuilder cx;
  seed_test::use_seeds(cx, {"######", "#######@", "###-#@-##@##"});
  std::vector<std::vector<uint8_t>> data = {repeat_rich(7, 6000), codes("ACGTAC"), repeat_rich(8, 900),
                                            repeat_rich(9, 20000), repeat_rich(7, 6000)};
  for (double trim : {0.001, 0.1, 20.0}) {
    cx.settings.trim_ratio = trim;
    const SearchContext& ctx = cx.context();
    for (int64_t s = 0; s < cx.seeds.count; ++s) {
      SCOPED_TRACE(cx.seeds.pattern[s] + " trim " + std::to_string(trim));
      std::vector<std::unique_ptr<lumo::StrandPass>> passes;
      std::vector<GroupMember> members;
      int64_t base = 64;
      for (const auto& d : data) {
        passes.push_back(std::make_unique<lumo::StrandPass>());
        members.push_back(GroupMember{d.data(), static_cast<int64_t>(d.size()), base, passes.back().get()});
        base += static_cast<int64_t>(d.size()) + 100;
      }
      KeyList group;
      build_group_key_list(ctx.seeds, KeyGather::portable, trim, members, s, group);
      const int64_t nkeys = int64_t{1} << cx.seeds.weight[s];
      ASSERT_EQ(static_cast<int64_t>(group.first.size()), nkeys + 1);
      int64_t trimmed = 0, kept = 0;
      for (std::size_t r = 0; r < members.size(); ++r) {
        lumo::StrandPass alone;
        KeyList own;
        build_key_list(ctx.seeds, KeyGather::portable, trim, members[r].query, members[r].size, s, own,
                       alone);
        EXPECT_EQ(passes[r]->keys_removed, alone.keys_removed) << "member " << r;
        trimmed += alone.keys_removed;
        kept += own.first[nkeys];
        const int64_t from = members[r].base, to = members[r].base + members[r].size;
        for (int64_t key = 0; key < nkeys; ++key) {
          std::vector<int64_t> mine, expected;
          for (KeyPosition i = group.first[key]; i < group.first[key + 1]; ++i) {
            const int64_t q = group.listcompress[static_cast<std::size_t>(i)];
            if (q > from && q <= to) mine.push_back(q - from);
          }
          for (KeyPosition i = own.first[key]; i < own.first[key + 1]; ++i)
            expected.push_back(own.listcompress[static_cast<std::size_t>(i)]);
          ASSERT_EQ(mine, expected) << "member " << r << " key " << key;
        }
      }
      // Each key's group positions ascend, and there are no others.
      for (int64_t key = 0; key < nkeys; ++key) {
        for (KeyPosition i = group.first[key]; i + 1 < group.first[key + 1]; ++i)
          ASSERT_LT(group.listcompress[static_cast<std::size_t>(i)], group.listcompress[static_cast<std::size_t>(i) + 1]);
      }
      EXPECT_EQ(group.first[nkeys], kept);
      if (trim == 20.0) {
        EXPECT_GT(trimmed, 0);
      }
    }
  }
}

int64_t positions_of(const KeyList& kl, int64_t key) { return kl.first[key + 1] - kl.first[key]; }

TEST(CreateKeyList, ExcludedWordsByWeightClass) {
  lumo_test::ContextBuilder cx;
  cx.settings.trim_ratio = 0;
  struct Case {
    std::string pattern;
    std::string word;
    bool indexed;
  };
  const std::vector<Case> cases = {
      {"#####@", "AAAAAA", true},             // 11 bits: nothing excluded
      {"#####@", "ACACAC", true},
      {"######", "TTTTTT", false},            // 12 bits: one-letter words
      {"######", "CCCCCC", false},
      {"######", "ACACAC", true},
      {"#######@", "GGGGGGGA", false},        // '@' keeps only the class: A counts as G
      {"#######@", "GTGTGTGT", true},         // 15 bits: two-letter words still indexed
      {"########", "ACACACAC", false},        // 16 bits: two-letter words
      {"########", "ACACACAG", true},
      {"###-#@-##@##", "GTGAGTAGTGTG", false},  // jokers ignored; '@' T and C agree
      {"###-#@-##@##", "ACGTACGTACGT", true},
  };
  for (const Case& c : cases) {
    seed_test::use_seeds(cx, {c.pattern});
    const std::vector<uint8_t> data = codes(c.word);
    lumo::StrandPass pass;
    KeyList kl;
    build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                   static_cast<int64_t>(data.size()), 0, kl, pass);
    int64_t key = 0;
    ASSERT_TRUE(seed_key(cx.context().seeds, 0, data.data(), &key));
    EXPECT_EQ(positions_of(kl, key), c.indexed ? 1 : 0) << c.pattern << " on " << c.word;
    EXPECT_EQ(pass.keys_removed, 0) << "excluded keys are not removed keys";
  }
}

TEST(CreateKeyList, ShortChunkMaskedWindowsAndPositionOrder) {
  lumo_test::ContextBuilder cx;
  seed_test::use_seeds(cx, {"##-#"});
  lumo::StrandPass pass;
  KeyList kl;
  const std::vector<uint8_t> tiny = codes("ACG");
  build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, tiny.data(), 3, 0, kl,
                 pass);
  EXPECT_EQ(kl.first.back(), 0);
  EXPECT_EQ(kl.first.front(), 0);

  // ACGT at 0, 4 and 12; an N under the joker hides the copy at 8.
  const std::vector<uint8_t> data = codes("ACGTACGTACNTACGT");
  build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                 static_cast<int64_t>(data.size()), 0, kl, pass);
  int64_t key = 0;
  ASSERT_TRUE(seed_key(cx.context().seeds, 0, data.data(), &key));
  const std::vector<int64_t> got(kl.listcompress.begin() + kl.first[key], kl.listcompress.begin() + kl.first[key + 1]);
  EXPECT_EQ(got, (std::vector<int64_t>{4, 8, 16}));
}

TEST(CreateKeyList, TrimRatioZeroDefaultAndHuge) {
  lumo_test::ContextBuilder cx;
  seed_test::use_seeds(cx, {"###-#@-##@##"});
  std::mt19937_64 rng(5);
  std::string s = seed_test::random_dna(rng, 4000);
  const std::string unit = seed_test::random_dna(rng, 30);
  for (int i = 0; i < 40; ++i) s.replace(50 + 90 * i, 30, unit);  // 19 keys with 40 copies each
  const std::vector<uint8_t> data = codes(s);
  // Ratio 0 and the default trim nothing: the same index.
  KeyList untrimmed;
  for (double trim : {0.0, 0.001}) {
    cx.settings.trim_ratio = trim;
    lumo::StrandPass pass;
    KeyList kl;
    build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                   static_cast<int64_t>(data.size()), 0, kl, pass);
    EXPECT_EQ(pass.keys_removed, 0) << trim;
    if (trim == 0.0) {
      untrimmed = kl;
    } else {
      EXPECT_EQ(kl.first, untrimmed.first);
      EXPECT_EQ(kl.listcompress, untrimmed.listcompress);
    }
  }
  // Huge ratio: every key occurring twice or more is dropped and counted.
  cx.settings.trim_ratio = 1e100;
  lumo::StrandPass pass;
  KeyList kl;
  build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                 static_cast<int64_t>(data.size()), 0, kl, pass);
  int64_t repeated = 0, single = 0;
  for (std::size_t key = 0; key + 1 < untrimmed.first.size(); ++key) {
    const int64_t c = untrimmed.first[key + 1] - untrimmed.first[key];
    if (c >= 2) ++repeated;
    if (c == 1) {
      ++single;
      EXPECT_EQ(positions_of(kl, static_cast<int64_t>(key)), 1);
    } else {
      EXPECT_EQ(positions_of(kl, static_cast<int64_t>(key)), 0);
    }
  }
  EXPECT_GE(repeated, 19);
  EXPECT_EQ(pass.keys_removed, repeated);
  EXPECT_EQ(kl.first.back(), single);
}

TEST(CreateKeyListDeathTest, WeightBeyondMemoryIsAnAllocationError) {
  lumo_test::ContextBuilder cx;
  seed_test::use_seeds(cx, {std::string(31, '#')});  // 62 bits: 2^62 keys
  const std::vector<uint8_t> data = codes("ACGTACGTACGTACGTACGTACGTACGTACGTACGT");
  lumo::StrandPass pass;
  KeyList kl;
  EXPECT_EXIT(build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                             static_cast<int64_t>(data.size()), 0, kl, pass),
              testing::ExitedWithCode(1),
              "\\* Allocation Error :\"first\", function \"CreateKeyList\\(\\)\"");
  seed_test::use_seeds(cx, {std::string(22, '#')});  // 44 bits: beyond any memory of this size
  EXPECT_EXIT(build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                             static_cast<int64_t>(data.size()), 0, kl, pass),
              testing::ExitedWithCode(1),
              "\\* Allocation Error :\"first\", function \"CreateKeyList\\(\\)\"");
}

// Positions are held in 32 bits: a longer chunk is refused before anything
// is read or allocated; a short chunk is indexed as before.
TEST(CreateKeyListDeathTest, ChunkBeyondThirtyTwoBitPositionsIsRefused) {
  lumo_test::ContextBuilder cx;
  const std::vector<uint8_t> data = codes("ACGTACGTACGTACGTACGTACGTACGTACGTACGT");
  lumo::StrandPass pass;
  KeyList kl;
  EXPECT_EXIT(build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                             max_indexed_chunk + 1, 0, kl, pass),
              testing::ExitedWithCode(1),
              "\\* Allocation Error :\"listcompress\", function \"CreateKeyList\\(\\)\"");
  build_key_list(cx.context().seeds, choose_key_gather(), cx.settings.trim_ratio, data.data(),
                 static_cast<int64_t>(data.size()), 0, kl, pass);
  EXPECT_EQ(kl.first.back(), static_cast<KeyPosition>(data.size()) - cx.seeds.span[0] + 1);
}

}  // namespace
