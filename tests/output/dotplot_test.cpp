// lumo-dotplot: report parsing (tabular, light, PSL, PAF), record names,
// filters, the record order, placement on the axes, pixel mapping, colours,
// and the program's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dotplot/dotplot.h"
#include "run_lumo.h"

namespace {

using namespace lumo::dotplot;

// The tests both feed this line to the detector on its own and put it at the top of hand-written
// reports, so its exact text counts: a tab follows each comma, and the last two columns are split
// by a tab alone.
const std::string light_header =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value";
// Used like the light header, for detection and as the first line of tabular reports. The twelve
// columns named here are the twelve fields that parse_tabular_line asks for.
const std::string tabular_header =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
    "q. start, q. end, s. start, s. end, e-value, bit score";

// Builds the path from the folder of LUMO_BINARY, so both programs must sit in the same directory
// for the command line test to run.
std::string dotplot_binary() {
  return (std::filesystem::path(LUMO_BINARY).parent_path() / "lumo-dotplot").string();
}

TEST(DotplotReport, HeadersOfTheTwoFormats) {
  // Starts at the opposite of the first expected kind, so the first check proves that detect_kind
  // writes its out-parameter; the second call then has to turn it back from light to tabular.
  report_kind kind = report_kind::tabular;
  EXPECT_TRUE(detect_kind(light_header, kind));
  EXPECT_EQ(kind, report_kind::light);
  EXPECT_TRUE(detect_kind(tabular_header, kind));
  EXPECT_EQ(kind, report_kind::tabular);
  // None of these may count as a header. The first one is a comment line sharing several column
  // names with the light header, so a match on single column words would be too loose; the bare
  // "#" and the empty line cover the short end.
  for (const std::string other :
       {"# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity",
        "track name=\"a\" description=\"empty\"", "*(1-10)(1-10) Ev: 1 s: 10/10 f", "", "#"})
    EXPECT_FALSE(detect_kind(other, kind)) << other;
}

// The parsers return an error text, and the empty string means success. In a light line the strand
// has its own column, so positions run from low to high on both strands, and each length must
// equal end - start + 1: 16008 - 11994 + 1 = 4015 and 7005 - 2994 + 1 = 4012.
TEST(DotplotReport, LightLines) {
  // One hit is reused for all lines of the test, so a successful parse has to overwrite what the
  // line before left behind, such as the reverse flag.
  hit h;
  // A reverse line as printed with "%2g" and "%3g": padded numbers.
  ASSERT_EQ(parse_light_line("11994\t16008\t2994\t7005\t4015\t4012\tr\t5130.45\t  0", h), "");
  EXPECT_EQ(h.qstart, 11994);
  EXPECT_EQ(h.qend, 16008);
  EXPECT_EQ(h.sstart, 2994);
  EXPECT_EQ(h.send, 7005);
  EXPECT_TRUE(h.reverse);
  // The field is "  0" with leading blanks. Zero is a real E-value, so has_evalue() must be true
  // for it and absence needs another mark.
  EXPECT_DOUBLE_EQ(h.evalue, 0.0);
  EXPECT_TRUE(h.has_evalue());
  EXPECT_FALSE(h.has_identity());  // the light report gives none
  ASSERT_EQ(parse_light_line("1\t34\t100\t133\t34\t34\tf\t26.195\t5.20688", h), "");
  EXPECT_FALSE(h.reverse);
  EXPECT_DOUBLE_EQ(h.evalue, 5.20688);

  // Each row breaks a valid line in one respect, so the expected message is unambiguous. The row
  // starting at 0 has its length raised to 35 (34 - 0 + 1), which leaves the zero position as its
  // one error; the row 34..1 shows that the r strand does not excuse a descending interval.
  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"1\t34\t100\t133\t34\t34\tf\t26.1", "expected 9 tab-separated fields, found 8"},
      {"1\t34\t100\t133\t34\t34\tf\t26.1\t1\t2", "expected 9 tab-separated fields, found 10"},
      {"1\t3x\t100\t133\t34\t34\tf\t26.1\t5", "a position or length is not an integer"},
      {"1\t34\t100\t133\t34\t34\t+\t26.1\t5", "strand is neither f nor r"},
      {"1\t34\t100\t133\t34\t34\tf\tbits\t5", "bit score or e-value is not a number"},
      {"0\t34\t100\t133\t35\t34\tf\t26.1\t5", "positions are not 1-based intervals from low to high"},
      {"34\t1\t100\t133\t34\t34\tr\t26.1\t5", "positions are not 1-based intervals from low to high"},
      {"1\t34\t100\t133\t33\t34\tf\t26.1\t5", "lengths do not match the positions"},
      {"1\t34\t100\t133\t34\t35\tf\t26.1\t5", "lengths do not match the positions"},
  };
  for (const auto& b : bad) EXPECT_EQ(parse_light_line(b.line, h), b.error) << b.line;
}

// There is no strand column here: a subject start above the subject end means reverse, and the
// parser swaps the two. 8003..4971 is stored as sstart 4971, send 8003 with reverse set, so later
// steps can rely on low-to-high positions for both strands.
TEST(DotplotReport, TabularLinesTakeTheStrandFromTheSubjectOrder) {
  hit h;
  // The alignment length 3036 differs from both spans (4032 - 1000 + 1 = 3033 and 8003 - 4971 + 1
  // = 3033), and the line must still be accepted: unlike in the light format, this column cannot
  // be checked against the positions.
  ASSERT_EQ(parse_tabular_line("q2\ts1\t97.33\t3036\t75\t6\t1000\t4032\t8003\t4971\t0\t3.7e+03", h), "");
  EXPECT_EQ(h.query_name, "q2");
  EXPECT_EQ(h.subject_name, "s1");
  EXPECT_TRUE(h.reverse);
  EXPECT_EQ(h.qstart, 1000);
  EXPECT_EQ(h.qend, 4032);
  EXPECT_EQ(h.sstart, 4971);
  EXPECT_EQ(h.send, 8003);
  EXPECT_DOUBLE_EQ(h.evalue, 0.0);
  EXPECT_DOUBLE_EQ(h.identity, 97.33);
  // Parsed into the same hit as the reverse line above, so the reverse flag has to be cleared.
  ASSERT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t26.2", h), "");
  EXPECT_FALSE(h.reverse);
  EXPECT_EQ(h.sstart, 20);
  EXPECT_EQ(h.send, 29);

  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2", h),
            "expected 12 tab-separated fields, found 11");
  // An empty first field still counts as a field. The line has its twelve, so the error is about
  // the name and not about the number of fields.
  EXPECT_EQ(parse_tabular_line("\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t1", h), "empty record name");
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.5\t10\t0\t0\t5\t14\t20\t29\t5.2\t1", h),
            "identity is not a percentage");
  // "2.0" must be refused: an integer field has to be consumed to its end, not just up to the
  // first character that is no digit.
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t2.0\t29\t5.2\t1", h),
            "a position is not an integer");
  // Just the subject may descend. A query interval of 14..5 is an error, not a second way to write
  // the reverse strand.
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t14\t5\t20\t29\t5.2\t1", h),
            "positions are not 1-based intervals");
  // The subject interval 0..9 is ten bases long like the query's 5..14, so the zero start is the
  // one thing wrong with it.
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t0\t9\t5.2\t1", h),
            "positions are not 1-based intervals");
}

TEST(DotplotReport, WholeReports) {
  {
    // Mixes what a reader has to step over: a blank line before the header, CRLF line ends, an
    // empty line and a comment between data lines. The carriage return has to go before the fields
    // are read, since it would otherwise cling to the last number, the E-value.
    std::istringstream in("\n" + light_header + "\r\n1\t10\t1\t10\t10\t10\tf\t20\t1e-3\r\n\n# note\n" +
                          "5\t9\t20\t24\t5\t5\tr\t9\t2\n");
    report rep;
    ASSERT_EQ(read_report(in, rep), "");
    EXPECT_EQ(rep.kind, report_kind::light);
    ASSERT_EQ(rep.hits.size(), 2u);
    EXPECT_EQ(rep.hits[1].sstart, 20);
    EXPECT_TRUE(rep.hits[1].reverse);
  }
  {
    std::istringstream in(tabular_header + "\n");  // an empty result list
    report rep;
    EXPECT_EQ(read_report(in, rep), "");
    // The header alone settles the kind, so a report without alignments is still known to be
    // tabular and is no error.
    EXPECT_EQ(rep.kind, report_kind::tabular);
    EXPECT_TRUE(rep.hits.empty());
  }
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {"1\t10\t1\t10\t20\n", "line 1: not a line of a lumo report (-d 2, 3 or 5), a PAF file or a BLAST+ "
                                 "tabular report"},
      {light_header + "\n1\t10\t1\t10\t10\t10\tf\t20\t1\n1\t10\t1\t10\t10\t10\tx\t20\t1\n",
       "line 3: strand is neither f nor r"},
      // A tabular line under a light header is refused, not misread.
      {light_header + "\nq1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t1\n",
       "line 2: expected 9 tab-separated fields, found 12"},
      // Lines that start with a blank are skipped only as a PSL header.
      {tabular_header + "\n\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t1\n", "line 2: empty record name"},
  };
  for (const auto& b : bad) {
    std::istringstream in(b.text);
    report rep;
    EXPECT_EQ(read_report(in, rep), b.error) << b.text;
  }
}


// Kinds are told apart by the shape of one data line, without a header. The number of fields is
// not enough: the shorter PAF line and the tabular line both have twelve, but the fifth field is a
// strand sign in PAF and a mismatch count in tabular. Likewise, nine fields make a light line with
// f as the strand, while the same line with + is unknown.
TEST(DotplotReport, KindOfADataLine) {
  const struct {
    const char* line;
    report_kind kind;
  } cases[] = {
      {"90\t10\t0\t0\t0\t0\t0\t0\t+\tq\t500\t99\t200\tt\t800\t299\t400\t1\t100,\t99,\t299,", report_kind::psl},
      {"90\t10\t0\t0\t0\t0\t0\t0\t+-\tq\t500\t99\t200\tt\t800\t299\t400\t1\t100,\t99,\t299,", report_kind::psl},
      {"q\t500\t99\t200\t-\tt\t800\t299\t400\t95\t100\t60", report_kind::paf},
      {"q\t500\t99\t200\t+\tt\t800\t299\t400\t95\t100\t60\tev:f:1e-5\tNM:i:3", report_kind::paf},
      {"q1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t26.2", report_kind::tabular},
      {"1\t34\t100\t133\t34\t34\tf\t26.195\t5.20688", report_kind::light},
      {"1\t34\t100\t133\t34\t34\t+\t26.195\t5.20688", report_kind::unknown},
      {"q\t500\t99\t200\t-\tt\t800", report_kind::unknown},
      {"", report_kind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_line_kind(c.line), c.kind) << c.line;
}

// PSL positions are 0-based and half open, so the parser adds 1 to the starts and keeps the ends:
// 99..200 becomes 100..200. Identity needs the block size list as well, because the base counts
// alone do not tell whether the third column is already contained in the first two.
TEST(DotplotReport, PslLines) {
  hit h;
  // lumo counts lowercase bases (the third column) among the matches and
  // mismatches: 90 + 10 make the 100 aligned bases, identity 90 %.
  ASSERT_EQ(parse_psl_line("90\t10\t30\t0\t0\t0\t0\t0\t+\tq\t500\t99\t200\tt\t800\t299\t400\t1\t100,\t99,\t299,", h),
            "");
  EXPECT_EQ(h.query_name, "q");
  EXPECT_EQ(h.subject_name, "t");
  EXPECT_FALSE(h.reverse);
  EXPECT_EQ(h.qstart, 100);  // 0-based, half open -> 1-based, inclusive
  EXPECT_EQ(h.qend, 200);
  EXPECT_EQ(h.sstart, 300);
  EXPECT_EQ(h.send, 400);
  // The blocks hold 100 bases and 90 + 10 already gives 100, so the third column (30) must stay
  // out. Adding it would make 120 matches in 130 bases, about 92.3 %.
  EXPECT_DOUBLE_EQ(h.identity, 90.0);
  // PSL has no E-value column, so the hit must say that it has none instead of offering a zero,
  // which would pass an E-value filter.
  EXPECT_FALSE(h.has_evalue());
  // Repeat matches counted apart: 80 + 10 + 10 make the 60 + 40 aligned
  // bases, and the repeat matches are matches: identity 90 %.
  ASSERT_EQ(parse_psl_line("80\t10\t10\t0\t1\t5\t0\t0\t-\tq\t500\t0\t105\tt\t800\t0\t100\t2\t60,40,\t0,65,\t0,60,", h),
            "");
  // The spans differ here, 105 query bases against 100 subject bases, because of the 5-base
  // insert. Identity is taken over the 60 + 40 bases in blocks and not over either span.
  EXPECT_TRUE(h.reverse);
  EXPECT_DOUBLE_EQ(h.identity, 90.0);
  // Two strand characters: query and target.
  ASSERT_EQ(parse_psl_line("9\t1\t0\t0\t0\t0\t0\t0\t+-\tq\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", h), "");
  // With two signs, the relative strand counts: +- differs and is reverse, while -- in the next
  // check agrees and is forward.
  EXPECT_TRUE(h.reverse);
  ASSERT_EQ(parse_psl_line("9\t1\t0\t0\t0\t0\t0\t0\t--\tq\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", h), "");
  EXPECT_FALSE(h.reverse);

  // An interval such as 10..10 is empty in half-open counting and is refused, as is a negative
  // start. The block size "ten" is an error because the sizes are needed for the identity.
  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\tq\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,", "expected 21 tab-separated fields, found 20"},
      {"9\tx\t0\t0\t0\t0\t0\t0\t+\tq\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", "a base count is not an integer"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t.\tq\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", "strand is neither + nor -"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\t\t50\t0\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", "empty record name"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\tq\t50\t0\t1e1\tt\t80\t0\t10\t1\t10,\t0,\t0,", "a position or size is not an integer"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\tq\t50\t10\t10\tt\t80\t0\t10\t1\t10,\t0,\t0,", "positions are not 0-based intervals"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\tq\t50\t0\t10\tt\t80\t-1\t10\t1\t10,\t0,\t0,", "positions are not 0-based intervals"},
      {"9\t1\t0\t0\t0\t0\t0\t0\t+\tq\t50\t0\t10\tt\t80\t0\t10\t1\tten,\t0,\t0,", "a block size is not an integer"},
  };
  for (const auto& b : bad) EXPECT_EQ(parse_psl_line(b.line, h), b.error) << b.line;
}

// A PAF line has twelve fixed fields followed by optional tags in the form name:type:value. The
// E-value is looked for among the tags, here behind an unrelated NM tag, and the positions are
// converted from 0-based half open as for PSL.
TEST(DotplotReport, PafLinesAndTheirEvalueTag) {
  hit h;
  ASSERT_EQ(parse_paf_line("q\t500\t99\t200\t-\tt\t800\t299\t400\t95\t100\t60\tNM:i:5\tev:f:1.5e-20", h), "");
  EXPECT_EQ(h.query_name, "q");
  EXPECT_EQ(h.subject_name, "t");
  EXPECT_TRUE(h.reverse);
  EXPECT_EQ(h.qstart, 100);
  EXPECT_EQ(h.qend, 200);
  EXPECT_EQ(h.sstart, 300);
  EXPECT_EQ(h.send, 400);
  EXPECT_DOUBLE_EQ(h.identity, 95.0);  // matches / block length
  EXPECT_DOUBLE_EQ(h.evalue, 1.5e-20);
  // Both ev and ZE are taken as E-value tags, and for ev the type letters f, i and Z are all
  // accepted as long as the value is a number. An expected -1 stands for a line without such a
  // tag.
  const struct {
    const char* tag;
    double evalue;
  } tags[] = {{"\tev:Z:3e-05", 3e-05}, {"\tev:i:0", 0.0},     {"\tev:f:2", 2.0},
              {"\tZE:f:4.2e-31", 4.2e-31}, {"\tZE:f:0", 0.0}, {"", -1.0},
              {"\tNM:i:4", -1.0}};
  // The hit carries over from one case to the next. The line without a tag follows one whose
  // E-value was 0, so the parser has to reset the field to -1 for the absence to show.
  for (const auto& t : tags) {
    ASSERT_EQ(parse_paf_line(std::string("q\t500\t0\t10\t+\tt\t800\t0\t10\t9\t10\t255") + t.tag, h), "") << t.tag;
    EXPECT_FALSE(h.reverse);
    EXPECT_DOUBLE_EQ(h.evalue, t.evalue) << t.tag;
    // The boundary is at zero: 0.0 counts as present and -1 as absent.
    EXPECT_EQ(h.has_evalue(), t.evalue >= 0.0) << t.tag;
  }
  // The field count message says "at least" because tags may follow. A tag value of -1 is refused,
  // which keeps it from being mistaken for the stored mark of a missing E-value. Eleven matches in
  // a block of ten would give an identity above 100 %.
  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"q\t500\t0\t10\t+\tt\t800\t0\t10\t9\t10", "expected at least 12 tab-separated fields, found 11"},
      {"q\t500\t0\t10\t.\tt\t800\t0\t10\t9\t10\t255", "strand is neither + nor -"},
      {"q\t500\t0\t10\t+\t\t800\t0\t10\t9\t10\t255", "empty record name"},
      {"q\t500\t0\t1.5\t+\tt\t800\t0\t10\t9\t10\t255", "a position or length is not an integer"},
      {"q\t500\t0\t10\t+\tt\t800\t0\t10\t11\t10\t255", "matches and block length are not counts with matches <= block length"},
      {"q\t500\t10\t10\t+\tt\t800\t0\t10\t9\t10\t255", "positions are not 0-based intervals"},
      {"q\t500\t0\t10\t+\tt\t800\t0\t10\t9\t10\t255\tev:f:small", "tag \"ev:f:small\" is not an E-value"},
      {"q\t500\t0\t10\t+\tt\t800\t0\t10\t9\t10\t255\tev:f:-1", "tag \"ev:f:-1\" is not an E-value"},
      {"q\t500\t0\t10\t+\tt\t800\t0\t10\t9\t10\t255\tev:A:x", "tag \"ev:A:x\" is not an E-value"},
  };
  for (const auto& b : bad) EXPECT_EQ(parse_paf_line(b.line, h), b.error) << b.line;
}

// Without a forced kind, read_report decides from the header or the first data line and then holds
// all later data lines to that kind. With a forced kind the content has no say.
TEST(DotplotReport, FormatsToldByTheirContent) {
  const std::string psl_line = "90\t10\t0\t0\t0\t0\t0\t0\t+\tq\t500\t99\t200\tt\t800\t299\t400\t1\t100,\t99,\t299,";
  const std::string paf_line = "q\t500\t99\t200\t-\tt\t800\t299\t400\t95\t100\t60\tev:f:1e-9";
  const struct {
    std::string text;
    // The value unknown asks read_report to detect the format; another value forces it.
    report_kind forced;
    report_kind kind;
    std::size_t hits;
  } cases[] = {
      // lumo's PSL: a track line before each query record.
      {"track name=\"q\" description=\"empty\"\n" + psl_line + "\n" + psl_line + "\ntrack name=\"r\"\n" + psl_line +
           "\n",
       report_kind::unknown, report_kind::psl, 3},
      // The psLayout header of other programs.
      {"psLayout version 3\n\nmatch\tmis- \trep. \n     \tmatch\tmatch\n---------------\n" + psl_line + "\n",
       report_kind::unknown, report_kind::psl, 1},
      {paf_line + "\n" + paf_line + "\n", report_kind::unknown, report_kind::paf, 2},
      // BLAST+ tabular, with its comment lines or without.
      {"# BLASTN 2.12.0+\n# Fields: query acc.ver, subject acc.ver, % identity\nq1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5e-3\t26\n",
       report_kind::unknown, report_kind::tabular, 1},
      {"", report_kind::unknown, report_kind::unknown, 0},  // no alignment at all
      {"\n\n", report_kind::paf, report_kind::paf, 0},
      {paf_line + "\n", report_kind::paf, report_kind::paf, 1},
  };
  // An empty input is no error. Its kind stays unknown under detection, but is the forced kind if
  // one was given, as the case of two blank lines shows.
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    report rep;
    ASSERT_EQ(read_report(in, rep, c.forced), "") << c.text;
    EXPECT_EQ(rep.kind, c.kind) << c.text;
    EXPECT_EQ(rep.hits.size(), c.hits) << c.text;
  }
  // A forced format reads every line as that format.
  std::istringstream in(paf_line + "\n");
  // The PAF line has twelve fields and one tag, thirteen in all, which is the number both messages
  // below report against the 21 fields of PSL.
  report rep;
  EXPECT_EQ(read_report(in, rep, report_kind::psl), "line 1: expected 21 tab-separated fields, found 13");
  // The first data line decides: a PAF line after PSL lines is refused.
  std::istringstream mixed(psl_line + "\n" + paf_line + "\n");
  EXPECT_EQ(read_report(mixed, rep), "line 2: expected 21 tab-separated fields, found 13");
}

// Fills a hit without going through a parser. Positions are 1-based and inclusive, and nothing is
// swapped here: callers give the subject interval from low to high for the reverse strand too and
// set the flag. An identity or E-value of -1 marks the value as missing.
hit make_hit(const char* q, const char* s, int64_t qs, int64_t qe, int64_t ss, int64_t se, bool reverse,
             double identity = 100.0, double evalue = 0.0) {
  hit h;
  h.query_name = q;
  h.subject_name = s;
  h.qstart = qs;
  h.qend = qe;
  h.sstart = ss;
  h.send = se;
  h.reverse = reverse;
  h.identity = identity;
  h.evalue = evalue;
  return h;
}

// The kind matters for resolving: hits of a tabular report are looked up by record name, while a
// light report has no names and is accepted just for files with one record.
report tabular_report(std::vector<hit> hits) {
  report rep;
  rep.kind = report_kind::tabular;
  rep.hits = std::move(hits);
  return rep;
}

// Placement takes two steps. resolve_hits turns the names into record indexes and checks the ends
// against the record lengths; place_hits then adds the record offsets to get positions along the
// joined axes.
TEST(DotplotPlacement, RecordOffsetsAndStrands) {
  const axis x = make_axis("first.fa", {"a1", "a2", "a3"}, {100, 200, 50});
  const axis y = make_axis("second.fa", {"b1", "b2"}, {300, 40});
  // Each offset is the sum of the lengths before it: 0, 100, 100 + 200 = 300.
  ASSERT_EQ(x.offsets, (std::vector<int64_t>{0, 100, 300}));
  EXPECT_EQ(x.total, 350);
  EXPECT_EQ(y.total, 340);
  // Bases 11..20 of a2 against bases 1..10 of b2, forward; the same reversed;
  // and the last base of a3 against the last base of b2.
  const report rep = tabular_report({make_hit("a2", "b2", 11, 20, 1, 10, false, 97.5),
                                     make_hit("a2", "b2", 11, 20, 1, 10, true),
                                     make_hit("a3", "b2", 50, 50, 40, 40, false)});
  std::vector<placed_hit> hits;
  // Has to come before place_hits, which works on the resolved records and not on names.
  ASSERT_EQ(resolve_hits(rep, x, y, hits), "");
  const std::vector<segment> s = place_hits(hits, x, y);
  ASSERT_EQ(s.size(), 3u);
  // Base i (1-based) of a record covers [offset + i - 1, offset + i).
  EXPECT_DOUBLE_EQ(s[0].x1, 110.0);
  // With b2 at offset 300, bases 1..10 cover 300 + 1 - 1 = 300 to 300 + 10 = 310. On x, bases
  // 11..20 of a2 cover 100 + 10 = 110 to 120.
  EXPECT_DOUBLE_EQ(s[0].y1, 300.0);
  EXPECT_DOUBLE_EQ(s[0].x2, 120.0);
  EXPECT_DOUBLE_EQ(s[0].y2, 310.0);
  EXPECT_FALSE(s[0].reverse);
  EXPECT_DOUBLE_EQ(s[0].identity, 97.5);
  // Reverse: from the query end at the subject start to the query start at the subject end.
  EXPECT_DOUBLE_EQ(s[1].x1, 120.0);
  EXPECT_DOUBLE_EQ(s[1].y1, 300.0);
  EXPECT_DOUBLE_EQ(s[1].x2, 110.0);
  EXPECT_DOUBLE_EQ(s[1].y2, 310.0);
  EXPECT_TRUE(s[1].reverse);
  // A single base still spans one unit, here 349 to 350 on x, and the last base of the last record
  // ends exactly at the axis total.
  EXPECT_DOUBLE_EQ(s[2].x2, 350.0);
  EXPECT_DOUBLE_EQ(s[2].y2, 340.0);

  // The name a1 exists on x but not on y, so each name is searched in its own file. The last two
  // rows exceed their record by one base: 51 in a3 with 50, and 41 in b2 with 40.
  const struct {
    hit h;
    const char* error;
  } bad[] = {
      {make_hit("a4", "b2", 1, 2, 1, 2, false), "record \"a4\" is not in first.fa"},
      {make_hit("a1", "a1", 1, 2, 1, 2, false), "record \"a1\" is not in second.fa"},
      {make_hit("a3", "b2", 2, 51, 1, 2, false),
       "alignment 2 ends beyond its record (a3: 50 bp, b2: 40 bp); were the right files given?"},
      {make_hit("a1", "b2", 1, 2, 30, 41, true),
       "alignment 2 ends beyond its record (a1: 100 bp, b2: 40 bp); were the right files given?"},
  };
  // The bad hit is put behind a good one, so the "alignment 2" in the messages shows that hits are
  // counted from 1.
  for (const auto& b : bad)
    EXPECT_EQ(resolve_hits(tabular_report({make_hit("a1", "b2", 1, 2, 1, 2, false), b.h}), x, y, hits), b.error);
}

// A record answers to two names: the whole header with its blanks turned into underscores, and the
// first word of the header. Reports use one or the other, so both have to lead to the same record
// index.
TEST(DotplotPlacement, RecordsFoundByLumoNameOrFirstWord) {
  lumo_test::TempDir dir;
  // The three headers end their first word in different ways: at a blank, at a tab in a line with
  // a CRLF end, and at the end of the line.
  const std::string fasta = dir.write("c.fa", ">scf_1 len=500\nACGT\n>scf_2\tcircular\r\nAC\n>plain\nA\n");
  EXPECT_EQ(read_header_words(fasta), (std::vector<std::string>{"scf_1", "scf_2", "plain"}));
  const axis x = make_axis("c.fa", {"scf_1_len=500", "scf_2_circular", "plain"}, {500, 800, 10},
                           read_header_words(fasta));
  // Built without first words, so "chr" has to be found by the axis name alone.
  const axis y = make_axis("g.fa", {"chr"}, {2000});
  EXPECT_EQ(display_name(x, 0), "scf_1");
  // PAF and BLAST+ give the first word, lumo's -d 2 and PSL the whole header.
  const report rep = tabular_report({make_hit("scf_2", "chr", 1, 10, 1, 10, false),
                                     make_hit("scf_1_len=500", "chr", 1, 10, 1, 10, false),
                                     make_hit("scf_1", "chr", 1, 10, 1, 10, false),
                                     make_hit("plain", "chr", 1, 10, 1, 10, false)});
  std::vector<placed_hit> hits;
  ASSERT_EQ(resolve_hits(rep, x, y, hits), "");
  ASSERT_EQ(hits.size(), 4u);
  // Resolved hits keep the order of the report: the first hit names scf_2, the second record,
  // hence index 1.
  EXPECT_EQ(hits[0].qrecord, 1u);
  EXPECT_EQ(hits[1].qrecord, 0u);
  EXPECT_EQ(hits[2].qrecord, 0u);
  EXPECT_EQ(hits[3].qrecord, 2u);
  // Neither name may match in part. The three are a piece of a first word, a piece of a whole
  // name, and a whole name with more behind it.
  for (const char* wrong : {"scf", "scf_1_len", "scf_2_circular_x"})
    EXPECT_EQ(resolve_hits(tabular_report({make_hit(wrong, "chr", 1, 10, 1, 10, false)}), x, y, hits),
              "record \"" + std::string(wrong) + "\" is not in c.fa");
}

// Light lines carry positions but no names, so a hit can be assigned just when each axis has a
// single record. Several records on either side must lead to a refusal, since a guess would draw
// the hit in the wrong place.
TEST(DotplotPlacement, LightReportsNeedOneRecordPerFile) {
  report rep;
  rep.kind = report_kind::light;
  hit h;
  ASSERT_EQ(parse_light_line("5\t9\t20\t24\t5\t5\tr\t9\t2", h), "");
  rep.hits = {h};
  const axis one = make_axis("one.fa", {"c"}, {30});
  const axis two = make_axis("two.fa", {"c1", "c2"}, {30, 30});
  std::vector<placed_hit> hits;
  ASSERT_EQ(resolve_hits(rep, one, one, hits), "");  // a file compared with itself
  const std::vector<segment> s = place_hits(hits, one, one);
  ASSERT_EQ(s.size(), 1u);
  // Query 5..9 covers 4 to 9 and subject 20..24 covers 19 to 24. The hit is reverse, so x runs
  // from 9 down to 4 while y rises.
  EXPECT_DOUBLE_EQ(s[0].x1, 9.0);
  EXPECT_DOUBLE_EQ(s[0].y1, 19.0);
  EXPECT_DOUBLE_EQ(s[0].x2, 4.0);
  EXPECT_DOUBLE_EQ(s[0].y2, 24.0);
  const std::string refusal =
      "the light report (-d 3) does not name its records; with several records in a file, use a report made with "
      "-d 2 or -d 5";
  EXPECT_EQ(resolve_hits(rep, one, two, hits), refusal);
  EXPECT_EQ(resolve_hits(rep, two, one, hits), refusal);
}

// The limits are inclusive: 100 bp passes a minimum of 100, 80 % a minimum of 80, and 1e-3 a
// maximum of 1e-3. All filters must pass, so the last case loses hits 2, 3 and 4 for one reason
// each.
TEST(DotplotFilters, LengthIdentityAndEvalue) {
  const axis x = make_axis("x.fa", {"q"}, {1000});
  const axis y = make_axis("y.fa", {"s"}, {1000});
  // h1: 100 bp, 99 %, 1e-30; h2: 50 bp; h3: 80 %; h4: E-value 1e-3;
  // h5: 50 bp on x but 100 bp on y (the longer span counts).
  const report rep = tabular_report({make_hit("q", "s", 1, 100, 1, 100, false, 99.0, 1e-30),
                                     make_hit("q", "s", 1, 50, 1, 50, false, 99.0, 1e-30),
                                     make_hit("q", "s", 1, 100, 1, 100, true, 80.0, 1e-30),
                                     make_hit("q", "s", 1, 100, 1, 100, false, 99.0, 1e-3),
                                     make_hit("q", "s", 1, 50, 1, 100, false, 99.0, 1e-30)});
  // A minimum length of 0 and a value of -1 for the other two leave a filter off. A maximum
  // E-value of 0 is an active filter, which here removes all five hits because the smallest
  // E-value is 1e-30.
  const struct {
    filters f;
    std::vector<int> kept;  // hit numbers
  } cases[] = {
      {{}, {1, 2, 3, 4, 5}},
      {{100, -1, -1}, {1, 3, 4, 5}},
      {{101, -1, -1}, {}},
      {{0, 90, -1}, {1, 2, 4, 5}},
      {{0, 80, -1}, {1, 2, 3, 4, 5}},
      {{0, -1, 1e-10}, {1, 2, 3, 5}},
      {{0, -1, 1e-3}, {1, 2, 3, 4, 5}},
      {{0, -1, 0}, {}},
      {{100, 90, 1e-10}, {1, 5}},
  };
  for (const auto& c : cases) {
    std::vector<placed_hit> hits;
    ASSERT_EQ(resolve_hits(rep, x, y, hits), "");
    // The query names are replaced after resolving, which still needs the real name "q". They then
    // identify the survivors, as apply_filters removes hits from the vector itself.
    for (std::size_t i = 0; i < hits.size(); ++i) hits[i].h.query_name = std::to_string(i + 1);  // hit numbers
    ASSERT_EQ(apply_filters(hits, c.f, rep.kind), "");
    std::vector<int> kept;
    for (const placed_hit& p : hits) kept.push_back(std::stoi(p.h.query_name));
    EXPECT_EQ(kept, c.kept) << c.f.min_length << " " << c.f.min_identity << " " << c.f.max_evalue;
  }
}

// A filter on a missing value cannot be judged, so apply_filters reports an error instead of
// silently keeping or dropping the hit. One hit without the value is enough, even if the others
// have it.
TEST(DotplotFilters, AFilterOnAValueTheReportLacksIsAnError) {
  std::vector<placed_hit> hits(2);
  hits[0].h = make_hit("q", "s", 1, 10, 1, 10, false, 99.0, 1e-30);
  hits[1].h = make_hit("q", "s", 1, 10, 1, 10, false, 99.0, -1.0);  // a PAF line without ev tag
  // apply_filters works on the vector it is given, so each check starts from a new copy.
  std::vector<placed_hit> copy = hits;
  EXPECT_EQ(apply_filters(copy, {0, -1, 1e-5}, report_kind::paf),
            "--max-evalue cannot apply: this PAF report gives no E-value (no ZE or ev tag)");
  EXPECT_EQ(copy.size(), 2u);  // nothing dropped
  copy = hits;
  // The same hits give another message: the report kind selects the wording.
  EXPECT_EQ(apply_filters(copy, {0, -1, 1e-5}, report_kind::psl),
            "--max-evalue cannot apply: a PSL report gives no E-value");
  copy = hits;
  EXPECT_EQ(apply_filters(copy, {0, 95, -1}, report_kind::paf), "");  // identities are there
  hits[0].h.identity = -1.0;
  EXPECT_EQ(apply_filters(hits, {0, 95, -1}, report_kind::light),
            "--min-identity cannot apply: the light report (-d 3) gives no identity");
}

// order_along sorts the x records by where their longest alignment starts on y. With g2 at offset
// 5000, r0 lies at 5000 + 3000 = 8000, r1 and r3 at 2000, and r4 at 10; r2 has no alignment and
// goes last.
TEST(DotplotOrder, RecordsFollowTheirLongestAlignment) {
  axis x = make_axis("contigs.fa", {"r0", "r1", "r2", "r3", "r4"}, {100, 100, 100, 100, 100});
  const axis y = make_axis("genome.fa", {"g1", "g2"}, {5000, 5000});
  // r0: longest alignment at 3001 of g2 (a shorter one at g1 1); r1 at g1
  // 2001 (reverse); r2 none; r3 at g1 2001 too (a tie: file order); r4 at g1 11.
  const report rep = tabular_report({make_hit("r0", "g1", 1, 20, 1, 20, false),
                                     make_hit("r0", "g2", 1, 90, 3001, 3090, false),
                                     make_hit("r3", "g1", 1, 50, 2001, 2050, false),
                                     make_hit("r1", "g1", 1, 50, 2001, 2050, true),
                                     make_hit("r4", "g1", 1, 30, 11, 40, false)});
  std::vector<placed_hit> hits;
  ASSERT_EQ(resolve_hits(rep, x, y, hits), "");
  const std::vector<std::size_t> order = order_along(hits, x, y);
  EXPECT_EQ(order, (std::vector<std::size_t>{4, 1, 3, 0, 2}));
  // Recomputes the offsets for the new order. They stay indexed by record, not by place: r4 comes
  // first and gets 0, then r1 100, r3 200, r0 300 and r2 400.
  set_order(x, order);
  EXPECT_EQ(x.order, order);
  EXPECT_EQ(x.offsets, (std::vector<int64_t>{300, 100, 400, 200, 0}));
  EXPECT_EQ(x.total, 500);
  // The segments move with their records: r0's long alignment starts at 300 + 0.
  const std::vector<segment> s = place_hits(hits, x, y);
  EXPECT_DOUBLE_EQ(s[1].x1, 300.0);
  // This is r0's alignment at base 3001 of g2: 5000 + 3001 - 1 = 8000. The resolved hits stay
  // usable after set_order because they refer to records by index.
  EXPECT_DOUBLE_EQ(s[1].y1, 8000.0);
  // No alignment at all: the file order.
  EXPECT_EQ(order_along({}, x, y), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// The longer axis takes the 800 pixels, giving 0.8 pixels per base, so 500 bases are 400 pixels
// high. Pixel rows grow downwards while positions grow upwards, so y is flipped: 125 bases lie 100
// pixels above the bottom, at top + 300.
TEST(DotplotPicture, FrameAndPixels) {
  const axis x = make_axis("x", {"a"}, {1000});
  const axis y = make_axis("y", {"b"}, {500});
  const frame f = make_frame(x, y, 800);
  EXPECT_DOUBLE_EQ(f.width, 800.0);
  EXPECT_DOUBLE_EQ(f.height, 400.0);  // the same scale on both axes
  EXPECT_DOUBLE_EQ(pixel_x(f, x, 0), f.left);
  EXPECT_DOUBLE_EQ(pixel_x(f, x, 1000), f.left + 800.0);
  EXPECT_DOUBLE_EQ(pixel_x(f, x, 250), f.left + 200.0);
  EXPECT_DOUBLE_EQ(pixel_y(f, y, 0), f.top + 400.0);  // origin at the bottom left
  EXPECT_DOUBLE_EQ(pixel_y(f, y, 500), f.top);
  EXPECT_DOUBLE_EQ(pixel_y(f, y, 125), f.top + 300.0);
  // A very short axis keeps a quarter of the picture.
  const axis tiny = make_axis("t", {"t"}, {10});
  // At the common scale 10 bases would be 8 pixels high. The height is raised to 800 / 4 = 200
  // instead, and this axis then has its own scale of 20 pixels per base.
  const frame g = make_frame(x, tiny, 800);
  EXPECT_DOUBLE_EQ(g.height, 200.0);
  EXPECT_DOUBLE_EQ(pixel_y(g, tiny, 5), g.top + 100.0);
}

TEST(DotplotPicture, TickStepsAndUnits) {
  // The step is a round number small enough to give many ticks but not more than max_ticks, with
  // the tick at 0 left out of the count. For a total of 11 and two ticks, 5 fits (5 and 10); for
  // 15 it would give three, so the step becomes 10.
  const struct {
    int64_t total, max_ticks, step;
  } cases[] = {{300000, 8, 50000}, {300000, 3, 100000}, {20000, 4, 5000}, {7, 8, 1},
               {9, 2, 5},          {10, 2, 5},          {11, 2, 5},       {15, 2, 10}, {1, 1, 1}, {123456789, 5, 50000000}};
  for (const auto& c : cases)
    EXPECT_EQ(tick_step(c.total, c.max_ticks), c.step) << c.total << " " << c.max_ticks;
  // The unit follows from the axis total and not from the tick, so all labels of an axis share it:
  // 200000 reads "200" on an axis of 999999 bases and "0.2" on one of 1000000. The changes come at
  // 10000 and 1000000.
  const struct {
    int64_t total, tick;
    const char* unit;
    const char* label;
  } units[] = {{9999, 5000, "bp", "5000"},      {10000, 2500, "kb", "2.5"},    {999999, 200000, "kb", "200"},
               {1000000, 200000, "Mb", "0.2"}, {1658051, 1500000, "Mb", "1.5"}, {4641652, 0, "Mb", "0"}};
  for (const auto& u : units) {
    EXPECT_STREQ(unit_name(axis_unit(u.total)), u.unit) << u.total;
    EXPECT_EQ(tick_label(u.tick, axis_unit(u.total)), u.label) << u.total;
  }
}

// Weighted sum of the colour components with the Rec. 709 weights. They add up to 1, so the result
// stays within the range of the components.
double lightness(const rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

TEST(DotplotPicture, IdentityScale) {
  // The ends of the scale are its first and last stops; below its low end
  // the colour stays there; lightness falls steadily as identity grows.
  EXPECT_EQ(hex(identity_colour(100.0, 70.0)), "#160b39");
  EXPECT_EQ(hex(identity_colour(70.0, 70.0)), "#fca50a");
  EXPECT_EQ(hex(identity_colour(40.0, 70.0)), "#fca50a");
  // A colour depends on the relative place between the low end and 100: 90 on a scale from 80 and
  // 85 on a scale from 70 both lie halfway.
  EXPECT_EQ(hex(identity_colour(90.0, 80.0)), hex(identity_colour(85.0, 70.0)));
  // Above any lightness the scale can give, so the first comparison in the loop passes.
  double previous = 2.0;
  // Steps of 0.5 are exact in binary floating point, so the loop reaches 100.0 itself without
  // rounding drift.
  for (double v = 70.0; v <= 100.0; v += 0.5) {
    const double l = lightness(identity_colour(v, 70.0));
    EXPECT_LT(l, previous) << v;
    previous = l;
  }
  // Well apart from the strand colours, and from white.
  EXPECT_LT(lightness(identity_colour(70.0, 70.0)), 0.8);
}

// File and record names end up as text in the SVG, where a raw < or & would break the XML. The
// axis title also uses just the last part of the path, so the folder must not show up in the
// output.
TEST(DotplotPicture, EscapedNamesAndTitlesWithoutFolders) {
  EXPECT_EQ(xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  const axis x = make_axis("/some/folder/x&y.fa", {"<chunk>"}, {100});
  std::ostringstream out;
  // The same axis serves for both directions and there are no segments; the titles are written
  // even for an empty picture.
  write_svg(out, x, x, {}, style{});
  EXPECT_EQ(out.str().find("<chunk>"), std::string::npos);
  EXPECT_NE(out.str().find("&lt;chunk&gt;"), std::string::npos);
  EXPECT_NE(out.str().find(">x&amp;y.fa: &lt;chunk&gt; (bp)</text>"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("folder"), std::string::npos);
}

// Runs the real program on small files. First comes a table of option errors, refusals, warnings
// and successes, then a close look at the picture from the last case, and finally the choice
// between SVG and PNG and between a file and standard output.
TEST(DotplotProgram, CommandLine) {
  lumo_test::TempDir dir;
  const std::string fa1 = dir.write("one.fa", ">c1 first contig\nACGTACGTAC\n>c2\nGGGGCCCCAA\n");
  const std::string fa2 = dir.write("two.fa", ">d\nACGTACGTACACGT\n");
  const std::string light = dir.write("light.txt", light_header + "\n1\t10\t1\t10\t10\t10\tf\t20\t1\n");
  // Names its query by the first word "c2", while the PSL file below uses the whole header
  // "c1_first_contig"; the program has to find both. The subject runs from 14 to 5, so the hit is
  // reverse.
  const std::string tabular = dir.write(
      "tab.txt", tabular_header + "\nc2\td\t90.00\t10\t1\t0\t1\t10\t14\t5\t1\t20\n");
  const std::string paf = dir.write("a.paf", "c1\t10\t0\t10\t+\td\t14\t0\t10\t10\t10\t255\n");
  const std::string psl = dir.write(
      "a.psl", "track name=\"c1\"\n10\t0\t0\t0\t0\t0\t0\t0\t+\tc1_first_contig\t10\t0\t10\td\t14\t0\t10\t1\t10,\t0,\t0,\n");
  const std::string twice = dir.write("twice.fa", ">d\nACGTACGTACACGT\n>d\nACGTACGTACACGT\n");
  // Written by the last case of the table and read back after the loop, so that case has to stay
  // in the table and succeed.
  const std::string svg = dir.path() + "/out.svg";
  const struct {
    std::vector<std::string> args;
    int status;
    // Just the beginning of the error output is compared. An empty string therefore checks nothing
    // about it, and such a case rests on the exit status.
    std::string err_start;
  } cases[] = {
      {{"-h"}, 0, ""},
      {{light}, 1, "lumo-dotplot: give a report and one or two FASTA files\nusage:"},
      {{"-x", light, fa2}, 1, "lumo-dotplot: unknown option -x\n"},
      {{"-s", "50", light, fa2}, 1, "lumo-dotplot: -s wants a number of pixels from 100 to 20000, not \"50\""},
      {{"-o"}, 1, "lumo-dotplot: option -o needs a value"},
      {{"--min-identity", "101", paf, fa1, fa2}, 1,
       "lumo-dotplot: --min-identity wants a percentage from 0 to 100, not \"101\""},
      {{"--max-evalue", "-1", paf, fa1, fa2}, 1, "lumo-dotplot: --max-evalue wants an E-value"},
      {{"--min-length", "x", paf, fa1, fa2}, 1, "lumo-dotplot: --min-length wants a length in bp, not \"x\""},
      {{"--colour", "red", paf, fa1, fa2}, 1, "lumo-dotplot: --colour wants identity or strand, not \"red\""},
      {{"--scale-min", "100", paf, fa1, fa2}, 1, "lumo-dotplot: --scale-min wants a percentage from 0 to 99"},
      {{"--image-format", "jpg", paf, fa1, fa2}, 1, "lumo-dotplot: --image-format wants svg or png, not \"jpg\""},
      {{"--report-format", "bed", paf, fa1, fa2}, 1,
       "lumo-dotplot: --report-format wants auto, tabular, light, psl or paf, not \"bed\""},
      {{dir.path() + "/none.txt", fa2}, 1, "lumo-dotplot: cannot open report"},
      {{light, fa1, fa2}, 1, "lumo-dotplot: the light report (-d 3) does not name its records"},
      {{tabular, fa2, fa1}, 1, "lumo-dotplot: record \"c2\" is not in "},
      {{"--max-evalue", "1", paf, fa1, fa2}, 1,
       "lumo-dotplot: --max-evalue cannot apply: this PAF report gives no E-value (no ZE or ev tag)\n"},
      {{"--max-evalue", "1", psl, fa1, fa2}, 1, "lumo-dotplot: --max-evalue cannot apply: a PSL report gives no E-value\n"},
      {{"--min-identity", "1", light, fa2, fa2}, 1,
       "lumo-dotplot: --min-identity cannot apply: the light report (-d 3) gives no identity\n"},
      {{"--colour", "identity", light, fa2, fa2}, 1,
       "lumo-dotplot: --colour identity cannot apply: the report gives no identity\n"},
      {{"--report-format", "psl", paf, fa1, fa2}, 1, "lumo-dotplot: " + paf + ": line 1: expected 21 tab-separated fields"},
      {{"-o", dir.path() + "/twice.svg", tabular, fa1, twice}, 0,
       "lumo-dotplot: warning: record name \"d\" appears more than once in " + twice},
      {{"-o", dir.path() + "/none.svg", "--min-identity", "95", tabular, fa1, fa2}, 0,
       "lumo-dotplot: warning: the filters leave no alignment to draw (1 in the report)\n"},
      {{"-o", dir.path() + "/paf.svg", paf, fa1, fa2}, 0, ""},
      {{"-o", dir.path() + "/psl.svg", "--max-evalue", "1", "--report-format", "tabular", tabular, fa1, fa2}, 0, ""},
      {{"-o", dir.path() + "/psl.svg", psl, fa1, fa2}, 0, ""},
      {{"-o", svg, tabular, fa1, fa2}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = lumo_test::run_lumo(c.args, dotplot_binary());
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
    // The successful cases other than -h write to a file with -o, so standard output must stay
    // empty.
    if (c.status == 0 && c.args[0] != "-h") {
      EXPECT_EQ(r.out, "");
    }
  }
  // The last case wrote one reverse segment, bases 1..10 of c2 against bases
  // 5..14 of d, 90 % identical. c1 has no alignment, so c2 comes first on x:
  // the segment runs from x = 10 down to 0 bp, y from 4 to 14 bp.
  const std::string picture = lumo_test::read_file(svg);
  // The axes are rebuilt here to compute the expected pixels. The record order does not matter for
  // that, because the positions are passed as distances along the whole axis; what counts is the
  // total of 20 bases.
  const axis x = make_axis(fa1, {"c1", "c2"}, {10, 10});
  const axis y = make_axis(fa2, {"d"}, {14});
  const frame f = make_frame(x, y, 800);
  char expected[160];
  // The coordinates are compared as text, so the two decimals and the attribute order have to
  // match the writer. The values 800 for the size and 70 for the low end of the colour scale must
  // equal the program's defaults, as the run sets neither.
  std::snprintf(expected, sizeof expected, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"",
                pixel_x(f, x, 10), pixel_y(f, y, 4), pixel_x(f, x, 0), pixel_y(f, y, 14),
                hex(identity_colour(90, 70)).c_str());
  const auto group = picture.find("<g id=\"alignments\">");
  const auto line = picture.find(expected);
  ASSERT_NE(group, std::string::npos) << picture;
  // The line must lie inside the alignments group: after its opening tag and before the first
  // closing tag that follows.
  EXPECT_TRUE(line != std::string::npos && line > group && line < picture.find("</g>", group))
      << expected << "\n" << picture;
  EXPECT_NE(picture.find("id=\"identity-scale\""), std::string::npos);
  // The first word of c1's header names it on the axis.
  EXPECT_NE(picture.find(">c1</text>"), std::string::npos);
  // The same report in file order and coloured by strand.
  const auto strand = lumo_test::run_lumo({"--keep-order", "--colour", "strand", tabular, fa1, fa2}, dotplot_binary());
  ASSERT_EQ(strand.status, 0) << strand.err;
  // In file order c2 keeps its offset of 10, so its bases 1..10 lie at 10 to 20 and the reverse
  // segment runs from 20 down to 10. The y positions are unchanged.
  std::snprintf(expected, sizeof expected, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"",
                pixel_x(f, x, 20), pixel_y(f, y, 4), pixel_x(f, x, 10), pixel_y(f, y, 14),
                hex(reverse_colour).c_str());
  const auto reverse_group = strand.out.find("<g id=\"reverse\">");
  EXPECT_NE(reverse_group, std::string::npos);
  EXPECT_GT(strand.out.find(expected), reverse_group) << expected << "\n" << strand.out;
  // The legend for identities belongs to the identity colouring and must be absent when strands
  // are coloured.
  EXPECT_EQ(strand.out.find("identity-scale"), std::string::npos);
  // Without -o the same picture goes to standard output; a PNG by its name or on request.
  const auto stdout_run = lumo_test::run_lumo({tabular, fa1, fa2}, dotplot_binary());
  EXPECT_EQ(stdout_run.status, 0);
  // Byte for byte the same as the file, so the output may not contain anything that changes
  // between runs or depends on the destination.
  EXPECT_EQ(stdout_run.out, picture);
  // The capital letters check that the ending is recognised regardless of case.
  const std::string png_path = dir.path() + "/out.PNG";
  ASSERT_EQ(lumo_test::run_lumo({"-o", png_path, tabular, fa1, fa2}, dotplot_binary()).status, 0);
  const std::string png = lumo_test::read_file(png_path);
  // The eight bytes of the PNG signature.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const auto png_run = lumo_test::run_lumo({"--image-format", "png", tabular, fa1, fa2}, dotplot_binary());
  EXPECT_EQ(png_run.out, png);
  // An explicit format takes precedence over the file name: the same path ending in .PNG is
  // overwritten, now with SVG text.
  ASSERT_EQ(lumo_test::run_lumo({"--image-format", "svg", "-o", png_path, tabular, fa1, fa2}, dotplot_binary()).status,
            0);
  EXPECT_EQ(lumo_test::read_file(png_path), picture);
}

}  // namespace
