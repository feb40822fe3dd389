// Placeholder: replaced by this folder's real suites.
#include <gtest/gtest.h>
TEST(Placeholder, align) { SUCCEED(); }
