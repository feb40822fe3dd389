// Alignment text display: ruler labels, cutting, blocks and match symbols.
#include "output/display.h"

#include <gtest/gtest.h>

#include "output_fixture.h"
#include "search_context_util.h"

namespace output_test {
namespace {

// Columns of 'A' over 'A' whose label values are never due (value 1).
void plain_columns(lumo_test::ContextBuilder& cx, int n) {
  for (int i = 0; i < n; ++i) display_column(cx.display_block(), 'A', 1, '|', 'A', 1);
}

TEST(Display, TwentyFiveIdenticalPairsFromTheStart) {
  lumo_test::ContextBuilder cx;
  Stores st(cx, {std::string(25, 'C')}, {std::string(25, 'C')});
  LocalAlignment* a = make_ma(0, 0, 25, 25, {{0, 0, 25}});
  ReportCapture cap(cx.settings);
  display_alignment(cx.realigner(), cx.display_block(), st.query(0, false), st.subject(0), *a,
                    cx.query_chunk_length(*a));
  // Position 10 is the tenth column (index 9), position 20 index 19.
  const std::string ruler = std::string(9, ' ') + "|10" + std::string(7, ' ') + "|20" + "   ";
  EXPECT_EQ(cap.text(), ruler + "\n" + std::string(25, 'C') + "\n" + std::string(25, '|') + "\n" +
                            std::string(25, 'C') + "\n" + ruler + "\n\n");
  release_ma(lumo_test::record_pass(), a);
}

TEST(Display, LabelMustEndByColumn79) {
  lumo_test::ContextBuilder cx;
  {
    ReportCapture cap(cx.settings);
    plain_columns(cx, 77);
    display_column(cx.display_block(), 'A', 1000, '|', 'A', 1);  // 77 + 4 > 79: no label
    plain_columns(cx, 2);
    const auto lines = split_lines(cap.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(80, ' '));
  }
  {
    ReportCapture cap(cx.settings);
    plain_columns(cx, 75);
    display_column(cx.display_block(), 'A', 1000, '|', 'A',
                   1);  // 75 + 4 = 79: written, ends at column 79
    plain_columns(cx, 4);
    const auto lines = split_lines(cap.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(75, ' ') + "|1000");
  }
}

TEST(Display, EightyFiveColumnsMakeTwoBlocks) {
  lumo_test::ContextBuilder cx;
  ReportCapture cap(cx.settings);
  plain_columns(cx, 85);
  display_flush(cx.display_block());
  display_flush(cx.display_block());  // nothing pending: prints nothing
  const auto lines = split_lines(cap.text());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], std::string(80, 'A'));
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[7], std::string(5, 'A'));
  EXPECT_EQ(lines[6], std::string(5, ' '));
  EXPECT_EQ(lines[11], "");
}

// A 5-character label starting at column 10 of a 12-column last block is cut
// away with the blank before it: the ruler shows columns 0 to 8.
TEST(Display, PartialLabelIsCut) {
  lumo_test::ContextBuilder cx;
  ReportCapture cap(cx.settings);
  plain_columns(cx, 10);
  display_column(cx.display_block(), 'A', 1000, '|', 'A', 1);
  plain_columns(cx, 1);
  display_flush(cx.display_block());
  const auto lines = split_lines(cap.text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(9, ' '));
  EXPECT_EQ(lines[1], std::string(12, 'A'));
  EXPECT_EQ(lines[4], std::string(12, ' '));
}

// The base at reverse-copy position 0 of a 500-symbol chunk has value 500.
TEST(Display, ReverseAlignmentNumbersFromTheChunkEnd) {
  lumo_test::ContextBuilder cx;
  Stores st(cx, {std::string(500, 'A')}, {std::string(30, 'T')});
  LocalAlignment* a = make_ma(0, 0, 5, 5, {{0, 0, 5}}, 0, 0, 1);
  ReportCapture cap(cx.settings);
  display_alignment(cx.realigner(), cx.display_block(), st.query(0, true), st.subject(0), *a,
                    cx.query_chunk_length(*a));
  const auto lines = split_lines(cap.text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "|500 ");
  EXPECT_EQ(lines[1], "TTTTT");
  release_ma(lumo_test::record_pass(), a);
}

TEST(Display, MatchSymbolsAndCase) {
  lumo_test::ContextBuilder cx;
  struct symbol_case {
    char q, s, symbol;
  };
  const symbol_case cases[] = {{'A', 'A', '|'}, {'a', 'A', '|'}, {'U', 'T', '|'}, {'N', 'N', '|'},
                               {'A', 'G', ':'}, {'c', 't', ':'}, {'A', 'C', '.'}, {'N', 'A', '.'},
                               {'R', 'A', '.'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.q) + c.s);
    const auto q = codes(std::string(1, c.q));
    const auto s = codes(std::string(1, c.s));
    EXPECT_EQ(match_symbol(q[0], s[0]), c.symbol);
  }
  Stores st(cx, {"acgU"}, {"ACGT"});
  ReportCapture cap(cx.settings);
  display_tuple(cx.display_block(), 0, 0, st.query(0, false), 0, st.subject(0), 0, 4);
  display_flush(cx.display_block());
  const auto lines = split_lines(cap.text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "acgU");
  EXPECT_EQ(lines[2], "||||");
  EXPECT_EQ(lines[3], "ACGT");
}

// Labels as long as the 10 columns between due values or shorter keep their
// place; longer ones (10 digits from 10^9 on) never overwrite each other: a
// due label whose first cell an earlier one still covers is left out. One
// full block of 80 columns, the value of column k being first + k.
TEST(Display, LabelsOfTenDigitsOrMoreStayWhole) {
  lumo_test::ContextBuilder cx;
  auto labels = [](std::initializer_list<const char*> texts) {
    std::string r;
    for (const char* t : texts) r += std::string("|") + t;
    return r;
  };
  struct Case {
    int64_t first;
    std::string ruler;
  };
  const Case cases[] = {
      // 9 digits, due at columns 9, 19, ..., 79: each label fills the 10
      // columns up to the next; the one of column 79 would pass column 79.
      {100000001, std::string(9, ' ') +
                      labels({"100000010", "100000020", "100000030", "100000040", "100000050", "100000060",
                              "100000070"}) +
                      " "},
      // 10 digits: the labels of columns 9, 29, 49 and 69 (the last ending
      // at column 79) each cover the next due column, 19, 39, 59, 79.
      {4294966291, std::string(9, ' ') + labels({"4294966300"}) + std::string(9, ' ') + labels({"4294966320"}) +
                       std::string(9, ' ') + labels({"4294966340"}) + std::string(9, ' ') + labels({"4294966360"})},
      // 19 digits: labels at columns 9, 29 and 49 (20 columns each, so they
      // touch); at 69 and 79 a label would pass column 79.
      {1000000000000000001,
       std::string(9, ' ') + labels({"1000000000000000010", "1000000000000000030", "1000000000000000050"}) +
           std::string(11, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ReportCapture cap(cx.settings);
    for (int64_t col = 0; col < 80; ++col)
      display_column(cx.display_block(), 'A', c.first + col, '|', 'A', c.first + col);
    const auto lines = split_lines(cap.text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], c.ruler);
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_EQ(lines[1], std::string(80, 'A'));
    EXPECT_EQ(lines[4], c.ruler);
  }
}

// A subject base against a gap: '-' on the query line, a blank match, and no
// query label even when the carried query value is due.
TEST(Display, GapSideGetsNoLabel) {
  lumo_test::ContextBuilder cx;
  ReportCapture cap(cx.settings);
  display_column(cx.display_block(), '-', 10, ' ', 'A', 20);
  plain_columns(cx, 3);
  display_flush(cx.display_block());
  const auto lines = split_lines(cap.text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "    ");
  EXPECT_EQ(lines[1], "-AAA");
  EXPECT_EQ(lines[2], " |||");
  EXPECT_EQ(lines[4], "|20 ");
}

}  // namespace
}  // namespace output_test
