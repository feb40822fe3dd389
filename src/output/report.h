// The report formats and the parameter summary.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "seed/search_context.h"

namespace lumo {

void write_report(const SearchContext& ctx, const LocalAlignment* head);
void write_parameter_summary(const SearchContext& ctx);
double bit_score(int64_t score, double K, double lambda);
double evalue(int64_t m, int64_t n, int64_t score, double K, double lambda);
// Probability of the mutation counts per codon position under equal chances.
double triplet_probability(const int64_t m[3]);

}  // namespace lumo
