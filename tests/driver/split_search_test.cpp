// A search split into parts (--chunks, --partial) and merged (--merge)
// against one whole run, which stays the reference: the report in every
// format and standard error's summary and statistics must be the same,
// for several sort codes, both strands and each alone, one file and two,
// parts searched on different thread counts and budgets and given to the
// merge in any order. The merge must refuse, with one clear message and
// exit 1, parts that do not make one search, and the reader every damaged
// part.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/partial_result.h"
#include "driver/split_search.h"
#include "driver_test_util.h"
#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_test::RunResult;
using lumo_test::run_lumo;

// A first file of records of very different sizes (some too small to index,
// one all N, copies), a second file holding mutated pieces of them, and that
// file with one base changed.
struct Files {
  lumo_test::TempDir dir;
  std::string query, subject, other_subject;
  Files();
};

Files::Files() {
  lumo_e2e::VariedRecords r = lumo_e2e::varied_records({47, 20000, 2500, 1500, 9000, 30});
  query = lumo_e2e::write_fasta(dir, "q.fa", r.query);
  subject = lumo_e2e::write_fasta(dir, "s.fa", r.subject);
  r.subject[1].seq[100] = r.subject[1].seq[100] == 'A' ? 'C' : 'A';
  other_subject = lumo_e2e::write_fasta(dir, "s_other.fa", r.subject);
}

const Files& files() {
  static const Files f;
  return f;
}

// Standard error from the parameter summary on, without the lines that a
// merge cannot share with the whole run: the processor and real times and
// the thread count.
std::string summary_of(const std::string& err) {
  const std::size_t start = err.find(std::string(79, '-'));
  std::string kept;
  std::size_t at = start == std::string::npos ? err.size() : start;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.find("cpu-time") == std::string::npos && line.find("real-time spent") == std::string::npos &&
        line.find("  threads = ") != 0)
      kept += line;
    at = end;
  }
  return kept;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Searches each range "A-B" into a part of `dir`; the k-th part also gets `extra[k % size]`.
std::vector<std::string> search_parts(const lumo_test::TempDir& dir, const std::vector<std::string>& search,
                                      const std::vector<std::string>& ranges,
                                      const std::vector<std::vector<std::string>>& extra = {{}}) {
  std::vector<std::string> parts;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string part = dir.path() + "/part" + std::to_string(k) + ".lmp";
    const RunResult r =
        run_lumo(with(with(search, {"--chunks", ranges[k], "--partial", part}), extra[k % extra.size()]));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    parts.push_back(part);
  }
  return parts;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::vector<std::string> pieces_of(const std::string& query, int n) {
  const RunResult r = run_lumo({"--pieces", std::to_string(n), query});
  EXPECT_EQ(r.status, 0) << r.err;
  return lines_of(r.out);
}

RunResult merge(const std::vector<std::string>& parts, const std::vector<std::string>& more = {}) {
  return run_lumo(with(with({"--merge"}, parts), more));
}

void expect_merge_equals_whole_run(const std::vector<std::string>& parts, const std::vector<std::string>& search,
                                   const std::vector<std::string>& report_options) {
  const RunResult whole = run_lumo(with(search, report_options));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const RunResult merged = merge(parts, report_options);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out) << lumo_test::first_difference(merged.out, whole.out);
  EXPECT_EQ(summary_of(merged.err), summary_of(whole.err))
      << lumo_test::first_difference(summary_of(merged.err), summary_of(whole.err));
  EXPECT_FALSE(summary_of(merged.err).empty());
}

}  // namespace

// Expected ranges worked out by hand: each cut lies at the record boundary
// nearest to k / N of the bases (the earlier on a tie), and a boundary met
// twice gives one cut.
TEST(SplitSearch, PiecesAreCutByBasesAtRecordBoundaries) {
  struct Case {
    std::vector<int64_t> sizes;
    int64_t pieces;
    std::vector<std::pair<int64_t, int64_t>> ranges;
  };
  const std::vector<Case> cases = {
      {{10, 10, 10, 10}, 2, {{0, 2}, {2, 4}}},
      {{10, 10, 10, 10}, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
      {{10, 10, 10, 10}, 9, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},  // no more pieces than records
      {{100, 1, 1, 1}, 2, {{0, 1}, {1, 4}}},                   // 100 is nearer to 51.5 than 0
      {{1, 1, 1, 100}, 2, {{0, 3}, {3, 4}}},                   // 3 is nearer than 103
      {{100, 1, 1, 1}, 4, {{0, 1}, {1, 4}}},                   // the cuts at 25.75, 51.5 and 77.25 all fall on 100
      {{7}, 3, {{0, 1}}},
      {{5, 5, 5}, 1, {{0, 3}}},
      {{2, 2, 3, 3}, 2, {{0, 2}, {2, 4}}},     // 4 and 7 lie 1 and 2 from 5: the nearer
      {{3, 2, 2, 3}, 2, {{0, 2}, {2, 4}}},     // 5 is a boundary
      {{2, 2, 2, 2, 2}, 2, {{0, 2}, {2, 5}}},  // 4 and 6 lie 1 from 5: the earlier
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const lumo::ChunkRange& r : lumo::cut_into_pieces(c.sizes, c.pieces)) got.emplace_back(r.begin, r.end);
    EXPECT_EQ(got, c.ranges) << c.sizes.size() << " records, " << c.pieces << " pieces";
  }
}

TEST(SplitSearch, PiecesOptionPrintsRangesCoveringEveryRecord) {
  const Files& f = files();
  const std::vector<std::string> ranges = pieces_of(f.query, 5);
  // The 20000-base record takes more than a fifth of the bases: fewer pieces.
  ASSERT_GE(ranges.size(), 2u);
  ASSERT_LE(ranges.size(), 5u);
  EXPECT_EQ(ranges.front().substr(0, 2), "1-");
  int64_t next = 1;
  for (const std::string& r : ranges) {
    const auto dash = r.find('-');
    ASSERT_NE(dash, std::string::npos) << r;
    EXPECT_EQ(std::stoll(r.substr(0, dash)), next) << r;
    next = std::stoll(r.substr(dash + 1)) + 1;
  }
  EXPECT_EQ(next, 23);  // the file's 22 records
}

TEST(SplitSearch, MergedPartsGiveTheWholeRunReport) {
  const Files& f = files();
  const std::vector<std::string> five = pieces_of(f.query, 5);
  const std::vector<std::string> uneven = {"1-1", "2-9", "10-10", "11-22"};
  struct Case {
    std::vector<std::string> search;
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases = {
      {{f.query, f.subject, "-d", "2"}, five},
      {{f.query, f.subject, "-d", "1", "-r", "0"}, uneven},
      {{f.query, f.subject, "-d", "5", "-r", "1", "-s", "21"}, five},
      {{f.query, f.subject, "-d", "2", "-s", "3"}, uneven},
      {{f.query, f.subject, "-d", "2", "-s", "44"}, five},
      {{f.query, f.subject, "-d", "2", "-s", "56"}, uneven},
      {{f.query, f.subject, "-d", "2", "-s", "68"}, five},
      {{f.query, f.subject, "-d", "2", "-s", "80"}, uneven},
      {{f.query, f.subject, "-d", "2", "-t", "20"}, five},
      {{f.query, f.subject, "-d", "2", "-c", "1"}, five},  // not grouped
      {{f.query, f.subject, "-d", "2", "-O", "100000"}, {"1-22"}},
      {{f.query, "-d", "2"}, five},  // one file: the records against themselves
  };
  // Parts searched on one thread and on several, grouped and one record at a time.
  const std::vector<std::vector<std::string>> extra = {{"-P", "1"}, {"-P", "3", "-B", "0"}, {"-P", "2"}};
  for (const Case& c : cases) {
    std::string name;
    for (std::size_t k = 1; k < c.search.size(); ++k) name += c.search[k] + " ";
    SCOPED_TRACE(name);
    lumo_test::TempDir dir;
    std::vector<std::string> parts = search_parts(dir, c.search, c.ranges, extra);
    std::reverse(parts.begin(), parts.end());  // the merge orders them
    expect_merge_equals_whole_run(parts, c.search, {});
  }
}

// A report of some chunks alone: the lines of those chunks in the whole
// run's report (same E-values: the whole first file's length), in its order.
TEST(SplitSearch, ChunksOptionReportsTheWholeRunsLinesOfItsChunks) {
  const Files& f = files();
  for (const std::string sort : {"70", "0", "44"}) {
    SCOPED_TRACE("-s " + sort);
    const RunResult whole = run_lumo({f.query, f.subject, "-d", "2", "-s", sort});
    const RunResult some = run_lumo({f.query, f.subject, "-d", "2", "-s", sort, "--chunks", "4-9"});
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(some.status, 0) << some.err;
    std::string expected;
    int64_t kept = 0;
    for (const std::string& line : lines_of(whole.out)) {
      const std::string id = line.substr(0, line.find('\t'));
      const bool header = line.rfind("#", 0) == 0;
      const int record = id.size() > 1 && id[0] == 'q' ? std::stoi(id.substr(1)) : -1;
      const bool in_range = record >= 3 && record <= 8;  // chunks 4 to 9
      if (header || in_range) expected += line + "\n";
      kept += in_range ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, static_cast<int64_t>(lines_of(whole.out).size()) - 1);
    EXPECT_EQ(some.out, expected) << lumo_test::first_difference(some.out, expected);
  }
}

// The format is chosen at the merge: the same parts give every report.
TEST(SplitSearch, OneSetOfPartsGivesEveryFormat) {
  const Files& f = files();
  lumo_test::TempDir dir;
  const std::vector<std::string> search = {f.query, f.subject, "-s", "40"};
  const std::vector<std::string> parts = search_parts(dir, search, pieces_of(f.query, 4));
  for (int d = 0; d <= 9; ++d) {
    SCOPED_TRACE("-d " + std::to_string(d));
    expect_merge_equals_whole_run(parts, search, {"-d", std::to_string(d), "-P", "2"});
  }
  // Without -d the parts' own format, into an -o file.
  const std::string out = dir.path() + "/report.txt";
  const RunResult merged = merge(parts, {"-o", out});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(merged.out.empty());
  EXPECT_EQ(lumo_test::read_file(out), run_lumo(search).out);
}

TEST(SplitSearch, MergeRefusesPartsThatDoNotMakeOneSearch) {
  const Files& f = files();
  lumo_test::TempDir dir;
  // A second file of this test's own, changed in place for the part of other inputs.
  const std::string subject = dir.write("s.fa", lumo_test::read_file(f.subject));
  const std::vector<std::string> search = {f.query, subject, "-d", "2"};
  const auto part = [&](const std::string& name, const std::vector<std::string>& args, const std::string& range) {
    const std::string path = dir.path() + "/" + name;
    const RunResult r = run_lumo(with(args, {"--chunks", range, "--partial", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  };
  const std::string a = part("a", search, "1-5");
  const std::string b = part("b", search, "6-10");
  const std::string c = part("c", search, "11-22");
  const std::string b_wide = part("b_wide", search, "4-10");
  const std::string c_other_setting = part("c_set", with(search, {"-E", "1"}), "11-22");
  const std::string subject_link = dir.path() + "/s_link.fa";
  ASSERT_EQ(symlink(subject.c_str(), subject_link.c_str()), 0);
  const std::string c_other_name = part("c_name", {f.query, subject_link, "-d", "2"}, "11-22");
  // -O 3: the first part's candidates pass the limit, so the later parts
  // would have run with a raised threshold.
  const std::string a3 = part("a3", with(search, {"-O", "3"}), "1-10");
  const std::string c3 = part("c3", with(search, {"-O", "3"}), "11-22");
  // From one part they merge: the limit acted in the first range only,
  // which starts from an empty histogram as the whole run does.
  const std::string all3 = part("all3", with(search, {"-O", "3"}), "1-22");
  const RunResult whole3 = run_lumo(with(search, {"-O", "3"}));
  ASSERT_NE(whole3.err.find("-O limit reached"), std::string::npos);
  const RunResult merged3 = merge({all3});
  EXPECT_EQ(merged3.status, 0) << merged3.err;
  EXPECT_EQ(merged3.out, whole3.out);
  dir.write("s.fa", lumo_test::read_file(f.other_subject));  // one base changed
  const std::string c_other_input = part("c_in", search, "11-22");

  const std::string whole = lumo_test::read_file(c);
  auto damaged = [&](const std::string& name, const std::string& bytes) { return dir.write(name, bytes); };
  std::string flipped = whole;
  flipped[flipped.size() / 2] ^= 0x20;
  std::string versioned = whole;
  versioned[8] = 2;  // the version, right after the magic
  struct Case {
    std::vector<std::string> parts;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{a, c}, "no partial result holds chunks 6-10 of \"" + f.query + "\""},
      {{a, b}, "no partial result holds chunks 11-22 of \"" + f.query + "\""},
      {{b, c}, "no partial result holds chunks 1-5 of \"" + f.query + "\""},
      {{a, b_wide, c}, "partial results \"" + a + "\" and \"" + b_wide + "\" both hold chunks 4-5 of"},
      {{a, b, c, c}, "both hold chunks 11-22 of"},
      {{a, b, c_other_input},
       "partial result \"" + c_other_input + "\" was searched on other inputs than \"" + a + "\""},
      {{a, b, c_other_setting},
       "partial result \"" + c_other_setting + "\" was searched with other settings than \"" + a + "\""},
      {{a, b, c_other_name},
       "partial result \"" + c_other_name + "\" names input file \"" + subject_link + "\" where \"" + a +
           "\" names \"" + subject + "\""},
      {{a, b, damaged("half", whole.substr(0, whole.size() / 2))},
       "it is truncated (" + std::to_string(whole.size() / 2) + " of " + std::to_string(whole.size()) + " bytes)"},
      {{a, b, damaged("short", whole.substr(0, 10))}, "it is truncated\" "},
      {{a, b, damaged("flipped", flipped)}, "it is corrupt (its checksum does not match)"},
      {{a, b, damaged("longer", whole + "x")}, "it is corrupt (bytes after its end)"},
      {{a, b, damaged("version", versioned)}, "it has format version 2, this lumo reads version 1"},
      {{a, b, f.subject}, "partial result \"" + f.subject + "\": it is not a partial result of lumo"},
      {{a, b, dir.path() + "/missing"}, "cannot read partial result \"" + dir.path() + "/missing\""},
      {{a3, c3}, "the output limit (-O 3) was reached before the chunks of partial result \"" + c3 + "\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const RunResult r = merge(k.parts, {"-d", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << "a refused merge writes no report";
    EXPECT_NE(r.err.find("* Error : \""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(driver_test::occurrences(r.err, "* Error"), 1) << r.err;
  }
  // A refused merge leaves no -o file (the command line created it empty).
  for (const std::vector<std::string>& refused : {std::vector<std::string>{a, c}, {a3, c3}}) {
    const std::string report = dir.write("report.txt", "an earlier report\n");
    const RunResult r = merge(refused, {"-o", report});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(access(report.c_str(), F_OK), 0) << r.err;
  }
}

TEST(SplitSearch, SplitOptionsRefuseWhatTheyCannotDo) {
  const Files& f = files();
  lumo_test::TempDir dir;
  const std::string part = dir.path() + "/p";
  ASSERT_EQ(run_lumo({f.query, f.subject, "--partial", part}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string pieces;  // the error's text, after "** ERROR:\n  "
  };
  const std::vector<Case> cases = {
      {{"--chunks", "3-2", f.query, f.subject}, "\"--chunks\" is followed by a chunk range outside the range"},
      {{"--chunks", "0", f.query, f.subject}, "\"--chunks\" is followed by a chunk range outside the range"},
      {{"--chunks", "2-x", f.query, f.subject}, "\"--chunks\" is not followed by a chunk range <int>-<int>"},
      {{"--chunks", "", f.query, f.subject}, "\"--chunks\" is not followed by a chunk range <int>-<int>"},
      {{"--chunks", "1-23", f.query, f.subject},
       "selected chunks do not all exist in \"" + f.query +
           "\" file (22 chunks), please check your --chunks parameter"},
      {{"--chunks", "1-2", "-S", "1", f.query, f.subject},
       "\"--chunks\" and \"--partial\" search among every chunk of the first file: leave out -S"},
      {{"--partial", dir.path() + "/q", "-o", dir.path() + "/out", f.query, f.subject},
       "\"--partial\" writes a partial result, not a report: leave out -o"},
      {{"--partial", f.subject, f.query, f.subject},
       "partial result file \"" + f.subject + "\" is the same file as input file \"" + f.subject + "\""},
      {{"--merge", part, "-E", "1"},
       "\"-E\" cannot be used with --merge: the partial results carry the search's settings"},
      {{"--merge", part, "--chunks", "1-2"}, "\"--chunks\" cannot be used with --merge"},
      {{"--merge"}, "\"--merge\" found without partial result files"},
      {{"--merge", part, "-o", part}, "output file \"" + part + "\" is the same file as input file \"" + part + "\""},
      {{"--pieces", "3", "--chunks", "1-2", f.query}, "\"--pieces\" only prints the chunk ranges of the first file"},
      {{"--merge=1", part}, "\"--merge\" takes no value"},
      {{"--partial", dir.path() + "/no_such_folder/p", f.query, f.subject},
       "Can't create file \"" + dir.path() + "/no_such_folder/p\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces);
    const RunResult r = run_lumo(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("** ERROR:\n  " + c.pieces, 0), 0u) << r.err;
  }
  EXPECT_FALSE(lumo_test::read_file(part).empty()) << "the refused merge over it left the part as it was";
}

// The reader refuses every change that the checksum sees and, with the
// checksum left unchecked (as the fuzz target reads), refuses or reads
// every changed byte and every shortened file without a fault (the
// sanitizer build watches the reads).
TEST(SplitSearch, ReaderRefusesEveryDamagedPart) {
  const Files& f = files();
  lumo_test::TempDir dir;
  const std::string path = dir.path() + "/p";
  ASSERT_EQ(run_lumo({f.query, f.subject, "-r", "0", "--chunks", "4-6", "--partial", path}).status, 0);
  const std::string bytes = lumo_test::read_file(path);
  lumo::PartialResult part;
  lumo::PartIdentity identity;
  std::string reason;
  ASSERT_TRUE(lumo::decode_partial_result(bytes, part, identity, reason)) << reason;
  ASSERT_FALSE(part.chunks.empty());
  EXPECT_EQ(part.chunk_begin, 3);
  EXPECT_EQ(part.chunk_end, 6);
  EXPECT_EQ(lumo::encode_partial_result(part), bytes) << "what is read writes the same bytes";
  int64_t read_unchecked = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 1 + at / 256) {
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ mask);
      EXPECT_FALSE(lumo::decode_partial_result(changed, part, identity, reason)) << "byte " << at;
      if (lumo::decode_partial_result(changed, part, identity, reason, false)) ++read_unchecked;
    }
  }
  EXPECT_GT(read_unchecked, 0) << "some changes (in symbols, scores) still make a readable part";
  for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 64)
    EXPECT_FALSE(lumo::decode_partial_result(bytes.substr(0, n), part, identity, reason, false)) << n << " bytes";
}
