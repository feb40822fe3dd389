// In-process tests of the option readers and the special options.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "driver_test_util.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace {

// Fixture for two ways of testing: parse() runs a whole command line and replaces o_ by its
// result, while the readers and the apply functions are called directly with o_, which the latter
// change in place. Input that is refused is covered through the binary in
// command_line_errors_test.cpp.
class CommandLine : public ::testing::Test {
 protected:
  // The options as at the start of a command line (the defaults); an "-o"
  // stream of an earlier parse is closed.
  void SetUp() override {
    o_ = lumo::RunOptions{};
    seq_ = dir_.write("a.fa", ">a\nACGTACGTACGTACGTACGT\n");
  }

  // Parses the options followed by a readable sequence file.
  void parse(std::vector<std::string> args) {
    // The program name goes first and the sequence file last, so parse({}) passes an argc of 2. A
    // list ending in an option that still wants its value would swallow the file name.
    args.insert(args.begin(), "lumo");
    args.push_back(seq_);
    // The pointers are collected only after the last change to args, since insert and push_back
    // can move the strings. The strings die on return, so o_ must hold copies of what it keeps.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    o_ = lumo::parse_command_line(static_cast<int>(args.size()), argv.data());
  }

  lumo::RunOptions o_;
  lumo_test::TempDir dir_;
  std::string seq_;
};

TEST_F(CommandLine, DefaultsStayWithoutOptions) {
  parse({});
  EXPECT_EQ(o_.settings.display_mode, 1);
  EXPECT_EQ(o_.settings.sort_code, 70);
  EXPECT_EQ(o_.settings.file_count, 1);
  EXPECT_EQ(o_.settings.file_names[0], seq_);
  EXPECT_EQ(o_.settings.output_stream, nullptr);
  EXPECT_EQ(o_.seeds.count, 2);
}

TEST_F(CommandLine, IntegerReaderReadsLeadingDigitsOnly) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  // Reading stops at the first character that cannot belong to the number, so "3x" gives 3. "abc"
  // has no digits and gives 0, which is accepted because 0 lies in the range 0 to 5. A leading
  // blank or plus sign does no harm.
  for (const Case& c : {Case{"abc", 0}, Case{"3x", 3}, Case{" 4", 4}, Case{"+2", 2}, Case{"5", 5}, Case{"0", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lumo::read_integer_value(o_, "-d", c.text, 0, 5), c.expected);
  }
  // Bounds are inclusive.
  EXPECT_EQ(lumo::read_integer_value(o_, "-T", "2147483647", 0, 2147483647), 2147483647);
  EXPECT_EQ(lumo::read_integer_value(o_, "-O", "1", 1, 2147483647), 1);
}

TEST_F(CommandLine, RealReaderAcceptsItsBounds) {
  EXPECT_DOUBLE_EQ(lumo::read_real_value(o_, "-E", "1e-100", 1e-100, 1e10), 1e-100);
  EXPECT_DOUBLE_EQ(lumo::read_real_value(o_, "-E", "1e10", 1e-100, 1e10), 1e10);
  // Text after the number is ignored here too: "2.5abc" reads as 2.5, which lies within 0 to 6.
  EXPECT_DOUBLE_EQ(lumo::read_real_value(o_, "-e", "2.5abc", 0.0, 6.0), 2.5);
}

TEST_F(CommandLine, ValuesGoToTheirSettings) {
  // -l takes no value, so the -T after it is read as the next option.
  parse({"-d", "3", "-r", "1", "-l", "-T", "0", "-O", "7", "-S", "2", "-X", "100", "-E", "0.5", "-W",
         "10,5", "-w", "0", "-c", "1", "-e", "0", "-t", "1e100", "-m", "99", "-a", "1", "-i", "100", "-P", "7",
         "-B", "0"});
  EXPECT_EQ(o_.settings.display_mode, 3);
  EXPECT_EQ(o_.settings.strand_mode, 1);
  EXPECT_EQ(o_.settings.mask_lowercase, 1);
  EXPECT_EQ(o_.settings.tandem_distance, 0);
  EXPECT_EQ(o_.settings.max_output_alignments, 7);
  EXPECT_EQ(o_.settings.selected_chunk, 2);
  EXPECT_EQ(o_.settings.xdrop, 100);
  EXPECT_DOUBLE_EQ(o_.settings.evalue_threshold, 0.5);
  // No cross-check: a minimum above the maximum is accepted.
  EXPECT_EQ(o_.settings.window_min, 10);
  EXPECT_EQ(o_.settings.window_max, 5);
  EXPECT_DOUBLE_EQ(o_.settings.window_coefficient, 0.0);
  EXPECT_EQ(o_.settings.hit_criterion, 1);
  EXPECT_DOUBLE_EQ(o_.settings.entropy_min, 0.0);
  EXPECT_DOUBLE_EQ(o_.settings.trim_ratio, 1e100);
  EXPECT_EQ(o_.settings.mutation_percent, 99);
  EXPECT_EQ(o_.settings.alpha_percent, 1);
  EXPECT_EQ(o_.settings.indel_percent, 100);
  EXPECT_EQ(o_.settings.threads, 7);
  EXPECT_EQ(o_.settings.group_budget, 0);
}

TEST_F(CommandLine, LongFormsAndLaterOptionsWin) {
  // --display and -d set the same field, as do --Budget and -B, and the later one stands: 4 over
  // 2, and 2147483647 over 64. That last value is the largest -B takes.
  parse({"--display", "2", "-d", "4", "--reverse", "0", "--Xdrop", "7", "--Windows", "1,2", "--nbs", "3",
         "--Budget", "64", "-B", "2147483647"});
  EXPECT_EQ(o_.settings.display_mode, 4);
  EXPECT_EQ(o_.settings.strand_mode, 0);
  EXPECT_EQ(o_.settings.xdrop, 7);
  EXPECT_EQ(o_.settings.window_min, 1);
  EXPECT_EQ(o_.settings.window_max, 2);
  EXPECT_EQ(o_.settings.selected_chunk, 3);
  EXPECT_EQ(o_.settings.group_budget, 2147483647);
}

// "--name=value" sets what "--name value" sets; the value may itself hold
// "=" or begin with "-", and the short forms and the two-argument long forms
// keep working beside it.
TEST_F(CommandLine, LongOptionsTakeJoinedValues) {
  // The file name holds an equals sign of its own, so the argument has to be split at the first
  // one; a split at the last would leave 1.txt as the value.
  const std::string out = dir_.path() + "/r=1.txt";
  parse({"--display=9", "--reverse=1", "--Gaps=-10,-2", "--Costs=2,-3", "--pattern=##-#,#@#",
         "--Expectation=1e-5", "--Lambda=0.5,0.25", "--sort=45", "--output=" + out, "--nbs", "2",
         "-T", "5", "--Matrix=0", "--Xdrop=30", "--Budget=8"});
  EXPECT_EQ(o_.settings.display_mode, 9);
  EXPECT_EQ(o_.settings.strand_mode, 1);
  EXPECT_EQ(o_.settings.sort_code, 45);
  EXPECT_DOUBLE_EQ(o_.settings.evalue_threshold, 1e-5);
  EXPECT_DOUBLE_EQ(o_.settings.lambda, 0.5);
  EXPECT_DOUBLE_EQ(o_.settings.K, 0.25);
  // The seeds are stored by span, jokers included: #@# spans 3 and ##-# spans 4, so they change
  // places.
  EXPECT_EQ(o_.seeds.count, 2);
  EXPECT_EQ(o_.seeds.pattern[0] + "," + o_.seeds.pattern[1], "#@#,##-#");  // heaviest first
  EXPECT_EQ(o_.settings.output_name, out);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(o_.settings.selected_chunk, 2);
  EXPECT_EQ(o_.settings.tandem_distance, 5);
  // --Matrix=0 came after --Gaps and --Costs and replaces them.
  EXPECT_EQ(o_.settings.matrix_index, 0);
  EXPECT_EQ(o_.settings.gap_open, -8);
  EXPECT_EQ(o_.settings.cost_match, 1);
  EXPECT_EQ(o_.settings.xdrop, 30);
  EXPECT_EQ(o_.settings.group_budget, 8);
  parse({"--display="});  // an empty joined value is a value, read as 0 like "-d ''"
  EXPECT_EQ(o_.settings.display_mode, 0);
}

// "-" is standard input, for either file; "-o -" still names a file "-".
TEST_F(CommandLine, DashIsStandardInputForEitherFile) {
  parse({"-"});
  EXPECT_EQ(o_.settings.file_count, 2);
  EXPECT_EQ(o_.settings.file_names[0], "-");
  EXPECT_EQ(o_.settings.file_names[1], seq_);
  // Built by hand because parse() would add the sequence file at the end. The first dash is the
  // value of -d and only the second is a file; two dashes taken as files would be refused, as
  // standard input can serve one file only.
  std::vector<std::string> args = {"lumo", seq_, "-d", "-", "-"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  o_ = lumo::parse_command_line(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(o_.settings.display_mode, 0);  // "-d -" reads "-" as the value, as before
  EXPECT_EQ(o_.settings.file_count, 2);
  EXPECT_EQ(o_.settings.file_names[1], "-");
}

TEST_F(CommandLine, SortCodeSplitsIntoMajorAndCriterion) {
  struct Case {
    const char* code;
    int64_t major, criterion;
  };
  // The tens digit is the major part and the units digit the criterion: 78 splits into 7 and 8,
  // and a lone 0 gives 0 for both. A call sets all three fields, so the cases need no reset
  // between them.
  for (const Case& c : {Case{"0", 0, 0}, Case{"78", 7, 8}, Case{"88", 8, 8}, Case{"45", 4, 5}}) {
    SCOPED_TRACE(c.code);
    lumo::apply_sort_code(o_, "-s", c.code);
    EXPECT_EQ(o_.settings.sort_major, c.major);
    EXPECT_EQ(o_.settings.sort_criterion, c.criterion);
    EXPECT_EQ(o_.settings.sort_code, c.major * 10 + c.criterion);
  }
}

TEST_F(CommandLine, PresetAndCostsApplyLeftToRight) {
  // -C replaces the costs that -M 2 has set but neither the matrix index nor the gap costs, so
  // gap_open reads -16. A single cost of 6 makes the three mismatch costs -6.
  parse({"-M", "2", "-C", "6"});
  EXPECT_EQ(o_.settings.matrix_index, 2);
  EXPECT_EQ(o_.settings.cost_match, 6);
  EXPECT_EQ(o_.settings.cost_transversion, -6);
  EXPECT_EQ(o_.settings.cost_transition, -6);
  EXPECT_EQ(o_.settings.cost_other, -6);
  EXPECT_EQ(o_.settings.gap_open, -16);

  SetUp();
  // In the other order the preset wins, and nothing of -C 6 is left.
  parse({"-C", "6", "-M", "0"});
  EXPECT_EQ(o_.settings.cost_match, 1);
  EXPECT_EQ(o_.settings.cost_transversion, -3);
  EXPECT_EQ(o_.settings.cost_transition, -2);
  EXPECT_EQ(o_.settings.cost_other, -3);
  EXPECT_EQ(o_.settings.gap_open, -8);
  EXPECT_EQ(o_.settings.gap_extend, -2);
  // The matrix follows the last option.
  EXPECT_EQ(o_.matrix[0][0], 1);
  // Row A, column G is a transition, so it holds -2 and not the -3 of the other mismatches.
  EXPECT_EQ(o_.matrix[0][2], -2);
}

// A list gives match, transversion, transition and other, in that order, and the costs left out
// are filled in. One value m makes the three mismatch costs -m, a second value serves for all
// three, and with three values the last cost copies the transversion: 5,-4,-2 yields 5, -4, -2,
// -4.
TEST_F(CommandLine, CostListsAreNormalisedAndCompleted) {
  struct Case {
    const char* list;
    int64_t match, transversion, transition, other;
    const char* warnings;
  };
  const char* match_warning = "* Warning : \"match costs are converted into positive value\" \n";
  const char* mismatch_warning =
      "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";
  // The cases keep only a pointer to this text, so it must be a named string that outlives the
  // loop; a temporary would leave the pointer dangling.
  const std::string both = std::string(match_warning) + mismatch_warning;
  const Case cases[] = {
      {"6", 6, -6, -6, -6, ""},
      {"-2,3", 2, -3, -3, -3, both.c_str()},
      {"5,-4", 5, -4, -4, -4, ""},
      {"5,-4,-2", 5, -4, -2, -4, ""},
      {"5,-4,-2,-7", 5, -4, -2, -7, ""},
      {"4,2,1,3", 4, -2, -1, -3, mismatch_warning},
      {"-7", 7, -7, -7, -7, match_warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // apply_costs changes o_ in place, so the defaults are restored to keep one case from
    // affecting the next.
    SetUp();
    testing::internal::CaptureStderr();
    lumo::apply_costs(o_, "-C", c.list);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o_.settings.cost_match, c.match);
    EXPECT_EQ(o_.settings.cost_transversion, c.transversion);
    EXPECT_EQ(o_.settings.cost_transition, c.transition);
    EXPECT_EQ(o_.settings.cost_other, c.other);
    EXPECT_EQ(o_.settings.full_matrix_given, 0);
    // One warning covers the mismatch costs together, so 4,2,1,3 prints it once. For -7 only the
    // match warning appears, since the mismatches filled in for it are not counted as converted.
    EXPECT_EQ(err, c.warnings);
  }
}

TEST_F(CommandLine, SixteenCostsFillTheMatrix) {
  // Cells across the diagonal are independent: [C][G] is -7, while [G][C], at index 2*4+1 = 9, is
  // given as -10.
  parse({"-C", "1,-2,-3,-4,-5,6,-7,-8,-9,-10,11,-12,-13,-14,-15,16"});
  EXPECT_EQ(o_.settings.full_matrix_given, 1);
  // The first four values are kept as the costs, unchanged.
  EXPECT_EQ(o_.settings.cost_match, 1);
  EXPECT_EQ(o_.settings.cost_transversion, -2);
  EXPECT_EQ(o_.settings.cost_transition, -3);
  EXPECT_EQ(o_.settings.cost_other, -4);
  // Row-major A, C, G, T: [C][G] is value 6 (index 1*4+2 = -7), [T][T] value 16.
  EXPECT_EQ(o_.matrix[1][2], -7);
  EXPECT_EQ(o_.matrix[3][3], 16);

  // A later short list clears the flag again.
  parse({"-C", "1,-2,-3,-4,-5,6,-7,-8,-9,-10,11,-12,-13,-14,-15,16", "-C", "5"});
  EXPECT_EQ(o_.settings.full_matrix_given, 0);
  EXPECT_EQ(o_.settings.cost_transversion, -5);
}

TEST_F(CommandLine, PositiveGapCostsBecomeNegative) {
  testing::internal::CaptureStderr();
  // The two values are converted separately: 10 becomes -10 while -3 stays, and one positive value
  // is enough for the warning.
  lumo::apply_gaps(o_, "-G", "10,-3");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Warning : \"gaps costs are converted into negative values\" \n");
  EXPECT_EQ(o_.settings.gap_open, -10);
  EXPECT_EQ(o_.settings.gap_extend, -3);

  testing::internal::CaptureStderr();
  lumo::apply_gaps(o_, "-G", "-20,-5");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(o_.settings.gap_open, -20);
  EXPECT_EQ(o_.settings.gap_extend, -5);
}

TEST_F(CommandLine, LambdaAndKAreTakenAsGiven) {
  parse({"-L", "0.25,1e-9"});
  EXPECT_DOUBLE_EQ(o_.settings.lambda, 0.25);
  EXPECT_DOUBLE_EQ(o_.settings.K, 1e-9);
}

TEST_F(CommandLine, SeedListReplacesTheSeedsInSpanOrder) {
  parse({"-p", "##-##,###"});
  ASSERT_EQ(o_.seeds.count, 2);
  EXPECT_EQ(o_.seeds.pattern[0], "###");
  EXPECT_EQ(o_.seeds.pattern[1], "##-##");
  // min_span is the length of the shortest seed, here the 3 of ###.
  EXPECT_EQ(o_.seeds.min_span, 3);

  // Jokers of any kind are rewritten.
  parse({"-p", "@-_-#,#_#x#"});
  ASSERT_EQ(o_.seeds.count, 2);
  EXPECT_EQ(o_.seeds.pattern[0], "@---#");
  EXPECT_EQ(o_.seeds.pattern[1], "#-#-#");
}

TEST_F(CommandLine, ThirtyTwoSeedsAreAccepted) {
  std::string list;
  // The lengths run from 1 to 5 and start over, so many seeds are equal; the count of 32 shows
  // that duplicates are kept. One seed more is refused as too many.
  for (int k = 0; k < 32; ++k) {
    if (k) list += ',';
    list.append(static_cast<std::size_t>(k % 5 + 1), '#');
  }
  parse({"-p", list});
  ASSERT_EQ(o_.seeds.count, 32);
  EXPECT_EQ(o_.seeds.min_span, 1);
}

TEST_F(CommandLine, SecondOutputFileReplacesTheFirst) {
  const std::string first = dir_.path() + "/first.out";
  const std::string second = dir_.path() + "/second.out";
  dir_.write("first.out", "old content");
  parse({"-o", first, "-o", second});
  ASSERT_NE(o_.settings.output_stream, nullptr);
  EXPECT_EQ(o_.settings.output_name, second);
  // parse() leaves the stream of the second file open for writing. The flush is needed because the
  // file is read back by name while the x could still sit in the stream's buffer.
  std::fputs("x", o_.settings.output_stream);
  std::fflush(o_.settings.output_stream);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(lumo_test::read_file(first), "");  // truncated and left empty
  EXPECT_EQ(lumo_test::read_file(second), "x");
}

TEST_F(CommandLine, AnOptionValueMayLookLikeAnOption) {
  const std::string name = dir_.path() + "/-x";
  parse({"-o", name});
  EXPECT_EQ(o_.settings.output_name, name);
  EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(CommandLine, TwoFilesKeepTheirOrder) {
  const std::string second = dir_.write("b.fa", ">b\nACGT\n");
  parse({second});  // parse() appends the first file after it
  EXPECT_EQ(o_.settings.file_count, 2);
  EXPECT_EQ(o_.settings.file_names[0], second);
  EXPECT_EQ(o_.settings.file_names[1], seq_);
}

TEST_F(CommandLine, UsageShowsCurrentValues) {
  EXPECT_EQ(lumo::usage_text(o_.settings, o_.seeds), driver_test::default_usage());
  // Two values are not shown as typed: 3.14159 appears as 3.14, and the seeds #@#,## appear in
  // span order as ##,#@#.
  parse({"-X", "30", "-E", "0.001", "-e", "3.14159", "-t", "0.5", "-W", "1,2", "-w", "2.5", "-M", "1", "-a",
         "7", "-i", "9", "-m", "11", "-O", "12", "-S", "13", "-T", "14", "-c", "1", "-p", "#@#,##",
         "-B", "5"});
  const std::string u = lumo::usage_text(o_.settings, o_.seeds);
  for (const char* line : {
           "      -M <int> select a scoring Matrix (default 1):\n",
           "      -X <int>  Xdrop threshold score (default 30)\n",
           "      -E <int>  E-value threshold (default 0.001)\n",
           "                ranging between 0 (no filter) and 6 (default 3.14)\n",
           "      -O <int> limit number of Output alignments (default 12)\n",
           "      -S <int> Select sequence from the first multi-fasta file (default 13)\n",
           "               valid for single sequence comparison only (default 14 bp)\n",
           "                 (default  \"##,#@#\")\n",
           "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default 1)\n",
           "                ranging between 0.0 (no trim) and +inf (default 0.5)\n",
           "      -a <int> statistical tolerance Alpha (%) (default 7%)\n",
           "      -i <int> Indel rate (%)                  (default 9%)\n",
           "      -m <int> Mutation rate (%)               (default 11%)\n",
           "                     alignments (default <1,2>)\n",
           "                alignments (default 2.5)\n",
           "               together, 0 for one record at a time (default 5)\n",
       }) {
    // The newline that ends each expected text makes sure that nothing follows the value on its
    // line.
    EXPECT_NE(u.find(line), std::string::npos) << line;
  }
  // Same number of lines as the default screen: only values changed.
  EXPECT_EQ(driver_test::occurrences(u, "\n"), driver_test::occurrences(driver_test::default_usage(), "\n"));
}

}  // namespace
