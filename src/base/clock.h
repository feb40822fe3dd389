// The processor clock of the run statistics.
#pragma once
#include <cstdint>
#include <ctime>

namespace lumo {

// Processor time of the calling thread in microseconds: a pass charges its
// stages with the time of the thread that works for it, whatever the other
// threads of the process do.
inline int64_t cpu_time_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace lumo
