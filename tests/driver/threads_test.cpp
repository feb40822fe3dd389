// Searches on several threads give the one-thread result: the same report
// bytes in every format, and the same standard error (dots, warnings, stage
// lines, counters) apart from the processor and real times and the thread
// count of the parameter summary. Run under ThreadSanitizer by `make test`.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/batch_resolution.h"
#include "base/run_settings.h"
#include "driver/driver.h"
#include "driver/parallel_search.h"
#include "driver_test_util.h"
#include "group/regroup.h"
#include "output/report.h"
#include "run_lumo.h"
#include "scoring/karlin.h"
#include "seed/hit_detection.h"
#include "sort/filter.h"

namespace {

using driver_test::occurrences;
using driver_test::random_dna;
using lumo_test::run_lumo;

const std::string regression = std::string(LUMO_SOURCE_DIR) + "/tests/driver/regression/";
const std::string examples = std::string(LUMO_SOURCE_DIR) + "/examples/";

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

// The report formats a comparison runs; under ThreadSanitizer one table and
// the alignment text.
std::vector<int> formats() {
#ifdef __SANITIZE_THREAD__
  return {1, 2};
#else
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
#endif
}

// Values of an option a comparison runs; under ThreadSanitizer the first only.
std::vector<std::string> values(std::vector<std::string> all) {
#ifdef __SANITIZE_THREAD__
  all.resize(1);
#endif
  return all;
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

// A first file long enough to be cut into a piece per two threads (pieces of
// at least 64 Ki positions) at -P 8 and 32, the pieces' groups scanned at once.
TEST(Threads, ManyChunksCutIntoPiecesOfTheThreads) {
  const ManyChunks data(200, 11);
  std::ifstream in(data.query);
  std::string line;
  std::size_t letters = 0;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line.size();
  ASSERT_GT(letters, std::size_t{4} << 16) << "too short for four pieces";
  expect_same_at_every_thread_count({data.query, data.subject, "-d", "2"}, {2, 8, 32});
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

// One query chunk against one subject chunk, and one sequence against
// itself: each strand pass is a single pass, so its tuple lists are what
// the helper threads resolve, at every thread count and in every format.
TEST(Threads, OneChunkPairAndSelfComparisonInEveryFormat) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
  for (int d : formats()) {
    SCOPED_TRACE("-d " + std::to_string(d));
    expect_same_at_every_thread_count({q, t, "-d", std::to_string(d)});
  }
  for (const std::string& c : values({"2", "1"})) {
    SCOPED_TRACE("-c " + c);
    expect_same_at_every_thread_count({q, t, "-d", "2", "-c", c});
    expect_same_at_every_thread_count({q, "-d", "5", "-c", c});
  }
}

// Keys trimmed from the key lists that the seeds build side by side on the
// helpers: the same keys removed (counted per strand) as one after the other.
TEST(Threads, TrimmedKeyListsBuiltOnHelpers) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
  const lumo_test::RunResult r = run_lumo({q, t, "-d", "2", "-t", "1", "-P", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t counted = r.err.find("# keys removed");
  ASSERT_NE(counted, std::string::npos) << r.err;
  const std::string line = r.err.substr(counted, r.err.find('\n', counted) - counted);
  ASSERT_EQ(line.find("f:        0 "), std::string::npos) << "no key was trimmed: " << line;
  expect_same_at_every_thread_count({q, t, "-d", "2", "-t", "1"}, {2, 8});
}

// The output limit reached in the middle of a one-chunk pass: the batches
// before it go to the helpers, the lists that could pass it are resolved in
// turn, and the warning and the threshold lines come once, in order.
TEST(Threads, OutputLimitReachedInTheMiddleOfAPass) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
  for (const std::string& limit : values({"40", "400"})) {
    SCOPED_TRACE("-O " + limit);
    for (const std::string& c : values({"2", "1"})) {
      SCOPED_TRACE("-c " + c);
      expect_same_at_every_thread_count({q, t, "-d", "2", "-O", limit, "-c", c});
    }
    const lumo_test::RunResult r = run_lumo({q, t, "-d", "2", "-O", limit, "-P", "8"});
    EXPECT_GE(occurrences(r.err, "-O limit reached => increasing score threshold"), 2);
    EXPECT_GE(occurrences(r.err, "the score threshold is now = "), 2);
  }
}

// The room the output limit leaves before a candidate could raise the
// threshold: only the classes whose bound 2^i - 1 lies above it count.
TEST(Threads, OutputLimitRoomCountsTheClassesAboveTheThreshold) {
  lumo::PassRecord pass;
  pass.score_threshold = 40;  // classes 6 (bound 63) and up count
  EXPECT_EQ(lumo::output_limit_room(pass, 10), 10);
  pass.score_class_counts[5] = 1000;  // bound 31: below the threshold, never raises it
  EXPECT_EQ(lumo::output_limit_room(pass, 10), 10);
  pass.score_class_counts[6] = 7;
  pass.score_class_counts[9] = 3;
  EXPECT_EQ(lumo::output_limit_room(pass, 10), 3);
  pass.score_class_counts[12] = 10;
  EXPECT_EQ(lumo::output_limit_room(pass, 10), 0);
  pass.score_threshold = 4095;  // the class of 12 now lies at the threshold
  EXPECT_EQ(lumo::output_limit_room(pass, 10), 10);
}

// A search set up from a command line; it owns its sequences.
std::unique_ptr<lumo::PreparedSearch> set_up(std::vector<std::string> args) {
  args.insert(args.begin(), "lumo");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto search = std::make_unique<lumo::PreparedSearch>();
  lumo::set_up_search(static_cast<int>(args.size()), argv.data(), *search);
  return search;
}

// The scan and resolution of one strand pass of the first chunk, its messages kept.
void scan_pass(const lumo::SearchContext& ctx, int64_t reverse, lumo::PassRecord& f, lumo::MessageBuffer& messages) {
  const lumo::SequenceStore& first = *ctx.first;
  const lumo::SequenceStore& second = *ctx.second;
  f.query = (reverse ? ctx.first_reverse->data() : first.data.data()) + first.chunkstart[0];
  f.query_size = first.chunksize[0];
  f.reverse = reverse;
  f.score_threshold = lumo::minimal_score(f.query_size, second.size, ctx.settings.K, ctx.settings.lambda,
                                                ctx.settings.evalue_threshold);
  messages.live = false;
  f.messages = &messages;
  if (ctx.settings.file_count == 2) {
    lumo::scan_pass(ctx, f.query, f.query_size, second.data.data(), second.size, second.nbchunks, second.chunkname,
                   second.chunksize, second.chunkstart, f);
  } else if (reverse) {
    lumo::scan_pass_reverse_self(ctx, f.query, first.data.data(), f.query_size, f);
  } else {
    lumo::scan_pass_self(ctx, f.query, f.query_size, f);
  }
}

// Everything the resolution gives a pass: its alignments in list order with
// their tuples, its counters, histogram, threshold, messages and the tuples
// still taken from its pool.
std::string resolved(const lumo::PassRecord& f, const lumo::MessageBuffer& messages) {
  std::ostringstream out;
  int64_t alignments = 0;
  for (const lumo::LocalAlignment* a = f.ma_head; a; a = a->next) {
    ++alignments;
    out << a->query_start << '-' << a->query_end << ' ' << a->subject_start << '-' << a->subject_end << ' '
        << a->score << ' ' << int{a->reverse} << ' ' << a->query_chunk << ' ' << a->subject_chunk << ':';
    for (const lumo::Tuple* t = a->tuples; t; t = t->next) out << ' ' << t->pos << ',' << t->diag << ',' << t->size;
    out << '\n';
    if (a == f.ma_tail) break;
  }
  out << "alignments " << alignments << " detected " << f.alignments_detected << " tested " << f.alignments_tested
      << " chains " << f.chains_built << " hits " << f.single_hits << " tests " << f.single_hit_tests << " extended "
      << f.single_hit_extensions << " threshold " << f.score_threshold << " tuples in use " << f.tuples.tuples.live()
      << "\nhistogram";
  for (int64_t c : f.score_class_counts) out << ' ' << c;
  out << "\nmessages " << messages.text;
  return out.str();
}

// A pass resolved in batches on 1, 3 or 7 helper threads, one of them
// reading its key lists for its scan, gives what the serial resolution
// gives, list for list: the same alignments in the same
// order with the same tuples, counters, histogram, threshold and messages,
// and every tuple handed back. With a small -O the limit is reached during
// the pass, so batches go to the helpers before and are resolved in turn
// after.
TEST(Threads, BatchedResolutionOfAPassMatchesTheSerialOne) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
#ifdef __SANITIZE_THREAD__
  const std::vector<std::vector<std::string>> runs = {{q, t, "-O", "60", "-c", "1"}, {q}};
  const std::vector<int> helper_counts = {3};
#else
  const std::vector<std::vector<std::string>> runs = {
      {q, t}, {q, t, "-O", "60"}, {q, t, "-O", "60", "-c", "1"}, {q}};
  const std::vector<int> helper_counts = {1, 3, 7};
#endif
  for (const std::vector<std::string>& args : runs) {
    const std::unique_ptr<lumo::PreparedSearch> search = set_up(args);
    const lumo::SearchContext* const ctx = &search->context;
    for (int64_t reverse = 0; reverse <= 1; ++reverse) {
      std::string line;
      for (const std::string& a : args) line += a + " ";
      SCOPED_TRACE(line + (reverse ? "reverse" : "forward"));
      const std::unique_ptr<lumo::StrandPass> serial = lumo::new_strand_pass();
      lumo::MessageBuffer serial_messages;
      scan_pass(*ctx, reverse, *serial, serial_messages);
      const std::string expected = resolved(*serial, serial_messages);
      ASSERT_GT(serial->alignments_detected, 20);
      for (int helpers : helper_counts) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        lumo::ResolutionQueue queue;
        std::vector<std::unique_ptr<lumo::ResolutionWorkspace>> workspaces;
        for (int k = 0; k <= helpers; ++k) workspaces.push_back(std::make_unique<lumo::ResolutionWorkspace>());
        std::vector<std::thread> threads;
        for (int k = 1; k <= helpers; ++k) threads.emplace_back([&queue, &w = *workspaces[k]] { queue.serve(w); });
        while (queue.helpers() < helpers) std::this_thread::yield();
        const std::unique_ptr<lumo::StrandPass> batched = lumo::new_strand_pass();
        lumo::BatchResolution batches(queue, *workspaces[0]);
        batched->batch_resolver = &batches;
        batched->helper_jobs = &queue.jobs();  // the key lists read by a helper too
        lumo::MessageBuffer batched_messages;
        const int64_t served = queue.jobs().served();
        lumo::SearchContext with_helpers = *ctx;
        with_helpers.scan.handed_least_helpers = 1;  // even with one helper
        scan_pass(with_helpers, reverse, *batched, batched_messages);
        EXPECT_GT(queue.jobs().served(), served) << "no helper took part";
        batched->batch_resolver = nullptr;
        batched->helper_jobs = nullptr;
        queue.close();
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(resolved(*batched, batched_messages), expected);
      }
      if (args.size() > 2 && args[2] == "-O") {
        EXPECT_NE(serial_messages.text.find("-O limit reached"), std::string::npos) << "the limit acts in the pass";
      }
    }
  }
}

// Helper threads serving a resolution queue for the length of a test, each
// with its workspace; the constructor returns once all of them serve.
struct Helpers {
  lumo::ResolutionQueue queue;
  std::vector<std::unique_ptr<lumo::ResolutionWorkspace>> workspaces;
  std::vector<std::thread> threads;
  explicit Helpers(int count) {
    for (int k = 0; k < count; ++k) workspaces.push_back(std::make_unique<lumo::ResolutionWorkspace>());
    for (int k = 0; k < count; ++k) threads.emplace_back([this, k] { queue.serve(*workspaces[k]); });
    while (queue.helpers() < count) std::this_thread::yield();
  }
  ~Helpers() {
    queue.close();
    for (std::thread& t : threads) t.join();
  }
};

// What filtering leaves of a pass: each kept alignment in list order with
// every statistic it filled (the floats by their bits), the list's tail, the
// records still taken from the pools and the messages.
std::string filtered(const lumo::PassRecord& f, const lumo::MessageBuffer& messages) {
  std::ostringstream out;
  for (const lumo::LocalAlignment* a = f.ma_head; a; a = a->next) {
    uint32_t entropy = 0, information = 0;
    std::memcpy(&entropy, &a->entropy, sizeof entropy);
    std::memcpy(&information, &a->mutual_information, sizeof information);
    out << a->query_start << '-' << a->query_end << ' ' << a->subject_start << '-' << a->subject_end << ' '
        << a->score << " m " << a->query_mutations[0] << ',' << a->query_mutations[1] << ','
        << a->query_mutations[2] << '/' << a->subject_mutations[0] << ',' << a->subject_mutations[1] << ','
        << a->subject_mutations[2] << " ts " << a->transitions << " tv " << a->transversions << " gaps "
        << a->gap_columns << ' ' << a->query_gap_bases << ' ' << a->subject_gap_bases << ' ' << a->query_gap_runs
        << ' ' << a->subject_gap_runs << " e " << entropy << " mi " << information << '\n';
    if (a == f.ma_tail) out << "(tail)\n";
  }
  out << "alignments in use " << f.alignment->records.live() << " tuples in use " << f.tuples.tuples.live()
      << " detected " << f.alignments_detected << " postprocessed " << f.alignments_postprocessed
      << "\nmessages " << messages.text;
  return out.str();
}

// One strand pass of the first chunk scanned and grouped, ready to be filtered.
std::unique_ptr<lumo::StrandPass> grouped_pass(const lumo::SearchContext& ctx, int64_t reverse,
                                               lumo::MessageBuffer& messages) {
  std::unique_ptr<lumo::StrandPass> f = lumo::new_strand_pass();
  scan_pass(ctx, reverse, *f, messages);
  if (f->ma_head) lumo::regroup_pass(ctx, *f);
  return f;
}

int64_t list_length(const lumo::PassRecord& f) {
  int64_t n = 0;
  for (const lumo::LocalAlignment* a = f.ma_head; a; a = a->next) ++n;
  return n;
}

// A pass filtered in blocks on 1, 3 or 7 helper threads (and its own) keeps
// what the filtering in list order keeps, with the same statistics, the same
// released records and messages; with the threshold raised to the median
// score half the list goes on the score test, and with -e 4 on the entropy.
TEST(Threads, FilteringInBlocksMatchesTheSerialFiltering) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
#ifdef __SANITIZE_THREAD__
  const std::vector<std::vector<std::string>> runs = {{q, t}};
  const std::vector<int> helper_counts = {3};
#else
  const std::vector<std::vector<std::string>> runs = {{q, t}, {q, t, "-e", "4"}, {q}};
  const std::vector<int> helper_counts = {1, 3, 7};
#endif
  for (const std::vector<std::string>& args : runs) {
    const std::unique_ptr<lumo::PreparedSearch> search = set_up(args);
    const lumo::SearchContext& ctx = search->context;
    const uint8_t* subject = ctx.second->data.data();
    const int64_t* chunkstart = ctx.second->chunkstart.data();
    for (int64_t reverse = 0; reverse <= 1; ++reverse) {
      for (bool raised : {false, true}) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line + (reverse ? "reverse" : "forward") + (raised ? ", threshold raised" : ""));
        lumo::MessageBuffer serial_messages;
        const std::unique_ptr<lumo::StrandPass> serial = grouped_pass(ctx, reverse, serial_messages);
        // Long enough to be cut into blocks (two of 32 alignments at least).
        ASSERT_GE(list_length(*serial), 64);
        int64_t threshold = serial->score_threshold;
        if (raised) {
          std::vector<int64_t> scores;
          for (const lumo::LocalAlignment* a = serial->ma_head; a; a = a->next) scores.push_back(a->score);
          std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
          threshold = scores[scores.size() / 2];
        }
        serial->score_threshold = threshold;
        lumo::filter_alignments(ctx, *serial, serial->query, subject, chunkstart);
        const std::string expected = filtered(*serial, serial_messages);
        const int64_t kept = list_length(*serial);
        EXPECT_GT(kept, 0);
        for (int helpers : helper_counts) {
          SCOPED_TRACE(std::to_string(helpers) + " helpers");
          Helpers pool(helpers);
          lumo::MessageBuffer messages;
          const std::unique_ptr<lumo::StrandPass> blocks = grouped_pass(ctx, reverse, messages);
          blocks->score_threshold = threshold;
          const int64_t before = list_length(*blocks);
          lumo::filter_alignments(ctx, *blocks, blocks->query, subject, chunkstart, &pool.queue);
          EXPECT_EQ(filtered(*blocks, messages), expected);
          if (raised || args.size() > 2) {
            EXPECT_LT(kept, before) << "some alignments are dropped";
          }
        }
      }
    }
  }
}

// The report of a result list written in blocks on 2, 3, 8 or 32 threads is
// the one-thread report, byte for byte, in every format: with the list cut
// into many blocks, with the output limit ending it inside a block, and with
// many query records (the track lines of -d 4 and 5 follow the record of the
// alignment before, across the blocks).
TEST(Threads, ReportInBlocksMatchesTheOneThreadReport) {
  const std::string q = examples + "hp_g27_part.fa", t = examples + "hp_sjm180_part.fa";
  const ManyChunks chunks(40, 77);
  const std::vector<std::vector<std::string>> runs = {
      {q, t}, {q, t, "-O", "150"}, {chunks.query, chunks.subject, "-s", "40"}, {q}};
  for (const std::vector<std::string>& args : runs) {
    const std::unique_ptr<lumo::PreparedSearch> search = set_up(args);
    lumo::SearchContext& ctx = search->context;
    lumo::SearchRun run;
    lumo::ResultList results;
    lumo::search_chunks(ctx, 1, run, results);
    std::vector<const lumo::LocalAlignment*> printed;
    for (const lumo::LocalAlignment* a = results.head;
         a && static_cast<int64_t>(printed.size()) < ctx.settings.max_output_alignments; a = a->next)
      printed.push_back(a);
    for (bool by_length : {true, false}) {
      const std::vector<lumo::ReportBlock> blocks = lumo::report_blocks(printed, by_length);
      // The formats that walk the columns; the line formats on the whole of the example pieces.
      if (by_length || args.size() == 2) {
        ASSERT_GE(blocks.size(), 3u) << "the report is cut into blocks";
      }
      ASSERT_FALSE(blocks.empty());
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_LT(blocks[b].begin, blocks[b].end);
        EXPECT_EQ(blocks[b].begin, b == 0 ? 0 : blocks[b - 1].end);
      }
      EXPECT_EQ(blocks.back().end, printed.size());
    }
    // Every format, also under ThreadSanitizer: the search runs once per input.
    for (int d = 0; d <= 9; ++d) {
      std::string line;
      for (const std::string& a : args) line += a + " ";
      SCOPED_TRACE(line + "-d " + std::to_string(d));
      ctx.settings.display_mode = d;
      const auto report = [&](int64_t threads) {
        lumo_test::TempDir dir;
        const std::string path = dir.write("report", "");
        ctx.settings.output_stream = std::fopen(path.c_str(), "w");
        lumo::write_report(ctx, results.head, threads);
        std::fclose(ctx.settings.output_stream);
        ctx.settings.output_stream = nullptr;
        return lumo_test::read_file(path);
      };
      const std::string one = report(1);
      ASSERT_FALSE(one.empty());
      for (int n : thread_counts({2, 3, 8, 32})) {
        const std::string many = report(n);
        EXPECT_TRUE(many == one) << n << " threads: " << lumo_test::first_difference(many, one);
      }
    }
  }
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
