// The search context of a test: the test fills its parts (settings, matrix,
// composition, seed model, seeds, sequences, kernel choices) and takes the
// context to run one stage; the kernel tables are built afresh at each
// context() so that a test may change a part between calls. Alignments built
// by hand come from a pass of their own.
#pragma once
#include <memory>

#include "driver/driver.h"
#include "align/alignment_walk.h"
#include "output/display.h"

namespace lumo_test {

// Starts as the program's tables start: default settings, an empty matrix and
// seed set, no sequences.
struct ContextBuilder : lumo::SearchContext {
  // The bridge may take its vector kernel (a stage run on its own takes the
  // scalar one by default).
  bool vector_bridge = false;

  ContextBuilder() = default;
  ContextBuilder(const ContextBuilder&) = delete;
  ContextBuilder& operator=(const ContextBuilder&) = delete;

  const lumo::SearchContext& context() {
    lumo::finish_search_context(*this);
    if (!vector_bridge) bridge_scores.usable = false;
    return *this;
  }

  // Length of the query chunk of a hand-built alignment (0 without a first store).
  int64_t query_chunk_length(const lumo::LocalAlignment& a) const {
    return first ? first->chunksize[static_cast<std::size_t>(a.query_chunk)] : 0;
  }

  // The rebuilding of gapped segments over the scores of this context.
  lumo::Realigner realigner() {
    return {matrix, settings.gap_open, settings.gap_extend, model.delta, segment_tables_};
  }

  // The block of alignment text a test builds, printed on this context's report stream.
  lumo::DisplayBlock& display_block() {
    display_block_.out = lumo::report_stream(settings);
    return display_block_;
  }

 private:
  lumo::SegmentTables segment_tables_;
  lumo::DisplayBlock display_block_{nullptr};
};

// The records of alignments that a test builds by hand, outside any pass.
inline lumo::StrandPass& record_pass() {
  static lumo::StrandPass pass;
  return pass;
}

}  // namespace lumo_test
