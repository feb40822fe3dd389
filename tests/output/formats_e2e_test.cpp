// End-to-end checks of the report formats: one search printed in every format
// must describe the same alignments, PSL lines must add up, and the alignment
// text must show exactly the input letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Alignment;
using lumo_e2e::Record;

// The sequence of a one-record FASTA file of the example data.
std::string example_sequence(const std::string& file) {
  // Reads the file character by character instead of parsing records. A '>' switches header mode
  // on and the next newline switches it off, so ">x\nAC\nGT\n" gives "ACGT". With two records in
  // the file their sequences would be joined without a break, hence the one-record rule above.
  const auto text = lumo_test::read_file(std::string(LUMO_SOURCE_DIR) + "/examples/" + file);
  std::string seq;
  bool header = false;
  for (char c : text) {
    if (c == '>') header = true;
    if (c == '\n') {
      header = false;
      continue;
    }
    if (!header) seq.push_back(c);
  }
  return seq;
}

// PSL block lists end in a comma, so "12,30," gives 12 and 30. The check on the last character
// holds the report to that form, and any empty piece left by the split is skipped.
std::vector<int64_t> psl_list(const std::string& column) {
  std::vector<int64_t> values;
  EXPECT_FALSE(column.empty());
  EXPECT_EQ(column.back(), ',') << column;
  for (const auto& v : lumo_e2e::split(column, ','))
    if (!v.empty()) values.push_back(lumo_e2e::to_i(v));
  return values;
}

// The tolerance is relative to the larger magnitude. Equal infinities pass only through the first
// line, since their difference is NaN. A zero against a nonzero value fails for any tolerance
// below 1.
bool close_to(double a, double b, double rel) {
  if (a == b) return true;
  return std::fabs(a - b) <= rel * std::max(std::fabs(a), std::fabs(b));
}

// Two real genome stretches, three records each, with a lowercase stretch and
// a few N in the first query record and one planted reverse-complement copy,
// so that the reports hold forward and reverse alignments over several records.
class FormatsE2E : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests share the two record sets and must
  // only read them, or their results would depend on the order they run in.
  static void SetUpTestSuite() {
    const std::string a = example_sequence("hp_g27_part.fa");
    const std::string b = example_sequence("hp_sjm180_part.fa");
    // Three pieces of 8000 letters need 24000. On a shorter file substr would cut the last piece
    // short, or throw when its start lies past the end.
    ASSERT_GE(a.size(), 24000u);
    ASSERT_GE(b.size(), 24000u);
    query_ = new std::vector<Record>();
    subject_ = new std::vector<Record>();
    for (int i = 0; i < 3; ++i) {
      query_->push_back({"g27_" + std::to_string(i + 1), a.substr(8000 * i, 8000)});
      subject_->push_back({"sjm_" + std::to_string(i + 1), b.substr(8000 * i, 8000)});
    }
    std::string& q0 = (*query_)[0].seq;
    // The shift by 'a' - 'A' is right for uppercase letters only. It covers positions 2000 to
    // 2599, and the N positions below lie outside it, so no symbol counts as both lowercase and N.
    for (std::size_t p = 2000; p < 2600; ++p) q0[p] = static_cast<char>(q0[p] - 'A' + 'a');
    q0[3001] = 'N';
    q0[3050] = 'N';
    lumo_e2e::Dna dna(7);
    lumo_e2e::plant(dna, *query_, 1, 1000, 1700, *subject_, 2, true, 0.06, 0.01);
  }
  static void TearDownTestSuite() {
    delete query_;
    delete subject_;
  }

  // Runs the search with report format `d` and parses the report.
  std::vector<Alignment> run(int d, std::string* raw = nullptr) {
    // Each call writes fresh files and starts the program again. Comparing reports by index
    // therefore also demands that separate runs give the alignments in the same order.
    lumo_test::TempDir dir;
    const auto q = lumo_e2e::write_fasta(dir, "q.fa", *query_);
    const auto s = lumo_e2e::write_fasta(dir, "s.fa", *subject_);
    const auto r = lumo_test::run_lumo({q, s, "-d", std::to_string(d)});
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns a list.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lumo_e2e::inconsistency_warnings(r.err), "");
    if (raw) *raw = r.out;
    bool ok = false;
    auto list = lumo_e2e::parse_report(r.out, d, &ok);
    EXPECT_TRUE(ok) << "format " << d << " has lines that do not parse:\n" << r.out;
    return list;
  }

  int64_t query_length(const std::string& name) const {
    const int i = lumo_e2e::record_index(*query_, name);
    EXPECT_GE(i, 0) << name;
    // An unknown name has already failed the check above. Returning 0 avoids indexing the records
    // with a negative number.
    return i < 0 ? 0 : static_cast<int64_t>((*query_)[i].seq.size());
  }

  // Static because googletest builds a new fixture object for every test, while the records are
  // made once for the whole suite.
  static std::vector<Record>* query_;
  static std::vector<Record>* subject_;
};

std::vector<Record>* FormatsE2E::query_ = nullptr;
std::vector<Record>* FormatsE2E::subject_ = nullptr;

TEST_F(FormatsE2E, PositionFormatsDescribeTheSameAlignmentsInTheSameOrder) {
  const auto d0 = run(0), d2 = run(2), d3 = run(3), d4 = run(4), d5 = run(5);
  ASSERT_GE(d0.size(), 3u);
  const auto forward = std::count_if(d0.begin(), d0.end(), [](const Alignment& a) { return !a.reverse; });
  EXPECT_GT(forward, 0);
  EXPECT_LT(forward, static_cast<long>(d0.size())) << "no reverse alignment in the run";
  std::vector<std::string> names;
  for (const auto& a : d2) names.push_back(a.query_name);
  EXPECT_GE(std::set<std::string>(names.begin(), names.end()).size(), 2u);

  // Equal sizes are asserted first, because the loop below uses one index for all five lists.
  for (const auto* other : {&d2, &d3, &d4, &d5}) ASSERT_EQ(other->size(), d0.size());
  for (std::size_t i = 0; i < d0.size(); ++i) {
    SCOPED_TRACE("alignment " + std::to_string(i));
    for (const auto* other : {&d2, &d3, &d4, &d5}) {
      const Alignment& a = (*other)[i];
      EXPECT_EQ(a.qs, d0[i].qs);
      EXPECT_EQ(a.qe, d0[i].qe);
      EXPECT_EQ(a.ss, d0[i].ss);
      EXPECT_EQ(a.se, d0[i].se);
      EXPECT_EQ(a.reverse, d0[i].reverse);
      // Ranges are half-open and counted on the forward strand, for reverse alignments too, so the
      // start stays below the end on both strands.
      EXPECT_LT(a.qs, a.qe);
      EXPECT_LT(a.ss, a.se);
    }
    EXPECT_EQ(d2[i].query_name, d4[i].query_name);
    EXPECT_EQ(d2[i].query_name, d5[i].query_name);
    EXPECT_EQ(d2[i].subject_name, d5[i].subject_name);
    // "%.2g" E-values of formats 2 and 4, "%3g" of format 3, against "%g" of format 0
    EXPECT_TRUE(close_to(d2[i].evalue, d0[i].evalue, 0.06)) << d2[i].evalue << " " << d0[i].evalue;
    // Two significant digits can be off by about 5%, as when 1.05 is printed as 1.1 or 1.0, so
    // 0.06 is just wide enough.
    EXPECT_TRUE(close_to(d4[i].evalue, d0[i].evalue, 0.06)) << d4[i].evalue << " " << d0[i].evalue;
    // The 3 in "%3g" is a field width, not a precision. Both sides carry six significant digits,
    // which allows a much tighter limit.
    EXPECT_TRUE(close_to(d3[i].evalue, d0[i].evalue, 1e-4)) << d3[i].evalue << " " << d0[i].evalue;
    // bit scores: "%.3g" (2, 4) against "%2g" (3)
    EXPECT_TRUE(close_to(d2[i].bits, d3[i].bits, 0.006)) << d2[i].bits << " " << d3[i].bits;
    // Three significant digits are off by at most about 0.5%, as for 1.005, which fits within
    // 0.006.
    EXPECT_TRUE(close_to(d4[i].bits, d3[i].bits, 0.006)) << d4[i].bits << " " << d3[i].bits;
    // the query range lies inside its record, the subject range inside its record
    EXPECT_LE(d2[i].qe, query_length(d2[i].query_name));
    EXPECT_EQ(d5[i].query_length, query_length(d5[i].query_name));
    const int si = lumo_e2e::record_index(*subject_, d5[i].subject_name);
    ASSERT_GE(si, 0);
    EXPECT_EQ(d5[i].subject_length, static_cast<int64_t>((*subject_)[si].seq.size()));
    EXPECT_LE(d5[i].se, d5[i].subject_length);
  }
}

TEST_F(FormatsE2E, EveryPslLineIsSelfConsistent) {
  const auto d5 = run(5);
  ASSERT_FALSE(d5.empty());
  for (const auto& a : d5) {
    const auto& c = a.psl;
    SCOPED_TRACE(c[9] + " " + c[11] + "-" + c[12] + " " + c[13] + " " + c[15] + "-" + c[16]);
    const int64_t matches = lumo_e2e::to_i(c[0]), mismatches = lumo_e2e::to_i(c[1]);
    // Standard PSL counts repeat matches in column 2. Here it must equal the number of lowercase
    // letters in the query region, and column 3 the number of N.
    const int64_t q_lower = lumo_e2e::to_i(c[2]), q_n = lumo_e2e::to_i(c[3]);
    const int64_t q_runs = lumo_e2e::to_i(c[4]), q_bases = lumo_e2e::to_i(c[5]);
    const int64_t t_runs = lumo_e2e::to_i(c[6]), t_bases = lumo_e2e::to_i(c[7]);
    const int64_t count = lumo_e2e::to_i(c[17]);
    const auto sizes = psl_list(c[18]), qstarts = psl_list(c[19]), tstarts = psl_list(c[20]);
    ASSERT_EQ(static_cast<int64_t>(sizes.size()), count);
    ASSERT_EQ(static_cast<int64_t>(qstarts.size()), count);
    ASSERT_EQ(static_cast<int64_t>(tstarts.size()), count);
    int64_t sum = 0;
    for (auto s : sizes) sum += s;
    // The lowercase and N counts are not added here: those symbols are already among the matches
    // and mismatches.
    EXPECT_EQ(sum, matches + mismatches);
    // query starts count on the strand of the alignment
    const int64_t Q = a.query_length;
    // A reverse alignment is mirrored onto the reverse copy. With Q = 8000, qs = 100 and qe = 400
    // this gives q0 = 7600 and q1 = 7900, still 300 bases long.
    const int64_t q0 = a.reverse ? Q - a.qe : a.qs, q1 = a.reverse ? Q - a.qs : a.qe;
    EXPECT_EQ(qstarts.front(), q0);
    EXPECT_EQ(qstarts.back() + sizes.back(), q1);
    EXPECT_EQ(tstarts.front(), a.ss);
    EXPECT_EQ(tstarts.back() + sizes.back(), a.se);
    // The first and last blocks reach the ends of the alignment, so all unaligned bases lie
    // between blocks. A query span of 20 with blocks adding up to 18 leaves 2 inserted query
    // bases.
    EXPECT_EQ(q_bases, (q1 - q0) - sum);
    EXPECT_EQ(t_bases, (a.se - a.ss) - sum);
    // blocks follow each other in both sequences; every gap run ends one block
    for (int64_t k = 0; k + 1 < count; ++k) {
      // Equality is allowed because a gap on one side only leaves the blocks touching in the other
      // sequence.
      EXPECT_LE(qstarts[k] + sizes[k], qstarts[k + 1]);
      EXPECT_LE(tstarts[k] + sizes[k], tstarts[k + 1]);
    }
    // Three blocks have two breaks between them, so one query run and one subject run give 1 + 1 =
    // 2.
    EXPECT_EQ(q_runs + t_runs, count - 1);
    // lowercase and N symbols of the query region on the alignment's strand
    const int qi = lumo_e2e::record_index(*query_, a.query_name);
    ASSERT_GE(qi, 0);
    // The forward letters serve for both strands, since reverse complementing changes neither
    // count.
    const std::string region = (*query_)[qi].seq.substr(a.qs, a.qe - a.qs);
    EXPECT_EQ(q_lower, std::count_if(region.begin(), region.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }));
    EXPECT_EQ(q_n, std::count_if(region.begin(), region.end(), [](char ch) { return ch == 'N' || ch == 'n'; }));
  }
  // the lowercase stretch and the N lie in a homologous region of the first record
  const bool lower_seen = std::any_of(d5.begin(), d5.end(), [](const Alignment& a) { return a.psl[2] != "0"; });
  const bool n_seen = std::any_of(d5.begin(), d5.end(), [](const Alignment& a) { return a.psl[3] != "0"; });
  // Without these two checks the counts above could agree while being zero on every line.
  EXPECT_TRUE(lower_seen);
  EXPECT_TRUE(n_seen);
}

TEST_F(FormatsE2E, AlignmentTextShowsExactlyTheInputLetters) {
  const auto d1 = run(1), d5 = run(5);
  ASSERT_EQ(d1.size(), d5.size());
  bool reverse_seen = false;
  for (std::size_t i = 0; i < d1.size(); ++i) {
    const Alignment& a = d1[i];
    SCOPED_TRACE(a.query_name + " / " + a.subject_name + " alignment " + std::to_string(i));
    const int qi = lumo_e2e::record_index(*query_, a.query_name);
    const int si = lumo_e2e::record_index(*subject_, a.subject_name);
    ASSERT_GE(qi, 0);
    ASSERT_GE(si, 0);
    EXPECT_EQ(a.query_length, static_cast<int64_t>((*query_)[qi].seq.size()));
    EXPECT_EQ(a.subject_length, static_cast<int64_t>((*subject_)[si].seq.size()));
    // The three rows are read column by column, so they must have equal length with the gaps still
    // in place.
    ASSERT_EQ(a.query_text.size(), a.subject_text.size());
    ASSERT_EQ(a.query_text.size(), a.match_text.size());
    std::string q = a.query_text, s = a.subject_text;
    q.erase(std::remove(q.begin(), q.end(), '-'), q.end());
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    std::string expected_q = (*query_)[qi].seq.substr(a.qs, a.qe - a.qs);
    if (a.reverse) {
      // The coordinates are forward ones, so the region is cut out first and then turned: AACG
      // becomes CGTT. The subject row is always shown forward and needs no such step.
      expected_q = lumo_e2e::reverse_complement(expected_q);
      reverse_seen = true;
    }
    EXPECT_EQ(q, expected_q);
    EXPECT_EQ(s, (*subject_)[si].seq.substr(a.ss, a.se - a.ss));
    // the same alignment in PSL: bases facing gaps and the number of matches
    const auto& c = d5[i].psl;
    // The sides cross over: a '-' in the subject row stands opposite an inserted query base, which
    // PSL counts in column 5, and a '-' in the query row belongs to column 7.
    EXPECT_EQ(std::count(a.subject_text.begin(), a.subject_text.end(), '-'), lumo_e2e::to_i(c[5]));
    EXPECT_EQ(std::count(a.query_text.begin(), a.query_text.end(), '-'), lumo_e2e::to_i(c[7]));
    EXPECT_EQ(std::count(a.match_text.begin(), a.match_text.end(), '|'), lumo_e2e::to_i(c[0]));
  }
  EXPECT_TRUE(reverse_seen);
}

TEST(FormatsEmptyE2E, EmptyResultsPrintOnlyTheHeaders) {
  lumo_test::TempDir dir;
  lumo_e2e::Dna dna(99);
  const auto q = lumo_e2e::write_fasta(dir, "q.fa", {{"q", dna.random(3000)}});
  const auto s = lumo_e2e::write_fasta(dir, "s.fa", {{"s", dna.random(3000)}});
  // Indexed by format number. Formats 0, 1 and 5 have no header, so their output must be
  // completely empty.
  const std::string headers[6] = {
      "",
      "",
      "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, s. "
      "start, s. end, e-value, bit score\n",
      "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n",
      "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n",
      ""};
  for (int d = 0; d <= 5; ++d) {
    // The test relies on no alignment between the two random sequences passing this E-value limit.
    const auto r = lumo_test::run_lumo({q, s, "-E", "1e-100", "-d", std::to_string(d)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, headers[d]) << "format " << d;
    // The statistics go to the error stream even when nothing is found, which keeps the report
    // itself down to its header.
    EXPECT_NE(r.err.find("* Statistical parameters"), std::string::npos);
  }
}

}  // namespace
