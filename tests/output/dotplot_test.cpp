// lumo-dotplot: report parsing, placement of alignments on the axes, pixel
// mapping, and the program's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dotplot/dotplot.h"
#include "run_lumo.h"

namespace {

using namespace lumo::dotplot;

const std::string light_header =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value";
const std::string tabular_header =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
    "q. start, q. end, s. start, s. end, e-value, bit score";

std::string dotplot_binary() {
  return (std::filesystem::path(LUMO_BINARY).parent_path() / "lumo-dotplot").string();
}

TEST(DotplotReport, HeadersOfTheTwoFormats) {
  report_kind kind = report_kind::tabular;
  EXPECT_TRUE(detect_kind(light_header, kind));
  EXPECT_EQ(kind, report_kind::light);
  EXPECT_TRUE(detect_kind(tabular_header, kind));
  EXPECT_EQ(kind, report_kind::tabular);
  for (const std::string other :
       {"# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity",
        "track name=\"a\" description=\"empty\"", "*(1-10)(1-10) Ev: 1 s: 10/10 f", "", "#"})
    EXPECT_FALSE(detect_kind(other, kind)) << other;
}

TEST(DotplotReport, LightLines) {
  hit h;
  // A reverse line as printed with "%2g" and "%3g": padded numbers.
  ASSERT_EQ(parse_light_line("11994\t16008\t2994\t7005\t4015\t4012\tr\t5130.45\t  0", h), "");
  EXPECT_EQ(h.qstart, 11994);
  EXPECT_EQ(h.qend, 16008);
  EXPECT_EQ(h.sstart, 2994);
  EXPECT_EQ(h.send, 7005);
  EXPECT_TRUE(h.reverse);
  EXPECT_DOUBLE_EQ(h.bits, 5130.45);
  EXPECT_DOUBLE_EQ(h.evalue, 0.0);
  ASSERT_EQ(parse_light_line("1\t34\t100\t133\t34\t34\tf\t26.195\t5.20688", h), "");
  EXPECT_FALSE(h.reverse);
  EXPECT_DOUBLE_EQ(h.evalue, 5.20688);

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

TEST(DotplotReport, TabularLinesTakeTheStrandFromTheSubjectOrder) {
  hit h;
  ASSERT_EQ(parse_tabular_line("q2\ts1\t97.33\t3036\t75\t6\t1000\t4032\t8003\t4971\t0\t3.7e+03", h), "");
  EXPECT_EQ(h.query_name, "q2");
  EXPECT_EQ(h.subject_name, "s1");
  EXPECT_TRUE(h.reverse);
  EXPECT_EQ(h.qstart, 1000);
  EXPECT_EQ(h.qend, 4032);
  EXPECT_EQ(h.sstart, 4971);
  EXPECT_EQ(h.send, 8003);
  EXPECT_DOUBLE_EQ(h.evalue, 0.0);
  EXPECT_DOUBLE_EQ(h.bits, 3700.0);
  ASSERT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t26.2", h), "");
  EXPECT_FALSE(h.reverse);
  EXPECT_EQ(h.sstart, 20);
  EXPECT_EQ(h.send, 29);

  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2", h),
            "expected 12 tab-separated fields, found 11");
  EXPECT_EQ(parse_tabular_line("\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t1", h), "empty chunk name");
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t2.0\t29\t5.2\t1", h),
            "a position is not an integer");
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t14\t5\t20\t29\t5.2\t1", h),
            "positions are not 1-based intervals");
  EXPECT_EQ(parse_tabular_line("q1\ts2\t100.00\t10\t0\t0\t5\t14\t0\t9\t5.2\t1", h),
            "positions are not 1-based intervals");
}

TEST(DotplotReport, WholeReports) {
  {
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
    EXPECT_EQ(rep.kind, report_kind::tabular);
    EXPECT_TRUE(rep.hits.empty());
  }
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {"", "empty report"},
      {"\n\n", "empty report"},
      {"1\t10\t1\t10\t10\t10\tf\t20\t1\n", "line 1: not the header of a light (-d 3) or tabular (-d 2) lumo report"},
      {light_header + "\n1\t10\t1\t10\t10\t10\tf\t20\t1\n1\t10\t1\t10\t10\t10\tx\t20\t1\n",
       "line 3: strand is neither f nor r"},
      // A tabular line under a light header is refused, not misread.
      {light_header + "\nq1\ts2\t100.00\t10\t0\t0\t5\t14\t20\t29\t5.2\t1\n",
       "line 2: expected 9 tab-separated fields, found 12"},
  };
  for (const auto& b : bad) {
    std::istringstream in(b.text);
    report rep;
    EXPECT_EQ(read_report(in, rep), b.error) << b.text;
  }
}

hit tabular_hit(const char* q, const char* s, int64_t qs, int64_t qe, int64_t ss, int64_t se, bool reverse) {
  hit h;
  h.query_name = q;
  h.subject_name = s;
  h.qstart = qs;
  h.qend = qe;
  h.sstart = ss;
  h.send = se;
  h.reverse = reverse;
  return h;
}

TEST(DotplotPlacement, ChunkOffsetsAndStrands) {
  const axis x = make_axis("first.fa", {"a1", "a2", "a3"}, {100, 200, 50});
  const axis y = make_axis("second.fa", {"b1", "b2"}, {300, 40});
  ASSERT_EQ(x.offsets, (std::vector<int64_t>{0, 100, 300}));
  EXPECT_EQ(x.total, 350);
  EXPECT_EQ(y.total, 340);
  report rep;
  rep.kind = report_kind::tabular;
  // Bases 11..20 of a2 against bases 1..10 of b2, forward; the same reversed;
  // and the last base of a3 against the last base of b2.
  rep.hits = {tabular_hit("a2", "b2", 11, 20, 1, 10, false), tabular_hit("a2", "b2", 11, 20, 1, 10, true),
              tabular_hit("a3", "b2", 50, 50, 40, 40, false)};
  std::vector<segment> s;
  ASSERT_EQ(place_hits(rep, x, y, s), "");
  ASSERT_EQ(s.size(), 3u);
  // Base i (1-based) of a chunk covers [offset + i - 1, offset + i).
  EXPECT_DOUBLE_EQ(s[0].x1, 110.0);
  EXPECT_DOUBLE_EQ(s[0].y1, 300.0);
  EXPECT_DOUBLE_EQ(s[0].x2, 120.0);
  EXPECT_DOUBLE_EQ(s[0].y2, 310.0);
  EXPECT_FALSE(s[0].reverse);
  // Reverse: from the query end at the subject start to the query start at the subject end.
  EXPECT_DOUBLE_EQ(s[1].x1, 120.0);
  EXPECT_DOUBLE_EQ(s[1].y1, 300.0);
  EXPECT_DOUBLE_EQ(s[1].x2, 110.0);
  EXPECT_DOUBLE_EQ(s[1].y2, 310.0);
  EXPECT_TRUE(s[1].reverse);
  EXPECT_DOUBLE_EQ(s[2].x2, 350.0);
  EXPECT_DOUBLE_EQ(s[2].y2, 340.0);

  rep.hits = {tabular_hit("a4", "b2", 1, 2, 1, 2, false)};
  EXPECT_EQ(place_hits(rep, x, y, s), "chunk \"a4\" is not in first.fa");
  rep.hits = {tabular_hit("a1", "a1", 1, 2, 1, 2, false)};
  EXPECT_EQ(place_hits(rep, x, y, s), "chunk \"a1\" is not in second.fa");
  rep.hits = {tabular_hit("a1", "b2", 1, 2, 1, 2, false), tabular_hit("a3", "b2", 2, 51, 1, 2, false)};
  EXPECT_EQ(place_hits(rep, x, y, s),
            "alignment 2 ends beyond its chunk (a3: 50 bp, b2: 40 bp); were the right files given?");
  rep.hits = {tabular_hit("a1", "b2", 1, 2, 30, 41, true)};
  EXPECT_NE(place_hits(rep, x, y, s), "");
}

TEST(DotplotPlacement, LightReportsNeedOneChunkPerFile) {
  report rep;
  rep.kind = report_kind::light;
  hit h;
  ASSERT_EQ(parse_light_line("5\t9\t20\t24\t5\t5\tr\t9\t2", h), "");
  rep.hits = {h};
  const axis one = make_axis("one.fa", {"c"}, {30});
  const axis two = make_axis("two.fa", {"c1", "c2"}, {30, 30});
  std::vector<segment> s;
  ASSERT_EQ(place_hits(rep, one, one, s), "");  // a file compared with itself
  ASSERT_EQ(s.size(), 1u);
  EXPECT_DOUBLE_EQ(s[0].x1, 9.0);
  EXPECT_DOUBLE_EQ(s[0].y1, 19.0);
  EXPECT_DOUBLE_EQ(s[0].x2, 4.0);
  EXPECT_DOUBLE_EQ(s[0].y2, 24.0);
  const std::string refusal =
      "the light report (-d 3) does not name its chunks; with several chunks in a file, use a report made with -d 2";
  EXPECT_EQ(place_hits(rep, one, two, s), refusal);
  EXPECT_EQ(place_hits(rep, two, one, s), refusal);
}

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
  const frame g = make_frame(x, tiny, 800);
  EXPECT_DOUBLE_EQ(g.height, 200.0);
  EXPECT_DOUBLE_EQ(pixel_y(g, tiny, 5), g.top + 100.0);
}

TEST(DotplotPicture, TickSteps) {
  const struct {
    int64_t total, max_ticks, step;
  } cases[] = {{300000, 8, 50000}, {300000, 3, 100000}, {20000, 4, 5000}, {7, 8, 1},
               {9, 2, 5},          {10, 2, 5},          {11, 2, 5},       {15, 2, 10}, {1, 1, 1}, {123456789, 5, 50000000}};
  for (const auto& c : cases)
    EXPECT_EQ(tick_step(c.total, c.max_ticks), c.step) << c.total << " " << c.max_ticks;
}

TEST(DotplotPicture, EscapedNames) {
  EXPECT_EQ(xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  const axis x = make_axis("x&y.fa", {"<chunk>"}, {100});
  std::ostringstream out;
  write_svg(out, x, x, {}, 400);
  EXPECT_EQ(out.str().find("<chunk>"), std::string::npos);
  EXPECT_NE(out.str().find("&lt;chunk&gt;"), std::string::npos);
  EXPECT_NE(out.str().find("x&amp;y.fa (bp)"), std::string::npos);
}

TEST(DotplotProgram, CommandLine) {
  lumo_test::TempDir dir;
  const std::string fa1 = dir.write("one.fa", ">c1\nACGTACGTAC\n>c2\nGGGGCCCCAA\n");
  const std::string fa2 = dir.write("two.fa", ">d\nACGTACGTACACGT\n");
  const std::string light = dir.write("light.txt", light_header + "\n1\t10\t1\t10\t10\t10\tf\t20\t1\n");
  const std::string tabular = dir.write(
      "tab.txt", tabular_header + "\nc2\td\t100.00\t10\t0\t0\t1\t10\t14\t5\t1\t20\n");
  const std::string twice = dir.write("twice.fa", ">d\nACGTACGTACACGT\n>d\nACGTACGTACACGT\n");
  const std::string svg = dir.path() + "/out.svg";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {{"-h"}, 0, ""},
      {{light}, 1, "lumo-dotplot: give a report and one or two FASTA files\nusage:"},
      {{"-x", light, fa2}, 1, "lumo-dotplot: unknown option -x\n"},
      {{"-s", "50", light, fa2}, 1, "lumo-dotplot: -s wants a number of pixels from 100 to 20000, not \"50\""},
      {{"-o"}, 1, "lumo-dotplot: option -o needs a value"},
      {{dir.path() + "/none.txt", fa2}, 1, "lumo-dotplot: cannot open report"},
      {{light, fa1, fa2}, 1, "lumo-dotplot: the light report (-d 3) does not name its chunks"},
      {{tabular, fa2, fa1}, 1, "lumo-dotplot: chunk \"c2\" is not in "},
      {{"-o", dir.path() + "/twice.svg", tabular, fa1, twice}, 0,
       "lumo-dotplot: warning: chunk name \"d\" appears more than once in " + twice},
      {{"-o", svg, tabular, fa1, fa2}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = lumo_test::run_lumo(c.args, dotplot_binary());
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  }
  // The last case wrote one reverse segment, bases 1..10 of c2 (x from 20 down
  // to 10 bp) against bases 5..14 of d (y from 4 to 14 bp), and no forward one.
  const std::string picture = lumo_test::read_file(svg);
  const auto reverse_group = picture.find("<g id=\"reverse\"");
  const auto forward_group = picture.find("<g id=\"forward\"");
  ASSERT_NE(reverse_group, std::string::npos);
  ASSERT_NE(forward_group, std::string::npos);
  const axis x = make_axis(fa1, {"c1", "c2"}, {10, 10});
  const axis y = make_axis(fa2, {"d"}, {14});
  const frame f = make_frame(x, y, 800);
  char expected[128];
  std::snprintf(expected, sizeof expected, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>",
                pixel_x(f, x, 20), pixel_y(f, y, 4), pixel_x(f, x, 10), pixel_y(f, y, 14));
  const auto line = picture.find(expected);
  EXPECT_TRUE(line > reverse_group && line < forward_group) << expected << "\n" << picture;
  const auto forward_end = picture.find("</g>", forward_group);
  EXPECT_EQ(picture.substr(forward_group, forward_end - forward_group).find("<line"), std::string::npos);
  // Without -o the same picture goes to standard output.
  const auto stdout_run = lumo_test::run_lumo({tabular, fa1, fa2}, dotplot_binary());
  EXPECT_EQ(stdout_run.status, 0);
  EXPECT_EQ(stdout_run.out, picture);
}

}  // namespace
