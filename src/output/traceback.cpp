// The PSL block lists and the column runs, two walkers over an alignment's
// columns.
#include "output/traceback.h"

#include <cstdio>
#include <vector>

#include "base/messages.h"

namespace lumo {

namespace {

// Names of the PSL walk in its messages, by segment side.
constexpr WalkMessages psl_walk_messages = {
    {"left_alignment_SG_PSL_Border()", nullptr},
    {"alignment_SG_PSL_Border_noflush()", "alignment_SG_PSL_Border()"},
    {"right_alignment_SG_PSL_Border()", "right_alignment_SG_PSL_Border_noflush()"},
};

// The PSL walk prints one list: a gap run ends the current block once, the
// first aligned column after it starts the next.
struct PslWalker {
  std::FILE* out;
  PslList list;
  int64_t block_query_start;
  int64_t block_subject_start;
  int64_t count = 0;   // size of the current block
  int64_t blocks = 1;  // blocks so far
  bool in_gap = false;

  void print_block_value() const {
    if (list == PslList::query_starts) std::fprintf(out, "%ld,", block_query_start);
    else if (list == PslList::target_starts) std::fprintf(out, "%ld,", block_subject_start);
    else if (list == PslList::block_sizes) std::fprintf(out, "%ld,", count);
  }
  void tuple(const Tuple& t) {
    if (t.size > 0) count += t.size;
  }
  void begin(SegmentSide) { in_gap = false; }
  void pair(int64_t a, int64_t b) {
    if (in_gap) {
      block_query_start = a;
      block_subject_start = b;
      in_gap = false;
    }
    ++count;
  }
  void gap(bool, int64_t, int64_t) {
    if (in_gap) return;
    print_block_value();
    ++blocks;
    count = 0;
    in_gap = true;
  }
  // A segment ending in a gap run: the next block starts at the segment's end.
  void end(int64_t qend, int64_t send) {
    if (!in_gap) return;
    block_query_start = qend;
    block_subject_start = send;
  }
};

struct RunWalker {
  std::vector<ColumnRun>& runs;
  void add(ColumnKind kind, int64_t length) {
    if (length <= 0) return;
    if (!runs.empty() && runs.back().kind == kind) runs.back().length += length;
    else checked_growth([&] { runs.push_back({kind, length}); }, "runs", "alignment_columns()");
  }
  void tuple(const Tuple& t) { add(ColumnKind::pair, t.size); }
  void begin(SegmentSide) {}
  void pair(int64_t, int64_t) { add(ColumnKind::pair, 1); }
  void gap(bool query_side, int64_t, int64_t) {
    add(query_side ? ColumnKind::query_base : ColumnKind::subject_base, 1);
  }
  void end(int64_t, int64_t) {}
};

}  // namespace

void alignment_columns(const Realigner& r, const uint8_t* query, const uint8_t* subject,
                       const LocalAlignment& a, std::vector<ColumnRun>& runs) {
  runs.clear();
  RunWalker w{runs};
  walk_columns(r, display_walk_messages, query, subject, a, w);
}

void write_psl_blocks(const Realigner& r, std::FILE* out, const uint8_t* query, const uint8_t* subject,
                      const LocalAlignment& a, PslList list) {
  PslWalker w{out, list, a.query_start, a.subject_start};
  walk_columns(r, psl_walk_messages, query, subject, a, w);
  if (list == PslList::block_count) std::fprintf(out, "%ld", w.blocks);
  else w.print_block_value();
}

}  // namespace lumo
