// Karlin-Altschul Lambda and K, and the per-chunk score threshold.
#pragma once
#include <cstdint>

#include "scoring/matrix.h"

namespace lumo {

// Both read the uppercase A, C, G, T block of m.
double compute_lambda(const double p[4][4], const ScoringMatrix& m);
double compute_k(const double p[4][4], double lambda, const ScoringMatrix& m);
int64_t minimal_score(int64_t m, int64_t n, double K, double lambda, double E);

}  // namespace lumo
