// The run statistics block, in-process on records with known counters.
#include "driver/run_statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_settings.h"
#include "driver/driver.h"
#include "driver_test_util.h"
#include "scoring/model_params.h"
#include "search_context_util.h"

namespace {

// Writes the run statistics block into memory and compares it with expected strings, then checks
// the state in which a new strand record starts. The fixture fills a forward and a reverse record
// with known counters and times, each fixture test adjusts the settings, and statistics_text
// returns the printed block. The expected strings are derived from the numbers set in SetUp, so
// the two must change together.
std::string statistics_text(lumo_test::ContextBuilder& cx, const lumo::PassRecord& forward,
                            const lumo::PassRecord& reverse, int64_t wall) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  lumo::write_run_statistics(cx.context(), out, forward, reverse, wall);
  // Closing the stream flushes it and brings buf and len up to date, so it must come before the
  // string is built. The buffer then belongs to the caller, hence the free.
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

class RunStatistics : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  void SetUp() override {
    // The reset has to come first, since it would wipe out the lambda and K assigned next.
    cx.settings = lumo::RunSettings{};
    cx.settings.lambda = 0.1776;
    cx.settings.K = 0.162;
    cx.model.rho = 135;
    cx.model.delta = 6;
    // With bases 1 and 100 a counter of multiple n prints as n, 100n and 101n: chains_built gives
    // 5, 500 and 505. Swapped strands therefore show as well as swapped fields.
    fill(f_, 1);
    fill(r_, 100);
    // 1.5 + 0.5 s pre-processing, 1 s chaining, 0.25 + 0.25 s alignment,
    // 0.5 s post-processing: 4 s in all.
    f_.time_preprocessing = 1500000;
    // Times are in microseconds, so 500000 prints as 0.50s. The chaining and post-processing times
    // of r_ are not set here and are expected as 0.00s.
    r_.time_preprocessing = 500000;
    f_.time_chaining = 1000000;
    f_.time_alignment = 250000;
    r_.time_alignment = 250000;
    f_.time_postprocessing = 500000;
  }
  // Distinct counter values so that a swapped field shows.
  static void fill(lumo::PassRecord& x, int64_t base) {
    x.keys_removed = base * 1;
    x.single_hits = base * 2;
    x.single_hit_tests = base * 3;
    x.single_hit_extensions = base * 4;
    x.chains_built = base * 5;
    x.alignments_tested = base * 6;
    x.alignments_detected = base * 7;
    x.grouping_tests = base * 8;
    x.alignments_linked = base * 9;
    x.alignments_postprocessed = base * 10;
  }
  lumo::PassRecord f_, r_;
};

// Every line below follows the documented formats: "%9ld" counters with the
// f + r total, "%8.2fs" seconds and the truncated share 100 (f + r) / (T +
// 1e-6) with T = 4 s: 2 s gives 49 (not 50), 1 s 24, 0.5 s 12.
const char* const first_block_criterion2 =
    "  ----\n"
    "  # keys removed     =   f:        1   r:      100   total:      101 \n"
    "  -\n"
    "  # single hit       =   f:        2   r:      200   total:      202 \n"
    "  # chains built     =   f:        5   r:      500   total:      505 \n"
    "  # align. tested    =   f:        6   r:      600   total:      606 \n"
    "  # align. detected  =   f:        7   r:      700   total:      707 \n"
    "  -\n"
    "  # grouping tests   =   f:        8   r:      800   total:      808 \n"
    "  # align. linked    =   f:        9   r:      900   total:      909 \n"
    "  # align. postpros  =   f:       10   r:     1000   total:     1010 \n"
    "  ----\n"
    "  pre-proc. cpu-time =   f:    1.50s   r:    0.50s   total:    2.00s [49%]\n"
    "  chain.    cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [24%]\n"
    "  align.    cpu-time =   f:    0.25s   r:    0.25s   total:    0.50s [12%]\n"
    "  post-pro. cpu-time =   f:    0.50s   r:    0.00s   total:    0.50s [12%]\n";

const char* const header =
    "* Statistical parameters\n"
    "  lambda = 0.1776\n"
    "  K      = 0.162\n"
    "  rho    = 135\n"
    "  delta  = 6\n";


TEST_F(RunStatistics, OneSelectedChunkPrintsOneBlock) {
  // hit_criterion keeps its RunSettings default, for which the block has no lines for single hit
  // tests and extensions, although their counters are filled.
  cx.settings.selected_chunk = 1;
  EXPECT_EQ(statistics_text(cx, f_, r_, 42),
            std::string(header) + first_block_criterion2 + "     real-time spent = 42s\n");
}

TEST_F(RunStatistics, AllChunksAddAZeroBlock) {
  // With 0 the zero block must stand between the filled block and the real time line.
  cx.settings.selected_chunk = 0;
  EXPECT_EQ(statistics_text(cx, f_, r_, 0),
            std::string(header) + first_block_criterion2 + driver_test::zero_block + "     real-time spent = 0s\n");
}

TEST_F(RunStatistics, CriterionOneAddsTheSingleHitLines) {
  cx.settings.selected_chunk = 3;
  cx.settings.hit_criterion = 1;
  const std::string text = statistics_text(cx, f_, r_, 1);
  // The four literals join into one string, so the lines must follow one another directly and in
  // this order.
  EXPECT_NE(text.find("  # single hit       =   f:        2   r:      200   total:      202 \n"
                      "  # single hit tests =   f:        3   r:      300   total:      303 \n"
                      "  # single hit ext.s =   f:        4   r:      400   total:      404 \n"
                      "  # chains built     =   f:        5   r:      500   total:      505 \n"),
            std::string::npos);
  EXPECT_NE(text.find("  ch./hit.  cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [24%]\n"),
            std::string::npos);
  // The dot keeps "# chains built" from matching, so this finds only the label that "ch./hit."
  // replaces.
  EXPECT_EQ(text.find("chain.   "), std::string::npos);
}

TEST(new_strand_pass, RecordStartsClearedWithItsWorkspace) {
  const auto f = lumo::new_strand_pass();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dots_printed, 1);
  EXPECT_EQ(f->ma_head, nullptr);
  EXPECT_EQ(f->tuple_lists_head, nullptr);
  EXPECT_EQ(f->score_threshold, 0);
  EXPECT_EQ(f->clock_stamp, 0);
  // The extension workspace exists from the start; it grows with the widest band.
  EXPECT_FALSE(f->dp_rows.empty());
  // Summing lets one check cover many counters: a single count left above zero makes the total
  // differ from 0.
  int64_t sum = f->keys_removed + f->single_hits + f->chains_built + f->time_preprocessing;
  for (int64_t v : f->score_class_counts) sum += v;
  for (const auto& row : f->statistics->triplets.triplet_pairs)
    for (int64_t v : row) sum += v;
  EXPECT_EQ(sum, 0);
}

}  // namespace
