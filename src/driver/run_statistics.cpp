// Run statistics: per-strand counters and processor times of the passes.
#include "driver/run_statistics.h"

#include "base/run_settings.h"
#include "scoring/model_params.h"
#include "seed/search_context.h"

namespace lumo {

namespace {

void count_line(std::FILE* out, const char* label, int64_t f, int64_t r) {
  // The casts to long match the %ld of the format, whatever type int64_t is on the platform.
  std::fprintf(out, "  %s =   f:%9ld   r:%9ld   total:%9ld \n", label, static_cast<long>(f),
               static_cast<long>(r), static_cast<long>(f + r));
}

// Times in microseconds, printed in seconds; the share is truncated.
void time_line(std::FILE* out, const char* label, int64_t f_us, int64_t r_us, double pair_total) {
  const double f = static_cast<double>(f_us) / 1000000.0;
  const double r = static_cast<double>(r_us) / 1000000.0;
  // The added microsecond avoids a division by zero when no time was measured, giving 0%. It also
  // pulls exact shares just below their value: 1 s of 4 s gives 24.99999, printed as 24, so the
  // four shares need not add up to 100.
  const long share = static_cast<long>(100.0 * (f + r) / (pair_total + 1e-6));
  std::fprintf(out, "  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", label, f, r, f + r,
               share);
}

// Prints one block for a pair of strand records. The caller may pass zero records to get the same
// lines with zeros.
void write_block(const RunSettings& settings, std::FILE* out, const PassRecord& f, const PassRecord& r) {
  std::fputs("  ----\n", out);
  count_line(out, "# keys removed    ", f.keys_removed, r.keys_removed);
  std::fputs("  -\n", out);
  count_line(out, "# single hit      ", f.single_hits, r.single_hits);
  // These two lines appear only with hit criterion 1, so the number of lines in a block depends on
  // the settings.
  if (settings.hit_criterion == 1) {
    count_line(out, "# single hit tests", f.single_hit_tests, r.single_hit_tests);
    count_line(out, "# single hit ext.s", f.single_hit_extensions, r.single_hit_extensions);
  }
  count_line(out, "# chains built    ", f.chains_built, r.chains_built);
  count_line(out, "# align. tested   ", f.alignments_tested, r.alignments_tested);
  count_line(out, "# align. detected ", f.alignments_detected, r.alignments_detected);
  std::fputs("  -\n", out);
  count_line(out, "# grouping tests  ", f.grouping_tests, r.grouping_tests);
  count_line(out, "# align. linked   ", f.alignments_linked, r.alignments_linked);
  count_line(out, "# align. postpros ", f.alignments_postprocessed, r.alignments_postprocessed);
  std::fputs("  ----\n", out);

  // Both arrays follow the order of `labels` below; a stage added to one must be added to all
  // three, and to the loop bounds.
  const int64_t f_times[4] = {f.time_preprocessing, f.time_chaining, f.time_alignment, f.time_postprocessing};
  const int64_t r_times[4] = {r.time_preprocessing, r.time_chaining, r.time_alignment, r.time_postprocessing};
  double total = 0.0;
  // The sum over all stages and both strands has to be complete before the first line is printed,
  // as each line shows its share of it.
  for (int k = 0; k < 4; ++k)
    total += static_cast<double>(f_times[k]) / 1000000.0 + static_cast<double>(r_times[k]) / 1000000.0;
  // The labels are padded to nine characters, so that the columns line up whichever second label
  // is chosen.
  const char* labels[4] = {"pre-proc.", settings.hit_criterion == 1 ? "ch./hit. " : "chain.   ", "align.   ",
                           "post-pro."};
  for (int k = 0; k < 4; ++k) time_line(out, labels[k], f_times[k], r_times[k], total);
}

}  // namespace

// The parameters come from the prepared search context, the counters and seconds from the caller,
// so a merge can pass the sums over its parts.
void write_run_statistics(const SearchContext& ctx, std::FILE* out, const PassRecord& forward,
                          const PassRecord& reverse, int64_t wall_seconds) {
  const RunSettings& settings = ctx.settings;
  std::fputs("* Statistical parameters\n", out);
  std::fprintf(out, "  lambda = %g\n", settings.lambda);
  std::fprintf(out, "  K      = %g\n", settings.K);
  std::fprintf(out, "  rho    = %ld\n", static_cast<long>(ctx.model.rho));
  std::fprintf(out, "  delta  = %ld\n", static_cast<long>(ctx.model.delta));
  write_block(settings, out, forward, reverse);
  // Without a chunk chosen by -S a second block follows, with the same lines as the first and zero
  // in every counter and time.
  if (settings.selected_chunk == 0) {
    const PassRecord nothing;  // the zero block: no pass counts there
    write_block(settings, out, nothing, nothing);
  }
  std::fprintf(out, "     real-time spent = %ds\n", static_cast<int>(wall_seconds));
}

}  // namespace lumo
