// Memory budget of the process: rlimits, its own sizes in /proc/self/statm
// and the machine's physical memory.
#include "seed/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace lumo {

namespace {

// Headroom left by one limit for a process whose counted size is `used`.
void apply_limit(int resource, double used, const char* name, MemoryBudget& b) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return;
  const double left = static_cast<double>(r.rlim_cur) - used;
  if (left < b.mappable) {
    b.mappable = left < 0 ? 0 : left;
    b.mappable_limit = name;
  }
}

}  // namespace

MemoryBudget current_memory_budget() {
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  const long physical_pages = sysconf(_SC_PHYS_PAGES);
  // Pages of the process: all it maps, resident, then (sixth field) data and stack.
  long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld %ld %ld %ld %ld", &size, &resident, &shared, &text, &library, &data) != 6)
      size = resident = data = 0;
    std::fclose(f);
  }
  MemoryBudget b{std::numeric_limits<double>::infinity(), nullptr, std::numeric_limits<double>::infinity()};
  if (physical_pages > 0) b.physical = (static_cast<double>(physical_pages) - static_cast<double>(resident)) * page;
  apply_limit(RLIMIT_AS, static_cast<double>(size) * page, "address-space limit", b);
  apply_limit(RLIMIT_DATA, static_cast<double>(data) * page, "data-segment limit", b);
  return b;
}

const char* exceeded_limit(const MemoryNeed& need, const MemoryBudget& budget, double* needed,
                           double* available) {
  if (need.mapped > budget.mappable) {
    *needed = need.mapped;
    *available = budget.mappable;
    return budget.mappable_limit;
  }
  if (need.touched > budget.physical) {
    *needed = need.touched;
    *available = budget.physical;
    return "physical memory";
  }
  return nullptr;
}

std::string memory_amount(double bytes) {
  constexpr double mib = 1024.0 * 1024.0, gib = 1024.0 * mib;
  char text[64];
  if (bytes >= gib) std::snprintf(text, sizeof text, "%.1f GiB", bytes / gib);
  else std::snprintf(text, sizeof text, "%.1f MiB", bytes / mib);
  return text;
}

}  // namespace lumo
