// What every stage of a search reads and none writes: the settings, the
// scores, the background composition, the seed model and set, the sequences,
// the progress table and the options of the scan. The driver builds it once
// the inputs are read and passes it by const reference; it does not change
// while the search runs. The kernel byte tables follow the matrix, delta, the
// gap costs and the greedy kernel asked for (finish_search_context in
// driver/driver.h).
#pragma once
#include <cstdint>
#include <vector>

#include "base/run_settings.h"
#include "scoring/composition.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "scoring/vector_tables.h"
#include "seed/scan_options.h"
#include "seed/key_gather.h"
#include "seed/seed_set.h"
#include "sequence/sequence_store.h"

namespace lumo {

struct SearchContext {
  RunSettings settings;
  ScoringMatrix matrix;
  ByteScores bridge_scores;                         // the matrix for the vector bridge
  GreedyKernel greedy = GreedyKernel::automatic;    // the greedy walk's kernel asked for
  GreedyTables greedy_tables;                       // the scores for the vector greedy walk
  CompositionTables composition;
  ModelParameters model;
  SeedSet seeds;
  KeyGather key_gather = KeyGather::portable;  // the seed key gather for this processor
  // The sequences, owned beside the context; with one file both name the same store.
  const SequenceStore* first = nullptr;
  const SequenceStore* second = nullptr;
  const std::vector<uint8_t>* first_reverse = nullptr;  // reverse complement of the first store
  std::vector<int64_t> dots_table;                      // progress dots per first-store chunk
  ScanOptions scan;  // the form of the scan's per-diagonal state
};

}  // namespace lumo
