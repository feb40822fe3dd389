// Command-line errors, "-h" and "-v" through the binary: exact messages,
// the usage screen and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_test_util.h"
#include "run_lumo.h"

namespace {

using driver_test::default_usage;
using driver_test::error_output;
using lumo_test::run_lumo;

// One refused command line and the message it must give. The comparison is exact, so a message
// keeps the leading and double blanks the program prints.
struct ErrorCase {
  std::vector<std::string> args;
  std::string pieces;  // the text between "** ERROR:\n  " and "\n"
};

// Joins n copies of item with commas, so that a case can sit one step past a limit: list_of(3,
// "1") gives "1,1,1", and n = 0 gives an empty string.
std::string list_of(int n, const std::string& item) {
  std::string s;
  for (int k = 0; k < n; ++k) s += (k ? "," : "") + item;
  return s;
}

// Goes through the binary so that the exit status and both output streams are seen. Standard
// output must stay empty, or error text would mix with results that are piped onward.
TEST(CommandLineErrors, EachFailureHasItsMessageUsageAndStatusOne) {
  lumo_test::TempDir dir;
  const std::string fa = dir.write("a.fa", ">a\nACGTACGTACGTACGTACGT\n");
  const std::string missing = dir.path() + "/missing.fa";
  // The first failure from the left is the one reported: in {missing, "-x"} the file that cannot
  // be opened is named, not the invalid option after it. Several rows sit just past an accepted
  // value: 2147483648 for --Budget, 33 seeds where 32 pass, 17 costs where 16 pass. Lists of 5 and
  // 15 costs are below that limit but have a length that is not taken. For -s, 69 and 90 get
  // messages that differ in wording.
  const std::vector<ErrorCase> cases = {
      {{"-d", "10", fa}, "\"-d\" is followed by an integer outside the range"},
      {{"--display=10", fa}, "\"--display\" is followed by an integer outside the range"},
      {{"--Gaps=1", fa}, "\"--Gaps\" is not followed by an <int>,<int>"},
      {{"--help=1", fa}, "\"--help\" takes no value"},
      {{"--version=", fa}, "\"--version\" takes no value"},
      {{"--lowercase=yes", fa}, "\"--lowercase\" takes no value"},
      {{"-d=3", fa}, "\"-d=3\" is not a valid argument"},
      {{"--displayx=3", fa}, "\"--displayx=3\" is not a valid argument"},
      {{"-", "-"}, "\"-\" (standard input) can be given for one file only"},
      {{"--output=", fa}, "Can't create file \"\""},
      {{fa, "-d"}, "\"-d\" found without argument"},
      {{"--display", "99999999999999999999", fa},
       "\"--display\" is not followed by an integer or by an integer outside the range"},
      {{"-O", "0", fa}, "\"-O\" is followed by an integer outside the range"},
      {{"-a", "0", fa}, "\"-a\" is followed by an integer outside the range"},
      {{"-B", "-1", fa}, "\"-B\" is followed by an integer outside the range"},
      {{"--Budget=2147483648", fa}, "\"--Budget\" is followed by an integer outside the range"},
      {{"--Budget", "99999999999999999999", fa},
       "\"--Budget\" is not followed by an integer or by an integer outside the range"},
      {{fa, "-B"}, "\"-B\" found without argument"},
      {{"-E", "1e400", fa}, "\"-E\" is not followed by a double"},
      {{"-E", "0", fa}, "\"-E\" is followed by a double outside the range"},
      {{"-E", "nan", fa}, "\"-E\" is followed by a double outside the range"},
      {{"-e", "6.01", fa}, "\"-e\" is followed by a double outside the range"},
      {{"-W", "5", fa}, "\"-W\" is not followed by an <int>,<int>"},
      {{"-W", "a,5", fa}, "\"-W\" is not followed by an <int>,<int>"},
      {{"-W", "5,-1", fa}, "\"-W\" is followed by integers  outside the range"},
      {{"--Gaps", "100001,-1", fa}, "\"--Gaps\" is followed by integers  outside the range"},
      {{"-G", "1,99999999999999999999", fa}, "\"-G\" is followed by integers  outside the range"},
      {{"-s", "69", fa}, "\"-s\" is followed by integers outside the range"},
      {{"-s", "90", fa}, "\"-s\" is followed by an integer outside the range"},
      {{fa, "-o"}, "\"-o\" found without filename"},
      {{"-o", dir.path() + "/no/such/dir/out", fa}, "Can't create file \"" + dir.path() + "/no/such/dir/out\""},
      {{"-C", "5,99999999999999999999", fa}, "\"-C\" is not followed by a list of integers"},
      {{"-C", list_of(17, "1"), fa}, " -\"-C\" has too many arguments"},
      {{"-C", "1,2,3,4,5", fa}, " -\"-C\" has an incorrect number of arguments"},
      {{"-C", list_of(15, "1"), fa}, " -\"-C\" has an incorrect number of arguments"},
      {{"-L", "0.1", fa}, "\"-L\" is not followed by an <real>,<real>"},
      {{"-L", "0.1,2e9", fa}, "\"-L\" is followed by integers outside the range"},
      {{"-L", "0,0.1", fa}, "\"-L\" is followed by integers outside the range"},
      {{fa, "-p"}, "\"-p\" found without motif"},
      {{"-p", "--_-,-", fa}, " pattern \"--_-,-\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-p", "##-#,--_-,#", fa}, " pattern \"--_-\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-p", ",##-#", fa}, " pattern \"\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-p", "##-#,,#", fa}, " pattern \"\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"--pattern", list_of(33, "#"), fa}, " pattern \"--pattern\" has too many seeds"},
      {{"-x", fa}, "\"-x\" is not a valid argument"},
      {{"-d1", fa}, "\"-d1\" is not a valid argument"},
      {{"--disp", "1", fa}, "\"--disp\" is not a valid argument"},
      {{fa, fa, "third"}, "Too many files : \"third\" is the third one ..."},
      {{missing, "-x"}, "Can't open file \"" + missing + "\""},
      {{dir.path()}, "Can't open file \"" + dir.path() + "\""},
      {{}, "No file found ... give at least one file ..."},
      {{"-d", "2"}, "No file found ... give at least one file ..."},
  };
  for (const ErrorCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a.substr(0, 40) + " ";
    SCOPED_TRACE(label);
    const auto r = run_lumo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error_output(c.pieces));
  }
}

// The name has 5 + 20000 + 3 = 20008 characters, more than the system takes as a path, so opening
// fails whatever /tmp holds. A fixed-size message buffer would cut the name and fail the
// comparison.
TEST(CommandLineErrors, LongFileNamesAreReportedWhole) {
  const std::string name = "/tmp/" + std::string(20000, 'n') + ".fa";
  const auto r = run_lumo({name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error_output("Can't open file \"" + name + "\""));
}

TEST(CommandLineErrors, UsageAfterAnErrorShowsTheValuesReadSoFar) {
  // -X is stored before -d is refused, so the screen printed with the error shows 30 where the
  // default is 25.
  const auto r = run_lumo({"-X", "30", "-d", "10"});
  EXPECT_EQ(r.status, 1);
  std::string usage = default_usage();
  const std::string from = "(default 25)";
  // Only the first match is replaced, so the Xdrop entry must be the first in the screen with this
  // default. If the text were gone, replace would get npos and throw std::out_of_range.
  usage.replace(usage.find(from), from.size(), "(default 30)");
  EXPECT_EQ(r.err, "** ERROR:\n  \"-d\" is followed by an integer outside the range\n" + usage);
}

// Help that was asked for is no failure: the status is 0, yet the screen goes to standard error,
// without an ERROR line in front.
TEST(CommandLineHelp, HelpShowsTheScreenAndEndsWithZero) {
  const auto plain = run_lumo({"-h"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, default_usage());

  // Options before --help show in the screen, while no-such-file after it causes no error. The
  // seeds appear in span order, ### (3) before ##-## (5), not as typed.
  const auto after = run_lumo({"-X", "30", "-p", "##-##,###", "--help", "no-such-file"});
  EXPECT_EQ(after.status, 0);
  std::string usage = default_usage();
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"(default 25)", "(default 30)"},
           {"(default  \"###-#@-##@##,###--#-#--#-###\")", "(default  \"###,##-##\")"}}) {
    usage.replace(usage.find(from), from.size(), to);
  }
  EXPECT_EQ(after.err, usage);
}

TEST(CommandLineHelp, VersionEndsAtOnce) {
  lumo_test::TempDir dir;
  const std::string fa = dir.write("a.fa", ">a\nACGT\n");
  // The option ends the run wherever it stands: alone, without the file a normal run needs,
  // between two files, before a name that cannot be opened, and before further options.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-v"}, {fa, "--version", fa}, {"-v", "no-such-file"}, {"-v", "-d", "9"}}) {
    const auto r = run_lumo(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "version 1.14\n");
  }
}

TEST(CommandLineFiles, SecondOutputFileLeavesTheFirstCreatedAndEmpty) {
  lumo_test::TempDir dir;
  const std::string fa = dir.write("a.fa", ">a\nACGTACGTACGTACGTACGT\n");
  const std::string first = dir.write("first.out", "old");
  const std::string second = dir.path() + "/second.out";
  // Both -o options are carried out in turn: the second takes over the output, and the first file
  // loses its old content though nothing is written to it.
  const auto r = run_lumo({"-o", first, "-o", second, fa, "-d", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lumo_test::read_file(first), "");
  EXPECT_NE(lumo_test::read_file(second), "");
}

// Output files are emptied only once the whole command line is accepted: a
// refused one creates them but leaves what they held.
TEST(CommandLineFiles, RefusedCommandLineLeavesOutputFilesAsTheyWere) {
  lumo_test::TempDir dir;
  const std::string first = dir.write("first.out", "old");
  const std::string second = dir.path() + "/second.out";
  // The options themselves are valid, -d 9 included; the line is refused because it names no
  // sequence file, which is known only at its end. Both output files have been opened by then, so
  // this checks that opening alone does not empty them.
  const auto r = run_lumo({"-o", first, "-o", second, "-d", "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lumo_test::read_file(first), "old");
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(lumo_test::read_file(second), "");
}

}  // namespace
