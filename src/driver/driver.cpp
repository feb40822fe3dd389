// The run driver: start-up, the loop over query chunks and strands, the end
// of the run (report, parameter summary, run statistics).
#include "driver/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "align/band.h"
#include "align/bridge.h"
#include "align/greedy.h"
#include "align/ma.h"
#include "base/clock.h"
#include "base/messages.h"
#include "base/run_settings.h"
#include "base/threads.h"
#include "driver/command_line.h"
#include "driver/grouped_search.h"
#include "driver/parallel_search.h"
#include "driver/run_statistics.h"
#include "driver/split_search.h"
#include "group/avl.h"
#include "group/regroup.h"
#include "group/window.h"
#include "output/report.h"
#include "scoring/composition.h"
#include "scoring/karlin.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "scoring/sensitivity.h"
#include "seed/hit_detection.h"
#include "seed/seed_set.h"
#include "seed/tuple.h"
#include "sequence/alphabet.h"
#include "sequence/prepare.h"
#include "sequence/reader.h"
#include "sort/filter.h"
#include "sort/sort.h"

namespace lumo {

namespace {

// The six progress lines of a strand pass, shown in one pass of a run: the
// second pass, with one chunk selected.
void progress_message(const PassRecord& pass, bool stage_lines, const char* text) {
  if (stage_lines) write_message(pass.messages, text);
}

// Model parameters: rho from the first seed's weight, delta from rho.
void compute_model_parameters(SearchContext& ctx) {
  RunSettings& s = ctx.settings;
  ModelParameters& m = ctx.model;
  s.mutation_rate = static_cast<double>(s.mutation_percent) / 100.0;
  s.indel_rate = static_cast<double>(s.indel_percent) / 100.0;
  s.alpha = static_cast<double>(s.alpha_percent) / 100.0;
  m.rho = waiting_time_distribution(ctx.seeds.weight[0] / 2, 1.0 - s.mutation_rate, s.alpha);
  m.delta = compute_delta(m.rho, s.indel_rate, s.alpha);
  m.rho_delta_1 = m.rho + m.delta + 1;
  initialise_delta_shift(ctx.seeds, m.delta);
}

// The formats that name records by their header's first word cannot tell
// apart two records whose first words are equal: one warning per such word
// and file, with the number of records that share it.
void warn_shared_record_ids(const SequenceStore& store, const std::string& file_name) {
  std::unordered_map<std::string, int64_t> uses;
  for (const std::string& id : store.record_id) ++uses[id];
  for (const std::string& id : store.record_id) {
    int64_t& n = uses[id];
    if (n < 2) continue;
    const std::string text = std::to_string(n) + " records of file '" + file_name +
                             "' are named '" + id + "' (first word of the header)";
    warning(text.c_str());
    n = 0;  // reported
  }
}

// One file fills the second store and serves as both; two files one each.
void load_sequences(PreparedSearch& search) {
  const RunSettings& settings = search.context.settings;
  if (settings.file_count == 2) {
    load_store(settings.file_names[0], search.stores[0]);
    load_store(settings.file_names[1], search.stores[1]);
  } else {
    load_store(settings.file_names[0], search.stores[1]);
  }
}

// The context reads the stores filled, and warns of the record names that
// the formats naming records cannot tell apart.
void link_stores(PreparedSearch& search) {
  SearchContext& ctx = search.context;
  const RunSettings& settings = ctx.settings;
  SequenceStore* const stores = search.stores;
  ctx.first = settings.file_count == 2 ? &stores[0] : &stores[1];
  ctx.second = &stores[1];
  if (settings.display_mode >= 6) {
    warn_shared_record_ids(*ctx.first, settings.file_names[0]);
    if (settings.file_count == 2) warn_shared_record_ids(*ctx.second, settings.file_names[1]);
  }
}

// Composition tables, the bias adjustment, then Lambda and K.
void prepare_scoring(SearchContext& ctx) {
  const SequenceStore& first = *ctx.first;
  const SequenceStore& second = *ctx.second;
  RunSettings& settings = ctx.settings;
  CompositionTables& composition = ctx.composition;
  int64_t triplets[128];
  int64_t bases[8];
  for (int k = 0; k < 64; ++k) {
    triplets[k] = first.triplet_count[k];
    triplets[64 + k] = second.triplet_count[k];
  }
  for (int k = 0; k < 4; ++k) {
    bases[k] = first.base_count[k];
    bases[4 + k] = second.base_count[k];
  }
  compute_word_mutation_probabilities(composition, triplets);
  compute_nucleotide_frequencies(composition, bases);
  compute_pair_probabilities(composition);
  if (!settings.full_matrix_given && adjust_matrix_to_composition(ctx.matrix, composition.pair_probabilities))
    warning("substitution matrix was modified due to sequences composition bias");
  if (settings.lambda < 0.0 && settings.K < 0.0) {
    settings.lambda = compute_lambda(composition.pair_probabilities, ctx.matrix);
    settings.K = compute_k(composition.pair_probabilities, settings.lambda, ctx.matrix);
  }
}

// Flushes the report and names its destination when a write failed.
void check_report_written(const RunSettings& settings) {
  FILE* out = report_stream(settings);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const std::string where = settings.output_stream ? settings.output_name : "standard output";
    fatal_error(("cannot write the report to " + where).c_str());
  }
}

// A standard descriptor closed at start would be taken by the first file
// opened (a report on descriptor 2 would receive every message). Each closed
// one is opened on /dev/null, standard input for writing and the outputs for
// reading, so that using it still fails as on a closed descriptor.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd)
      fatal_error("cannot open /dev/null in place of a closed standard descriptor");
  }
}

void check_messages_written(const char* what) {
  if (std::fflush(stderr) != 0 || std::ferror(stderr))
    fatal_error((std::string("cannot write the ") + what + " to standard error").c_str());
}

}  // namespace

void finish_search_context(SearchContext& ctx) {
  ctx.bridge_scores = make_bridge_scores(ctx.matrix);
  ctx.greedy_tables = make_greedy_tables(ctx.matrix, ctx.model.delta, ctx.settings.gap_open,
                                         ctx.settings.gap_extend, ctx.greedy);
}

std::unique_ptr<StrandPass> new_strand_pass() {
  std::unique_ptr<StrandPass> f;
  try {
    f = std::make_unique<StrandPass>();
  } catch (const std::bad_alloc&) {
    allocation_error("feature", "InitFeature()");
  }
  f->dots_printed = 1;
  reserve_dp_rows(dp_rows_start, *f);
  return f;
}

void prepare_pass(PassRecord& f, const uint8_t* query, int64_t size, int64_t reverse, int64_t c,
                  int64_t threshold) {
  f.ma_head = nullptr;
  f.ma_tail = nullptr;
  f.scan_position = 0;
  f.subject_chunk = 0;
  f.diagonal_offset = 0;
  f.dots_printed = 0;
  f.score_threshold = threshold;
  f.query = query;
  f.query_size = size;
  f.reverse = reverse;
  f.query_chunk = c;
}

void run_strand_pass(const SearchContext& ctx, PassRecord& f, bool stage_lines, ResolutionQueue* helpers) {
  const SequenceStore& first = *ctx.first;
  const SequenceStore& second = *ctx.second;
  if (ctx.settings.file_count == 2 || first.nbchunks > 1) {
    scan_pass(ctx, f.query, f.query_size, second.data.data(), second.size, second.nbchunks, second.chunkname,
              second.chunksize, second.chunkstart, f);
  } else if (f.reverse) {
    scan_pass_reverse_self(ctx, f.query, first.data.data() + first.chunkstart[f.query_chunk], f.query_size,
                           f);
  } else {
    scan_pass_self(ctx, f.query, f.query_size, f);
  }
  finish_strand_pass(ctx, f, stage_lines, helpers);
}

void finish_strand_pass(const SearchContext& ctx, PassRecord& f, bool stage_lines, ResolutionQueue* helpers) {
  const SequenceStore& second = *ctx.second;
  progress_message(f, stage_lines, "\n\n grouping   ....  ");
  if (f.ma_head) regroup_pass(ctx, f);
  progress_message(f, stage_lines, "finished\n");
  progress_message(f, stage_lines, " filtering   ...  ");
  if (f.ma_head) filter_alignments(ctx, f, f.query, second.data.data(), second.chunkstart.data(), helpers);
  progress_message(f, stage_lines, "finished\n");
  progress_message(f, stage_lines, " sorting   .....  ");
  if (f.ma_head) sort_pass_list(sort_order_of(ctx.settings, ctx.first), f);
  progress_message(f, stage_lines, "finished\n");

  const int64_t now = cpu_time_us();
  f.time_postprocessing += now - f.clock_stamp;
  f.clock_stamp = now;
}

namespace {

// The set-up of a search once its options are known; `fill_stores` fills
// the search's stores.
template <class FillStores>
void set_up_search_with(RunOptions options, PreparedSearch& search, FillStores fill_stores) {
  search.options = std::move(options);
  SearchContext& ctx = search.context;
  ctx.settings = search.options.settings;  // the "-o" stream stays the options' own
  ctx.seeds = search.options.seeds;
  ctx.matrix = search.options.matrix;
  if (ctx.settings.mask_lowercase)
    for (int code = 16; code < 32; ++code) ctx.seeds.excluded[code] = 1;

  set_group_budget(ctx);
  compute_model_parameters(ctx);
  fill_stores();
  link_stores(search);
  ctx.dots_table = compute_dots_table(ctx.first->nbchunks, ctx.first->chunksize, ctx.settings.strand_mode);
  prepare_scoring(ctx);
  if (ctx.settings.strand_mode != 0) make_reverse_complement(*ctx.first, search.first_reverse);
  ctx.first_reverse = &search.first_reverse;
  ctx.key_gather = choose_key_gather();
  finish_search_context(ctx);
}

}  // namespace

void set_up_search(RunOptions options, PreparedSearch& search) {
  set_up_search_with(std::move(options), search, [&] { load_sequences(search); });
}
void set_up_search(int argc, char** argv, PreparedSearch& search) {
  set_up_search(parse_command_line(argc, argv), search);
}
void set_up_search(RunOptions options, SequenceStore first, SequenceStore second, PreparedSearch& search) {
  set_up_search_with(std::move(options), search, [&] {
    if (search.options.settings.file_count == 2) search.stores[0] = std::move(first);
    search.stores[1] = std::move(second);
  });
}

void finish_run(const SearchContext& ctx, const LocalAlignment* results, int64_t threads,
                const PassRecord (&totals)[2], std::time_t wall_start, int64_t earlier_seconds, bool report) {
  if (report) {
    write_report(ctx, results, threads);
    check_report_written(ctx.settings);
  }
  const int64_t wall_seconds = earlier_seconds + static_cast<int64_t>(std::time(nullptr) - wall_start);
  write_parameter_summary(ctx);
  check_messages_written("parameter summary");
  write_run_statistics(ctx, stderr, totals[0], totals[1], wall_seconds);
  check_messages_written("run statistics");
}

int lumo_main(int argc, char** argv) {
  open_standard_descriptors();
  RunOptions options = parse_command_line(argc, argv);
  if (options.settings.pieces != 0) return print_pieces(options);
  if (options.settings.merge) return merge_partial_results(std::move(options));
  PreparedSearch search;
  set_up_search(std::move(options), search);
  const SearchContext& ctx = search.context;
  const RunSettings& s = ctx.settings;
  ResultList results;
  const std::time_t wall_start = std::time(nullptr);

  // The passes' totals per strand.
  SearchRun run;
  run.keep_chunk_lists = !s.partial_name.empty();
  const int64_t threads = thread_count(s.threads);
  search_chunks(ctx, threads, run, results);
  if (run.keep_chunk_lists)
    write_partial_result(search, run, static_cast<int64_t>(std::time(nullptr) - wall_start));
  finish_run(ctx, results.head, threads, run.totals, wall_start, 0, !run.keep_chunk_lists);

  if (!search.options.close_output()) fatal_error(("cannot write the report to " + s.output_name).c_str());
  return 0;
}

}  // namespace lumo
