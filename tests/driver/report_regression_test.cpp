// Report regression: fixed inputs (two cut H. pylori pieces of two records
// each, tests/driver/regression/*.fa) in all six formats, the self comparison
// of one record (single.fa: self and reverse self modes)
// and hit criterion 1, compared byte for byte with the expected files. The
// expected files came from the build before the scan was reworked for speed;
// since then only the triplet probabilities of the long alignments of the
// "-d" 1 report changed, from "(inf)" to the value itself (the running product
// overflowed). They are not merely trusted: the second group of tests recomputes what the
// columns imply (coordinates across the formats, PSL blocks against matches
// and mismatches, gap counts, identity, alignment length, bit score and
// E-value from the score and the printed Lambda and K).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "run_lumo.h"

namespace {

using lumo_test::read_file;
using lumo_test::run_lumo;

const std::string dir = std::string(LUMO_SOURCE_DIR) + "/tests/driver/regression/";
const std::string query = dir + "query.fa";
const std::string subject = dir + "subject.fa";
// Total lengths of the two files: the E-value's search space.
constexpr double query_total = 80000, subject_total = 110000;

struct RegressionRun {
  std::vector<std::string> args;
  std::string expected;
};

std::vector<RegressionRun> runs() {
  std::vector<RegressionRun> r;
  for (int d = 0; d <= 5; ++d) r.push_back({{query, subject, "-d", std::to_string(d)}, "pair.d" + std::to_string(d) + ".txt"});
  r.push_back({{dir + "single.fa", "-d", "5"}, "self.d5.txt"});
  r.push_back({{query, subject, "-c", "1", "-d", "2"}, "pair_c1.d2.txt"});
  return r;
}

TEST(ReportRegression, EveryFormatMatchesItsExpectedFile) {
  for (const RegressionRun& run : runs()) {
    const auto r = run_lumo(run.args);
    ASSERT_EQ(r.status, 0) << run.expected << "\n" << r.err;
    const std::string expected = read_file(dir + run.expected);
    ASSERT_FALSE(expected.empty()) << run.expected;
    EXPECT_TRUE(r.out == expected) << run.expected << " differs from the report at "
                                   << lumo_test::first_difference(r.out, expected);
  }
}

// The difference a failing comparison names.
TEST(ReportRegression, FirstDifferenceNamesTheLineAndBothTexts) {
  EXPECT_EQ(lumo_test::first_difference("a\nb\n", "a\nb\n"), "");
  EXPECT_EQ(lumo_test::first_difference("a\nb\nc\n", "a\nx\nc\n"), "line 2: got \"b\", expected \"x\"");
  EXPECT_EQ(lumo_test::first_difference("a\n", "a\nb\n"), "line 2: got \"(end)\", expected \"b\"");
  EXPECT_EQ(lumo_test::first_difference("a\nb", "a\nb\n"), "the end of the text (a final newline)");
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

// Data lines of a report: no header, no track line.
std::vector<std::vector<std::string>> rows(const std::string& file) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : split(read_file(dir + file), '\n')) {
    if (line.empty() || line[0] == '#' || line.rfind("track", 0) == 0) continue;
    out.push_back(split(line, '\t'));
  }
  return out;
}

std::vector<int64_t> numbers(const std::string& list) {
  std::vector<int64_t> out;
  for (const auto& x : split(list, ',')) {
    if (!x.empty()) out.push_back(std::stoll(x));
  }
  return out;
}

std::string format(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// One PSL line on its own: blocks sum to matches + mismatches, the gaps
// between blocks are the inserted bases, and the blocks span the alignment.
void check_psl(const std::vector<std::string>& c, const std::string& where) {
  ASSERT_EQ(c.size(), 21u) << where;
  const int64_t matches = std::stoll(c[0]), mismatches = std::stoll(c[1]);
  const int64_t q_runs = std::stoll(c[4]), q_bases = std::stoll(c[5]);
  const int64_t t_runs = std::stoll(c[6]), t_bases = std::stoll(c[7]);
  const bool reverse = c[8] == "-";
  const int64_t q_size = std::stoll(c[10]), q_start = std::stoll(c[11]), q_end = std::stoll(c[12]);
  const int64_t t_start = std::stoll(c[15]), t_end = std::stoll(c[16]);
  const auto sizes = numbers(c[18]), qs = numbers(c[19]), ts = numbers(c[20]);
  ASSERT_EQ(static_cast<int64_t>(sizes.size()), std::stoll(c[17])) << where;
  ASSERT_EQ(qs.size(), sizes.size()) << where;
  ASSERT_EQ(ts.size(), sizes.size()) << where;
  int64_t sum = 0, q_gap = 0, t_gap = 0, q_gap_runs = 0, t_gap_runs = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_GT(sizes[i], 0) << where;
    sum += sizes[i];
    if (i + 1 < sizes.size()) {
      const int64_t dq = qs[i + 1] - (qs[i] + sizes[i]), dt = ts[i + 1] - (ts[i] + sizes[i]);
      ASSERT_GE(dq, 0) << where;
      ASSERT_GE(dt, 0) << where;
      q_gap += dq;
      t_gap += dt;
      q_gap_runs += dq > 0;
      t_gap_runs += dt > 0;
    }
  }
  EXPECT_EQ(sum, matches + mismatches) << where;
  EXPECT_EQ(q_gap, q_bases) << where;
  EXPECT_EQ(t_gap, t_bases) << where;
  EXPECT_EQ(q_gap_runs, q_runs) << where;
  EXPECT_EQ(t_gap_runs, t_runs) << where;
  // Query blocks are on the strand searched: the reverse complement for "-".
  EXPECT_EQ(qs.front(), reverse ? q_size - q_end : q_start) << where;
  EXPECT_EQ(qs.back() + sizes.back(), reverse ? q_size - q_start : q_end) << where;
  EXPECT_EQ(ts.front(), t_start) << where;
  EXPECT_EQ(ts.back() + sizes.back(), t_end) << where;
  // Both sides cover the matched bases and their own inserted bases.
  EXPECT_EQ(q_end - q_start, sum + q_bases) << where;
  EXPECT_EQ(t_end - t_start, sum + t_bases) << where;
}

// Identity and alignment length of a tabular line from its own columns.
void check_tabular(const std::vector<std::string>& c, const std::string& where) {
  ASSERT_EQ(c.size(), 12u) << where;
  const int64_t mismatches = std::stoll(c[4]), gaps = std::stoll(c[5]);
  const int64_t q1 = std::stoll(c[6]), q2 = std::stoll(c[7]), s1 = std::stoll(c[8]), s2 = std::stoll(c[9]);
  ASSERT_LE(q1, q2) << where;
  const int64_t q_len = q2 - q1 + 1, s_len = std::llabs(s2 - s1) + 1;
  EXPECT_EQ(std::stoll(c[3]), (q_len + s_len + gaps) / 2) << where;
  const double identity =
      100.0 - 100.0 * 2.0 * static_cast<double>(mismatches + gaps) / static_cast<double>(q_len + s_len + gaps);
  EXPECT_EQ(c[2], format("%3.2f", identity)) << where;
}

TEST(ReportRegression, ExpectedFilesAgreeAcrossFormats) {
  const auto d2 = rows("pair.d2.txt"), d3 = rows("pair.d3.txt"), d4 = rows("pair.d4.txt"), d5 = rows("pair.d5.txt");
  const auto d0 = split(read_file(dir + "pair.d0.txt"), '\n');
  ASSERT_GT(d2.size(), 100u);
  ASSERT_EQ(d3.size(), d2.size());
  ASSERT_EQ(d4.size(), d2.size());
  ASSERT_EQ(d5.size(), d2.size());
  ASSERT_GE(d0.size(), d2.size());
  // The parameter summary of the same run gives Lambda and K.
  const auto r = run_lumo({query, subject, "-d", "1"});
  ASSERT_EQ(r.status, 0);
  double lambda = 0, k = 0;
  for (const auto& line : split(r.err, '\n')) {
    std::sscanf(line.c_str(), "  lambda = %lf", &lambda);
    std::sscanf(line.c_str(), "  K      = %lf", &k);
  }
  ASSERT_GT(lambda, 0);
  ASSERT_GT(k, 0);
  // Scores from the statistics lines of format 1, one per alignment.
  std::vector<double> scores, bits;
  for (const auto& line : split(read_file(dir + "pair.d1.txt"), '\n')) {
    long score;
    double bit;
    if (std::sscanf(line.c_str(), "* score = %ld : bitscore = %lf", &score, &bit) == 2) {
      scores.push_back(static_cast<double>(score));
      bits.push_back(bit);
    }
  }
  ASSERT_EQ(scores.size(), d2.size());

  for (std::size_t i = 0; i < d2.size(); ++i) {
    const std::string where = "alignment " + std::to_string(i + 1);
    check_tabular(d2[i], where);
    check_psl(d5[i], where);
    const auto &t = d2[i], &l = d3[i], &b = d4[i], &p = d5[i];
    const bool reverse = l[6] == "r";
    // Light tabular: query pair as in format 2; subject pair ascending.
    EXPECT_EQ(l[0], t[6]) << where;
    EXPECT_EQ(l[1], t[7]) << where;
    EXPECT_EQ(l[2], reverse ? t[9] : t[8]) << where;
    EXPECT_EQ(l[3], reverse ? t[8] : t[9]) << where;
    const int64_t q1 = std::stoll(l[0]), q2 = std::stoll(l[1]), s1 = std::stoll(l[2]), s2 = std::stoll(l[3]);
    EXPECT_EQ(std::stoll(l[4]), q2 - q1 + 1) << where;
    EXPECT_EQ(std::stoll(l[5]), s2 - s1 + 1) << where;
    // BED and PSL: 0-based starts of the same intervals, same strand and names.
    EXPECT_EQ(b[0], t[0]) << where;
    EXPECT_EQ(std::stoll(b[1]), q1 - 1) << where;
    EXPECT_EQ(std::stoll(b[2]), q2) << where;
    EXPECT_EQ(b[3], reverse ? "-" : "+") << where;
    EXPECT_EQ(std::stoll(b[4]), s1 - 1) << where;
    EXPECT_EQ(std::stoll(b[5]), s2) << where;
    EXPECT_EQ(b[8], t[2]) << where;
    EXPECT_EQ(p[8], b[3]) << where;
    EXPECT_EQ(p[9], t[0]) << where;
    EXPECT_EQ(p[13], t[1]) << where;
    EXPECT_EQ(std::stoll(p[11]), q1 - 1) << where;
    EXPECT_EQ(std::stoll(p[12]), q2) << where;
    EXPECT_EQ(std::stoll(p[15]), s1 - 1) << where;
    EXPECT_EQ(std::stoll(p[16]), s2) << where;
    // PSL mismatches and inserted bases are format 2's mismatch and gap columns.
    EXPECT_EQ(p[1], t[4]) << where;
    EXPECT_EQ(std::stoll(p[5]) + std::stoll(p[7]), std::stoll(t[5])) << where;
    // Format 0: the same positions, lengths and strand.
    char pos[128];
    if (reverse) {
      std::snprintf(pos, sizeof pos, "*(%lld-%lld)(%lld-%lld)", static_cast<long long>(q2),
                    static_cast<long long>(q1), static_cast<long long>(s1), static_cast<long long>(s2));
    } else {
      std::snprintf(pos, sizeof pos, "*(%lld-%lld)(%lld-%lld)", static_cast<long long>(q1),
                    static_cast<long long>(q2), static_cast<long long>(s1), static_cast<long long>(s2));
    }
    ASSERT_EQ(d0[i].rfind(pos, 0), 0u) << where << ": " << d0[i];
    double e0 = 0;
    long ql = 0, sl = 0;
    char fr = 0;
    ASSERT_EQ(std::sscanf(d0[i].c_str() + std::strlen(pos), " Ev: %lf s: %ld/%ld %c", &e0, &ql, &sl, &fr), 4) << where;
    EXPECT_EQ(ql, q2 - q1 + 1) << where;
    EXPECT_EQ(sl, s2 - s1 + 1) << where;
    EXPECT_EQ(fr, reverse ? 'r' : 'f') << where;
    // Bit score and E-value from the score, Lambda and K (printed to six digits).
    const double bit = (scores[i] * lambda - std::log(k)) / std::log(2.0);
    EXPECT_NEAR(bits[i], bit, 1e-5 * bit + 0.01) << where;
    EXPECT_NEAR(std::stod(l[7]), bit, 1e-5 * bit + 0.01) << where;
    const double e = query_total * k * subject_total * std::exp(-lambda * scores[i]);
    if (e0 == 0) {
      EXPECT_LT(e, 1e-280) << where;
    } else {
      EXPECT_NEAR(e0 / e, 1.0, 0.01) << where;
      EXPECT_NEAR(std::stod(l[8]) / e, 1.0, 0.01) << where;
    }
  }
}

TEST(ReportRegression, SelfAndCriterionOneFilesAreConsistent) {
  const auto self = rows("self.d5.txt");
  ASSERT_GT(self.size(), 20u);
  for (std::size_t i = 0; i < self.size(); ++i) check_psl(self[i], "self alignment " + std::to_string(i + 1));
  // The self comparison never reports the trivial match of a record with itself.
  for (const auto& c : self) EXPECT_FALSE(c[9] == c[13] && c[11] == c[15] && c[12] == c[16] && c[8] == "+");
  const auto c1 = rows("pair_c1.d2.txt");
  ASSERT_GT(c1.size(), 100u);
  for (std::size_t i = 0; i < c1.size(); ++i) check_tabular(c1[i], "criterion 1 alignment " + std::to_string(i + 1));
}

}  // namespace
