// The search of the first file's records in groups against the search of one
// record at a time, which stays the reference (groups off): the result list,
// the counters of both strands, the report and standard error (warnings,
// progress dots) must be the same, with groups of a few records, of one
// record too long for the budget, and of the default budget; on records of
// very different sizes (1 base to 40 kb, some too small to index, one all N,
// exact copies), a one-file self comparison of many records, both strands
// and each alone, several sort codes, trimming, and an output limit reached
// in several records (so that records scanned ahead are searched again).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/grouped_search.h"
#include "seed/key_list.h"
#include "e2e_data.h"
#include "run_lumo.h"
#include "search_util.h"

namespace {

using lumo::PreparedSearch;

struct Files {
  lumo_test::TempDir dir;
  std::string query, subject;
  Files();
};

Files::Files() {
  const lumo_e2e::VariedRecords r = lumo_e2e::varied_records({31, 40000, 3000, 2000, 15000, 40});
  query = lumo_e2e::write_fasta(dir, "q.fa", r.query);
  subject = lumo_e2e::write_fasta(dir, "s.fa", r.subject);
}

const Files& files() {
  static const Files f;
  return f;
}

// The search and what it printed on standard error.
std::vector<std::string> search_with_messages(const lumo::SearchContext& ctx, int64_t threads = 1) {
  testing::internal::CaptureStderr();
  std::vector<std::string> out = driver_test::search(ctx, threads);
  out.push_back(testing::internal::GetCapturedStderr());
  return out;
}

void expect_grouping_changes_nothing(std::vector<std::string> args) {
  PreparedSearch p;
  driver_test::prepare(args, p);
  lumo::SearchContext alone = p.context;
  alone.scan.group_records = 0;
  const std::vector<std::string> reference = search_with_messages(alone);
  ASSERT_GT(reference.size(), 12u) << "alignments to compare";
  ASSERT_NE(reference.back().find("...."), std::string::npos) << "progress dots to compare";
  // The groups of the default budget (-B 16), then groups bounded by their
  // positions and records only.
  EXPECT_EQ(search_with_messages(p.context), reference) << "default budget";
  struct Budget {
    int64_t positions, records;
  };
  for (const Budget b : {Budget{4000, 3}, Budget{20000, 5}, Budget{1 << 20, 2}, Budget{1 << 21, 128}}) {
    lumo::SearchContext grouped = p.context;
    grouped.scan.group_positions = b.positions;
    grouped.scan.group_record_positions = 0;
    grouped.scan.group_records = b.records;
    EXPECT_EQ(search_with_messages(grouped), reference) << b.positions << " positions, " << b.records << " records";
  }
  // The groups on a pool of threads, scanned and finished ahead of their turn.
  for (int64_t threads : {2, 5}) {
    lumo::SearchContext grouped = p.context;
    grouped.scan.group_positions = 20000;
    grouped.scan.group_record_positions = 0;
    grouped.scan.group_records = 5;
    EXPECT_EQ(search_with_messages(grouped, threads), reference) << threads << " threads";
  }
}

TEST(GroupedSearch, ReportsAndMessagesEqualTheOneRecordSearch) {
  const Files& f = files();
  const std::vector<std::vector<std::string>> cases = {
      {f.query, f.subject, "-d", "2"},
      {f.query, f.subject, "-d", "1", "-r", "0"},
      {f.query, f.subject, "-d", "5", "-r", "1", "-s", "21"},
      {f.query, f.subject, "-d", "2", "-s", "44"},
      {f.query, f.subject, "-d", "2", "-s", "80"},
      {f.query, f.subject, "-d", "2", "-t", "20"},
      {f.query, f.subject, "-d", "2", "-O", "4"},
      {f.query, "-d", "2"},  // one file: the records against themselves
  };
  for (const auto& args : cases) {
    std::string name;
    for (std::size_t k = 2; k < args.size(); ++k) name += args[k] + " ";
    SCOPED_TRACE(name);
    expect_grouping_changes_nothing(args);
  }
}

// -B gives a group the layout positions whose key lists (4 bytes per
// position and seed) fit its MiB, each record charged at least the bytes of
// its two pass records; 0 searches every record alone.
TEST(GroupedSearch, BudgetOptionSetsTheGroupPositions) {
  const Files& f = files();
  struct Case {
    std::vector<std::string> options;
    int64_t positions, seeds;
  };
  const std::vector<Case> cases = {
      {{}, int64_t{16} << 20 >> 3, 2},  // 16 MiB over two seeds
      {{"-B", "1"}, int64_t{1} << 17, 2},
      {{"-B", "1", "-p", "#,##,###,#-#"}, int64_t{1} << 16, 4},
      {{"--Budget=3", "-p", "##-#"}, int64_t{3} << 18, 1},
      {{"--Budget", "0"}, 0, 2},
      {{"-B", "2147483647"}, lumo::max_indexed_chunk, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {f.query, f.subject};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.size() > 2 ? args[2] + " " + args[3] : "default");
    PreparedSearch p;
    driver_test::prepare(args, p);
    const lumo::ScanOptions& scan = p.context.scan;
    EXPECT_EQ(scan.group_positions, c.positions);
    EXPECT_GE(scan.group_record_positions * 4 * c.seeds, static_cast<int64_t>(2 * sizeof(lumo::PassRecord)));
    EXPECT_EQ(lumo::searched_in_groups(p.context), c.positions > 0);
    if (c.positions > 0) {
      EXPECT_GT(scan.group_records, 10000) << "records bounded by the budget only";
    }
  }
}

// Every accepted budget, on one thread and on several, gives the report and
// the messages of the one-record search (-B 0). With four seeds -B 1 holds
// 64 Ki positions: groups of a few records, the 40 kb record alone.
TEST(GroupedSearch, EveryBudgetGivesTheOneRecordReport) {
  const Files& f = files();
  const std::vector<std::string> base = {f.query, f.subject, "-d", "2", "-p",
                                         "###-#@-##@##,###--#-#--#-###,##-#-###-##,#@#--##--#-##@#"};
  const auto run = [&](const std::string& budget, int64_t threads) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-B", budget});
    PreparedSearch p;
    driver_test::prepare(args, p);
    if (budget == "1") {
      EXPECT_LT(p.context.scan.group_positions, p.context.first->size) << "several groups";
    }
    return search_with_messages(p.context, threads);
  };
  const std::vector<std::string> reference = run("0", 1);
  ASSERT_GT(reference.size(), 12u) << "alignments to compare";
  for (const char* budget : {"0", "1", "3", "16", "2147483647"}) {
    for (int64_t threads : {1, 3}) {
      if (std::string(budget) == "0" && threads == 1) continue;
      EXPECT_EQ(run(budget, threads), reference) << "-B " << budget << " -P " << threads;
    }
  }
}

}  // namespace
