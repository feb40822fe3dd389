// The progress dots of the scan.
#include "seed/progress_dots.h"

#include "base/messages.h"
#include "seed/output_limit.h"

namespace lumo {

int64_t progress_dots_due(const SearchContext& ctx, int64_t position, int64_t total, const PassRecord& pass) {
  double dots = 0;
  // A query chunk outside the table leaves dots at 0, so none fall due.
  if (ctx.settings.selected_chunk != 0) {
    dots = ctx.settings.strand_mode == 2 ? 40 : 80;
  } else if (pass.query_chunk >= 0 && static_cast<std::size_t>(pass.query_chunk) < ctx.dots_table.size()) {
    dots = static_cast<double>(ctx.dots_table[pass.query_chunk]);
  }
  int64_t printed = pass.dots_printed;
  // Cross-multiplied in doubles, which avoids division and integer overflow. At position 30 of 100
  // with 40 dots, 1200 > printed * 100 holds up to 11, so printed stops at 12.
  while (static_cast<double>(position) * dots > static_cast<double>(printed) * static_cast<double>(total) &&
         static_cast<double>(printed) < dots)
    printed += 1;
  return printed - pass.dots_printed;
}

namespace {

void publish_safe_dots(ProgressWatch& w, const PassRecord& pass) {
  // The acquire load comes before any read of committed, threshold and limit, which another thread
  // fills in before setting in_turn.
  if (w.ended || !w.in_turn.load(std::memory_order_acquire)) return;
  const MessageBuffer* m = pass.messages;
  // A dot is one character, so a text whose length differs from dots_printed holds something else.
  if (!m || m->live || m->text.size() != static_cast<std::size_t>(pass.dots_printed) ||
      !limit_untouched(w.committed, pass.score_class_counts, w.threshold, w.limit)) {
    // Permanent: later calls return at once and safe_dots keeps its last value.
    w.ended = true;
    return;
  }
  w.safe_dots.store(pass.dots_printed, std::memory_order_release);
}

}  // namespace

void show_progress_dots(const SearchContext& ctx, int64_t position, int64_t total, PassRecord& pass) {
  for (int64_t n = progress_dots_due(ctx, position, total, pass); n > 0; --n) {
    write_message(pass.messages, ".");
    pass.dots_printed += 1;
  }
  // Published after the loop, when dots_printed counts every dot written.
  if (pass.progress_watch) publish_safe_dots(*pass.progress_watch, pass);
}

}  // namespace lumo
