// The report formats ("-d" 0..9), one small writer each (6 to 9 in
// exchange.cpp), and the parameter summary printed after the report.
#include "output/report.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/run_settings.h"
#include "base/threads.h"
#include "output/coordinates.h"
#include "output/display.h"
#include "output/exchange.h"
#include "output/report_texts.h"
#include "output/traceback.h"
#include "scoring/composition.h"
#include "scoring/matrix.h"
#include "seed/seed_set.h"

namespace lumo {

double bit_score(int64_t score, double K, double lambda) {
  return (static_cast<double>(score) * lambda - std::log(K)) / std::log(2.0);
}

double evalue(int64_t m, int64_t n, int64_t score, double K, double lambda) {
  return static_cast<double>(m) * K * static_cast<double>(n) *
         std::exp(-lambda * static_cast<double>(score));
}

namespace {

// ln Gamma(x) without the process-wide sign that lgamma sets, so that the
// report's threads may call it at once (the same value).
double log_gamma(double x) {
  int sign = 0;
  return lgamma_r(x, &sign);
}

}  // namespace

// n! / (3^n m1! m2! m3!), n = m1 + m2 + m3: the product of i/3, then the
// divisions. A long alignment overflows that product although the
// probability is at most 1; it is then taken from the logarithms instead.
double triplet_probability(const int64_t m[3]) {
  const int64_t n = m[0] + m[1] + m[2];
  double p = 1.0;
  for (int64_t i = 1; i <= n; ++i) p *= static_cast<double>(i) / 3.0;
  for (int f = 0; f < 3; ++f)
    for (int64_t i = 2; i <= m[f]; ++i) p /= static_cast<double>(i);
  if (std::isfinite(p)) return p;
  double log_p = log_gamma(static_cast<double>(n) + 1.0) - static_cast<double>(n) * std::log(3.0);
  for (int f = 0; f < 3; ++f) log_p -= log_gamma(static_cast<double>(m[f]) + 1.0);
  return std::exp(log_p);
}

namespace {

// What every format reads of one alignment.
struct ReportLine {
  const LocalAlignment& a;
  int64_t Q;            // query chunk length
  const char* qname;
  const char* sname;
  int64_t slen;         // subject chunk length
  const uint8_t* query;    // query chunk data (reverse-complement copy for a reverse alignment)
  const uint8_t* subject;  // subject chunk data
  double bits;
  double ev;
  char fr;   // 'f' or 'r'
  char pm;   // '+' or '-'
  int64_t qlen() const { return a.query_end - a.query_start; }
  int64_t slen_aligned() const { return a.subject_end - a.subject_start; }
  double identity() const {
    const int64_t diff = a.transitions + a.transversions + a.gap_columns;
    const int64_t total = qlen() + slen_aligned() + a.gap_columns;
    return 100.0 - 100.0 * 2.0 * static_cast<double>(diff) / static_cast<double>(total);
  }
};

ReportLine describe(const SearchContext& ctx, const LocalAlignment& a) {
  const SequenceStore& fs = *ctx.first;
  const SequenceStore& ss = *ctx.second;
  const auto qc = static_cast<std::size_t>(a.query_chunk);
  const auto sc = static_cast<std::size_t>(a.subject_chunk);
  const int64_t m = ctx.settings.selected_chunk != 0 ? fs.chunksize[qc] : fs.size;
  const uint8_t* qbase = a.reverse ? ctx.first_reverse->data() : fs.data.data();
  return ReportLine{a,
                    fs.chunksize[qc],
                    fs.chunkname[qc].c_str(),
                    ss.chunkname[sc].c_str(),
                    ss.chunksize[sc],
                    qbase + fs.chunkstart[qc],
                    ss.data.data() + ss.chunkstart[sc],
                    bit_score(a.score, ctx.settings.K, ctx.settings.lambda),
                    evalue(m, ss.size, a.score, ctx.settings.K, ctx.settings.lambda),
                    a.reverse ? 'r' : 'f',
                    a.reverse ? '-' : '+'};
}

void write_positions(FILE* out, const ReportLine& r) {
  const ListedCoordinates at = list_coordinates(r.a, r.Q, 1, ReverseListing::query_descending);
  std::fprintf(out, "*(%ld-%ld)(%ld-%ld)", at.query_from, at.query_to, at.subject_from, at.subject_to);
  std::fprintf(out, " Ev: %g s: %ld/%ld %c\n", r.ev, r.qlen(), r.slen_aligned(), r.fr);
}

void write_full(const Realigner& realign, FILE* out, const ReportLine& r) {
  const LocalAlignment& a = r.a;
  write_positions(out, r);
  std::fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", r.qname, r.Q, r.sname, r.slen);
  std::fprintf(out, "* score = %ld : bitscore = %.2f\n", a.score,
               static_cast<double>(static_cast<float>(r.bits)));
  std::fprintf(out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
               a.query_mutations[0], a.query_mutations[1], a.query_mutations[2],
               static_cast<double>(static_cast<float>(triplet_probability(a.query_mutations))),
               a.transitions, a.transversions, static_cast<double>(a.entropy));
  DisplayBlock block(out);
  display_alignment(realign, block, r.query, r.subject, a, r.Q);
}

void write_blast_like(FILE* out, const ReportLine& r) {
  const LocalAlignment& a = r.a;
  const int64_t length = (r.qlen() + r.slen_aligned() + a.gap_columns) / 2;
  std::fprintf(out, "%s\t%s\t", r.qname, r.sname);
  std::fprintf(out, "%3.2f\t", r.identity());
  std::fprintf(out, "%ld\t", length);
  std::fprintf(out, "%ld\t%ld\t", a.transitions + a.transversions, a.gap_columns);
  const ListedCoordinates at = list_coordinates(a, r.Q, 1, ReverseListing::subject_descending);
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", at.query_from, at.query_to, at.subject_from, at.subject_to);
  std::fprintf(out, "%.2g\t%.3g\n", r.ev, r.bits);
}

void write_light(FILE* out, const ReportLine& r) {
  const ListedCoordinates at = list_coordinates(r.a, r.Q, 1, ReverseListing::ascending);
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld", at.query_from, at.query_to, at.subject_from, at.subject_to);
  std::fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", r.qlen(), r.slen_aligned(), r.fr, r.bits, r.ev);
}

void write_track(FILE* out, const ReportLine& r) {
  std::fprintf(out, "track name=\"%s\" description=\"%s\"\n", r.qname, "empty");
}

void write_bed(FILE* out, const ReportLine& r) {
  const ListedCoordinates at = list_coordinates(r.a, r.Q, 0, ReverseListing::ascending);
  std::fprintf(out, "%s\t", r.qname);
  std::fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", at.query_from, at.query_to, r.pm, at.subject_from,
               at.subject_to);
  std::fprintf(out, "%.3g\t%.2g\t", r.bits, r.ev);
  std::fprintf(out, "%3.2f\n", r.identity());
}

void write_psl(const Realigner& realign, FILE* out, const ReportLine& r) {
  const LocalAlignment& a = r.a;
  const int64_t mismatches = a.transitions + a.transversions;
  const int64_t matches = (r.qlen() + r.slen_aligned() - a.gap_columns) / 2 - mismatches;
  int64_t lowercase = 0;
  int64_t unknown = 0;
  for (int64_t x = a.query_start; x < a.query_end; ++x) {
    const uint8_t c = r.query[x];
    if (c >= 16) ++lowercase;
    if (c == 6 || c == 22) ++unknown;
  }
  std::fprintf(out, "%ld\t", matches);
  std::fprintf(out, "%ld\t", mismatches);
  std::fprintf(out, "%ld\t%ld\t", lowercase, unknown);
  std::fprintf(out, "%ld\t%ld\t", a.query_gap_runs, a.query_gap_bases);
  std::fprintf(out, "%ld\t%ld\t", a.subject_gap_runs, a.subject_gap_bases);
  std::fprintf(out, "%c\t", r.pm);
  const ListedCoordinates at = list_coordinates(a, r.Q, 0, ReverseListing::ascending);
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", r.qname, r.Q, at.query_from, at.query_to);
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", r.sname, r.slen, at.subject_from, at.subject_to);
  write_psl_blocks(realign, out, r.query, r.subject, a, PslList::block_count);
  std::fprintf(out, "\t");
  write_psl_blocks(realign, out, r.query, r.subject, a, PslList::block_sizes);
  std::fprintf(out, "\t");
  write_psl_blocks(realign, out, r.query, r.subject, a, PslList::query_starts);
  std::fprintf(out, "\t");
  write_psl_blocks(realign, out, r.query, r.subject, a, PslList::target_starts);
  std::fprintf(out, "\n");
}

void write_file_line(const SearchContext& ctx, FILE* out, int64_t row, const SequenceStore& store,
                     const std::string& name) {
  const double gc = 100.0 * (ctx.composition.nucleotide_frequencies[row][1] +
                             ctx.composition.nucleotide_frequencies[row][2]);
  if (ctx.settings.selected_chunk == 0 || row == 1) {
    const char* format = row == 0 ? "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n"
                                  : "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n";
    std::fprintf(out, format, name.c_str(), store.nbchunks, store.size, gc);
  } else {
    const int64_t length = store.chunksize[static_cast<std::size_t>(ctx.settings.selected_chunk - 1)];
    std::fprintf(out, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
                 name.c_str(), store.nbchunks, ctx.settings.selected_chunk, length, gc);
  }
}

// The formats read by other tools name records by their header's first word.
void write_exchange(const SearchContext& ctx, const Realigner& realign, FILE* out, int64_t mode,
                    const ReportLine& r, std::vector<ColumnRun>& runs, SamRole role) {
  const LocalAlignment& a = r.a;
  alignment_columns(realign, r.query, r.subject, a, runs);
  const ExchangeAlignment x{a,         ctx.first->record_id[static_cast<std::size_t>(a.query_chunk)],
                            r.Q,       ctx.second->record_id[static_cast<std::size_t>(a.subject_chunk)],
                            r.slen,    r.query,
                            r.subject, a.score,
                            r.bits,    r.ev,
                            runs};
  switch (mode) {
    case 6: write_paf(out, x); break;
    case 7: write_maf(out, x); break;
    case 8: write_sam(out, x, role); break;
    case 9: write_blast_tabular(out, x); break;
    default: break;
  }
}

// The first of the highest-scoring printed alignments of each query record,
// the primary one of its SAM records.
std::vector<const LocalAlignment*> best_alignment_per_query(const SearchContext& ctx,
                                                            const LocalAlignment* head) {
  std::vector<const LocalAlignment*> best;
  checked_assign(best, static_cast<std::size_t>(ctx.first->nbchunks), nullptr, "best", "write_report()");
  int64_t printed = 0;
  for (const LocalAlignment* a = head; a && printed < ctx.settings.max_output_alignments;
       a = a->next, ++printed) {
    const LocalAlignment*& b = best[static_cast<std::size_t>(a->query_chunk)];
    if (!b || a->score > b->score) b = a;
  }
  return best;
}

// One thread's writing of alignments: its segment tables and column runs.
struct AlignmentFormatter {
  const SearchContext& ctx;
  const std::vector<const LocalAlignment*>& best;  // per query record, for SAM
  SegmentTables tables;
  std::vector<ColumnRun> runs;

  // Writes alignment a on `out`, after an alignment of query chunk
  // `previous_chunk` (-1: the first); the walks' warnings go to `messages`.
  void write(FILE* out, const LocalAlignment& a, int64_t previous_chunk, MessageBuffer* messages) {
    const int64_t mode = ctx.settings.display_mode;
    const Realigner realign = realigner_of(ctx, tables, messages);
    const ReportLine r = describe(ctx, a);
    if ((mode == 4 || mode == 5) && a.query_chunk != previous_chunk) write_track(out, r);
    switch (mode) {
      case 0: write_positions(out, r); break;
      case 1: write_full(realign, out, r); break;
      case 2: write_blast_like(out, r); break;
      case 3: write_light(out, r); break;
      case 4: write_bed(out, r); break;
      case 5: write_psl(realign, out, r); break;
      default: {
        const bool primary = mode == 8 && best[static_cast<std::size_t>(a.query_chunk)] == &a;
        write_exchange(ctx, realign, out, mode, r, runs, primary ? SamRole::primary : SamRole::secondary);
        break;
      }
    }
  }
};

// Blocks in flight per thread.
constexpr std::size_t texts_per_thread = 4;

// The text of a block formatted ahead of its turn, in a memory stream that
// the next blocks of its slot reuse.
struct BlockText {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* stream = nullptr;
  MessageBuffer messages;  // the walks' warnings, kept
  bool ready = false;      // formatted, not yet written
  bool failed = false;     // formatting failed: the block is formatted again in its turn

  BlockText() { messages.live = false; }
  BlockText(const BlockText&) = delete;
  BlockText& operator=(const BlockText&) = delete;
  ~BlockText() {
    if (stream) std::fclose(stream);
    std::free(data);
  }
};

// The alignments of the report formatted in blocks by the threads (the
// calling one included) into texts, and written in list order by the calling
// thread. A block is formatted ahead of its turn with its errors deferred;
// one that fails is formatted again in its turn on the report stream, so that
// an error stops the report where the one-thread writer stops.
class BlockReport {
 public:
  BlockReport(const SearchContext& ctx, const std::vector<const LocalAlignment*>& best,
              std::vector<const LocalAlignment*> alignments, std::vector<ReportBlock> blocks,
              std::vector<std::unique_ptr<BlockText>> texts)
      : ctx_(ctx), best_(best), alignments_(std::move(alignments)), blocks_(std::move(blocks)),
        texts_(std::move(texts)) {}
  BlockReport(const BlockReport&) = delete;
  BlockReport& operator=(const BlockReport&) = delete;
  ~BlockReport() { stop(); }

  void write(AlignmentFormatter& own, std::size_t helpers, FILE* out) {
    start_threads(workers_, helpers, [this](std::size_t) { return [this] { work(); }; });
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      BlockText& t = text_of(b);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!t.ready) {
          // Formats the next block while its own turn is not ready.
          if (block_free()) format_next(own, lock);
          else changed_.wait(lock);
        }
      }
      if (t.failed) {
        format(own, b, out, nullptr);
      } else {
        write_kept_messages(t.messages);
        std::fwrite(t.data, 1, t.size, out);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        t.ready = false;
        written_ = b + 1;
      }
      changed_.notify_all();
    }
    stop();
  }

 private:
  BlockText& text_of(std::size_t b) { return *texts_[b % texts_.size()]; }

  // Block b on `out`, each alignment after the one before it in the list.
  void format(AlignmentFormatter& f, std::size_t b, FILE* out, MessageBuffer* messages) {
    for (std::size_t k = blocks_[b].begin; k < blocks_[b].end; ++k)
      f.write(out, *alignments_[k], k == 0 ? -1 : alignments_[k - 1]->query_chunk, messages);
  }

  // Whether a block is left to format and a text is free for it (under the lock).
  bool block_free() const { return next_ < blocks_.size() && next_ < written_ + texts_.size(); }

  // Takes the next block and formats it into its text, the lock released meanwhile.
  void format_next(AlignmentFormatter& f, std::unique_lock<std::mutex>& lock) {
    const std::size_t b = next_++;
    lock.unlock();
    format_ahead(f, b);
    lock.lock();
    text_of(b).ready = true;
    changed_.notify_all();
  }

  void format_ahead(AlignmentFormatter& f, std::size_t b) {
    BlockText& t = text_of(b);
    t.messages.text.clear();
    t.failed = false;
    std::clearerr(t.stream);
    std::rewind(t.stream);
    try {
      const DeferredErrors ahead;
      format(f, b, t.stream, &t.messages);
    } catch (...) {
      t.failed = true;
    }
    if (std::fflush(t.stream) != 0 || std::ferror(t.stream)) t.failed = true;
  }

  // A helper: the next block while there is one and a text is free for it.
  void work() {
    errors_deferred = true;
    AlignmentFormatter f{ctx_, best_, {}, {}};
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || next_ >= blocks_.size() || block_free(); });
      if (stopped_ || next_ >= blocks_.size()) break;
      format_next(f, lock);
    }
  }

  // Helpers take no new block and end.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const SearchContext& ctx_;
  const std::vector<const LocalAlignment*>& best_;
  const std::vector<const LocalAlignment*> alignments_;
  const std::vector<ReportBlock> blocks_;
  std::vector<std::unique_ptr<BlockText>> texts_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;     // blocks below it were taken
  std::size_t written_ = 0;  // blocks below it were written
  bool stopped_ = false;
};

// The printed alignments of the list formatted in blocks on `threads`
// threads; false (nothing written) when they make fewer than two blocks or
// the texts cannot be had, and the caller writes them in order.
bool write_in_blocks(const SearchContext& ctx, AlignmentFormatter& own, const LocalAlignment* head,
                     int64_t threads, FILE* out) {
  std::vector<const LocalAlignment*> alignments;
  std::vector<ReportBlock> blocks;
  std::vector<std::unique_ptr<BlockText>> texts;
  try {
    for (const LocalAlignment* a = head;
         a && static_cast<int64_t>(alignments.size()) < ctx.settings.max_output_alignments; a = a->next)
      alignments.push_back(a);
    blocks = report_blocks(alignments, walks_columns(ctx.settings.display_mode));
    if (blocks.size() < 2) return false;
    // No more threads than blocks, nor than the CPUs the process may run on.
    threads = std::min({threads, static_cast<int64_t>(blocks.size()), thread_count(0)});
    if (threads < 2) return false;
    const std::size_t count = std::min(blocks.size(), texts_per_thread * static_cast<std::size_t>(threads));
    for (std::size_t k = 0; k < count; ++k) {
      auto& t = texts.emplace_back(std::make_unique<BlockText>());
      t->stream = open_memstream(&t->data, &t->size);
      if (!t->stream) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  BlockReport report(ctx, own.best, std::move(alignments), std::move(blocks), std::move(texts));
  report.write(own, static_cast<std::size_t>(threads - 1), out);
  return true;
}

}  // namespace

bool walks_columns(int64_t mode) { return mode == 1 || mode >= 5; }

std::vector<ReportBlock> report_blocks(const std::vector<const LocalAlignment*>& printed, bool by_length) {
  // About this much work per block: a fixed share per alignment, plus its
  // aligned positions when the format walks them (256 alignments of one line).
  constexpr int64_t block_cost = 1 << 16;
  constexpr int64_t alignment_cost = 256;
  std::vector<ReportBlock> blocks;
  int64_t cost = 0;
  std::size_t begin = 0;
  for (std::size_t k = 0; k < printed.size(); ++k) {
    const LocalAlignment& a = *printed[k];
    cost += alignment_cost;
    if (by_length) cost += (a.query_end - a.query_start) + (a.subject_end - a.subject_start);
    if (cost >= block_cost) {
      blocks.push_back({begin, k + 1});
      begin = k + 1;
      cost = 0;
    }
  }
  if (begin < printed.size()) blocks.push_back({begin, printed.size()});
  return blocks;
}

void write_report(const SearchContext& ctx, const LocalAlignment* head, int64_t threads) {
  FILE* out = report_stream(ctx.settings);
  const int64_t mode = ctx.settings.display_mode;
  if (const char* header = report_texts::column_header(mode)) std::fputs(header, out);
  if (mode == 7) write_maf_header(out);
  if (mode == 8) write_sam_header(out, *ctx.second);
  std::vector<const LocalAlignment*> best;
  if (mode == 8) best = best_alignment_per_query(ctx, head);
  AlignmentFormatter own{ctx, best, {}, {}};
  if (threads > 1 && write_in_blocks(ctx, own, head, threads, out)) return;
  int64_t printed = 0;
  int64_t previous_chunk = -1;
  for (const LocalAlignment* a = head; a && printed < ctx.settings.max_output_alignments;
       a = a->next, ++printed) {
    own.write(out, *a, previous_chunk, nullptr);
    previous_chunk = a->query_chunk;
  }
}

void write_parameter_summary(const SearchContext& ctx) {
  FILE* out = stderr;
  std::fputs(report_texts::summary_rule, out);
  if (ctx.settings.file_count >= 2) {
    std::fputs(report_texts::first_file_label, out);
    write_file_line(ctx, out, 0, *ctx.first, ctx.settings.file_names[0]);
    std::fputs(report_texts::second_file_label, out);
    write_file_line(ctx, out, 1, *ctx.second, ctx.settings.file_names[1]);
  } else {
    std::fputs(report_texts::single_file_label, out);
    write_file_line(ctx, out, 0, *ctx.first, ctx.settings.file_names[0]);
  }
  std::fputs(report_texts::parameters_label, out);
  for (int64_t i = 0; i < ctx.seeds.count; ++i)
    std::fprintf(out, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", i,
                 ctx.seeds.pattern[i].c_str(), ctx.seeds.weight[i], ctx.seeds.span[i]);
  std::fprintf(out, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
               ctx.settings.cost_match, ctx.settings.cost_transversion, ctx.settings.cost_transition,
               ctx.settings.cost_other);
  for (int r = 0; r < 4; ++r)
    std::fprintf(out, "\t%2ld,%2ld,%2ld,%2ld\n", ctx.matrix[r][0], ctx.matrix[r][1], ctx.matrix[r][2],
                 ctx.matrix[r][3]);
  std::fprintf(out, "  gap costs (open,extend) = %ld,%ld\n", ctx.settings.gap_open, ctx.settings.gap_extend);
  std::fprintf(out, "  x-drop cost = %ld\n", ctx.settings.xdrop);
  std::fprintf(out, "  mutation rate = %ld%%\n", ctx.settings.mutation_percent);
  std::fprintf(out, "  indels rate = %ld%%\n", ctx.settings.indel_percent);
  std::fprintf(out, "  tolerance  = %ld%%\n", ctx.settings.alpha_percent);
  std::fprintf(out, "  threads = %ld\n", static_cast<long>(thread_count(ctx.settings.threads)));
  std::fflush(out);
}

}  // namespace lumo
