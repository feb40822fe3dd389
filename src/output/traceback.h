// The report's walks over an alignment's columns (align/alignment_walk.h):
// the PSL block lists and the column runs of the exchange formats. The
// display's walk is in output/display.cpp.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "align/alignment_walk.h"
#include "align/ma.h"

namespace lumo {

// Names of the display's walk in its messages, by segment side; the column
// runs, which walk the same columns, give them too.
inline constexpr WalkMessages display_walk_messages = {
    {"display_left_alignment_SG_Border_noflush()", nullptr},
    {"display_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()"},
    {"display_right_alignment_SG_Border_noflush()", "display_right_alignment_SG_Border_noflush()"},
};

// A run of alignment columns of one kind, in the order of the pass's query
// (the reverse-complement copy for a reverse alignment) and the subject.
enum class ColumnKind : uint8_t {
  pair,         // a query base aligned with a subject base
  query_base,   // a query base against a gap
  subject_base  // a subject base against a gap
};
struct ColumnRun {
  ColumnKind kind;
  int64_t length;
};

// Replaces `runs` with the alignment's columns, neighbouring columns of one
// kind merged into one run (the walk of the display, handed over as a list).
void alignment_columns(const Realigner& r, const uint8_t* query, const uint8_t* subject,
                       const LocalAlignment& a, std::vector<ColumnRun>& runs);

// The PSL block lists, numbered as the tests and the report name them.
enum class PslList { query_starts = 1, target_starts = 2, block_sizes = 3, block_count = 4 };

// Prints one PSL block list of the alignment.
void write_psl_blocks(const Realigner& r, std::FILE* out, const uint8_t* query, const uint8_t* subject,
                      const LocalAlignment& a, PslList list);

}  // namespace lumo
