// Karlin-Altschul Lambda and K, and the per-chunk score threshold.
#pragma once
#include <cstdint>

#include "scoring/matrix.h"

namespace lumo {

// Both read the uppercase A, C, G, T block of m.
double computeLambda(const double p[4][4], const ScoringMatrix& m);
double computeK(const double p[4][4], double lambda, const ScoringMatrix& m);
int64_t computeMinimalScore(int64_t m, int64_t n, double K, double lambda, double E);

}  // namespace lumo
