// End-to-end checks of the result order of "-s": three query records against
// three subject records with planted copies of varied scores, read back from
// the "-d" 1 report (record names and exact scores).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_data.h"
#include "run_lumo.h"

namespace {

using lumo_e2e::Alignment;
using lumo_e2e::Record;

// One report line reduced to what the order checks compare. The indexes qc and sc are positions in
// query_ and subject_, so their numeric order is the order of the records in the input files.
struct Row {
  int qc = 0, sc = 0;
  int64_t score = 0, ss = 0;
  // The tuple holds references into this row, so it must not outlive the row; as_set copies the
  // values out on insertion.
  auto key() const { return std::tie(qc, sc, score, ss); }
};

class OrderE2E : public ::testing::Test {
 protected:
  // Runs once for the suite, so both tests read the same records and must leave them unchanged.
  static void SetUpTestSuite() {
    // The fixed seed makes the records repeatable. All sequences come from this one generator, so
    // adding, removing or moving a draw changes everything drawn after it.
    lumo_e2e::Dna dna(77);
    query_ = new std::vector<Record>();
    subject_ = new std::vector<Record>();
    for (const char* n : {"alpha_q", "beta_q", "gamma_q"}) query_->push_back({n, dna.random(5000)});
    for (const char* n : {"one_s", "two_s", "three_s"}) subject_->push_back({n, dna.random(300)});
    struct PlantedCopy {
      std::size_t qi, qs, len, si;
      bool reverse;
      double sub;
    };
    // alpha_q: one_s strong, two_s medium, one_s weak (so that score order and
    // subject grouping differ); gamma_q holds the best copy of the run.
    const PlantedCopy copies[] = {
        {0, 100, 900, 0, false, 0.03},  {0, 1500, 700, 1, false, 0.03}, {0, 3000, 500, 0, true, 0.03},
        {1, 200, 600, 2, false, 0.05},  {1, 2000, 400, 1, true, 0.05},  {2, 500, 1200, 1, false, 0.02},
        {2, 3000, 600, 2, true, 0.04},  {2, 4000, 300, 0, false, 0.04},
    };
    // The first entry, for example, takes positions 100 to 1000 of alpha_q for one_s. The random
    // stretch added after each copy separates it from the next one on the same subject.
    for (const auto& sp : copies) {
      lumo_e2e::plant(dna, *query_, sp.qi, sp.qs, sp.qs + sp.len, *subject_, sp.si, sp.reverse, sp.sub, 0.005);
      lumo_e2e::append((*subject_)[sp.si], dna.random(300));
    }
  }
  static void TearDownTestSuite() {
    delete query_;
    delete subject_;
  }

  // Returns the rows in report order, which is what the tests examine. The checks are EXPECT
  // because a gtest ASSERT cannot be used in a function that returns a value.
  static std::vector<Row> run(const std::string& code) {
    lumo_test::TempDir dir;
    const auto q = lumo_e2e::write_fasta(dir, "q.fa", *query_);
    const auto s = lumo_e2e::write_fasta(dir, "s.fa", *subject_);
    const auto r = lumo_test::run_lumo({q, s, "-d", "1", "-s", code});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lumo_e2e::inconsistency_warnings(r.err), "");
    bool ok = false;
    const auto list = lumo_e2e::parse_report(r.out, 1, &ok);
    EXPECT_TRUE(ok) << r.out;
    std::vector<Row> rows;
    for (const auto& a : list) {
      Row row{lumo_e2e::record_index(*query_, a.query_name), lumo_e2e::record_index(*subject_, a.subject_name),
              a.score, a.ss};
      EXPECT_GE(row.qc, 0) << a.query_name;
      EXPECT_GE(row.sc, 0) << a.subject_name;
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<Record>* query_;
  static std::vector<Record>* subject_;
};

std::vector<Record>* OrderE2E::query_ = nullptr;
std::vector<Record>* OrderE2E::subject_ = nullptr;

std::string describe(const std::vector<Row>& rows) {
  std::string s;
  for (const auto& r : rows)
    s += "q" + std::to_string(r.qc) + " s" + std::to_string(r.sc) + " score " + std::to_string(r.score) + " ss " +
         std::to_string(r.ss) + "\n";
  return s;
}

// Each consecutive pair of rows for which `same_group` holds must satisfy `ordered`.
template <class Same, class Ordered>
void expect_pairwise(const std::vector<Row>& rows, Same same_group, Ordered ordered) {
  // Only neighbours are compared, so a list of fewer than two rows passes unchecked, and a group
  // split by other rows goes unnoticed unless the caller tests for that too.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (same_group(rows[i - 1], rows[i])) {
      EXPECT_TRUE(ordered(rows[i - 1], rows[i])) << "row " << i;
    }
  }
}

// A multiset ignores order but keeps duplicates, so a row that is lost or reported twice still
// shows.
std::multiset<std::tuple<int, int, int64_t, int64_t>> as_set(const std::vector<Row>& rows) {
  std::multiset<std::tuple<int, int, int64_t, int64_t>> s;
  for (const auto& r : rows) s.insert(r.key());
  return s;
}

TEST_F(OrderE2E, DefaultOrderGroupsSubjectChunksWithinQueryChunks) {
  const auto rows = run("70");
  ASSERT_GE(rows.size(), 8u);
  SCOPED_TRACE(describe(rows));
  const auto always = [](const Row&, const Row&) { return true; };
  expect_pairwise(rows, always, [](const Row& a, const Row& b) { return a.qc <= b.qc; });
  // within a query chunk every subject chunk forms one run ...
  std::set<std::pair<int, int>> closed;
  // A pair is closed once the rows move on from it. With pairs (0,0), (0,1), (0,0), the third row
  // finds (0,0) already closed and fails.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && (rows[i].qc != rows[i - 1].qc || rows[i].sc != rows[i - 1].sc))
      closed.insert({rows[i - 1].qc, rows[i - 1].sc});
    EXPECT_EQ(closed.count({rows[i].qc, rows[i].sc}), 0u) << "subject chunk group split at row " << i;
  }
  // ... ordered by decreasing score inside the run, runs by their best score
  expect_pairwise(rows, [](const Row& a, const Row& b) { return a.qc == b.qc && a.sc == b.sc; },
                  [](const Row& a, const Row& b) { return a.score >= b.score; });
  // Holds the first score of the previous run in the same query, with -1 meaning there is none
  // yet. Runs scoring 50, 40 and then 45 pass, because 45 is compared with 50 and not with 40.
  int64_t last_best = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool new_query = i == 0 || rows[i].qc != rows[i - 1].qc;
    const bool new_group = new_query || rows[i].sc != rows[i - 1].sc;
    // Without this reset, a later query whose best score beats the previous query's last run would
    // fail.
    if (new_query) last_best = -1;
    if (new_group) {
      if (last_best >= 0) {
        EXPECT_LE(rows[i].score, last_best) << "group starting at row " << i;
      }
      last_best = rows[i].score;
    }
  }
}

TEST_F(OrderE2E, SortCodesGiveTheirOrdersOfTheSameAlignments) {
  const auto base = run("70");
  const auto by_score = run("0");
  const auto by_subject_start = run("5");
  const auto by_query_chunk = run("10");
  const auto by_subject_chunk = run("20");
  // A sort code may only reorder the report, so each run must hold the same rows as the base run.
  for (const auto* rows : {&by_score, &by_subject_start, &by_query_chunk, &by_subject_chunk})
    EXPECT_EQ(as_set(*rows), as_set(base));

  const auto always = [](const Row&, const Row&) { return true; };
  const auto by_decreasing_score = [](const Row& a, const Row& b) { return a.score >= b.score; };
  {
    SCOPED_TRACE("-s 0\n" + describe(by_score));
    expect_pairwise(by_score, always, by_decreasing_score);
  }
  {
    SCOPED_TRACE("-s 5\n" + describe(by_subject_start));
    expect_pairwise(by_subject_start, always, [](const Row& a, const Row& b) { return a.ss <= b.ss; });
  }
  {
    SCOPED_TRACE("-s 10\n" + describe(by_query_chunk));
    expect_pairwise(by_query_chunk, always, [](const Row& a, const Row& b) { return a.qc <= b.qc; });
    // The check above makes equal query chunks adjacent, so this one covers each chunk's whole
    // block.
    expect_pairwise(by_query_chunk, [](const Row& a, const Row& b) { return a.qc == b.qc; }, by_decreasing_score);
  }
  {
    SCOPED_TRACE("-s 20\n" + describe(by_subject_chunk));
    expect_pairwise(by_subject_chunk, always, [](const Row& a, const Row& b) { return a.sc <= b.sc; });
    // Rows of different queries share a subject block here, and score must fall across them as
    // well.
    expect_pairwise(by_subject_chunk, [](const Row& a, const Row& b) { return a.sc == b.sc; }, by_decreasing_score);
  }
  // the input tells the orders apart: the best copy is not in the first query
  // chunk, and score order interleaves subject chunks within a query chunk
  EXPECT_NE(by_score.front().qc, 0);
  // If alpha_q's copies rank as planned, code 10 visits subjects 0, 1, 0 where code 70 gives 0, 0,
  // 1.
  EXPECT_NE(describe(by_query_chunk), describe(base));
  EXPECT_NE(describe(by_subject_chunk), describe(by_query_chunk));
}

}  // namespace
