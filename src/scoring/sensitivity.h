// Seed sensitivity model: rho from the waiting time of a seed, delta from a random walk.
#pragma once
#include <cstdint>
#include <vector>

namespace lumo {

int64_t waiting_time_distribution(int64_t k, double p, double alpha);
// Distribution of the displacement after n steps: entry n + d for d in -n..n.
std::vector<double> randomwalk_probability_of_pos3(int64_t n, double r);
int64_t compute_delta(int64_t n, double r, double alpha);

}  // namespace lumo
