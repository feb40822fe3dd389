// The progress dots of the scan: how many are due, and none printed twice.
#include "seed/progress_dots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
