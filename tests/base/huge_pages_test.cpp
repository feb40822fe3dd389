// The allocator of the scan's large tables: small blocks from the heap,
// large ones 2 MiB aligned; contents survive growth, copies and release.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"

namespace {

using lumo::HugePageAllocator;
using big = std::vector<int32_t, HugePageAllocator<int32_t>>;

// Sizes below, at and above the 512 KiB threshold, and not a multiple of
// the huge page, each filled, grown across the threshold and read back.
TEST(HugePageAllocator, ContentsSurviveGrowthAndCopies) {
  for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{131071}, std::size_t{131072},
                        std::size_t{700001}, std::size_t{3} << 20}) {
    big v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(i * 7 + 3);
    if (n * sizeof(int32_t) >= HugePageAllocator<int32_t>::min_bytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % HugePageAllocator<int32_t>::huge, 0u) << n;
    }
    v.resize(2 * n + 5, -1);
    big copy = v;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(copy[i], static_cast<int32_t>(i * 7 + 3)) << n << " " << i;
    for (std::size_t i = n; i < 2 * n + 5; ++i) ASSERT_EQ(copy[i], -1) << n << " " << i;
    v.clear();
    v.shrink_to_fit();
    EXPECT_EQ(copy.size(), 2 * n + 5);
  }
}

// Over-aligned records keep their alignment on both paths.
TEST(HugePageAllocator, KeepsTheAlignmentOfItsRecords) {
  struct alignas(64) Line {
    int32_t cell[16];
  };
  for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
    std::vector<Line, HugePageAllocator<Line>> v(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 64, 0u) << n;
  }
}

// The fixed blocks start as zero bytes on both mapping kinds, are 2 MiB
// aligned, keep what is written and can be mapped again; an empty block is
// refused, as a failed mapping is.
TEST(HugePageArray, StartsZeroedAlignedAndRemaps) {
  for (const bool zero : {true, false}) {
    lumo::HugePageArray<int64_t> a;
    EXPECT_FALSE(a.allocate(0, zero));
    for (std::size_t n : {std::size_t{1}, std::size_t{262145}, std::size_t{3} << 20}) {
      ASSERT_TRUE(a.allocate(n, zero)) << n;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % lumo::huge_page_bytes, 0u) << n;
      for (std::size_t i = 0; i < n; i += 4093) ASSERT_EQ(a.data()[i], 0) << n << " " << i;
      ASSERT_EQ(a.data()[n - 1], 0) << n;
      for (std::size_t i = 0; i < n; ++i) a.data()[i] = static_cast<int64_t>(i) - 5;
      for (std::size_t i = 0; i < n; i += 997) ASSERT_EQ(a.data()[i], static_cast<int64_t>(i) - 5) << n;
    }
  }
}

}  // namespace
