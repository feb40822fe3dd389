// Rebuilds an alignment's columns: PSL blocks, statistics, display columns.
// An alignment is cut at its tuples into segments (left border, tuple, bridge,
// ..., tuple, right border); each gapped segment is realigned by a banded
// global alignment between its fixed ends and read back by a traceback.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "align/ma.h"
#include "scoring/matrix.h"
#include "seed/direct_table.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// Walks the segments of an alignment in column order: the left border (only
// when both lengths are positive), every tuple with the bridge to the next one
// (always, also when empty), the right border (both lengths positive). The
// callbacks get (query position, nq, subject position, ns); the left border's
// positions are its end, every other segment's its start.
template <class LeftFn, class TupleFn, class BridgeFn, class RightFn>
void walk_segments(const MA& a, LeftFn&& left, TupleFn&& tuple, BridgeFn&& bridge,
                   RightFn&& right) {
  const Tuple* t = a.tuples;
  if (!t) return;
  const int64_t lq = tuple_query_start(*t) - a.query_start;
  const int64_t ls = tuple_subject_start(*t) - a.subject_start;
  if (lq > 0 && ls > 0) left(tuple_query_start(*t), lq, tuple_subject_start(*t), ls);
  for (;;) {
    tuple(*t);
    const Tuple* n = t->next;
    if (!n) break;
    bridge(tuple_query_end(*t), tuple_query_start(*n) - tuple_query_end(*t), tuple_subject_end(*t),
           tuple_subject_start(*n) - tuple_subject_end(*t));
    t = n;
  }
  const int64_t rq = a.query_end - tuple_query_end(*t);
  const int64_t rs = a.subject_end - tuple_subject_end(*t);
  if (rq > 0 && rs > 0) right(tuple_query_end(*t), rq, tuple_subject_end(*t), rs);
}

// The M and G tables and the path buffer of the segment being rebuilt; kept
// between segments so that only a larger segment allocates.
struct SegmentTables {
  int_directtable m;
  int_directtable g;
  std::vector<uint32_t> bk;
};

// What the rebuilding of gapped segments reads (scores, gap costs, the band's
// delta) and the tables it works in: those of a pass for its statistics, or
// of the report writer.
struct Realigner {
  const ScoringMatrix& matrix;
  int64_t gap_open;
  int64_t gap_extend;
  int64_t delta;
  SegmentTables& tables;
};

inline Realigner realigner_of(const SearchContext& ctx, SegmentTables& tables) {
  return {ctx.matrix, ctx.settings.gap_open, ctx.settings.gap_extend, ctx.model.delta, tables};
}

// Empty value of a trinucleotide register.
inline constexpr uint32_t empty_word = 0xFC000000u;

// PSL walker state shared by the segments of one alignment.
struct psl_state {
  int64_t p = 0;      // query start of the current block
  int64_t q = 0;      // subject start of the current block
  int64_t count = 0;  // size of the current block
  int64_t nb = 1;     // blocks so far
  int kind = 4;       // 1 query starts, 2 target starts, 3 sizes, 4 count
  std::FILE* out = nullptr;  // where the list goes
};

// Statistics walker state: the three trinucleotide registers and the targets.
struct stats_state {
  uint32_t query_word = empty_word;
  uint32_t subject_word = empty_word;
  uint32_t matched_word = empty_word;
  MA* ma = nullptr;
  PassRecord* pass = nullptr;
};

// Display walker state: what the column renderer needs for the query labels.
struct DisplayBlock;
struct display_state {
  int64_t query_length = 0;  // of the query chunk
  int64_t reverse = 0;
  DisplayBlock* block = nullptr;  // where the columns go
};

// The block of alignment text being built: five lines of at most 80 columns
// (query labels, query, match symbols, subject, subject labels), printed on
// `out` when full or flushed.
struct DisplayBlock {
  static constexpr int64_t columns = 80;
  explicit DisplayBlock(std::FILE* stream) : out(stream) {}
  std::FILE* out;
  int64_t length = 0;
  char ruler_query[columns + 1] = {};
  char line_query[columns + 1] = {};
  char line_match[columns + 1] = {};
  char line_subject[columns + 1] = {};
  char ruler_subject[columns + 1] = {};
};

// A run of alignment columns of one kind, in the order of the pass's query
// (the reverse-complement copy for a reverse alignment) and the subject.
enum class column_kind : uint8_t {
  pair,         // a query base aligned with a subject base
  query_base,   // a query base against a gap
  subject_base  // a subject base against a gap
};
struct column_run {
  column_kind kind;
  int64_t length;
};

// Replaces `runs` with the alignment's columns, neighbouring columns of one
// kind merged into one run (the walk of the display, the PSL blocks and the
// statistics, handed over as a list).
void alignment_columns(const Realigner& r, const uint8_t* query, const uint8_t* subject, const MA& a,
                       std::vector<column_run>& runs);

// Allocates pass.buffer01 with n + 1 entries.
void initialise_aligment(int64_t n, PassRecord& pass);
// Adds the alignment's statistics to a's counters and the pass's tables.
void alignment_statistics(const Realigner& r, const uint8_t* query, const uint8_t* subject, MA& a,
                          PassRecord& pass);
// Statistics of `length` aligned pairs starting at query[qpos], subject[spos].
void tuple_statistics(const uint8_t* query, int64_t qpos, const uint8_t* subject, int64_t spos,
                      int64_t length, uint32_t& query_word, uint32_t& subject_word, uint32_t& matched_word,
                      MA& a, PassRecord& pass);
// Prints one PSL block list: 1 query starts, 2 target starts, 3 sizes, 4 count.
void write_psl_blocks(const Realigner& r, std::FILE* out, const uint8_t* query, const uint8_t* subject,
                      const MA& a, int kind);

// Segment operations. Bridge and right forms take the segment start, left
// forms the segment end (the first tuple's start) as position.
void alignment_SG_PSL_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                     const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st);
void right_alignment_SG_PSL_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                           const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st);
void left_alignment_SG_PSL_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                  const uint8_t* subject, int64_t spos, int64_t ns, psl_state& st);
void alignment_SG_stats_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                       const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st);
void right_alignment_SG_stats_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                     const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st);
void left_alignment_SG_stats_Border(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                    const uint8_t* subject, int64_t spos, int64_t ns, stats_state& st);
void display_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos, int64_t nq,
                                         const uint8_t* subject, int64_t spos, int64_t ns,
                                         const display_state& st);
void display_right_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos,
                                               int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns,
                                               const display_state& st);
void display_left_alignment_SG_Border_noflush(const Realigner& r, const uint8_t* query, int64_t qpos,
                                              int64_t nq, const uint8_t* subject, int64_t spos, int64_t ns,
                                              const display_state& st);

}  // namespace lumo
