// End-to-end checks of the grouping of alignments: long homologies cut by
// unrelated inserts are joined, each detected alignment enters every window
// size once, and "-w 0" switches grouping off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Alignment;
using lumo_e2e::Count;
using lumo_e2e::Record;

// A copy of `region` (reverse complemented when `reverse`) cut every `piece`
// bases by `insert` unrelated bases, each piece mutated separately.
std::string fragmented_copy(lumo_e2e::Dna& dna, const std::string& region, bool reverse, std::size_t piece,
                            std::size_t insert, double sub, double indel) {
  const std::string src = reverse ? lumo_e2e::reverse_complement(region) : region;
  std::string out;
  for (std::size_t p = 0; p < src.size(); p += piece) {
    if (p > 0) out += dna.random(insert);
    out += dna.copy(src.substr(p, piece), false, sub, indel);
  }
  return out;
}

// Two query records; the first subject record holds a forward copy of a 4 kb
// region of the first one, the second subject record a reverse copy of a 4 kb
// region of the second one. Either both copies are cut into 400 bp pieces by
// 40 bp inserts (8 % substitutions), or both are highly divergent (25 %
// substitutions, 8 % indels).
enum class Homology { interrupted, divergent };

class GroupingE2E : public ::testing::TestWithParam<Homology> {
 protected:
  void SetUp() override {
    lumo_e2e::Dna dna(31);
    query_ = {{"q1", dna.random(6000)}, {"q2", dna.random(6000)}};
    subject_ = {{"s1", dna.random(500)}, {"s2", dna.random(500)}};
    const auto copy = [&](const std::string& region, bool reverse) {
      return GetParam() == Homology::interrupted ? fragmented_copy(dna, region, reverse, 400, 40, 0.08, 0.01)
                                                 : dna.copy(region, reverse, 0.25, 0.08);
    };
    forward_ = lumo_e2e::append(subject_[0], copy(query_[0].seq.substr(1000, 4000), false));
    reverse_ = lumo_e2e::append(subject_[1], copy(query_[1].seq.substr(1000, 4000), true));
    for (auto& s : subject_) lumo_e2e::append(s, dna.random(500));
    q_ = lumo_e2e::write_fasta(dir_, "q.fa", query_);
    s_ = lumo_e2e::write_fasta(dir_, "s.fa", subject_);
  }

  lumo_test::RunResult run(const std::vector<std::string>& extra, std::vector<Alignment>* list) {
    std::vector<std::string> args = {q_, s_, "-d", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = lumo_test::run_lumo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lumo_e2e::inconsistency_warnings(r.err), "");
    bool ok = false;
    *list = lumo_e2e::parse_report(r.out, 2, &ok);
    EXPECT_TRUE(ok) << r.out;
    return r;
  }

  // Longest subject span of an alignment over the planted copy of the strand.
  int64_t longest_over_copy(const std::vector<Alignment>& list, bool reverse) const {
    const auto& range = reverse ? reverse_ : forward_;
    int64_t best = 0;
    for (const auto& a : list) {
      if (a.reverse == reverse && lumo_e2e::overlaps(a.ss, a.se, range.first, range.second)) {
        best = std::max(best, a.se - a.ss);
      }
    }
    return best;
  }

  lumo_test::TempDir dir_;
  std::vector<Record> query_, subject_;
  std::pair<int64_t, int64_t> forward_, reverse_;
  std::string q_, s_;
};

TEST_P(GroupingE2E, PiecesAreJoinedOnBothStrands) {
  std::vector<Alignment> grouped, ungrouped;
  const auto r = run({}, &grouped);
  const auto r0 = run({"-w", "0"}, &ungrouped);
  const Count linked = lumo_e2e::count_line(r.err, "align. linked");
  const Count detected = lumo_e2e::count_line(r.err, "align. detected");
  const Count postpros = lumo_e2e::count_line(r.err, "align. postpros");
  ASSERT_TRUE(linked.found && detected.found && postpros.found);
  EXPECT_GT(linked.f, 0);
  EXPECT_GT(linked.r, 0);
  EXPECT_EQ(linked.total, linked.f + linked.r);
  // three window sizes (64, 1025, 16401): every alignment enters each size,
  // less those absorbed by an earlier size
  EXPECT_LE(postpros.f, 3 * detected.f);
  EXPECT_LE(postpros.r, 3 * detected.r);
  EXPECT_GE(postpros.f, 3 * detected.f - 2 * linked.f);
  EXPECT_GE(postpros.r, 3 * detected.r - 2 * linked.r);
  // a join removes one alignment from the report
  EXPECT_LE(static_cast<int64_t>(grouped.size()), detected.total - linked.total);
  // grouping does not change what is detected, and joined pieces are longer
  EXPECT_EQ(lumo_e2e::count_line(r0.err, "align. detected").total, detected.total);
  for (bool reverse : {false, true}) {
    EXPECT_GT(longest_over_copy(grouped, reverse), longest_over_copy(ungrouped, reverse)) << reverse;
    EXPECT_GT(longest_over_copy(ungrouped, reverse), 0) << reverse;
  }
}

TEST_P(GroupingE2E, OneWindowSizePostprocessesEachDetectedAlignmentOnce) {
  std::vector<Alignment> list;
  const auto r = run({"-W", "64,64"}, &list);
  const Count detected = lumo_e2e::count_line(r.err, "align. detected");
  const Count postpros = lumo_e2e::count_line(r.err, "align. postpros");
  const Count linked = lumo_e2e::count_line(r.err, "align. linked");
  ASSERT_TRUE(detected.found && postpros.found && linked.found);
  EXPECT_GT(detected.f, 0);
  EXPECT_GT(detected.r, 0);
  EXPECT_EQ(postpros.f, detected.f);
  EXPECT_EQ(postpros.r, detected.r);
  EXPECT_EQ(postpros.total, detected.total);
  EXPECT_GT(linked.total, 0);
  EXPECT_LE(static_cast<int64_t>(list.size()), detected.total - linked.total);
}

TEST_P(GroupingE2E, CoefficientZeroSwitchesGroupingOff) {
  std::vector<Alignment> list;
  const auto r = run({"-w", "0"}, &list);
  for (const char* label : {"grouping tests", "align. linked", "align. postpros"}) {
    const Count c = lumo_e2e::count_line(r.err, label);
    ASSERT_TRUE(c.found) << label;
    EXPECT_EQ(c.f, 0) << label;
    EXPECT_EQ(c.r, 0) << label;
    EXPECT_EQ(c.total, 0) << label;
  }
  const Count detected = lumo_e2e::count_line(r.err, "align. detected");
  EXPECT_GT(detected.f, 0);
  EXPECT_GT(detected.r, 0);
  EXPECT_FALSE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Homologies, GroupingE2E, ::testing::Values(Homology::interrupted, Homology::divergent),
                         [](const auto& info) {
                           return std::string(info.param == Homology::interrupted ? "Interrupted" : "Divergent");
                         });

}  // namespace
