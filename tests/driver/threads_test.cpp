// Searches on several threads give the one-thread result: the same report
// bytes in every format, and the same standard error (dots, warnings, stage
// lines, counters) apart from the processor and real times and the thread
// count of the parameter summary. Run under ThreadSanitizer by `make test`.
#include <gtest/gtest.h>
#include <sched.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "run_lumo.h"

namespace {

using driver_test::occurrences;
using driver_test::random_dna;
using lumo_test::run_lumo;

const std::string regression = std::string(LUMO_SOURCE_DIR) + "/tests/driver/regression/";

// The thread counts a comparison runs; under ThreadSanitizer, ten times
// slower, an odd count and one far above the cores only.
std::vector<int> thread_counts(std::vector<int> counts) {
#ifdef __SANITIZE_THREAD__
  if (counts.size() > 2) return {counts[1], counts.back()};
  return {counts.back()};
#else
  return counts;
#endif
}

// Standard error without the lines that depend on the clock or on -P.
std::string without_times(const std::string& err) {
  std::istringstream in(err);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" cpu-time = ") != std::string::npos || line.find("real-time spent = ") != std::string::npos ||
        line.rfind("  threads = ", 0) == 0)
      continue;
    kept += line + "\n";
  }
  return kept;
}

// The run at -P 1 and at each of `counts`: equal reports and messages.
void expect_same_at_every_thread_count(const std::vector<std::string>& args,
                                       const std::vector<int>& counts_wanted = {2, 3, 8, 32}) {
  const std::vector<int> counts = thread_counts(counts_wanted);
  std::vector<std::string> one = args;
  one.insert(one.end(), {"-P", "1"});
  const lumo_test::RunResult base = run_lumo(one);
  ASSERT_EQ(base.status, 0) << base.err;
  ASSERT_NE(base.err.find("  threads = 1\n"), std::string::npos);
  for (int n : counts) {
    std::vector<std::string> many = args;
    many.insert(many.end(), {"--threads", std::to_string(n)});
    const lumo_test::RunResult r = run_lumo(many);
    SCOPED_TRACE("-P " + std::to_string(n));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == base.out) << lumo_test::first_difference(r.out, base.out);
    EXPECT_TRUE(without_times(r.err) == without_times(base.err))
        << lumo_test::first_difference(without_times(r.err), without_times(base.err));
    EXPECT_NE(r.err.find("  threads = " + std::to_string(n) + "\n"), std::string::npos);
  }
}

std::string complement_reversed(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

// A copy with about one substitution in `every` letters.
std::string mutated(std::string s, std::mt19937& gen, unsigned every) {
  for (char& c : s)
    if (gen() % every == 0) c = "ACGT"[(std::string("ACGT").find(c) + 1 + gen() % 3) % 4];
  return s;
}

// A subject of two records, and a first file of `records` records of very
// different lengths (a few too short to index), most of them mutated copies
// of subject pieces on either strand between random stretches.
struct ManyChunks {
  lumo_test::TempDir dir;
  std::string query, subject;

  ManyChunks(int records, uint32_t seed) {
    std::mt19937 gen(seed);
    const std::string s1 = random_dna(30000, seed + 1), s2 = random_dna(12000, seed + 2);
    const std::string genome = s1 + s2;
    subject = dir.write("s.fa", ">s1 first\n" + s1 + "\n>s2\n" + s2 + "\n");
    std::string q;
    for (int k = 0; k < records; ++k) {
      std::string body;
      const unsigned kind = gen() % 8;
      if (kind == 0) {
        body = random_dna(3 + gen() % 9, seed + 100 + k);  // shorter than the seeds
      } else {
        const std::size_t length = 40 + gen() % (kind < 4 ? 400 : 6000);
        const std::size_t at = gen() % (genome.size() - length);
        std::string piece = mutated(genome.substr(at, length), gen, 8 + gen() % 20);
        if (gen() % 2) piece = complement_reversed(piece);
        body = random_dna(gen() % 300, seed + 200 + k) + piece + random_dna(gen() % 300, seed + 300 + k);
      }
      q += ">q" + std::to_string(k) + "\n" + body + "\n";
    }
    query = dir.write("q.fa", q);
  }
};

TEST(Threads, RegressionInputsInEveryFormat) {
  for (int d = 0; d <= 9; ++d) {
    SCOPED_TRACE("-d " + std::to_string(d));
    expect_same_at_every_thread_count({regression + "query.fa", regression + "subject.fa", "-d", std::to_string(d)});
  }
  expect_same_at_every_thread_count({regression + "single.fa", "-d", "5"});
  expect_same_at_every_thread_count({regression + "query.fa", regression + "subject.fa", "-c", "1", "-d", "2"});
}

// One selected chunk: its two strand passes at once, with the stage lines
// that only the second pass shows.
TEST(Threads, SelectedChunkShowsTheStageLinesOnce) {
  const std::vector<std::string> args = {regression + "query.fa", regression + "subject.fa", "-S", "2", "-d", "1"};
  expect_same_at_every_thread_count(args);
  const lumo_test::RunResult r = run_lumo({args[0], args[1], "-S", "2", "-P", "8"});
  EXPECT_EQ(occurrences(r.err, " grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n"),
            1);
}

TEST(Threads, ManyChunksOfVeryDifferentSizesInEveryFormat) {
  const ManyChunks data(60, 7);
  for (int d : {1, 2, 5, 8}) {
    SCOPED_TRACE("-d " + std::to_string(d));
    expect_same_at_every_thread_count({data.query, data.subject, "-d", std::to_string(d)});
  }
  const lumo_test::RunResult r = run_lumo({data.query, data.subject, "-d", "2", "-P", "8"});
  EXPECT_GE(occurrences(r.err, "is too small to be indexed, it is skipped"), 2) << "the data hold short chunks";
  EXPECT_GE(occurrences(r.out, "\n"), 60) << "and alignments in many chunks";
}

TEST(Threads, SortCodesOfEveryRange) {
  const ManyChunks data(30, 8);
  for (const char* code : {"0", "3", "14", "27", "31", "42", "56", "63", "71", "85"}) {
    SCOPED_TRACE(std::string("-s ") + code);
    expect_same_at_every_thread_count({data.query, data.subject, "-d", "2", "-s", code}, {3, 8});
  }
}

TEST(Threads, OneFileComparedWithItself) {
  const ManyChunks data(25, 9);
  expect_same_at_every_thread_count({data.query, "-d", "5"});
  expect_same_at_every_thread_count({regression + "single.fa", "-d", "1", "-c", "1"});
}

// The output limit is met in several chunks of both strands: the histogram
// runs on from chunk to chunk, so the passes run ahead of their turn must be
// run again from the true counts, and each warning comes once, in order.
TEST(Threads, OutputLimitMetInSeveralChunks) {
  const ManyChunks data(40, 10);
  for (const char* limit : {"1", "3", "20"}) {
    SCOPED_TRACE(std::string("-O ") + limit);
    expect_same_at_every_thread_count({data.query, data.subject, "-d", "2", "-O", limit});
  }
  const lumo_test::RunResult r = run_lumo({data.query, data.subject, "-d", "2", "-O", "3", "-P", "8"});
  EXPECT_GE(occurrences(r.err, "-O limit reached => increasing score threshold"), 3);
}

// Random sequences, options and thread counts, each run against -P 1.
TEST(Threads, RandomRunsMatchTheOneThreadRun) {
  std::mt19937 gen(20261226);
  for (int round = 0; round < 6; ++round) {
    const ManyChunks data(5 + gen() % 30, 1000 + round);
    std::vector<std::string> args = {data.query};
    if (gen() % 4) args.push_back(data.subject);
    const std::vector<std::string> options[] = {
        {"-d", std::to_string(gen() % 10)}, {"-r", std::to_string(gen() % 3)},
        {"-s", std::to_string(10 * (gen() % 9) + gen() % 6)}, {"-c", std::to_string(1 + gen() % 2)},
        {"-O", std::to_string(1 + gen() % 50)}, {"-E", gen() % 2 ? "1e-5" : "100"},
        {"-p", gen() % 2 ? "##-#-###-##" : "#@#--##--#-##@#,###--#-#--#-###"}};
    for (const auto& o : options)
      if (gen() % 2) args.insert(args.end(), o.begin(), o.end());
    const int threads = 2 + static_cast<int>(gen() % 31);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line + "-P " + std::to_string(threads));
    expect_same_at_every_thread_count(args, {threads});
  }
}

// Without -P (or with 0), one thread per CPU of the affinity mask.
TEST(Threads, DefaultIsTheCpusOfTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  const std::string fa = regression + "single.fa";
  const auto pinned = [&] { sched_setaffinity(0, sizeof two, &two); };
  for (const std::vector<std::string>& args : {std::vector<std::string>{fa, "-d", "0"},
                                               std::vector<std::string>{fa, "-d", "0", "-P", "0"}}) {
    const lumo_test::RunResult r = run_lumo(args, LUMO_BINARY, pinned);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("  tolerance  = 5%\n  threads = " + std::to_string(taken) + "\n"), std::string::npos)
        << r.err;
  }
  const lumo_test::RunResult r = run_lumo({fa, "-d", "0", "-P", "1024"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("  threads = 1024\n"), std::string::npos);
}

TEST(Threads, OutOfRangeCountsAreRefused) {
  const std::string fa = regression + "single.fa";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-P", "1025", fa}, std::vector<std::string>{"--threads=-1", fa}}) {
    const lumo_test::RunResult r = run_lumo(args);
    EXPECT_EQ(r.status, 1);
    const std::string option = args[0] == "-P" ? "-P" : "--threads";
    EXPECT_EQ(r.err, driver_test::error_output("\"" + option + "\" is followed by an integer outside the range"));
  }
}

}  // namespace
