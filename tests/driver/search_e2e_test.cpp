// End-to-end checks of the whole search on sequences with planted homologies:
// what the run statistics count, that the planted copies are found on their
// strand, and what "-r", "-S", "-E" and "-O" do to the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Alignment;
using lumo_e2e::Plant;
using lumo_e2e::Record;

// Three query records and three subject records; the subjects hold forward
// and reverse-complement copies of query regions (5 to 10 % substitutions,
// 1 % indels) between unrelated random stretches.
class SearchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // One generator serves the records, the copies and the stretches between them, so adding or
    // reordering a draw changes the sequences that come after it.
    lumo_e2e::Dna dna(2024);
    for (int i = 0; i < 3; ++i) query_.push_back({"query_" + std::to_string(i + 1), dna.random(5000)});
    for (int i = 0; i < 3; ++i) subject_.push_back({"subject_" + std::to_string(i + 1), dna.random(700)});
    struct PlantedCopy {
      std::size_t qi, qs, len, si;
      bool reverse;
      double sub;
    };
    // Record indexes are 0-based. The second entry takes bases 2500 to 3000 of query_2 and puts
    // them reverse-complemented into subject_1 with 8 % substitutions. Each query and each subject
    // record gets one forward and one reverse copy, so a search limited to one strand or one query
    // record still has plants to find.
    const PlantedCopy copies[] = {
        {0, 400, 600, 0, false, 0.05}, {1, 2500, 500, 0, true, 0.08},  {2, 1000, 800, 1, false, 0.10},
        {0, 3500, 700, 1, true, 0.06}, {1, 300, 900, 2, false, 0.07},  {2, 4000, 600, 2, true, 0.05},
    };
    for (const auto& sp : copies) {
      plants_.push_back(lumo_e2e::plant(dna, query_, sp.qi, sp.qs, sp.qs + sp.len, subject_, sp.si, sp.reverse,
                                        sp.sub, 0.01));
      // The random tail keeps this copy apart from the next one planted in the same subject.
      lumo_e2e::append(subject_[sp.si], dna.random(500));
    }
    q_ = lumo_e2e::write_fasta(dir_, "q.fa", query_);
    s_ = lumo_e2e::write_fasta(dir_, "s.fa", subject_);
  }

  // Runs the program on the two files and parses its report into `list`; `format` must be the one
  // the report is printed in, since the parser is told the same number. The checks are EXPECTs, so
  // a failed run still returns and the caller goes on with whatever was parsed.
  lumo_test::RunResult run(std::vector<std::string> extra, std::vector<Alignment>* list, int format = 2) {
    std::vector<std::string> args = {q_, s_, "-d", std::to_string(format)};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = lumo_test::run_lumo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lumo_e2e::inconsistency_warnings(r.err), "");
    bool ok = false;
    *list = lumo_e2e::parse_report(r.out, format, &ok);
    EXPECT_TRUE(ok) << r.out;
    return r;
  }

  lumo_test::TempDir dir_;
  std::vector<Record> query_, subject_;
  std::vector<Plant> plants_;
  std::string q_, s_;
};

TEST_F(SearchE2E, StatisticsCountBothStrandsAndEveryPlantIsFoundOnItsStrand) {
  std::vector<Alignment> list;
  const auto r = run({}, &list);
  for (const char* label : {"single hit", "chains built", "align. tested", "align. detected"}) {
    const auto c = lumo_e2e::count_line(r.err, label);
    // The counts mean nothing if the line is missing, so the test stops here.
    ASSERT_TRUE(c.found) << label;
    EXPECT_GT(c.f, 0) << label;
    EXPECT_GT(c.r, 0) << label;
    EXPECT_EQ(c.total, c.f + c.r) << label;
  }
  const auto tested = lumo_e2e::count_line(r.err, "align. tested");
  const auto detected = lumo_e2e::count_line(r.err, "align. detected");
  const auto chains = lumo_e2e::count_line(r.err, "chains built");
  // every tested tuple list was built, and each gives at most a few alignments
  EXPECT_LE(tested.f, chains.f);
  EXPECT_LE(tested.r, chains.r);
  // The report may hold fewer alignments than were detected, but not more.
  EXPECT_LE(static_cast<int64_t>(list.size()), detected.total);
  for (const auto& p : plants_) {
    // The streamed message is evaluated only on failure, so the extra search runs only then.
    EXPECT_TRUE(lumo_e2e::plant_found(list, p, query_, subject_))
        << query_[p.query_record].name << " [" << p.qs << "," << p.qe << ") -> " << subject_[p.subject_record].name
        << " [" << p.ss << "," << p.se << ") " << (p.reverse ? "reverse" : "forward") << "\n"
        << lumo_test::run_lumo({q_, s_, "-d", "2"}).out;
  }
  // reverse copies are reported as "r" in format 3 and "-" in format 4
  std::vector<Alignment> d3, d4;
  run({}, &d3, 3);
  run({}, &d4, 4);
  ASSERT_EQ(d3.size(), list.size());
  ASSERT_EQ(d4.size(), list.size());
  // Entries are compared by position, which needs the same report order in all three formats; the
  // size checks above keep the index in range.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(d3[i].reverse, list[i].reverse);
    EXPECT_EQ(d4[i].reverse, list[i].reverse);
  }
}

TEST_F(SearchE2E, StrandModeSelectsTheStrands) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("-r " + std::to_string(mode));
    std::vector<Alignment> list;
    const auto r = run({"-r", std::to_string(mode)}, &list);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(list.empty());
    for (const auto& a : list) {
      EXPECT_EQ(a.reverse, mode == 1);
    }
    for (const auto& p : plants_) {
      if (p.reverse == (mode == 1)) {
        EXPECT_TRUE(lumo_e2e::plant_found(list, p, query_, subject_));
      }
    }
    const auto hits = lumo_e2e::count_line(r.err, "single hit");
    ASSERT_TRUE(hits.found);
    // The strand left out must count no hits at all, which shows that it was not searched rather
    // than dropped from the report.
    EXPECT_EQ(mode == 0 ? hits.r : hits.f, 0);
    EXPECT_GT(mode == 0 ? hits.f : hits.r, 0);
  }
}

TEST_F(SearchE2E, SelectedChunkRestrictsTheQueryRecords) {
  // The option counts records from 1 and query_ from 0, hence n - 1. For 1 the plants at 400 and
  // 3500 of query_1 are required, for 3 those at 1000 and 4000 of query_3.
  for (int n : {1, 3}) {
    SCOPED_TRACE("-S " + std::to_string(n));
    std::vector<Alignment> list;
    run({"-S", std::to_string(n)}, &list);
    ASSERT_FALSE(list.empty());
    for (const auto& a : list) {
      EXPECT_EQ(a.query_name, query_[n - 1].name);
    }
    for (const auto& p : plants_) {
      if (p.query_record == static_cast<std::size_t>(n - 1)) {
        EXPECT_TRUE(lumo_e2e::plant_found(list, p, query_, subject_));
      }
    }
  }
}

TEST_F(SearchE2E, SmallerEvalueKeepsASubset) {
  std::vector<Alignment> all, strict;
  run({}, &all, 0);
  run({"-E", "1e-40"}, &strict, 0);
  ASSERT_FALSE(strict.empty());
  // Strictly fewer, so the data must also give alignments with E-values between the two limits.
  EXPECT_LT(strict.size(), all.size());
  for (const auto& a : all) EXPECT_LT(a.evalue, 10.0);
  for (const auto& a : strict) {
    EXPECT_LT(a.evalue, 1e-40);
    // A match needs the same strand and an overlap on both sequences, not equal coordinates, so an
    // alignment whose ends differ between the two runs still counts.
    bool in_all = false;
    for (const auto& b : all)
      in_all = in_all || (b.reverse == a.reverse && lumo_e2e::overlaps(a.qs, a.qe, b.qs, b.qe) &&
                          lumo_e2e::overlaps(a.ss, a.se, b.ss, b.se));
    EXPECT_TRUE(in_all) << a.qs << "-" << a.qe << " / " << a.ss << "-" << a.se;
  }
}

TEST_F(SearchE2E, OutputLimitOnePrintsOneAlignment) {
  for (int format : {0, 2}) {
    SCOPED_TRACE("format " + std::to_string(format));
    std::vector<Alignment> list;
    run({"-O", "1"}, &list, format);
    ASSERT_EQ(list.size(), 1u);
    // Which plant the single alignment belongs to is left open; it only has to match one of them.
    if (format == 2) {
      bool planted = false;
      for (const auto& p : plants_) planted = planted || lumo_e2e::plant_found(list, p, query_, subject_);
      EXPECT_TRUE(planted);
    }
  }
}

}  // namespace
