// Records of the first file in groups. A group's records are scanned ahead
// of their turn (each from a copy of the strand's histogram at the group's
// start, printing nothing); in record order each one is then committed: kept
// when the output limit could not have acted and it had nothing to print,
// else searched again alone in its turn.
#include "driver/grouped_search.h"

#include <cstdio>
#include <string>
#include <vector>

#include "align/ma.h"
#include "base/messages.h"
#include "driver/parallel_search.h"
#include "scoring/karlin.h"
#include "seed/hit_detection.h"
#include "seed/progress_dots.h"

namespace lumo {

namespace {

// One strand of a group: the records' passes, with the histogram they started from.
struct GroupStrand {
  std::vector<PassRecord> passes;
  int64_t start[64] = {};
};

// Scans the group's records (indices into the first store) on one strand,
// the strand's pass lending its pools and workspaces.
void scan_group(const SearchContext& ctx, const std::vector<int64_t>& records, int64_t reverse, int64_t threshold,
                StrandPass& strand, GroupStrand& out) {
  const SequenceStore& first = *ctx.first;
  const SequenceStore& second = *ctx.second;
  const uint8_t* data = reverse ? ctx.first_reverse->data() : first.data.data();
  std::copy(strand.score_class_counts, strand.score_class_counts + 64, out.start);
  out.passes.clear();
  out.passes.resize(records.size());
  std::vector<GroupMember> members;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const int64_t c = records[k];
    PassRecord& p = out.passes[k];
    prepare_pass(p, data + first.chunkstart[c], first.chunksize[c], reverse, c, threshold);
    std::copy(out.start, out.start + 64, p.score_class_counts);
    p.alignment = strand.alignment;
    p.grouping = strand.grouping;
    p.segment_tables = strand.segment_tables;
    p.resolve_list = strand.resolve_list;
    p.ahead_of_turn = true;
    members.push_back(GroupMember{p.query, p.query_size, 0, &p});
  }
  scan_group_pass(ctx, members, second.data.data(), second.nbchunks, second.chunksize, second.chunkstart, strand);
}

void add_scan_counters(PassRecord& total, const PassRecord& p) {
  total.keys_removed += p.keys_removed;
  total.single_hits += p.single_hits;
  total.single_hit_tests += p.single_hit_tests;
  total.single_hit_extensions += p.single_hit_extensions;
  total.alignments_tested += p.alignments_tested;
  total.chains_built += p.chains_built;
  total.alignments_detected += p.alignments_detected;
}

// Commits record c's pass of one strand in its turn: the pass scanned ahead
// when it stands, else the record searched again alone (false).
bool commit_pass(const SearchContext& ctx, GroupStrand& group, std::size_t k, int64_t c, int64_t threshold,
                 StrandPass& strand) {
  PassRecord& p = group.passes[k];
  int64_t own[64];
  for (int i = 0; i < 64; ++i) own[i] = p.score_class_counts[i] - group.start[i];
  if (p.ahead_failed || !limit_untouched(strand.score_class_counts, own, threshold, ctx.settings.max_output_alignments)) {
    prepare_pass(strand, p.query, p.query_size, p.reverse, c, threshold);
    run_strand_pass(ctx, strand, false);
    return false;
  }
  for (int i = 0; i < 64; ++i) strand.score_class_counts[i] += own[i];
  const SequenceStore& second = *ctx.second;
  if (second.nbchunks > 0) {
    const int64_t last = second.nbchunks - 1;
    p.dots_printed = 0;
    for (int64_t n = progress_dots_due(ctx, second.chunkstart[last] + second.chunksize[last], second.size, p); n > 0;
         --n) {
      write_message(strand.messages, ".");
    }
  }
  prepare_pass(strand, p.query, p.query_size, p.reverse, c, threshold);
  strand.ma_head = p.ma_head;
  strand.ma_tail = p.ma_tail;
  strand.diagonal_offset = p.diagonal_offset;
  strand.scan_position = p.scan_position;
  strand.subject_chunk = p.subject_chunk;
  add_scan_counters(strand, p);
  if (p.tuple_lists_head && !p.tuple_lists_head->next) release_tuple_list(strand.tuples, p.tuple_lists_head);
  p.tuple_lists_head = p.tuple_lists_tail = nullptr;
  finish_strand_pass(ctx, strand, false);
  return true;
}

}  // namespace

bool searched_in_groups(const SearchContext& ctx, int64_t threads) {
  const RunSettings& s = ctx.settings;
  return threads == 1 && ctx.scan.group_records > 1 && s.selected_chunk == 0 && s.hit_criterion == 2 &&
         (s.file_count == 2 || ctx.first->nbchunks > 1);
}

void search_in_groups(const SearchContext& ctx, SearchRun& run, ResultList& results) {
  run.strand_passes.push_back(new_strand_pass());
  run.strand_passes.push_back(new_strand_pass());
  StrandPass& fwd = *run.strand_passes[run.strand_passes.size() - 2];
  StrandPass& rev = *run.strand_passes.back();
  const RunSettings& s = ctx.settings;
  const SequenceStore& first = *ctx.first;
  const SortOrder order = sort_order_of(s, ctx.first);
  const int64_t threshold = minimal_score(first.size, ctx.second->size, s.K, s.lambda, s.evalue_threshold);
  const int64_t gap = group_member_gap(ctx);
  GroupStrand strands[2];
  // Once a record had to be searched again (the output limit acted), the
  // limit keeps acting on most later records: they are searched alone.
  bool ahead = true;
  for (int64_t c = 0; c < first.nbchunks;) {
    // The group: the next records that fit the budget (the records too
    // small to index among them are not scanned).
    const int64_t begin = c;
    std::vector<int64_t> records;
    int64_t length = 0;
    for (; c < first.nbchunks; ++c) {
      const int64_t size = first.chunksize[c];
      if (size < ctx.seeds.min_span) continue;
      const int64_t laid = (size + 63) / 64 * 64 + gap;
      if (!records.empty() && (!ahead || length + laid > ctx.scan.group_positions ||
                               static_cast<int64_t>(records.size()) == ctx.scan.group_records))
        break;
      records.push_back(c);
      length += laid;
    }
    const bool alone = records.size() == 1;  // searched as one record, in its turn
    for (int64_t reverse = 0; reverse <= 1 && !alone; ++reverse) {
      if (s.strand_mode == (reverse ? 0 : 1)) continue;
      scan_group(ctx, records, reverse, threshold, reverse ? rev : fwd, strands[reverse]);
    }
    std::size_t k = 0;
    for (int64_t r = begin; r < c; ++r) {
      const int64_t size = first.chunksize[r];
      if (size < ctx.seeds.min_span) {
        const std::string text = "query chunk \"" + first.chunkname[r] + "\" of file \"" + s.file_names[0] +
                                 "\" is too small to be indexed, it is skipped";
        warning(text.c_str());
        continue;
      }
      for (int64_t reverse = 0; reverse <= 1; ++reverse) {
        if (s.strand_mode == (reverse ? 0 : 1)) continue;
        StrandPass& strand = reverse ? rev : fwd;
        if (alone) {
          const int64_t start = first.chunkstart[r];
          prepare_pass(strand, (reverse ? ctx.first_reverse->data() : first.data.data()) + start, size, reverse, r,
                       threshold);
          run_strand_pass(ctx, strand, false);
        } else {
          if (!commit_pass(ctx, strands[reverse], k, r, threshold, strand)) ahead = false;
        }
      }
      k += 1;
      LocalAlignment* chunk_head = nullptr;
      LocalAlignment* chunk_tail = nullptr;
      merge_strand_lists(order, fwd, rev, chunk_head, chunk_tail);
      if (s.sort_major > 4) sort_chunk_list(order, chunk_head, chunk_tail);
      merge_into_results(order, results, chunk_head, chunk_tail);
    }
  }
  add_counters(run.totals[0], fwd);
  add_counters(run.totals[1], rev);
}

}  // namespace lumo
