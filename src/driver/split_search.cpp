// A search split over several runs. Every chunk of the first file is searched
// on its own but for three things that run across chunks: the lengths of the
// statistics (the whole first file's, whatever the range), the output-limit
// histogram of each strand, and the final sort and -O cut of the report. A
// part carries its histograms so that the merge can tell whether the limit
// could have acted differently, and its chunk lists in their committed order
// so that the merge replays the whole run's merges of chunk lists.
#include "driver/split_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "base/messages.h"
#include "output/exchange.h"
#include "scoring/karlin.h"
#include "seed/output_limit.h"
#include "sequence/reader.h"
#include "sort/sort.h"

namespace lumo {

namespace {

static_assert(std::tuple_size_v<decltype(counter_fields(std::declval<PassRecord&>()))> == pass_counter_count,
              "a part stores every counter of the run statistics");

PassCounters counters_of(const PassRecord& p) {
  PassCounters c;
  const auto fields = counter_fields(p);
  for (int k = 0; k < pass_counter_count; ++k) c.value[k] = *fields[static_cast<std::size_t>(k)];
  return c;
}

void add_part_counters(PassRecord& total, const PassCounters& c) {
  const auto fields = counter_fields(total);
  for (int k = 0; k < pass_counter_count; ++k) *fields[static_cast<std::size_t>(k)] += c.value[k];
}

StoredInput stored_input(const SequenceStore& store) {
  StoredInput in;
  SequenceStore& t = in.table;
  t.size = store.size;
  t.nbchunks = store.nbchunks;
  t.chunkname = store.chunkname;
  t.record_id = store.record_id;
  t.chunksize = store.chunksize;
  t.chunkstart = store.chunkstart;
  std::copy(std::begin(store.base_count), std::end(store.base_count), t.base_count);
  std::copy(std::begin(store.triplet_count), std::end(store.triplet_count), t.triplet_count);
  in.checksum = store_checksum(store);
  return in;
}

// The stretches [from, to) of a store, joined where they touch, with their symbols.
std::vector<StoredSymbols> symbols_of(std::vector<std::pair<int64_t, int64_t>> spans, const SequenceStore& store) {
  std::sort(spans.begin(), spans.end());
  std::vector<StoredSymbols> out;
  int64_t from = 0, to = -1;
  const auto flush = [&] {
    if (to <= from) return;
    StoredSymbols s;
    s.start = from;
    s.codes.assign(store.data.begin() + from, store.data.begin() + to);
    out.push_back(std::move(s));
  };
  for (const auto& [a, b] : spans) {
    if (a > to) {
      flush();
      from = a;
      to = b;
    } else {
      to = std::max(to, b);
    }
  }
  flush();
  return out;
}

// Ends a refused merge. Its -o file, emptied when the command line was read,
// is removed, so that no empty report is left for a tool to take as one
// without alignments.
[[noreturn]] void refuse_merge(const std::string& text, const RunSettings& merge) {
  struct stat st {};
  if (merge.output_stream && fstat(fileno(merge.output_stream), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == 0)
    std::remove(merge.output_name.c_str());
  fatal_error(text.c_str());
}

std::string read_part_file(const std::string& name, const RunSettings& merge) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) refuse_merge("cannot read partial result \"" + name + "\"", merge);
  std::string bytes;
  char block[1 << 16];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) refuse_merge("cannot read partial result \"" + name + "\"", merge);
  return bytes;
}

struct LoadedPart {
  std::string name;
  PartialResult part;
  PartIdentity identity;
};

std::string chunk_span(int64_t begin, int64_t end) {
  return end - begin == 1 ? "chunk " + std::to_string(begin + 1)
                          : "chunks " + std::to_string(begin + 1) + "-" + std::to_string(end);
}

// The parts read, ordered by range, from one search, each chunk in one part.
std::vector<LoadedPart> read_parts(const RunSettings& merge) {
  const std::vector<std::string>& names = merge.part_names;
  const auto merge_error = [&](const std::string& text) { refuse_merge(text, merge); };
  std::vector<LoadedPart> parts(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    LoadedPart& p = parts[k];
    p.name = names[k];
    std::string reason;
    if (!decode_partial_result(read_part_file(p.name, merge), p.part, p.identity, reason))
      merge_error("partial result \"" + p.name + "\": " + reason);
    const LoadedPart& first = parts.front();
    // The reports name the files as the searches were given them.
    for (int f = 0; f < 2; ++f) {
      const std::string& name = p.part.settings.file_names[f];
      const std::string& first_name = first.part.settings.file_names[f];
      if (name != first_name)
        merge_error("partial result \"" + p.name + "\" names input file \"" + name + "\" where \"" + first.name +
                    "\" names \"" + first_name + "\"");
    }
    if (p.identity.settings != first.identity.settings)
      merge_error("partial result \"" + p.name + "\" was searched with other settings than \"" + first.name + "\"");
    if (p.identity.inputs != first.identity.inputs)
      merge_error("partial result \"" + p.name + "\" was searched on other inputs than \"" + first.name + "\"");
  }
  std::stable_sort(parts.begin(), parts.end(), [](const LoadedPart& a, const LoadedPart& b) {
    return a.part.chunk_begin < b.part.chunk_begin;
  });
  const PartialResult& any = parts.front().part;
  const SequenceStore& first_file = any.inputs[any.settings.file_count == 2 ? 0 : 1].table;
  const std::string& first_name = any.settings.file_names[0];
  int64_t covered = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const PartialResult& p = parts[k].part;
    if (p.chunk_begin > covered)
      merge_error("no partial result holds " + chunk_span(covered, p.chunk_begin) + " of \"" + first_name + "\"");
    if (p.chunk_begin < covered)
      merge_error("partial results \"" + parts[k - 1].name + "\" and \"" + parts[k].name + "\" both hold " +
                  chunk_span(p.chunk_begin, std::min(covered, p.chunk_end)) + " of \"" + first_name + "\"");
    covered = p.chunk_end;
  }
  if (covered < first_file.nbchunks)
    merge_error("no partial result holds " + chunk_span(covered, first_file.nbchunks) + " of \"" + first_name + "\"");
  return parts;
}

// A store of the merge: the table of the parts, N everywhere but on the
// stretches the parts stored, which hold every symbol a report reads.
SequenceStore merged_store(const std::vector<LoadedPart>& parts, int k) {
  SequenceStore store = parts.front().part.inputs[k].table;
  checked_assign(store.data, static_cast<std::size_t>(store.size), uint8_t{6}, "data", "merge_partial_results()");
  for (const LoadedPart& p : parts)
    for (const StoredSymbols& s : p.part.symbols[k])
      std::copy(s.codes.begin(), s.codes.end(), store.data.begin() + s.start);
  return store;
}

// Where a part's chunks would have started from a histogram that the output
// limit could act on, the whole run would have searched them with a raised
// threshold: the merge cannot give its report.
void check_output_limit(const std::vector<LoadedPart>& parts, const SearchContext& ctx) {
  const RunSettings& s = ctx.settings;
  const int64_t threshold = minimal_score(ctx.first->size, ctx.second->size, s.K, s.lambda, s.evalue_threshold);
  int64_t committed[2][64] = {};
  for (const LoadedPart& p : parts) {
    for (int strand = 0; strand < 2; ++strand) {
      // A part whose strand starts from an empty histogram ran as the whole run does.
      const bool from_empty = std::all_of(committed[strand], committed[strand] + 64, [](int64_t v) { return v == 0; });
      if (!from_empty &&
          !limit_untouched(committed[strand], p.part.histogram[strand], threshold, s.max_output_alignments))
        refuse_merge("the output limit (-O " + std::to_string(s.max_output_alignments) +
                    ") was reached before the chunks of partial result \"" + p.name +
                    "\": one whole run would have searched them with a raised score threshold, which the parts "
                    "cannot give; search again with a larger -O or in one run",
                    s);
      for (int i = 0; i < 64; ++i) committed[strand][i] += p.part.histogram[strand][i];
    }
  }
}

}  // namespace

std::vector<ChunkRange> cut_into_pieces(const std::vector<int64_t>& chunk_sizes, int64_t pieces) {
  const auto count = static_cast<int64_t>(chunk_sizes.size());
  std::vector<__int128> before{0};  // bases before each chunk
  for (int64_t size : chunk_sizes) before.push_back(before.back() + size);
  const __int128 total = before.back();
  pieces = std::min(pieces, count);
  // Each cut k lies at the chunk boundary nearest to k / pieces of the bases
  // (compared times `pieces`, in exact integers; the earlier on a tie).
  std::vector<int64_t> cuts{0};
  auto at = [&](int64_t b) { return before[static_cast<std::size_t>(b)] * pieces; };
  int64_t next = 1;  // the first boundary at or past the target
  for (int64_t k = 1; k < pieces; ++k) {
    const __int128 target = total * k;
    while (next < count && at(next) < target) ++next;
    const int64_t b = next > 1 && target - at(next - 1) <= at(next) - target ? next - 1 : next;
    if (b < count && b > cuts.back()) cuts.push_back(b);
  }
  cuts.push_back(count);
  std::vector<ChunkRange> ranges;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) ranges.push_back({cuts[k], cuts[k + 1]});
  return ranges;
}

int print_pieces(const RunOptions& options) {
  const RunSettings& s = options.settings;
  SequenceStore first;
  load_store(s.file_names[0], first);
  for (const ChunkRange& r : cut_into_pieces(first.chunksize, s.pieces))
    std::printf("%ld-%ld\n", static_cast<long>(r.begin + 1), static_cast<long>(r.end));
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal_error("cannot write the pieces to standard output");
  return 0;
}

PartialResult partial_of_run(const PreparedSearch& search, const SearchRun& run, int64_t wall_seconds) {
  const SearchContext& ctx = search.context;
  PartialResult p;
  p.settings = search.options.settings;
  p.settings.output_stream = nullptr;
  p.seeds = search.options.seeds;
  p.matrix = search.options.matrix;
  const int query_store = ctx.settings.file_count == 2 ? 0 : 1;
  if (query_store == 0) p.inputs[0] = stored_input(*ctx.first);
  p.inputs[1] = stored_input(*ctx.second);
  const ChunkRange range = selected_chunks(ctx);
  p.chunk_begin = range.begin;
  p.chunk_end = range.end;
  for (int strand = 0; strand < 2; ++strand) {
    std::copy(run.histogram[strand], run.histogram[strand] + 64, p.histogram[strand]);
    p.counters[strand] = counters_of(run.totals[strand]);
  }
  p.wall_seconds = wall_seconds;
  // The symbols a report reads: each alignment's stretch of both sequences,
  // and a short first-file record whole (a primary SAM record shows it soft-clipped).
  std::vector<std::pair<int64_t, int64_t>> spans[2];
  const SequenceStore& q = *ctx.first;
  const SequenceStore& t = *ctx.second;
  for (const ChunkAlignments& c : run.chunk_lists) {
    StoredChunk chunk;
    chunk.chunk = c.chunk;
    const int64_t qsize = q.chunksize[static_cast<std::size_t>(c.chunk)];
    const int64_t qstart = q.chunkstart[static_cast<std::size_t>(c.chunk)];
    if (qsize <= sam_soft_clip_limit) spans[query_store].push_back({qstart, qstart + qsize});
    for (const LocalAlignment* a = c.head; a; a = a == c.tail ? nullptr : a->next) {
      StoredAlignment x;
      x.alignment = *a;
      x.alignment.next = nullptr;
      x.alignment.tuples = nullptr;
      for (const Tuple* u = a->tuples; u; u = u->next) x.tuples.push_back(Tuple{nullptr, u->pos, u->diag, u->size, 0});
      chunk.alignments.push_back(std::move(x));
      if (qsize > sam_soft_clip_limit) {
        const int64_t from = a->reverse ? qsize - a->query_end : a->query_start;
        const int64_t to = a->reverse ? qsize - a->query_start : a->query_end;
        spans[query_store].push_back({qstart + from, qstart + to});
      }
      const int64_t sstart = t.chunkstart[static_cast<std::size_t>(a->subject_chunk)];
      spans[1].push_back({sstart + a->subject_start, sstart + a->subject_end});
    }
    p.chunks.push_back(std::move(chunk));
  }
  if (query_store == 0) p.symbols[0] = symbols_of(std::move(spans[0]), q);
  p.symbols[1] = symbols_of(std::move(spans[1]), t);
  return p;
}

void write_partial_result(const PreparedSearch& search, const SearchRun& run, int64_t wall_seconds) {
  const std::string& name = search.context.settings.partial_name;
  const std::string bytes = encode_partial_result(partial_of_run(search, run, wall_seconds));
  const std::string temporary = name + ".tmp" + std::to_string(static_cast<long>(getpid()));
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) fatal_error(("cannot write the partial result \"" + name + "\"").c_str());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), name.c_str()) != 0) {
    std::remove(temporary.c_str());
    fatal_error(("cannot write the partial result \"" + name + "\"").c_str());
  }
}

int merge_partial_results(RunOptions options) {
  const std::time_t wall_start = std::time(nullptr);
  const std::vector<LoadedPart> parts = read_parts(options.settings);
  const PartialResult& model = parts.front().part;

  // The search's settings from the parts; the report's format, threads and
  // output from this command line.
  RunOptions merged;
  merged.settings = model.settings;
  merged.seeds = model.seeds;
  merged.matrix = model.matrix;
  RunSettings& s = merged.settings;
  if (options.settings.display_mode != merge_keeps_display) s.display_mode = options.settings.display_mode;
  s.threads = options.settings.threads;
  s.output_stream = options.settings.output_stream;
  s.output_name = options.settings.output_name;
  options.settings.output_stream = nullptr;
  s.chunks_first = s.chunks_last = 0;
  s.partial_name.clear();

  SequenceStore first;
  if (model.settings.file_count == 2) first = merged_store(parts, 0);
  SequenceStore second = merged_store(parts, 1);
  PreparedSearch search;
  set_up_search(std::move(merged), std::move(first), std::move(second), search);
  const SearchContext& ctx = search.context;
  check_output_limit(parts, ctx);

  // The chunk lists merged in chunk order as the whole run merges them.
  AlignmentWorkspace alignments;
  TuplePools tuples;
  ResultList results;
  PassRecord totals[2];
  int64_t earlier_seconds = 0;
  const SortOrder order = sort_order_of(ctx.settings, ctx.first);
  for (const LoadedPart& p : parts) {
    for (int strand = 0; strand < 2; ++strand) add_part_counters(totals[strand], p.part.counters[strand]);
    earlier_seconds += p.part.wall_seconds;
    for (const StoredChunk& c : p.part.chunks) {
      LocalAlignment* head = nullptr;
      LocalAlignment* tail = nullptr;
      for (const StoredAlignment& x : c.alignments) {
        LocalAlignment* a = alignments.records.get();
        if (!a) allocation_error("ma", "merge_partial_results()");
        *a = x.alignment;
        a->next = nullptr;
        a->tuples = nullptr;
        Tuple* last = nullptr;
        for (const Tuple& u : x.tuples) {
          Tuple* t = new_tuple(tuples, u.pos, u.diag, u.size, "tuple", "merge_partial_results()");
          t->serial = 0;
          (last ? last->next : a->tuples) = t;
          last = t;
        }
        (tail ? tail->next : head) = a;
        tail = a;
      }
      merge_into_results(order, results, head, tail);
    }
  }
  const int64_t major = ctx.settings.sort_major;
  if (major == 4 || major == 6 || major == 8) sort_result_list(order, results);

  finish_run(ctx, results.head, thread_count(ctx.settings.threads), totals, wall_start, earlier_seconds, true);
  if (!search.options.close_output())
    fatal_error(("cannot write the report to " + ctx.settings.output_name).c_str());
  return 0;
}

}  // namespace lumo
