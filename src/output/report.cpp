// Placeholder until this stage is built.
#include "output/report.h"

namespace lumo {

void write_report(const MA*) {}
void write_parameter_summary() {}
double bit_score(int64_t, double, double) { return 0.0; }
double evalue(int64_t, int64_t, int64_t, double, double) { return 0.0; }

}  // namespace lumo
