// Reports: headers, limits, track lines, coordinates of the five position
// formats, PSL consistency, the "-d" 1 text and the parameter summary.
#include "output/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "align/alignment_statistics.h"
#include "output_fixture.h"
#include "scoring/composition.h"
#include "search_context_util.h"
#include "seed/pass_record.h"
#include "seed/seed_set.h"

namespace output_test {
namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::vector<int64_t> numbers(const std::string& list) {  // "1,2,3," -> 1 2 3
  std::vector<int64_t> v;
  for (const auto& x : split(list, ','))
    if (!x.empty()) v.push_back(std::stoll(x));
  return v;
}

class ReportTest : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  void SetUp() override {
    simple_matrix(cx.matrix);
    cx.settings = RunSettings{};
    cx.settings.lambda = std::log(2.0);
    cx.settings.K = 0.5;
    cx.model.delta = 2;
  }
  void TearDown() override {
    for (LocalAlignment* a : owned_) release_ma(lumo_test::record_pass(), a);
  }
  // Links the alignments into a list with their statistics filled, as filtering leaves them.
  LocalAlignment* list(const std::vector<LocalAlignment*>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      LocalAlignment* a = v[i];
      a->next = i + 1 < v.size() ? v[i + 1] : nullptr;
      TripletCounts counts;
      const uint8_t* q = (a->reverse ? cx.first_reverse->data() : cx.first->data.data()) +
                         cx.first->chunkstart[a->query_chunk];
      const uint8_t* s = cx.second->data.data() + cx.second->chunkstart[a->subject_chunk];
      alignment_statistics(cx.realigner(), q, s, *a, counts);
      owned_.push_back(a);
    }
    return v.empty() ? nullptr : v[0];
  }
  std::string report(const LocalAlignment* head, int64_t mode) {
    cx.settings.display_mode = mode;
    ReportCapture cap(cx.settings);
    write_report(cx.context(), head);
    return cap.text();
  }

 private:
  std::vector<LocalAlignment*> owned_;
};

TEST_F(ReportTest, ScoreConversions) {
  // (10 ln2 - ln 0.5) / ln2 = 11; 100 * 0.5 * 1000 * 2^-10 = 48.828125.
  EXPECT_NEAR(bit_score(10, 0.5, std::log(2.0)), 11.0, 1e-12);
  EXPECT_NEAR(evalue(100, 1000, 10, 0.5, std::log(2.0)), 48.828125, 1e-10);
}

TEST_F(ReportTest, EmptyListPrintsOnlyTheThreeHeaders) {
  Stores st(cx, {"ACGT"}, {"ACGT"});
  EXPECT_EQ(report(nullptr, 0), "");
  EXPECT_EQ(report(nullptr, 1), "");
  EXPECT_EQ(report(nullptr, 2),
            "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
            "q. start, q. end, s. start, s. end, e-value, bit score\n");
  EXPECT_EQ(report(nullptr, 3),
            "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n");
  EXPECT_EQ(report(nullptr, 4),
            "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n");
  EXPECT_EQ(report(nullptr, 5), "");
  // A limit of 0 prints the header only.
  LocalAlignment* head = list({make_ma(0, 0, 4, 4, {{0, 0, 4}})});
  cx.settings.max_output_alignments = 0;
  EXPECT_EQ(report(head, 3).find('\n') + 1, report(head, 3).size());
}

TEST_F(ReportTest, OutputLimitKeepsTheFirstAlignments) {
  Stores st(cx, {"ACGTACGTAC"}, {"ACGTACGTAC"});
  LocalAlignment* head = list({make_ma(0, 0, 4, 4, {{0, 0, 4}}), make_ma(5, 5, 9, 9, {{5, 5, 4}})});
  cx.settings.max_output_alignments = 1;
  const auto lines = split_lines(report(head, 3));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 8), "1\t4\t1\t4\t");
}

// qs = 0, qe = 10 on the reverse copy of a 100-symbol chunk.
TEST_F(ReportTest, ReverseQueryCoordinates) {
  Stores st(cx, {std::string(100, 'A')}, {std::string(20, 'T')});
  LocalAlignment* head = list({make_ma(0, 0, 10, 10, {{0, 0, 10}}, 0, 0, 1)});
  EXPECT_EQ(report(head, 0).substr(0, 16), "*(100-91)(1-10) ");
  EXPECT_NE(report(head, 2).find("\t91\t100\t10\t1\t"), std::string::npos);
  EXPECT_EQ(report(head, 3).substr(report(head, 3).find('\n') + 1, 12), "91\t100\t1\t10\t");
  EXPECT_NE(report(head, 4).find("\t90\t100\t-\t0\t10\t"), std::string::npos);
  EXPECT_NE(report(head, 5).find("\tchunk0\t100\t90\t100\t"), std::string::npos);
}

TEST_F(ReportTest, TrackLineAtEveryChangeOfQueryChunk) {
  Stores st(cx, {"ACGTACGT", "ACGTACGT"}, {"ACGTACGT"});
  LocalAlignment* head = list({make_ma(0, 0, 4, 4, {{0, 0, 4}}, 0), make_ma(0, 0, 4, 4, {{0, 0, 4}}, 0),
                               make_ma(0, 0, 4, 4, {{0, 0, 4}}, 1), make_ma(4, 4, 8, 8, {{4, 4, 4}}, 0)});
  for (int64_t mode : {4, 5}) {
    const auto lines = split_lines(report(head, mode));
    const size_t header = mode == 4 ? 1 : 0;
    ASSERT_EQ(lines.size(), header + 7);
    EXPECT_EQ(lines[header + 0], "track name=\"chunk0\" description=\"empty\"");
    EXPECT_EQ(lines[header + 3], "track name=\"chunk1\" description=\"empty\"");
    EXPECT_EQ(lines[header + 5], "track name=\"chunk0\" description=\"empty\"");
  }
}

// The E-value's query length: the whole first file with -S 0, the chunk with -S n.
TEST_F(ReportTest, EvalueSearchSpace) {
  Stores st(cx, {"ACGTACGTAC", "ACGTAC"}, {"ACGTACGTACGT"});
  LocalAlignment* head = list({make_ma(0, 0, 4, 4, {{0, 0, 4}}, 1, 0, 0, 10)});
  char expect[64];
  std::snprintf(expect, sizeof expect, " Ev: %g ", evalue(16, 12, 10, 0.5, std::log(2.0)));
  EXPECT_NE(report(head, 0).find(expect), std::string::npos);
  cx.settings.selected_chunk = 2;
  std::snprintf(expect, sizeof expect, " Ev: %g ", evalue(6, 12, 10, 0.5, std::log(2.0)));
  EXPECT_NE(report(head, 0).find(expect), std::string::npos);
}

// Checked by reasoning: a 10-pair identical forward alignment of score 50 with
// Lambda = ln 2, K = 0.5 has bit score 50 + 1 = 51 and E-value
// 10 * 0.5 * 10 * 2^-50 = 4.44089e-14; no mutation gives probability 1. The
// query and subject rulers would carry "|10" at columns 9 to 11 of a
// 10-column block, so they are cut back to the 8 blanks before the last blank.
TEST_F(ReportTest, FullFormatHeaderAndText) {
  Stores st(cx, {"ACGTACGTAC"}, {"ACGTACGTAC"});
  LocalAlignment* a = make_ma(0, 0, 10, 10, {{0, 0, 10}}, 0, 0, 0, 50);
  LocalAlignment* head = list({a});
  a->entropy = 2.5f;
  EXPECT_EQ(report(head, 1),
            "*(1-10)(1-10) Ev: 4.44089e-14 s: 10/10 f\n"
            "* \"chunk0\" (10 bp) / \"chunk0\" (10 bp)\n"
            "* score = 50 : bitscore = 51.00\n"
            "* mutations per triplet 0, 0, 0 (1.00e+00) | ts : 0 tv : 0 | entropy : 2.5\n\n"
            "        \n"
            "ACGTACGTAC\n"
            "||||||||||\n"
            "ACGTACGTAC\n"
            "        \n"
            "\n");
}

// Two transversions (C/A) at query positions 1 and 5, i.e. 1 and 2 mod 3:
// n = 2, probability 2! / (3^2 * 0! * 1! * 1!) = 0.222.
TEST_F(ReportTest, TripletProbability) {
  Stores st(cx, {"ACGTACGT"}, {"AAGTAAGT"});
  LocalAlignment* head = list({make_ma(0, 0, 8, 8, {{0, 0, 8}})});
  const std::string text = report(head, 1);
  EXPECT_NE(text.find("* mutations per triplet 0, 1, 1 (2.22e-01) | ts : 0 tv : 2 |"),
            std::string::npos)
      << text;
}

// Forward coordinates of an alignment as one format prints them.
struct forward_coords {
  int64_t q0, q1, s0, s1;
  char strand;
  bool operator==(const forward_coords&) const = default;
};

std::vector<forward_coords> parse_report(const std::string& text, int64_t mode) {
  std::vector<forward_coords> v;
  for (const auto& line : split_lines(text)) {
    if (line.empty() || line[0] == '#' || line.rfind("track", 0) == 0) continue;
    const auto f = split(line, '\t');
    forward_coords c{};
    if (mode == 0) {
      long a = 0, b = 0, x = 0, y = 0;
      char fr = '?';
      char ev[64];
      EXPECT_EQ(std::sscanf(line.c_str(), "*(%ld-%ld)(%ld-%ld) Ev: %63s s: %*d/%*d %c", &a, &b, &x,
                            &y, ev, &fr),
                6)
          << line;
      c = fr == 'f' ? forward_coords{a - 1, b, x - 1, y, '+'} : forward_coords{b - 1, a, x - 1, y, '-'};
    } else if (mode == 2) {
      const int64_t a = std::stoll(f[6]), b = std::stoll(f[7]), x = std::stoll(f[8]), y = std::stoll(f[9]);
      c = x <= y ? forward_coords{a - 1, b, x - 1, y, '+'} : forward_coords{a - 1, b, y - 1, x, '-'};
    } else if (mode == 3) {
      c = {std::stoll(f[0]) - 1, std::stoll(f[1]), std::stoll(f[2]) - 1, std::stoll(f[3]),
           f[6] == "f" ? '+' : '-'};
    } else if (mode == 4) {
      c = {std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[4]), std::stoll(f[5]), f[3][0]};
    } else {
      c = {std::stoll(f[11]), std::stoll(f[12]), std::stoll(f[15]), std::stoll(f[16]), f[8][0]};
    }
    v.push_back(c);
  }
  return v;
}

std::string reverse_complement(const std::string& s) {
  std::string r;
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    r += symbol_letters[complement_code[codes(std::string(1, *it))[0]]];
  return r;
}

// A mixed list on two query chunks and both strands, with gapped bridges and
// borders: formats 0, 2, 3, 4 and 5 describe the same alignments.
class MixedListTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    stores_ = std::make_unique<Stores>(
        cx, std::vector<std::string>{"GATTACAGGCATTCGATCGGATCCAGT", "CCGTAGGCTAGCTTAGCAAGTC"},
        std::vector<std::string>{"TTGATTCAGGCAATTCGATGGATCCAG", "AGGCTAGTTAGCAAG"});
    // Forward, chunk 0 / 0: left border q[1,3) s[2,4), tuples with a 1-base
    // subject insertion and a query deletion between them, right border.
    LocalAlignment* a = make_ma(1, 2, 22, 24, {{3, 4, 5}, {8, 10, 6}, {16, 17, 4}}, 0, 0);
    // Reverse, chunk 1 / 1: coordinates on the reverse copy.
    LocalAlignment* b = make_ma(2, 0, 14, 12, {{2, 0, 5}, {8, 6, 6}}, 1, 1, 1);
    // Forward, chunk 1 / 0, one tuple.
    LocalAlignment* c = make_ma(0, 3, 6, 9, {{0, 3, 6}}, 1, 0);
    head_ = list({a, b, c});
    expect_ = {{1, 22, 2, 24, '+'}, {22 - 14, 22 - 2, 0, 12, '-'}, {0, 6, 3, 9, '+'}};
  }
  std::unique_ptr<Stores> stores_;
  LocalAlignment* head_ = nullptr;
  std::vector<forward_coords> expect_;
};

TEST_F(MixedListTest, FivePositionFormatsAgree) {
  for (int64_t mode : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    EXPECT_EQ(parse_report(report(head_, mode), mode), expect_);
  }
}

TEST_F(MixedListTest, PslLinesAreSelfConsistent) {
  const auto lines = split_lines(report(head_, 5));
  int n = 0;
  for (const auto& line : lines) {
    if (line.rfind("track", 0) == 0) continue;
    SCOPED_TRACE(line);
    const auto f = split(line, '\t');
    ASSERT_EQ(f.size(), 21u);
    const int64_t matches = std::stoll(f[0]), mismatches = std::stoll(f[1]);
    const int64_t qni = std::stoll(f[4]), qbi = std::stoll(f[5]), tni = std::stoll(f[6]),
                  tbi = std::stoll(f[7]);
    const int64_t Q = std::stoll(f[10]), qstart = std::stoll(f[11]), qend = std::stoll(f[12]);
    const int64_t tstart = std::stoll(f[15]), tend = std::stoll(f[16]);
    const int64_t count = std::stoll(f[17]);
    const auto sizes = numbers(f[18]), qs = numbers(f[19]), ts = numbers(f[20]);
    ASSERT_EQ(static_cast<int64_t>(sizes.size()), count);
    ASSERT_EQ(qs.size(), sizes.size());
    ASSERT_EQ(ts.size(), sizes.size());
    int64_t sum = 0;
    for (int64_t x : sizes) sum += x;
    EXPECT_EQ(sum, matches + mismatches);
    // Query starts are on the strand of the alignment: forward, or the reverse copy.
    const int64_t q0 = f[8] == "+" ? qstart : Q - qend, q1 = f[8] == "+" ? qend : Q - qstart;
    EXPECT_EQ(qs.front(), q0);
    EXPECT_EQ(qs.back() + sizes.back(), q1);
    EXPECT_EQ(ts.front(), tstart);
    EXPECT_EQ(ts.back() + sizes.back(), tend);
    int64_t qgap = 0, tgap = 0;
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_GE(qs[i + 1], qs[i] + sizes[i]);
      EXPECT_GE(ts[i + 1], ts[i] + sizes[i]);
      qgap += qs[i + 1] - qs[i] - sizes[i];
      tgap += ts[i + 1] - ts[i] - sizes[i];
    }
    EXPECT_EQ(qgap, qbi);
    EXPECT_EQ(tgap, tbi);
    EXPECT_EQ(q1 - q0 - sum, qbi);
    EXPECT_EQ(tend - tstart - sum, tbi);
    EXPECT_EQ(qni + tni, count - 1);
    ++n;
  }
  EXPECT_EQ(n, 3);
}

// The query and subject lines of the "-d" 1 text, gaps removed, are the
// input letters (reverse complemented for a reverse alignment).
TEST_F(MixedListTest, FullTextLinesAreTheInputLetters) {
  const std::vector<std::string> first = {"GATTACAGGCATTCGATCGGATCCAGT", "CCGTAGGCTAGCTTAGCAAGTC"};
  const std::vector<std::string> second = {"TTGATTCAGGCAATTCGATGGATCCAG", "AGGCTAGTTAGCAAG"};
  for (const LocalAlignment* a = head_; a; a = a->next) {
    LocalAlignment one = *a;
    one.next = nullptr;
    std::string text = report(&one, 1);
    // Skip the four header lines and the blank line.
    for (int i = 0; i < 5; ++i) text = text.substr(text.find('\n') + 1);
    const parsed_display d = parse_display(text);
    const std::string& fq = first[a->query_chunk];
    const int64_t Q = static_cast<int64_t>(fq.size());
    const std::string qexpect =
        a->reverse ? reverse_complement(fq.substr(Q - a->query_end, a->query_end - a->query_start))
                   : fq.substr(a->query_start, a->query_end - a->query_start);
    EXPECT_EQ(without_gaps(d.query), qexpect);
    EXPECT_EQ(without_gaps(d.subject),
              second[a->subject_chunk].substr(a->subject_start, a->subject_end - a->subject_start));
  }
}

// Checked by reasoning against the summary layout: GC 100 * (0.25 + 0.25) and
// 100 * (0.2 + 0.1); the matrix rows are those of the test matrix (match 5,
// transition -3, other -4).
TEST_F(ReportTest, ParameterSummaryTwoFiles) {
  Stores st(cx, {"ACGTACGTAC"}, {"ACGTACGTACGT"});
  cx.settings.file_count = 2;
  cx.settings.file_names[0] = "a.fa";
  cx.settings.file_names[1] = "b.fa";
  cx.settings.threads = 3;
  const double f0[4] = {0.25, 0.25, 0.25, 0.25}, f1[4] = {0.3, 0.2, 0.1, 0.4};
  for (int i = 0; i < 4; ++i) {
    cx.composition.nucleotide_frequencies[0][i] = f0[i];
    cx.composition.nucleotide_frequencies[1][i] = f1[i];
  }
  cx.seeds.count = 1;
  cx.seeds.pattern[0] = "##-#";
  cx.seeds.weight[0] = 6;
  cx.seeds.span[0] = 4;
  testing::internal::CaptureStderr();
  write_parameter_summary(cx.context());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "\n" + std::string(79, '-') + "\n" +
                "  first DNA file : \"a.fa\", 1 chunk(s), (overall size : 10 bp, GC: 50.00%)\n"
                "  second DNA file : \"b.fa\"  1 chunk(s), (overall size : 12 bp,  GC: 30.00%)\n\n"
                "* Parameters\n"
                "  seed[0]: pattern = \"##-#\", weight = 6 bits, span = 4 bases\n"
                " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n"
                "\t 5,-4,-3,-4\n"
                "\t-4, 5,-4,-3\n"
                "\t-3,-4, 5,-4\n"
                "\t-4,-3,-4, 5\n"
                "  gap costs (open,extend) = -16,-4\n"
                "  x-drop cost = 25\n"
                "  mutation rate = 25%\n"
                "  indels rate = 8%\n"
                "  tolerance  = 5%\n"
                "  threads = 3\n");
}

TEST_F(ReportTest, ParameterSummaryOneFileSelectedChunk) {
  Stores st(cx, {"ACGTACGTAC", "ACGTAC", "ACG"}, {});
  cx.settings.file_count = 1;
  cx.settings.file_names[0] = "one.fa";
  cx.settings.selected_chunk = 2;
  for (int i = 0; i < 4; ++i) cx.composition.nucleotide_frequencies[0][i] = 0.25;
  testing::internal::CaptureStderr();
  write_parameter_summary(cx.context());
  const std::string err = testing::internal::GetCapturedStderr();
  const auto lines = split_lines(err);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  DNA file : \"one.fa\", 3 chunk(s), selected chunk: 2 (size : 6 bp, GC: 50.00%)");
  EXPECT_EQ(lines[3], "* Parameters");
}

}  // namespace
}  // namespace output_test

namespace {

// The probability of the mutation counts per codon position is a multinomial
// probability: never above 1, and finite for long alignments too, where the
// running product of i/3 overflows.
TEST(TripletProbability, StaysAProbabilityForLongAlignments) {
  const int64_t small[3] = {0, 1, 1};
  EXPECT_DOUBLE_EQ(lumo::triplet_probability(small), 2.0 / 9.0);
  const int64_t none[3] = {0, 0, 0};
  EXPECT_EQ(lumo::triplet_probability(none), 1.0);
  // 600!/(3^600 200!^3): the central multinomial term, about 3*sqrt(3)/(2*pi*600).
  const int64_t even[3] = {200, 200, 200};
  const double p = lumo::triplet_probability(even);
  EXPECT_TRUE(std::isfinite(p));
  EXPECT_NEAR(p, 3.0 * std::sqrt(3.0) / (2.0 * M_PI * 600.0), 1e-5);
  // Lopsided counts give a tiny, non-negative probability.
  const int64_t lopsided[3] = {500, 50, 50};
  const double q = lumo::triplet_probability(lopsided);
  EXPECT_TRUE(std::isfinite(q));
  EXPECT_GE(q, 0.0);
  EXPECT_LT(q, 1e-60);
}

}  // namespace
