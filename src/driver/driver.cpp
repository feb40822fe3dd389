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
#include <vector>

#include "align/band.h"
#include "align/bridge.h"
#include "align/greedy.h"
#include "align/ma.h"
#include "base/clock.h"
#include "base/messages.h"
#include "base/run_settings.h"
#include "driver/command_line.h"
#include "driver/grouped_search.h"
#include "driver/run_state.h"
#include "driver/run_statistics.h"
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

SequenceStore stores[2];

// The six progress messages of a strand pass, each shown once in a run: when
// its counter reaches 2, i.e. during the second pass with one chunk selected.
void progress_message(const SearchContext& ctx, RunProgress& progress, int which, const char* text) {
  if (ctx.settings.selected_chunk == 0) return;
  if (++progress.passes_reached[which] != 2) return;
  std::fputs(text, stderr);
  std::fflush(nullptr);
}

// Model parameters: rho from the first seed's weight, delta from rho.
void compute_model_parameters() {
  RunSettings& s = settings;
  s.mutation_rate = static_cast<double>(s.mutation_percent) / 100.0;
  s.indel_rate = static_cast<double>(s.indel_percent) / 100.0;
  s.alpha = static_cast<double>(s.alpha_percent) / 100.0;
  rho = waiting_time_distribution(gv_seed_weight[0] / 2, 1.0 - s.mutation_rate, s.alpha);
  delta = compute_delta(rho, s.indel_rate, s.alpha);
  rho_delta_1 = rho + delta + 1;
  initialise_delta_shift();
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
void load_sequences() {
  if (settings.file_count == 2) {
    load_store(settings.file_names[0], stores[0]);
    load_store(settings.file_names[1], stores[1]);
    first_store = &stores[0];
    second_store = &stores[1];
  } else {
    load_store(settings.file_names[0], stores[1]);
    first_store = &stores[1];
    second_store = &stores[1];
  }
  if (settings.display_mode >= 6) {
    warn_shared_record_ids(*first_store, settings.file_names[0]);
    if (settings.file_count == 2) warn_shared_record_ids(*second_store, settings.file_names[1]);
  }
}

// Composition tables, the bias adjustment, then Lambda and K.
void prepare_scoring() {
  int64_t triplets[128];
  int64_t bases[8];
  for (int k = 0; k < 64; ++k) {
    triplets[k] = first_store->triplet_count[k];
    triplets[64 + k] = second_store->triplet_count[k];
  }
  for (int k = 0; k < 4; ++k) {
    bases[k] = first_store->base_count[k];
    bases[4 + k] = second_store->base_count[k];
  }
  compute_word_mutation_probabilities(composition, triplets);
  compute_nucleotide_frequencies(composition, bases);
  compute_pair_probabilities(composition);
  if (!settings.full_matrix_given && adjust_matrix_to_composition(substitution_matrix, pair_probabilities))
    warning("substitution matrix was modified due to sequences composition bias");
  if (settings.lambda < 0.0 && settings.K < 0.0) {
    settings.lambda = compute_lambda(pair_probabilities, substitution_matrix);
    settings.K = compute_k(pair_probabilities, settings.lambda, substitution_matrix);
  }
}

}  // namespace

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

namespace {

// Flushes the report and names its destination when a write failed.
void check_report_written() {
  FILE* out = report_stream();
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

void reset_run_state() {
  if (settings.output_stream) std::fclose(settings.output_stream);
  settings = RunSettings{};
  install_default_seeds();
  gv_delta_shift.clear();
  for (int code = 16; code < 32; ++code) seed_excluded[code] = seed_excluded[code - 16];
  substitution_matrix.max_abs = 0;
  for (SequenceStore& st : stores) st = SequenceStore{};
  first_store = nullptr;
  second_store = nullptr;
  data_rev.clear();
  dots_table.clear();
}

std::unique_ptr<SearchContext> build_search_context() {
  std::unique_ptr<SearchContext> ctx;
  try {
    ctx = std::make_unique<SearchContext>();
    ctx->settings = settings;
    ctx->matrix = substitution_matrix;
    ctx->bridge_scores = make_bridge_scores(substitution_matrix);
    ctx->greedy_tables = make_greedy_tables(substitution_matrix, model_parameters.delta, settings.gap_open,
                                            settings.gap_extend);
    ctx->composition = composition;
    ctx->model = model_parameters;
    ctx->seeds = seed_set;
    ctx->seeds.excluded = seed_excluded;
    ctx->dots_table = dots_table;
  } catch (const std::bad_alloc&) {
    allocation_error("context", "build_search_context()");
  }
  ctx->first = first_store;
  ctx->second = second_store;
  ctx->first_reverse = &data_rev;
  return ctx;
}

namespace {
constexpr int64_t dp_workspace_start = 4096;
}  // namespace

std::unique_ptr<StrandPass> new_strand_pass() {
  std::unique_ptr<StrandPass> f;
  try {
    f = std::make_unique<StrandPass>();
  } catch (const std::bad_alloc&) {
    allocation_error("feature", "InitFeature()");
  }
  f->dots_printed = 1;
  // The extension workspace starts small and grows to the widest band used.
  reserve_dp_rows(dp_workspace_start, *f);
  return f;
}

void run_strand_pass(const SearchContext& ctx, PassRecord& f, RunProgress& progress) {
  const SequenceStore& first = *ctx.first;
  const SequenceStore& second = *ctx.second;
  if (ctx.settings.file_count == 2 || first.nbchunks > 1) {
    scan_pass(ctx, f.query, f.query_size, second.data.data(), second.size, second.nbchunks, second.chunkname,
             second.chunksize, second.chunkstart, f);
  } else if (f.reverse) {
    scan_pass_reverse_self(ctx, f.query, first.data.data() + first.chunkstart[f.query_chunk], f.query_size, f);
  } else {
    scan_pass_self(ctx, f.query, f.query_size, f);
  }
  finish_strand_pass(ctx, f, progress);
}

void finish_strand_pass(const SearchContext& ctx, PassRecord& f, RunProgress& progress) {
  const SequenceStore& second = *ctx.second;
  progress_message(ctx, progress, 0, "\n\n grouping   ....  ");
  if (f.ma_head) regroup_pass(ctx, f);
  progress_message(ctx, progress, 1, "finished\n");
  progress_message(ctx, progress, 2, " filtering   ...  ");
  if (f.ma_head) filter_alignments(ctx, f, f.query, second.data.data(), second.chunkstart.data());
  progress_message(ctx, progress, 3, "finished\n");
  progress_message(ctx, progress, 4, " sorting   .....  ");
  if (f.ma_head) sort_pass_list(sort_order_of(ctx.settings, ctx.first), f);
  progress_message(ctx, progress, 5, "finished\n");

  const int64_t now = cpu_time_us();
  f.time_postprocessing += now - f.clock_stamp;
  f.clock_stamp = now;
}

std::unique_ptr<SearchContext> set_up_search(int argc, char** argv) {
  RunSettings& s = settings;
  install_default_seeds();
  build_substitution_matrix(substitution_matrix, settings.cost_match, settings.cost_transversion,
                          settings.cost_transition, settings.cost_other);
  parse_command_line(argc, argv);

  if (s.mask_lowercase)
    for (int code = 16; code < 32; ++code) seed_excluded[code] = 1;

  compute_model_parameters();
  load_sequences();
  dots_table = compute_dots_table(first_store->nbchunks, first_store->chunksize);
  prepare_scoring();
  if (s.strand_mode != 0) make_reverse_complement(*first_store, data_rev);
  return build_search_context();
}

void search_chunks(const SearchContext& ctx, StrandPass& fwd, StrandPass& rev, RunProgress& progress,
                   ResultList& results) {
  const RunSettings& s = ctx.settings;
  const SequenceStore& first = *ctx.first;
  const SortOrder order = sort_order_of(s, ctx.first);
  int64_t chunk_begin = 0;
  int64_t chunk_end = first.nbchunks;
  if (s.selected_chunk > 0) {
    if (s.selected_chunk > first.nbchunks)
      command_line_error("selected fastachunk does not exist in\"", s.file_names[0],
                         "\" file , please check your -S parameter");
    chunk_begin = s.selected_chunk - 1;
    chunk_end = s.selected_chunk;
  } else {
    warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  }
  if (searched_in_groups(ctx)) {
    search_in_groups(ctx, fwd, rev, progress, results);
    chunk_end = chunk_begin;
  }

  for (int64_t c = chunk_begin; c < chunk_end; ++c) {
    const int64_t size = first.chunksize[c];
    const int64_t start = first.chunkstart[c];
    if (size < ctx.seeds.min_span) {
      if (s.selected_chunk != 0)
        command_line_error("selected query chunk \"", s.file_names[0],
                           "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
      // With all chunks selected, one short chunk must not cost the others' results.
      const std::string text = "query chunk \"" + first.chunkname[c] + "\" of file \"" + s.file_names[0] +
                               "\" is too small to be indexed, it is skipped";
      warning(text.c_str());
      continue;
    }

    const int64_t query_length = s.selected_chunk != 0 ? size : first.size;
    const int64_t threshold =
        minimal_score(query_length, ctx.second->size, s.K, s.lambda, s.evalue_threshold);

    if (s.strand_mode != 1) {
      prepare_pass(fwd, first.data.data() + start, size, 0, c, threshold);
      run_strand_pass(ctx, fwd, progress);
    }
    if (s.strand_mode != 0) {
      prepare_pass(rev, ctx.first_reverse->data() + start, size, 1, c, threshold);
      run_strand_pass(ctx, rev, progress);
    }

    LocalAlignment* chunk_head = nullptr;
    LocalAlignment* chunk_tail = nullptr;
    merge_strand_lists(order, fwd, rev, chunk_head, chunk_tail);
    if (s.sort_major > 4) sort_chunk_list(order, chunk_head, chunk_tail);
    merge_into_results(order, results, chunk_head, chunk_tail);
  }

  if (s.sort_major == 4 || s.sort_major == 6 || s.sort_major == 8) sort_result_list(order, results);
}

int lumo_main(int argc, char** argv) {
  open_standard_descriptors();
  const std::unique_ptr<SearchContext> context = set_up_search(argc, argv);
  const SearchContext& ctx = *context;
  const RunSettings& s = ctx.settings;
  RunProgress progress;
  ResultList results;
  const std::time_t wall_start = std::time(nullptr);

  const std::unique_ptr<StrandPass> forward = new_strand_pass();
  const std::unique_ptr<StrandPass> reverse = new_strand_pass();
  search_chunks(ctx, *forward, *reverse, progress, results);

  write_report(ctx, results.head);
  check_report_written();

  const int64_t wall_seconds = static_cast<int64_t>(std::time(nullptr) - wall_start);
  write_parameter_summary(ctx);
  check_messages_written("parameter summary");
  write_run_statistics(ctx, stderr, *forward, *reverse, wall_seconds);
  check_messages_written("run statistics");

  if (settings.output_stream) {
    const int closed = std::fclose(settings.output_stream);
    settings.output_stream = nullptr;
    if (closed != 0) fatal_error(("cannot write the report to " + s.output_name).c_str());
  }
  return 0;
}

}  // namespace lumo
