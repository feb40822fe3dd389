// The scan of many queries indexed together (scan_group_pass) against the scan
// of each query alone (scan_pass), which stays the reference: on records of
// very different sizes (1 base to tens of kilobases, some too small to index,
// one all N, exact copies of each other, one of tandem repeats), on both
// strands, every closed tuple list of every record (in order, with its flush
// position and subject chunk) and every counter must be the same; then,
// resolved, grouped, filtered and sorted, every alignment. Cases: the default
// trimming, a trim ratio that trims many keys in small records only, an
// output limit reached inside records, and every form of the group's
// per-diagonal state, scanned on one thread and with the group's key lists
// read on a helper thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "align/ma.h"
#include "base/jobs.h"
#include "driver/driver.h"
#include "e2e_data.h"
#include "group/regroup.h"
#include "run_lumo.h"
#include "scoring/karlin.h"
#include "seed/hit_detection.h"
#include "seed_test_util.h"
#include "sort/filter.h"
#include "sort/sort.h"

namespace {

using namespace lumo;

struct Closed {
  int64_t at, chunk;
  std::vector<int64_t> tuples;  // pos, diag, size of each tuple in chain order
  bool operator==(const Closed&) const = default;
};
std::map<const PassRecord*, std::vector<Closed>>* observed = nullptr;

// Records each closed list in place of its resolution.
void observe(const SearchContext&, TupleList* list, const uint8_t*, int64_t, const uint8_t*, int64_t,
             PassRecord& pass) {
  Closed c{pass.scan_position, pass.subject_chunk, {}};
  for (const Tuple* t = list->tuples; t; t = t->next) c.tuples.insert(c.tuples.end(), {t->pos, t->diag, t->size});
  (*observed)[&pass].push_back(std::move(c));
}

// What a pass of one record gives: its closed lists (observed) or its final
// alignments (resolved), and its counters.
struct Outcome {
  std::vector<Closed> lists;
  std::vector<std::vector<int64_t>> alignments;
  std::vector<int64_t> counters;
};

std::vector<int64_t> counters_of(const PassRecord& p) {
  return {p.keys_removed,      p.single_hits,         p.chains_built,       p.alignments_tested,
          p.alignments_detected, p.grouping_tests,    p.alignments_postprocessed, p.alignments_linked,
          p.score_threshold,   p.subject_chunk};
}

std::vector<std::vector<int64_t>> alignments_of(const PassRecord& p) {
  std::vector<std::vector<int64_t>> out;
  for (const LocalAlignment* a = p.ma_head; a; a = a->next) {
    std::vector<int64_t> v{a->query_start,     a->query_end,       a->subject_start,   a->subject_end,
                           a->score,           a->subject_chunk,   a->query_chunk,     a->reverse,
                           a->transitions,     a->transversions,   a->gap_columns,     a->query_gap_bases,
                           a->subject_gap_bases, a->query_gap_runs, a->subject_gap_runs,
                           static_cast<int64_t>(a->entropy * 1e6f)};
    for (const Tuple* t = a->tuples; t; t = t->next) v.insert(v.end(), {t->pos, t->diag, t->size});
    out.push_back(std::move(v));
  }
  return out;
}

struct Inputs {
  std::vector<lumo_e2e::Record> records;
  std::vector<lumo_e2e::Record> subject;
};

// Records of every size class; the subject chunks hold mutated and exact
// copies of their pieces on both strands, runs of N, and a chunk shorter
// than every seed.
Inputs make_inputs() {
  std::mt19937_64 rng(23);
  lumo_e2e::Dna dna(5);
  Inputs in;
  auto add = [&](const std::string& seq) {
    in.records.push_back({"r" + std::to_string(in.records.size()), seq});
  };
  for (int64_t n : {1, 7, 13, 40, 120, 500, 2000}) add(dna.random(n));
  const std::string copied = dna.random(5000);
  add(copied);
  add(dna.random(12000));
  add(copied);  // an exact copy of an earlier record
  add(std::string(3000, 'N'));
  add(dna.random(30000));
  add(dna.random(900) + std::string(400, 'N') + dna.random(900));
  std::string tandem;
  const std::string unit = dna.random(23);
  while (tandem.size() < 4000) tandem += dna.copy(unit, false, 0.04, 0.0);
  add(tandem);
  for (int k = 0; k < 14; ++k) add(dna.random(60 + rng() % 300));
  add(copied);

  for (int c = 0; c < 2; ++c) {
    std::string s;
    for (int k = 0; k < 70; ++k) {
      s += dna.random(100 + static_cast<int64_t>(rng() % 500));
      if (c == 1 && k % 9 == 0) s += std::string(50 + rng() % 200, 'N');
      const auto& r = in.records[rng() % in.records.size()].seq;
      if (r.size() < 30) continue;
      const std::size_t len = std::min<std::size_t>(r.size(), 40 + rng() % 1500);
      const std::size_t from = rng() % (r.size() - len + 1);
      const bool reverse = rng() % 3 == 0;
      s += dna.copy(r.substr(from, len), reverse, k % 4 == 0 ? 0.0 : 0.08, k % 5 == 0 ? 0.0 : 0.01);
    }
    in.subject.push_back({"s" + std::to_string(c), s});
  }
  in.subject.push_back({"short", "ACGTACGT"});
  return in;
}

class GroupScan : public ::testing::Test {
 protected:
  void SetUp() override {
    static const Inputs inputs = make_inputs();
    in = &inputs;
    query_file = lumo_e2e::write_fasta(dir, "q.fa", inputs.records);
    subject_file = lumo_e2e::write_fasta(dir, "s.fa", inputs.subject);
  }
  // The context of a search set up from the test's files and `options`; it
  // lives until the next set-up.
  const SearchContext& set_up(std::vector<std::string> options) {
    std::vector<std::string> args{"lumo", query_file, subject_file};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    search_ = std::make_unique<PreparedSearch>();
    set_up_search(static_cast<int>(args.size()), argv.data(), *search_);
    return search_->context;
  }

  static void prepare(const SearchContext& ctx, PassRecord& p, int64_t record, int64_t reverse) {
    const SequenceStore& first = *ctx.first;
    const int64_t start = first.chunkstart[record];
    p.query = (reverse ? ctx.first_reverse->data() : first.data.data()) + start;
    p.query_size = first.chunksize[record];
    p.reverse = reverse;
    p.query_chunk = record;
    p.dots_printed = int64_t{1} << 40;  // no progress dots in the test's output
    p.score_threshold = minimal_score(first.size, ctx.second->size, ctx.settings.K, ctx.settings.lambda,
                                            ctx.settings.evalue_threshold);
  }

  // Grouping, filtering and sorting of one pass, as the driver runs them.
  static void finish(const SearchContext& ctx, PassRecord& p) {
    if (p.ma_head) regroup_pass(ctx, p);
    if (p.ma_head) filter_alignments(ctx, p, p.query, ctx.second->data.data(), ctx.second->chunkstart.data());
    if (p.ma_head) sort_pass_list(sort_order_of(ctx.settings, ctx.first), p);
  }

  static Outcome outcome(const PassRecord& p, std::vector<Closed> lists) {
    return {std::move(lists), alignments_of(p), counters_of(p)};
  }

  // Each record alone.
  static std::vector<Outcome> one_at_a_time(const SearchContext& ctx, int64_t reverse, bool resolve) {
    const SequenceStore& second = *ctx.second;
    std::vector<Outcome> out;
    for (int64_t r = 0; r < ctx.first->nbchunks; ++r) {
      std::map<const PassRecord*, std::vector<Closed>> seen;
      observed = &seen;
      const std::unique_ptr<StrandPass> p = new_strand_pass();
      prepare(ctx, *p, r, reverse);
      if (!resolve) p->resolve_list = &observe;
      scan_pass(ctx, p->query, p->query_size, second.data.data(), second.size, second.nbchunks, second.chunkname,
               second.chunksize, second.chunkstart, *p);
      if (resolve) finish(ctx, *p);
      out.push_back(outcome(*p, seen[p.get()]));
      observed = nullptr;
    }
    return out;
  }

  // All records in one group, each on a pass of its own; with `helpers`,
  // the group's key lists may be read by one of them.
  static std::vector<Outcome> grouped(const SearchContext& ctx, int64_t reverse, bool resolve,
                                      JobQueue* helpers = nullptr) {
    const SequenceStore& second = *ctx.second;
    std::map<const PassRecord*, std::vector<Closed>> seen;
    observed = &seen;
    const std::unique_ptr<StrandPass> shared = new_strand_pass();
    shared->helper_jobs = helpers;
    std::vector<std::unique_ptr<StrandPass>> passes;
    std::vector<GroupMember> members;
    for (int64_t r = 0; r < ctx.first->nbchunks; ++r) {
      passes.push_back(std::make_unique<StrandPass>());
      StrandPass& p = *passes.back();
      prepare(ctx, p, r, reverse);
      if (!resolve) p.resolve_list = &observe;
      members.push_back(GroupMember{p.query, p.query_size, 0, &p});
    }
    scan_group_pass(ctx, members, second.data.data(), second.nbchunks, second.chunksize, second.chunkstart, *shared);
    std::vector<Outcome> out;
    for (auto& p : passes) {
      // The alignments' tuples come from the shared pools.
      std::swap(p->tuples, shared->tuples);
      if (resolve) finish(ctx, *p);
      std::swap(p->tuples, shared->tuples);
      out.push_back(outcome(*p, seen[p.get()]));
    }
    observed = nullptr;
    return out;
  }

  // With `helpers`, each form is scanned on two threads too, with a ring
  // of four blocks of 64 records (both sides wait often).
  void expect_same(const std::vector<std::string>& options, bool resolve, bool trims, JobQueue* helpers = nullptr) {
    const SearchContext& context = set_up(options);
    for (int64_t reverse = 0; reverse <= 1; ++reverse) {
      const std::vector<Outcome> alone = one_at_a_time(context, reverse, resolve);
      // On one thread, then (with helpers) on two.
      std::vector<JobQueue*> scans{nullptr};
      if (helpers) scans.push_back(helpers);
      for (DiagonalForm form : {DiagonalForm::automatic, DiagonalForm::packed, DiagonalForm::plain}) {
        for (JobQueue* jobs : scans) {
          SearchContext ctx = context;
          ctx.scan.form = form;
          ctx.scan.handed_least_helpers = 1;
          ctx.scan.handed_block_hits = 64;
          ctx.scan.handed_blocks = 4;
          const int64_t served = jobs ? jobs->served() : 0;
          const std::vector<Outcome> together = grouped(ctx, reverse, resolve, jobs);
          if (jobs) {
            EXPECT_EQ(jobs->served(), served + 1) << "the group's scan ran on one thread";
          }
          ASSERT_EQ(together.size(), alone.size());
          std::size_t lists = 0, alignments = 0;
          int64_t trimmed = 0;
          for (std::size_t r = 0; r < alone.size(); ++r) {
            SCOPED_TRACE("record " + std::to_string(r) + ", strand " + std::to_string(reverse) + ", form " +
                         std::to_string(static_cast<int>(form)) + (jobs ? ", two threads" : ""));
            EXPECT_EQ(together[r].counters, alone[r].counters);
            ASSERT_EQ(together[r].lists.size(), alone[r].lists.size());
            for (std::size_t i = 0; i < alone[r].lists.size(); ++i)
              ASSERT_EQ(together[r].lists[i], alone[r].lists[i]) << i;
            ASSERT_EQ(together[r].alignments, alone[r].alignments);
            lists += alone[r].lists.size();
            alignments += alone[r].alignments.size();
            trimmed += alone[r].counters[0];
          }
          // Guard against a vacuous comparison: lists or alignments on both
          // strands, and keys trimmed where the case trims.
          EXPECT_GT(resolve ? alignments : lists, resolve ? 20u : 1000u);
          if (trims) {
            EXPECT_GT(trimmed, 1000);
          }
        }
      }
    }
  }

  lumo_test::TempDir dir;
  const Inputs* in = nullptr;
  std::string query_file, subject_file;
  std::unique_ptr<PreparedSearch> search_;
};

// Seeds of different spans and weights too (lighter seeds, many more hits).
TEST_F(GroupScan, EveryRecordClosesTheListsItClosesAlone) {
  JobQueue helpers;
  std::thread helper([&helpers] { helpers.serve(nullptr); });
  while (helpers.helpers() < 1) std::this_thread::yield();
  for (const auto& options : std::vector<std::vector<std::string>>{{}, {"-t", "20"}, {"-p", "##-#@##,###--#-###"}}) {
    SCOPED_TRACE(options.empty() ? std::string("defaults") : options[0] + " " + options[1]);
    expect_same(options, false, options.size() && options[0] == "-t", &helpers);
  }
  helpers.close();
  helper.join();
}

TEST_F(GroupScan, EveryRecordFindsTheAlignmentsItFindsAlone) {
  for (const auto& options : std::vector<std::vector<std::string>>{{}, {"-t", "20"}, {"-O", "3"}}) {
    SCOPED_TRACE(options.empty() ? std::string("defaults") : options[0] + " " + options[1]);
    expect_same(options, true, options.size() && options[0] == "-t");
  }
}

}  // namespace
