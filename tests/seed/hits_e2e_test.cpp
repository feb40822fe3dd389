// End-to-end checks of hit detection and chaining: the run statistics of both
// strands, and in a self comparison the exclusion of the main diagonal and of
// tandem distances, with every repeat pair reported once.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Alignment;
using lumo_e2e::Record;

void expect_both_strands_counted(const std::string& err) {
  EXPECT_EQ(lumo_e2e::inconsistency_warnings(err), "");
  for (const char* label : {"single hit", "chains built"}) {
    const auto c = lumo_e2e::count_line(err, label);
    ASSERT_TRUE(c.found) << label << "\n" << err;
    EXPECT_GT(c.f, 0) << label;
    EXPECT_GT(c.r, 0) << label;
    EXPECT_EQ(c.total, c.f + c.r) << label;
  }
}

// One record of random DNA with a direct repeat (5 % substitutions) 2500
// positions downstream of its source and an inverted repeat 3500 downstream.
struct SelfInput {
  Record rec{"chromosome", ""};
  int64_t direct_src = 500, direct_dst = 0, inverted_src = 1500, inverted_dst = 0;
  int64_t direct_len = 600, inverted_len = 500;
  int64_t direct_end = 0, inverted_end = 0;

  SelfInput() {
    lumo_e2e::Dna dna(11);
    rec.seq = dna.random(direct_src + 2500);
    const std::string direct = rec.seq.substr(direct_src, direct_len);
    const std::string inverted = rec.seq.substr(inverted_src, inverted_len);
    std::tie(direct_dst, direct_end) = lumo_e2e::append(rec, dna.copy(direct, false, 0.05, 0.0));
    lumo_e2e::append(rec, dna.random(inverted_src + 3500 - static_cast<int64_t>(rec.seq.size())));
    std::tie(inverted_dst, inverted_end) = lumo_e2e::append(rec, dna.copy(inverted, true, 0.05, 0.0));
    lumo_e2e::append(rec, dna.random(1000));
  }
};

TEST(HitsSelfE2E, BothStrandsCountHitsAndChains) {
  SelfInput in;
  lumo_test::TempDir dir;
  const auto f = lumo_e2e::write_fasta(dir, "self.fa", {in.rec});
  const auto r = lumo_test::run_lumo({f, "-d", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_both_strands_counted(r.err);
}

TEST(HitsSelfE2E, NoAlignmentNearTheMainDiagonalAndEachRepeatOnce) {
  SelfInput in;
  lumo_test::TempDir dir;
  const auto f = lumo_e2e::write_fasta(dir, "self.fa", {in.rec});
  for (const char* tandem : {"16", "200"}) {
    SCOPED_TRACE(std::string("-T ") + tandem);
    const int64_t T = std::stoll(tandem);
    const auto r = lumo_test::run_lumo({f, "-d", "2", "-T", tandem});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lumo_e2e::inconsistency_warnings(r.err), "");
    const auto list = lumo_e2e::parse_report(r.out, 2);
    ASSERT_FALSE(list.empty());
    int direct = 0, inverted = 0;
    for (const auto& a : list) {
      if (!a.reverse) {
        // forward alignments of a self comparison lie above the main diagonal,
        // further from it than the tandem distance, at both ends
        EXPECT_GT(a.ss - a.qs, T) << a.qs << "-" << a.qe << " / " << a.ss << "-" << a.se;
        EXPECT_GT(a.se - a.qe, T) << a.qs << "-" << a.qe << " / " << a.ss << "-" << a.se;
      }
      const bool src_q = lumo_e2e::overlaps(a.qs, a.qe, in.direct_src, in.direct_src + in.direct_len);
      const bool dst_s = lumo_e2e::overlaps(a.ss, a.se, in.direct_dst, in.direct_end);
      const bool dst_q = lumo_e2e::overlaps(a.qs, a.qe, in.direct_dst, in.direct_end);
      const bool src_s = lumo_e2e::overlaps(a.ss, a.se, in.direct_src, in.direct_src + in.direct_len);
      if (!a.reverse && ((src_q && dst_s) || (dst_q && src_s))) ++direct;
      const bool isrc_q = lumo_e2e::overlaps(a.qs, a.qe, in.inverted_src, in.inverted_src + in.inverted_len);
      const bool idst_s = lumo_e2e::overlaps(a.ss, a.se, in.inverted_dst, in.inverted_end);
      const bool idst_q = lumo_e2e::overlaps(a.qs, a.qe, in.inverted_dst, in.inverted_end);
      const bool isrc_s = lumo_e2e::overlaps(a.ss, a.se, in.inverted_src, in.inverted_src + in.inverted_len);
      if (a.reverse && ((isrc_q && idst_s) || (idst_q && isrc_s))) ++inverted;
    }
    EXPECT_EQ(direct, 1) << r.out;
    EXPECT_EQ(inverted, 1) << r.out;
  }
}

TEST(HitsSelfE2E, TandemDistanceBeyondTheRepeatHidesIt) {
  SelfInput in;
  lumo_test::TempDir dir;
  const auto f = lumo_e2e::write_fasta(dir, "self.fa", {in.rec});
  // the direct repeat lies 2500 positions off the main diagonal: a tandem
  // distance just below keeps it, one above hides it
  for (const char* tandem : {"2400", "3000"}) {
    SCOPED_TRACE(std::string("-T ") + tandem);
    const int64_t T = std::stoll(tandem);
    const auto r = lumo_test::run_lumo({f, "-d", "2", "-T", tandem, "-r", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool repeat = false;
    for (const auto& a : lumo_e2e::parse_report(r.out, 2)) {
      repeat = repeat || (lumo_e2e::overlaps(a.qs, a.qe, in.direct_src, in.direct_src + in.direct_len) &&
                          lumo_e2e::overlaps(a.ss, a.se, in.direct_dst, in.direct_end));
      EXPECT_GT(a.ss - a.qs, T);
    }
    EXPECT_EQ(repeat, T < 2500) << r.out;
  }
}

TEST(HitsPairE2E, BothStrandsCountHitsAndChainsInBothCriteria) {
  lumo_e2e::Dna dna(5);
  std::vector<Record> query = {{"q1", dna.random(3000)}, {"q2", dna.random(2000)}};
  std::vector<Record> subject = {{"s1", dna.random(400)}, {"s2", dna.random(300)}};
  lumo_e2e::plant(dna, query, 0, 200, 900, subject, 0, false, 0.08, 0.01);
  lumo_e2e::append(subject[0], dna.random(300));
  lumo_e2e::plant(dna, query, 1, 500, 1100, subject, 1, true, 0.08, 0.01);
  lumo_e2e::append(subject[1], dna.random(300));
  lumo_test::TempDir dir;
  const auto q = lumo_e2e::write_fasta(dir, "q.fa", query);
  const auto s = lumo_e2e::write_fasta(dir, "s.fa", subject);

  const auto r2 = lumo_test::run_lumo({q, s, "-d", "3"});
  ASSERT_EQ(r2.status, 0) << r2.err;
  expect_both_strands_counted(r2.err);
  EXPECT_FALSE(lumo_e2e::count_line(r2.err, "single hit tests").found);

  // with criterion 1 single hits are extended: every kept extension builds a chain
  const auto r1 = lumo_test::run_lumo({q, s, "-d", "3", "-c", "1"});
  ASSERT_EQ(r1.status, 0) << r1.err;
  expect_both_strands_counted(r1.err);
  const auto tests = lumo_e2e::count_line(r1.err, "single hit tests");
  const auto ext = lumo_e2e::count_line(r1.err, "single hit ext.s");
  const auto chains = lumo_e2e::count_line(r1.err, "chains built");
  ASSERT_TRUE(tests.found);
  ASSERT_TRUE(ext.found);
  EXPECT_EQ(tests.total, tests.f + tests.r);
  EXPECT_EQ(ext.total, ext.f + ext.r);
  EXPECT_LE(ext.f, tests.f);
  EXPECT_LE(ext.r, tests.r);
  EXPECT_LE(ext.f, chains.f);
  EXPECT_LE(ext.r, chains.r);
  const auto hits = lumo_e2e::count_line(r1.err, "single hit");
  EXPECT_LE(tests.total, hits.total);
}

}  // namespace
