// End-to-end checks of hit detection and chaining: the run statistics of both
// strands, and in a self comparison the exclusion of the main diagonal and of
// tandem distances, with every repeat pair reported once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// The output limit ("-O") raises the score threshold while the lists of the
// first subject record are resolved; the raised threshold then holds for the
// whole second record, in the single-hit test of "-c 1" as in the candidate
// chains and the filtering.
//
// The fixture: a 400 bp query, a first record with three 40 bp copies of
// query pieces (10 % substitutions), whose candidate scores share one
// power-of-two class, so that with "-O 2" the third one raises the threshold
// to N (printed as "the score threshold is now = N"); a second record with a
// 120 bp copy scoring above N and three 30 bp copies scoring between the
// first threshold and N. Both records are shorter than the flush period, so
// the first record is resolved entirely by its final flush, after its scan
// and before the second record's scan.
//
// The expected result comes from runs that need no raise in the middle of a
// pass. Blanking a record (all N: no seed window) keeps the total subject
// length, so with the matrix given in full (no composition adjustment) and
// Lambda and K given, the score threshold of "-E" and every E-value stay the
// same:
//  A: both records, -E E0: the run under test;
//  B: the second record blanked, -E E0: the first record is scanned and
//     resolved exactly as in A (same threshold and limit counts throughout),
//     and the limit raises the threshold to the same N;
//  C: the first record blanked, -E chosen so that the threshold is N from
//     the start, no raise: the second record sees N throughout, as in A
//     once the threshold was raised (A must raise it once only).
// The rule then gives A's counters as B's plus C's, A's alignments on the
// first record as B's and those on the second record as C's. A run D (first
// record blanked, -E E0, no limit) shows that the raise matters: it finds
// more single-hit extensions and more alignments on the second record than C.
namespace limit {

const char* const full_matrix = "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5";
constexpr double lambda = 0.18, K = 0.16;
constexpr double e0 = 1000;

struct Run {
  lumo_test::RunResult result;
  std::vector<int64_t> raised;  // the thresholds the limit set, in order
};

Run run(const std::vector<Record>& query, const std::vector<Record>& subject, const char* criterion, double evalue,
        const char* limit) {
  lumo_test::TempDir dir;
  const auto q = lumo_e2e::write_fasta(dir, "q.fa", query);
  const auto s = lumo_e2e::write_fasta(dir, "s.fa", subject);
  char e[64];
  std::snprintf(e, sizeof e, "%.17g", evalue);
  char l[64];
  std::snprintf(l, sizeof l, "%.17g,%.17g", lambda, K);
  std::vector<std::string> args = {q, s, "-d", "2", "-r", "0", "-c", criterion, "-E", e, "-C", full_matrix, "-L", l};
  if (limit) args.insert(args.end(), {"-O", limit});
  Run r{lumo_test::run_lumo(args), {}};
  const std::string now = "the score threshold is now = ";
  for (const auto& line : lumo_e2e::lines_of(r.result.err)) {
    if (line.rfind(now, 0) == 0) r.raised.push_back(std::stoll(line.substr(now.size())));
  }
  return r;
}

// The report lines of the alignments on subject record `name`, in order.
std::vector<std::string> lines_on(const std::string& out, const std::string& name) {
  std::vector<std::string> lines;
  for (const auto& line : lumo_e2e::lines_of(out)) {
    const auto f = lumo_e2e::split(line, '\t');
    if (f.size() == 12 && f[1] == name) lines.push_back(line);
  }
  return lines;
}

std::vector<Record> blanked(std::vector<Record> records, std::size_t which) {
  records[which].seq.assign(records[which].seq.size(), 'N');
  return records;
}

}  // namespace limit

TEST(OutputLimitE2E, ThresholdRaisedOnTheFirstRecordHoldsForTheWholeSecond) {
  lumo_e2e::Dna dna(3);
  std::vector<Record> query = {{"q", dna.random(400)}};
  std::vector<Record> subject = {{"s1", dna.random(150)}, {"s2", dna.random(150)}};
  for (int k = 0; k < 3; ++k) {
    lumo_e2e::plant(dna, query, 0, 20 + 120 * k, 60 + 120 * k, subject, 0, false, 0.1, 0.0);
    lumo_e2e::append(subject[0], dna.random(100));
  }
  lumo_e2e::plant(dna, query, 0, 30, 150, subject, 1, false, 0.1, 0.02);
  lumo_e2e::append(subject[1], dna.random(100));
  for (int k = 0; k < 3; ++k) {
    lumo_e2e::plant(dna, query, 0, 180 + 60 * k, 210 + 60 * k, subject, 1, false, 0.05, 0.0);
    lumo_e2e::append(subject[1], dna.random(100));
  }
  const auto m = static_cast<double>(query[0].seq.size());
  const auto n = static_cast<double>(subject[0].seq.size() + subject[1].seq.size());

  for (const char* criterion : {"1", "2"}) {
    SCOPED_TRACE(std::string("-c ") + criterion);
    const limit::Run a = limit::run(query, subject, criterion, limit::e0, "2");
    const limit::Run b = limit::run(query, limit::blanked(subject, 1), criterion, limit::e0, "2");
    ASSERT_EQ(a.result.status, 0) << a.result.err;
    ASSERT_EQ(b.result.status, 0) << b.result.err;
    // One raise, caused by the first record alone.
    ASSERT_EQ(a.raised.size(), 1u) << a.result.err;
    ASSERT_EQ(b.raised, a.raised);
    const int64_t raised = a.raised[0];
    // The threshold floor((ln(m K n) - ln E) / Lambda) is N for this E
    // (the fraction 0.5 keeps rounding away from the floor).
    const double e_raised = m * limit::K * n * std::exp(-limit::lambda * (static_cast<double>(raised) + 0.5));
    const limit::Run c = limit::run(query, limit::blanked(subject, 0), criterion, e_raised, "2");
    const limit::Run d = limit::run(query, limit::blanked(subject, 0), criterion, limit::e0, nullptr);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    ASSERT_EQ(d.result.status, 0) << d.result.err;
    EXPECT_TRUE(c.raised.empty()) << c.result.err;
    EXPECT_TRUE(d.raised.empty()) << d.result.err;

    for (const char* label :
         {"single hit", "single hit tests", "single hit ext.s", "chains built", "align. tested", "align. detected"}) {
      const auto ca = lumo_e2e::count_line(a.result.err, label);
      const auto cb = lumo_e2e::count_line(b.result.err, label);
      const auto cc = lumo_e2e::count_line(c.result.err, label);
      // The single-hit tests and extensions are printed with criterion 1 only.
      const bool single_hit_test = std::string(label).rfind("single hit ", 0) == 0;
      ASSERT_EQ(ca.found, !single_hit_test || criterion[0] == '1') << label;
      if (!ca.found) continue;
      EXPECT_EQ(ca.f, cb.f + cc.f) << label;
    }
    // The report holds every alignment (fewer than the "-O" print limit).
    ASSERT_LT(lumo_e2e::parse_report(a.result.out, 2).size(), 2u) << a.result.out;
    EXPECT_EQ(limit::lines_on(a.result.out, "s1"), limit::lines_on(b.result.out, "s1"));
    EXPECT_EQ(limit::lines_on(a.result.out, "s2"), limit::lines_on(c.result.out, "s2")) << a.result.out;
    EXPECT_EQ(limit::lines_on(b.result.out, "s2").size(), 0u);

    // The raise matters on the second record: with the first threshold it
    // yields more alignments, and more single-hit extensions.
    EXPECT_GT(limit::lines_on(d.result.out, "s2").size(), limit::lines_on(c.result.out, "s2").size());
    EXPECT_FALSE(limit::lines_on(c.result.out, "s2").empty());
    if (criterion[0] == '1') {
      EXPECT_GT(lumo_e2e::count_line(d.result.err, "single hit ext.s").f,
                lumo_e2e::count_line(c.result.err, "single hit ext.s").f);
    }
  }
}

}  // namespace
