// Karlin-Altschul Lambda and K, and the per-chunk score threshold.
#pragma once
#include <cstdint>

namespace lumo {

double computeLambda(const double p[4][4]);
double computeK(const double p[4][4], double lambda);
int64_t computeMinimalScore(int64_t m, int64_t n, double K, double lambda, double E);

}  // namespace lumo
