// Tests set the process-wide tables and then run one stage; the stage takes
// the search context that those tables make, built afresh for each call so
// that a test may change a table between calls. Alignments built by hand
// come from a pass of their own.
#pragma once
#include <memory>

#include "driver/driver.h"
#include "driver/run_state.h"
#include "align/alignment_walk.h"
#include "output/display.h"

namespace lumo_test {

// Valid until the next call. `vector_bridge`: the bridge may take its
// vector kernel (a stage run on its own takes the scalar one by default).
inline const lumo::SearchContext& current_context(bool vector_bridge = false) {
  static std::unique_ptr<lumo::SearchContext> context;
  context = lumo::build_search_context();
  if (!vector_bridge) context->bridge_scores.usable = false;
  return *context;
}

// Length of the query chunk of a hand-built alignment (0 without a first store).
inline int64_t query_chunk_length(const lumo::LocalAlignment& a) {
  return lumo::first_store ? lumo::first_store->chunksize[static_cast<std::size_t>(a.query_chunk)] : 0;
}

// The rebuilding of gapped segments over the process-wide scores a test set.
inline lumo::Realigner realigner() {
  static lumo::SegmentTables tables;
  return {lumo::substitution_matrix, lumo::settings.gap_open, lumo::settings.gap_extend, lumo::delta, tables};
}

// The block of alignment text a test builds, printed on the report stream of
// the moment.
inline lumo::DisplayBlock& display_block() {
  static lumo::DisplayBlock block(nullptr);
  block.out = lumo::report_stream();
  return block;
}

// The records of alignments that a test builds by hand, outside any pass.
inline lumo::StrandPass& record_pass() {
  static lumo::StrandPass pass;
  return pass;
}

}  // namespace lumo_test
