// Placeholder until this stage is built.
#include "scoring/karlin.h"

namespace lumo {

double computeLambda(const double (*)[4]) { return 0.0; }
double computeK(const double (*)[4], double) { return 0.0; }
int64_t computeMinimalScore(int64_t, int64_t, double, double, double) { return 0; }

}  // namespace lumo
