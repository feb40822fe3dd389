// The number of threads a search runs on.
#pragma once
#include <sched.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace lumo {

constexpr int64_t max_threads = 1024;

// `requested` threads (1 to max_threads), or with 0 the number of CPUs the
// process may run on (its affinity mask, so that a scheduler's limits hold).
inline int64_t thread_count(int64_t requested) {
  if (requested > 0) return requested < max_threads ? requested : max_threads;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int64_t n = CPU_COUNT(&set);
  return n < 1 ? 1 : n < max_threads ? n : max_threads;
}

// Starts up to `count` threads, thread k running the callable thread_work(k)
// returns, as many as the system lets start; returns how many there are.
template <class ThreadWork>
std::size_t start_threads(std::vector<std::thread>& threads, std::size_t count, ThreadWork thread_work) {
  for (std::size_t k = 0; k < count; ++k) {
    try {
      threads.emplace_back(thread_work(k));
    } catch (const std::system_error&) {
      break;
    }
  }
  return threads.size();
}

}  // namespace lumo
