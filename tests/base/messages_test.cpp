// Kept message buffers: a commit does not repeat the dots already shown.
#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"

namespace {

std::string kept_output(const lumo::MessageBuffer& m, int64_t dots_shown) {
  testing::internal::CaptureStderr();
  lumo::write_kept_messages(m, dots_shown);
  return testing::internal::GetCapturedStderr();
}

TEST(MessageBuffer, CommitSkipsOnlyLeadingDotsAlreadyShown) {
  lumo::MessageBuffer m;
  m.live = false;
  m.text = "...\n* Warning : \"w\" \n..";
  const struct {
    int64_t shown;
    const char* written;
  } cases[] = {
      {0, "...\n* Warning : \"w\" \n.."},
      {2, ".\n* Warning : \"w\" \n.."},
      {3, "\n* Warning : \"w\" \n.."},
      {9, "\n* Warning : \"w\" \n.."},  // more shown than lead the text: the rest is written whole
  };
  for (const auto& c : cases) EXPECT_EQ(kept_output(m, c.shown), c.written) << "shown " << c.shown;
  m.text = "..";
  EXPECT_EQ(kept_output(m, 2), "");
}

}  // namespace
