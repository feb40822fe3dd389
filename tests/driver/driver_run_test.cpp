// The run driver end to end: chunk selection, strands, progress messages,
// statistics blocks and write failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver_test_util.h"
#include "run_lumo.h"

namespace {

using driver_test::occurrences;
using driver_test::random_dna;
using lumo_test::run_lumo;

// Must match the program's text byte for byte, inner quotes and final blank included. A run
// without -S prints it once, because chunk 0 (all chunks) is the default, and a run with -S 1 must
// not print it.
const char* const all_chunks_warning =
    "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
    "slow !!\" \n";
// All three stages as one string, so that a match also proves their order and that nothing is
// printed between them.
const char* const progress_lines =
    "\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n";

// The size test has to come first: with a shorter `s` the unsigned subtraction would wrap, and
// compare() would throw for a position past the end.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Two related chunks, so that every stage has work: the second is the first
// with a point change every 25 positions.
std::string two_chunk_fasta() {
  // The fixed seed gives every test the same sequences. The changes fall on positions 10, 35, ...
  // 2985, 120 in all, and each one alters its base (A becomes C, any other letter becomes A),
  // leaving 24 unchanged bases between neighbours.
  const std::string a = random_dna(3000, 7);
  std::string b = a;
  for (std::size_t k = 10; k < b.size(); k += 25) b[k] = b[k] == 'A' ? 'C' : 'A';
  return ">first\n" + a + "\n>second\n" + b + "\n";
}

class DriverRun : public ::testing::Test {
 protected:
  // Declared before `fa_`, whose initializer writes into this directory: members are initialized
  // in declaration order.
  lumo_test::TempDir dir_;
  std::string fa_ = dir_.write("two.fa", two_chunk_fasta());
};

TEST_F(DriverRun, AllChunksPrintTheWarningAndTwoStatisticsBlocks) {
  const auto r = run_lumo({fa_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, all_chunks_warning), 1);
  // A run over all chunks shows no progress messages, even though it searches both strands.
  EXPECT_EQ(r.err.find(" grouping   ...."), std::string::npos);
  EXPECT_EQ(occurrences(r.err, "* Statistical parameters\n"), 1);
  // One line comes from the block of the passes, the other from `zero_block`, which the next check
  // expects directly before the real-time line.
  EXPECT_EQ(occurrences(r.err, "  pre-proc. cpu-time"), 2);
  EXPECT_NE(r.err.find(std::string(driver_test::zero_block) + "     real-time spent = "), std::string::npos);
  EXPECT_NE(r.err.find("  rho    = 135\n  delta  = 6\n"), std::string::npos);
  // The statistics close the run, after the parameter summary.
  const auto summary = r.err.find("* Parameters\n");
  ASSERT_NE(summary, std::string::npos);
  // find() returns npos for an absent title, which would satisfy this comparison too; the count
  // above is what proves the title is there.
  EXPECT_LT(summary, r.err.find("* Statistical parameters\n"));
  EXPECT_TRUE(ends_with(r.err.substr(0, r.err.rfind("real-time spent")), "     "));
}

TEST_F(DriverRun, OneChunkBothStrandsShowsTheProgressMessagesOnce) {
  const auto r = run_lumo({"-S", "1", fa_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, progress_lines), 1);
  // Counted apart from the whole block, so that a second, incomplete set of messages would show up
  // as well.
  EXPECT_EQ(occurrences(r.err, " grouping   ...."), 1);
  EXPECT_EQ(r.err.find(all_chunks_warning), std::string::npos);
  EXPECT_EQ(occurrences(r.err, "  pre-proc. cpu-time"), 1);
}

TEST_F(DriverRun, OneStrandShowsNoProgressMessage) {
  // Each strand is searched alone, on the second chunk; progress messages belong to runs over both
  // strands.
  for (const char* strand : {"0", "1"}) {
    SCOPED_TRACE(strand);
    const auto r = run_lumo({"-S", "2", "-r", strand, fa_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(" grouping   ...."), std::string::npos);
    EXPECT_EQ(r.err.find("finished\n"), std::string::npos);
  }
}

TEST_F(DriverRun, GivenLambdaAndKAreUsedUnchanged) {
  const auto r = run_lumo({"-L", "0.5,0.25", "-S", "1", fa_});
  ASSERT_EQ(r.status, 0) << r.err;
  // Matching from the title through both values ties them to this block and shows that they were
  // not replaced by computed ones.
  EXPECT_NE(r.err.find("* Statistical parameters\n  lambda = 0.5\n  K      = 0.25\n"), std::string::npos);
}

TEST_F(DriverRun, CriterionOneLabelsTheChainingTime) {
  const auto r = run_lumo({"-c", "1", "-S", "1", fa_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "  # single hit tests =   f:"), 1);
  EXPECT_EQ(occurrences(r.err, "  # single hit ext.s =   f:"), 1);
  // This label takes the place of "chain.    cpu-time", which the default criterion prints (see
  // `zero_block`).
  EXPECT_EQ(occurrences(r.err, "  ch./hit.  cpu-time =   f:"), 1);
}

TEST_F(DriverRun, EveryComparisonModeRunsToTheEnd) {
  const std::string one = dir_.write("one.fa", ">only\n" + random_dna(2000, 3) + "\n");
  // The last record has no line end, so this file also covers input that stops in the middle of a
  // line.
  const std::string other = dir_.write("other.fa", ">x\n" + random_dna(1500, 4) + "\n>y\n" + random_dna(900, 5));
  // In order: one file against itself over all chunks, the same with one chunk, two files, then
  // each strand alone. The sequences are unrelated, so only the status and the statistics title
  // are checked, not any alignment.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {one}, {"-S", "1", one}, {one, other}, {"-r", "1", other, one}, {"-r", "0", "-d", "3", one}}) {
    std::string label;
    for (const auto& a : args) label += a + " ";
    SCOPED_TRACE(label);
    const auto r = run_lumo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "* Statistical parameters\n"), 1);
  }
}

TEST_F(DriverRun, ShortChunkIsSkippedWhenAllChunksRun) {
  // "tiny" has 7 bases, fewer than the 12 positions of the default seed ###-#@-##@##. It stands
  // between two usable records, so the run has to carry on after skipping it.
  const std::string fa = dir_.write(
      "short.fa", ">big\n" + random_dna(500, 1) + "\n>tiny\nACGTACG\n>big2\n" + random_dna(500, 2) + "\n");
  const auto r = run_lumo({fa});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "* Warning : \"query chunk \"tiny\" of file \"" + fa +
                                   "\" is too small to be indexed, it is skipped\" \n"),
            1);
  EXPECT_NE(r.err.find("* Statistical parameters\n"), std::string::npos);

  // Selected on its own, the short chunk stays an error.
  const auto selected = run_lumo({"-S", "2", fa});
  EXPECT_EQ(selected.status, 1);
  EXPECT_EQ(selected.out, "");
  // The usage screen shows the current settings as defaults, hence "default 2" after -S 2. Only
  // the end of standard error is compared, so other messages may come before it.
  EXPECT_TRUE(ends_with(selected.err, driver_test::error_output_with_chunk(
                                             "selected query chunk \"" + fa +
                                                 "\" is too small to be indexed, please change the seed "
                                                 "with the -p ##-# parameter",
                                             2)));
  // A seed short enough makes the chunk usable.
  const auto short_seed = run_lumo({"-S", "2", "-p", "####", fa});
  EXPECT_EQ(short_seed.status, 0) << short_seed.err;
}

TEST_F(DriverRun, SelectingAMissingChunkIsAnError) {
  // The file holds two chunks, so 3 is the first number past the end.
  const auto r = run_lumo({"-S", "3", fa_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ends_with(r.err, driver_test::error_output_with_chunk(
                                       "selected fastachunk does not exist in\"" + fa_ +
                                           "\" file , please check your -S parameter",
                                       3)));
  EXPECT_EQ(r.err.find("Statistical"), std::string::npos);
}

TEST_F(DriverRun, UnreadableInputEndsWithStatusOne) {
  const auto r = run_lumo({"/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/dev/null"), std::string::npos);
  EXPECT_EQ(r.err.find("Statistical"), std::string::npos);
}

// Runs the binary with descriptor `fd` (1 or 2) sent to `path`; returns the
// exit status and, when standard error was not redirected, its text.
std::pair<int, std::string> run_redirected(int fd, const std::string& path, const std::vector<std::string>& args) {
  lumo_test::TempDir dir;
  const std::string err_path = dir.path() + "/stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened without O_CREAT, so `path` must already exist; a missing one ends the child with 127.
    const int target = open(path.c_str(), O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to the file first and `target` is applied second, so for fd 2 the target
    // wins and the file stays empty. The child leaves by _exit, which keeps it from running the
    // test program's exit handlers or flushing its copied buffers.
    if (target < 0 || err < 0 || dup2(err, 2) < 0 || dup2(target, fd) < 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(LUMO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer after the last argument.
    argv.push_back(nullptr);
    execv(LUMO_BINARY, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A run killed by a signal gives 128, which cannot be mistaken for the program's own 0 or 1.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128, lumo_test::read_file(err_path)};
}

TEST_F(DriverRun, ReportWriteFailureIsAnError) {
  // Format 2 always writes its header line, so the report is never empty.
  const auto r = run_lumo({"-d", "2", "-S", "1", "-o", "/dev/full", fa_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("* Error : \"cannot write the report to /dev/full\" \n"), std::string::npos) << r.err;

  const auto [status, err] = run_redirected(1, "/dev/full", {"-d", "2", "-S", "1", fa_});
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("* Error : \"cannot write the report to standard output\" \n"), std::string::npos) << err;

  // Messages that cannot be written end the run with status 1 too.
  const std::string out = dir_.path() + "/report.txt";
  EXPECT_EQ(run_redirected(2, "/dev/full", {"-d", "2", "-S", "1", "-o", out, fa_}).first, 1);
  // The same redirection to a device that accepts writes gives 0, which shows that the status 1
  // above comes from the failed writes. The report goes to a file in both runs because
  // run_redirected leaves standard output alone for fd 2.
  EXPECT_EQ(run_redirected(2, "/dev/null", {"-d", "2", "-S", "1", "-o", out, fa_}).first, 0);
}

TEST_F(DriverRun, ReportGoesToTheOutputFile) {
  const std::string out = dir_.path() + "/report.txt";
  const auto to_file = run_lumo({"-d", "3", "-S", "1", "-o", out, fa_});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  const auto to_stdout = run_lumo({"-d", "3", "-S", "1", fa_});
  ASSERT_EQ(to_stdout.status, 0);
  // Without this check, two empty reports would pass the comparison below.
  EXPECT_FALSE(to_stdout.out.empty());
  EXPECT_EQ(lumo_test::read_file(out), to_stdout.out);
}

}  // namespace
