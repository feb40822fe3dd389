// The progress dots of the scan: how many are due, and none printed twice.
#include "seed/progress_dots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "driver/driver.h"
#include "search_context_util.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;

TEST(DisplayProgress, DotsFollowTheSelectionAndTheProgressTable) {
  lumo_test::ContextBuilder cx;
  cx.dots_table = {3, 7};
  struct Case {
    int64_t selected, strand, chunk, position, total;
    std::size_t dots;
  };
  const std::vector<Case> cases = {
      {1, 2, 0, 1000, 1000, 40}, {1, 2, 0, 500, 1000, 20}, {1, 0, 0, 1000, 1000, 80},
      {1, 1, 0, 1, 1000, 1},     {0, 2, 1, 1000, 1000, 7}, {0, 2, 0, 999, 1000, 3},
      {0, 2, 1, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    cx.settings.selected_chunk = c.selected;
    cx.settings.strand_mode = c.strand;
    lumo::StrandPass pass;
    pass.query_chunk = c.chunk;
    testing::internal::CaptureStderr();
    show_progress_dots(cx.context(), c.position, c.total, pass);
    show_progress_dots(cx.context(), c.position, c.total, pass);  // nothing more is due
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(c.dots, '.')) << c.selected << " " << c.strand << " " << c.position;
    EXPECT_EQ(pass.dots_printed, static_cast<int64_t>(c.dots));
  }
}

// A pass run ahead of its turn publishes the dots the committing thread may
// show: only once its turn came, only while its messages are dots alone and
// the output limit could not have acted with the histogram committed before
// it (a run of the pass again in its turn then prints those dots first too).
TEST(DisplayProgress, WatchedPassPublishesOnlyDotsThatARunInTurnPrintsFirst) {
  lumo_test::ContextBuilder cx;
  cx.dots_table = {10};
  cx.settings.selected_chunk = 0;
  auto watched = [](lumo::MessageBuffer& m, lumo::ProgressWatch& w) {
    auto pass = std::make_unique<lumo::StrandPass>();
    m.live = false;
    pass->messages = &m;
    pass->progress_watch = &w;
    pass->query_chunk = 0;
    return pass;
  };
  auto in_turn = [](lumo::ProgressWatch& w, int64_t committed_class_5, int64_t limit) {
    w.committed[5] = committed_class_5;
    w.threshold = 0;  // every class lies above it
    w.limit = limit;
    w.in_turn.store(true);
  };
  {  // before its turn nothing is published; after it, every dot so far
    lumo::MessageBuffer m;
    lumo::ProgressWatch w;
    auto pass = watched(m, w);
    show_progress_dots(cx.context(), 300, 1000, *pass);
    EXPECT_EQ(w.safe_dots.load(), 0);
    in_turn(w, 0, 100);
    show_progress_dots(cx.context(), 500, 1000, *pass);
    EXPECT_EQ(w.safe_dots.load(), 5);
    EXPECT_EQ(m.text, ".....");
  }
  {  // a warning ends the publication for good
    lumo::MessageBuffer m;
    lumo::ProgressWatch w;
    auto pass = watched(m, w);
    in_turn(w, 0, 100);
    show_progress_dots(cx.context(), 200, 1000, *pass);
    lumo::write_message(&m, "* Warning : \"w\" \n");
    show_progress_dots(cx.context(), 900, 1000, *pass);
    EXPECT_EQ(w.safe_dots.load(), 2);
  }
  {  // so does a class that could pass the limit with the committed counts
    lumo::MessageBuffer m;
    lumo::ProgressWatch w;
    auto pass = watched(m, w);
    in_turn(w, 60, 100);
    pass->score_class_counts[5] = 40;
    show_progress_dots(cx.context(), 300, 1000, *pass);
    EXPECT_EQ(w.safe_dots.load(), 3);
    pass->score_class_counts[5] = 41;
    show_progress_dots(cx.context(), 600, 1000, *pass);
    pass->score_class_counts[5] = 0;  // never counted down; the end stays
    show_progress_dots(cx.context(), 900, 1000, *pass);
    EXPECT_EQ(w.safe_dots.load(), 3);
  }
}

}  // namespace
