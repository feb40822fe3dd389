// End-to-end checks of the four formats read by other tools (-d 6 to 9) that
// the client test does not cover: record names, the SAM record roles and
// clips, the BLAST+ number forms, empty reports and standard input.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_data.h"
#include "output/exchange.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Record;
using lumo_e2e::lines_of;
using lumo_e2e::split;

// A query file of three records with two planted copies each (one per
// strand) in a two-record subject file; headers carry descriptions.
struct Fixture {
  lumo_test::TempDir dir;
  std::string query_path;
  std::string subject_path;
  std::vector<Record> query;
  std::vector<Record> subject;

  explicit Fixture(const std::vector<std::string>& query_headers, int64_t query_length = 3000) {
    lumo_e2e::Dna dna(7);
    for (const std::string& h : query_headers) query.push_back({h, dna.random(static_cast<std::size_t>(query_length))});
    subject = {{"s1 first subject", dna.random(500)}, {"s2\tsecond subject", dna.random(500)}};
    for (std::size_t q = 0; q < query.size(); ++q) {
      lumo_e2e::plant(dna, query, q, 200, 1200, subject, q % 2, false, 0.03, 0.005);
      lumo_e2e::append(subject[q % 2], dna.random(300));
      lumo_e2e::plant(dna, query, q, 1500, 2300, subject, (q + 1) % 2, true, 0.03, 0.005);
      lumo_e2e::append(subject[(q + 1) % 2], dna.random(300));
    }
    query_path = lumo_e2e::write_fasta(dir, "q.fa", query);
    subject_path = lumo_e2e::write_fasta(dir, "s.fa", subject);
  }
  lumo_test::RunResult run(const std::vector<std::string>& options) const {
    std::vector<std::string> args = {query_path, subject_path, "-E", "1e-30"};  // the planted copies only
    args.insert(args.end(), options.begin(), options.end());
    return lumo_test::run_lumo(args);
  }
};

std::vector<std::vector<std::string>> rows(const std::string& text, char skip = '#') {
  std::vector<std::vector<std::string>> r;
  for (const std::string& l : lines_of(text))
    if (!l.empty() && l[0] != skip) r.push_back(split(l, '\t'));
  return r;
}

// The first word of each header names the records in the new formats, while
// the old ones keep the whole header with blanks as "_".
TEST(ExchangeFormats, RecordsAreNamedByTheirHeadersFirstWord) {
  const Fixture f({"q1 one two", "  q2\tafter blanks", "q3"});
  const auto paf = f.run({"-d", "6"});
  ASSERT_EQ(paf.status, 0) << paf.err;
  std::map<std::string, int> queries, subjects;
  for (const auto& r : rows(paf.out)) {
    ++queries[r[0]];
    ++subjects[r[5]];
  }
  EXPECT_EQ(queries, (std::map<std::string, int>{{"q1", 2}, {"q2", 2}, {"q3", 2}}));
  EXPECT_EQ(subjects.size(), 2u);
  EXPECT_TRUE(subjects.count("s1") && subjects.count("s2"));
  const auto blast = f.run({"-d", "9"});
  for (const auto& r : rows(blast.out)) EXPECT_TRUE(r[0] == "q1" || r[0] == "q2" || r[0] == "q3") << r[0];
  const auto old = f.run({"-d", "2"});
  std::map<std::string, int> old_names;
  for (const auto& r : rows(old.out)) ++old_names[r[0] + " / " + r[1]];
  EXPECT_TRUE(old_names.count("q1_one_two / s1_first_subject")) << old.out;
  EXPECT_TRUE(old_names.count("__q2_after_blanks / s2_second_subject")) << old.out;
  EXPECT_EQ(paf.err.find("are named"), std::string::npos) << paf.err;
}

// One warning per shared first word and file, with the number of records;
// only the formats that use first words warn.
TEST(ExchangeFormats, SharedFirstWordsAreWarnedOncePerWord) {
  const Fixture f({"dup a", "dup b", "dup c"});
  const std::string warning = "* Warning : \"3 records of file '" + f.query_path +
                              "' are named 'dup' (first word of the header)\" \n";
  for (const char* mode : {"6", "7", "8", "9"}) {
    const auto r = f.run({"-d", mode});
    EXPECT_EQ(r.status, 0);
    std::size_t n = 0;
    for (std::size_t p = r.err.find(warning); p != std::string::npos; p = r.err.find(warning, p + 1)) ++n;
    EXPECT_EQ(n, 1u) << mode << "\n" << r.err;
    EXPECT_FALSE(r.out.empty());
  }
  EXPECT_EQ(f.run({"-d", "2"}).err.find("are named"), std::string::npos);
}

// The best-scoring alignment of each query record is its primary record
// (the first in report order among equal scores); the others are secondary
// (256), hard-clipped and without SA tags. A primary record carries the
// whole record with soft clips; beyond the length limit, hard clips.
TEST(ExchangeFormats, SamPrimaryIsTheBestOfEachRecordAndClipsFollowTheRule) {
  for (const int64_t length : {int64_t{3000}, lumo::sam_soft_clip_limit + 1}) {
    SCOPED_TRACE(length);
    const Fixture f({"q1", "q2"}, length);
    const auto r = f.run({"-d", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int64_t> best_score;
    std::map<std::string, int> primaries;
    int records = 0;
    for (const auto& rec : rows(r.out, '@')) {
      ++records;
      const int flag = std::stoi(rec[1]);
      int64_t score = -1;
      for (std::size_t t = 11; t < rec.size(); ++t) {
        if (rec[t].rfind("AS:i:", 0) == 0) score = std::stoll(rec[t].substr(5));
        EXPECT_NE(rec[t].rfind("SA:", 0), 0u) << rec[t];
      }
      if (best_score[rec[0]] < score) best_score[rec[0]] = score;
      EXPECT_EQ(flag & ~(16 | 256), 0) << rec[1];
      const std::string& cigar = rec[5];
      const bool soft = (flag & 256) == 0 && length <= lumo::sam_soft_clip_limit;
      EXPECT_EQ(cigar.find(soft ? 'H' : 'S'), std::string::npos) << cigar;
      EXPECT_NE(cigar.find(soft ? 'S' : 'H'), std::string::npos) << cigar;  // no copy starts at the record's ends
      EXPECT_EQ(static_cast<int64_t>(rec[9].size()) == length, soft) << rec[9].size();
      if ((flag & 256) == 0) {
        ++primaries[rec[0]];
        EXPECT_EQ(score, best_score[rec[0]]) << "a primary record comes before a better one";
      }
    }
    EXPECT_EQ(records, 4);
    EXPECT_EQ(primaries, (std::map<std::string, int>{{"q1", 1}, {"q2", 1}}));
    for (const auto& rec : rows(r.out, '@'))
      if ((std::stoi(rec[1]) & 256) == 0) {
        int64_t score = 0;
        for (const auto& t : rec)
          if (t.rfind("AS:i:", 0) == 0) score = std::stoll(t.substr(5));
        EXPECT_EQ(score, best_score[rec[0]]);
      }
  }
}

// The E-value and bit score forms of the BLAST+ table, one row per range, as
// blastn 2.12 prints them in -outfmt 6 (seen on its own runs: 2.83e-04,
// 1.20e-135, 0.003, 0.15, 1.8, 22, 66.2, 315, 90169, 1.082e+05).
TEST(ExchangeFormats, BlastTableNumbersTakeTheirRangesForm) {
  struct Case {
    double value;
    const char* evalue;
    const char* bits;
  };
  const Case cases[] = {{0.0, "0.0", "0.0"},
                        {1e-181, "0.0", "0.0"},
                        {2.5e-150, "2.50e-150", "0.0"},
                        {3.4e-12, "3.40e-12", "0.0"},
                        {2.834e-4, "2.83e-04", "0.0"},
                        {0.0123, "0.012", "0.0"},
                        {0.456, "0.46", "0.5"},
                        {4.56, "4.6", "4.6"},
                        {99.94, "100", "99"},
                        {123.9, "124", "123"},
                        {12345.6, "12346", "12345"},
                        {108234.5, "108234", "1.082e+05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(lumo::blast_evalue_text(c.value), c.evalue);
    EXPECT_EQ(lumo::blast_bits_text(c.value), c.bits);
  }
}

// Without any alignment MAF and SAM keep their header lines, PAF and the
// BLAST+ table are empty.
TEST(ExchangeFormats, EmptyReportsKeepOnlyTheirHeaders) {
  lumo_test::TempDir dir;
  lumo_e2e::Dna dna(3);
  const std::string q = lumo_e2e::write_fasta(dir, "q.fa", {{"q", dna.random(400)}});
  const std::string s = lumo_e2e::write_fasta(dir, "s.fa", {{"s one", dna.random(300)}, {"t", dna.random(200)}});
  EXPECT_EQ(lumo_test::run_lumo({q, s, "-d", "6", "-E", "1e-50"}).out, "");
  EXPECT_EQ(lumo_test::run_lumo({q, s, "-d", "9", "-E", "1e-50"}).out, "");
  EXPECT_EQ(lumo_test::run_lumo({q, s, "-d", "7", "-E", "1e-50"}).out, "##maf version=1\n\n");
  EXPECT_EQ(lumo_test::run_lumo({q, s, "-d", "8", "-E", "1e-50"}).out,
            "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s\tLN:300\n@SQ\tSN:t\tLN:200\n@PG\tID:lumo\tPN:lumo\n");
}

// "-" reads either file from standard input (plain or gzip), with the same
// report as the named file; "--name=value" gives what "--name value" gives.
TEST(ExchangeFormats, StandardInputAndJoinedValuesGiveTheSameReports) {
  const Fixture f({"q1 x", "q2 y"});
  const auto named = lumo_test::run_lumo({f.query_path, f.subject_path, "-d", "9"});
  ASSERT_EQ(named.status, 0) << named.err;
  ASSERT_FALSE(named.out.empty());
  const auto first = lumo_test::run_lumo_with_input({"-", f.subject_path, "--display=9"}, f.query_path);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, named.out);
  EXPECT_NE(first.err.find("  first DNA file : \"-\""), std::string::npos) << first.err;
  const auto second = lumo_test::run_lumo_with_input({"--display", "9", f.query_path, "-"}, f.subject_path);
  EXPECT_EQ(second.out, named.out);
  const std::string gz = f.dir.path() + "/s.fa.gz";
  ASSERT_EQ(std::system(("gzip -c " + f.subject_path + " > " + gz).c_str()), 0);
  EXPECT_EQ(lumo_test::run_lumo_with_input({f.query_path, "-", "-d", "9"}, gz).out, named.out);
  // One file from standard input: the self comparison of that file.
  EXPECT_EQ(lumo_test::run_lumo_with_input({"-", "--display=2"}, f.query_path).out,
            lumo_test::run_lumo({f.query_path, "-d", "2"}).out);
}

}  // namespace
