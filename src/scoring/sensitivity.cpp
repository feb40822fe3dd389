// Placeholder until this stage is built.
#include "scoring/sensitivity.h"

namespace lumo {

int64_t waiting_time_distrib_2(int64_t, double, double) { return 0; }
std::vector<double> randomwalk_probability_of_pos3(int64_t, double) { return {}; }
int64_t computeDelta(int64_t, double, double) { return 0; }

}  // namespace lumo
