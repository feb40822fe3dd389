// The memory budget of a pass: the limits of the process as headroom above
// what it maps, and the comparison of a need with them.
#include "seed/memory_budget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using lumo::MemoryBudget;
using lumo::MemoryNeed;

constexpr double gib = 1024.0 * 1024.0 * 1024.0;

// Pages this process maps (first field) or holds as data (sixth).
double statm_bytes(int field) {
  long v[6] = {};
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int got = std::fscanf(f, "%ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  std::fclose(f);
  return got == 6 ? static_cast<double>(v[field]) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

// In a child process: sets `resource` to `headroom` bytes above the size it
// counts, and exits 0 when the budget names `limit` with that headroom
// (within 64 MiB: the budget reads the sizes a moment later).
void expect_headroom_from(int resource, int field, const char* limit, double headroom) {
  const pid_t pid = fork();
  if (pid == 0) {
    const auto bytes = static_cast<rlim_t>(statm_bytes(field) + headroom);
    const rlimit r{bytes, bytes};
    if (setrlimit(resource, &r) != 0) _exit(2);
    const MemoryBudget b = lumo::current_memory_budget();
    if (!b.mappable_limit || std::strcmp(b.mappable_limit, limit) != 0) _exit(3);
    if (std::fabs(b.mappable - headroom) > 64.0 * 1024 * 1024) _exit(4);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << limit << " (2: setrlimit, 3: limit name, 4: headroom)";
}

TEST(MemoryBudget, LimitsGiveTheHeadroomAboveWhatTheProcessMaps) {
  expect_headroom_from(RLIMIT_AS, 0, "address-space limit", 2 * gib);
  expect_headroom_from(RLIMIT_DATA, 5, "data-segment limit", 1 * gib);
  // Without limits (as the tests run) only the physical memory bounds.
  const MemoryBudget b = lumo::current_memory_budget();
  rlimit as{}, data{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &as), 0);
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &data), 0);
  if (as.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(b.mappable_limit, nullptr);
  }
  const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  EXPECT_GT(b.physical, 0);
  EXPECT_LE(b.physical, physical);
}

TEST(MemoryBudget, MappedBytesMeetTheLimitsTouchedOnesThePhysicalMemory) {
  const MemoryBudget b{4 * gib, "address-space limit", 8 * gib};
  struct Case {
    MemoryNeed need;
    const char* limit;  // null: it fits
    double needed, available;
  };
  const Case cases[] = {
      {{4 * gib, 4 * gib}, nullptr, 0, 0},                            // exactly the headroom fits
      {{5 * gib, 1 * gib}, "address-space limit", 5 * gib, 4 * gib},  // mapped, mostly untouched
      {{9 * gib, 9 * gib}, "address-space limit", 9 * gib, 4 * gib},  // the mapping fails first
  };
  for (const Case& c : cases) {
    double needed = 0, available = 0;
    const char* limit = lumo::exceeded_limit(c.need, b, &needed, &available);
    if (!c.limit) {
      EXPECT_EQ(limit, nullptr);
      continue;
    }
    ASSERT_NE(limit, nullptr);
    EXPECT_STREQ(limit, c.limit);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(available, c.available);
  }
  // No mapping limit: the bytes written must fit the physical memory.
  const MemoryBudget unlimited{INFINITY, nullptr, 8 * gib};
  double needed = 0, available = 0;
  EXPECT_EQ(lumo::exceeded_limit({24 * gib, 8 * gib}, unlimited, &needed, &available), nullptr);
  EXPECT_STREQ(lumo::exceeded_limit({24 * gib, 9 * gib}, unlimited, &needed, &available), "physical memory");
  EXPECT_EQ(needed, 9 * gib);
  EXPECT_EQ(available, 8 * gib);
}

TEST(MemoryBudget, AmountsInMessages) {
  EXPECT_EQ(lumo::memory_amount(24 * gib), "24.0 GiB");
  EXPECT_EQ(lumo::memory_amount(gib), "1.0 GiB");
  EXPECT_EQ(lumo::memory_amount(1.5 * 1024 * 1024), "1.5 MiB");
}

}  // namespace
