// Processor clocks of the run statistics.
#pragma once
#include <cstdint>
#include <ctime>

namespace lumo {

// Processor time of the process in microseconds.
inline int64_t cpu_time_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace lumo
