// Filtering after grouping: score and low-complexity tests, statistics.
#pragma once
#include <cstdint>

#include "align/alignment_statistics.h"
#include "align/batch_resolution.h"
#include "align/ma.h"
#include "base/messages.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

// Removes (and releases) every alignment of the pass's list that no longer
// beats the score threshold or is of low complexity; fills the statistics,
// entropy and mutual information of the others. Order is kept. The walks
// work in the pass's statistics workspace; with `helpers` serving, a long
// list is judged in blocks on the helpers (and the pass's thread), then
// trimmed in list order on the pass's thread, with what the judging of the
// list in order gives.
void filter_alignments(const SearchContext& ctx, PassRecord& pass, const uint8_t* query,
                       const uint8_t* subject_data, const int64_t* chunkstart, ResolutionQueue* helpers = nullptr);

// 1 when `a` is to be removed (its score no more than `threshold`, or of low
// complexity), 0 when it stays; subject is its subject chunk's data. The walk
// works in `w`; its warnings go to `messages` (none: standard error).
int judge_alignment(const SearchContext& ctx, int64_t threshold, StatisticsWorkspace& w, LocalAlignment& a,
                    const uint8_t* query, const uint8_t* subject, MessageBuffer* messages = nullptr);

// Entropy in bits of the 64 trinucleotide counters (0 when all are 0).
double triplet_entropy(const int64_t t[64]);

// Mutual-information measure of the 64 x 64 trinucleotide pair counters:
// observed frequencies on the diagonal, background pair probabilities elsewhere.
double triplet_information(const int64_t pairs[64][64], const double background[64][64]);

}  // namespace lumo
