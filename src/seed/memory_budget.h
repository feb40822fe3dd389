// What a pass may still allocate: the address-space and data limits of the
// process and the physical memory it does not hold yet, so that a pass too
// large for them is refused before its first large allocation.
#pragma once
#include <string>

namespace lumo {

// Bytes a pass maps, and the part of them written at once (a zero-filled
// mapping is backed only where it is written later).
struct MemoryNeed {
  double mapped = 0;
  double touched = 0;
};

struct MemoryBudget {
  double mappable;             // bytes the process may still map
  const char* mappable_limit;  // the limit that sets `mappable`, null if none
  double physical;             // physical memory not resident in the process
};

// The budget at this moment.
MemoryBudget current_memory_budget();

// Null when `need` fits `budget`; else the limit it passes ("address-space
// limit", "data-segment limit" or "physical memory"), with the bytes
// compared with it in `needed` and its headroom in `available`.
const char* exceeded_limit(const MemoryNeed& need, const MemoryBudget& budget, double* needed,
                           double* available);

// "24.0 GiB", "512.0 MiB": an amount of memory in messages.
std::string memory_amount(double bytes);

}  // namespace lumo
