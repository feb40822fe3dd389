// The scan of a strand pass: its set-up (key lists, per-diagonal tables and
// the check that they fit in memory), the loop over every subject window of
// every seed, and the three modes. Each hit goes to the hit policy
// (seed/hit_policy.h) on the chosen form of the per-diagonal state.
#include "seed/hit_detection.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/jobs.h"
#include "base/messages.h"
#include "seed/closed_lists.h"
#include "seed/diagonal_tables.h"
#include "seed/hit_policy.h"
#include "seed/key_list.h"
#include "seed/list_flush.h"
#include "seed/memory_budget.h"
#include "seed/progress_dots.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"

namespace lumo {

namespace {

enum class Form { plain, packed, live };

constexpr int64_t flush_period_mask = 0x3FFF;

// A hit waiting in the batch of one scan position.
struct PendingHit {
  int64_t q, e2, span;
};
constexpr int max_pending = 64;

// Keys coded ahead of the scan, in a ring per seed, key_block positions at a time.
constexpr int64_t key_lead = 24;
constexpr int64_t key_ring_mask = 63;
constexpr int64_t key_block = 32;
static_assert((key_ring_mask + 1) % key_block == 0 && key_lead + key_block <= key_ring_mask + 1);
// Occurrence lists are fetched list_lead positions ahead, per-diagonal cells
// cell_lead positions ahead (live table: only the blocks of marked pages;
// fetching every page entry ahead as well cost more than it saved).
constexpr int64_t list_lead = 14;
constexpr int64_t cell_lead = 3;

// What the scan of a pass keeps. A scan on two threads reads the key lists
// on a helper (from nseeds on) while the pass's thread writes the tables:
// the two parts lie on cache lines of their own.
struct alignas(64) ScanState {
  ScanState(const SearchContext& c, PassRecord& p) : ctx(c), pass(p) {}
  const SearchContext& ctx;
  PassRecord& pass;
  HitValues hit;
  Form form = Form::plain;
  PlainDiagonals plain;
  PackedDiagonals packed;
  LiveDiagonals live;
  alignas(64) int64_t nseeds = 0;
  int64_t span[max_seeds] = {};
  KeyList keys[max_seeds];
  RollingKeys rolling;
  int64_t lead_keys[max_seeds][key_ring_mask + 1];
  int64_t tandem = 16;
};

inline void charge(int64_t& account, PassRecord& pass) {
  const int64_t now = cpu_time_us();
  account += now - pass.clock_stamp;
  pass.clock_stamp = now;
}

// Memory of a pass before its scan, from its first allocation on: the key
// lists of the seeds one after the other (each with a count array released
// when it is built), then the per-diagonal tables of the form.
struct PassMemory {
  MemoryNeed key_lists_peak;  // while the last key list is built
  MemoryNeed total;           // the key lists and the tables together
  MemoryNeed key_lists_at_once;  // every key list built side by side, count arrays included
  double key_lists = 0;       // what the finished key lists keep
  double tables = 0;          // the per-diagonal tables
};

// `seedable`: the query symbols that may take part in a seed (at most the
// query length), which bounds the windows that get a key.
PassMemory pass_memory(const ScanState& st, std::size_t slots, int64_t seedable) {
  PassMemory m;
  constexpr double entry = sizeof(KeyPosition);
  for (int64_t s = 0; s < st.nseeds; ++s) {
    const double keys = std::ldexp(1.0, static_cast<int>(st.ctx.seeds.weight[s]));
    const double windows = static_cast<double>(std::max<int64_t>(0, seedable - st.span[s] + 1));
    const double kept = (keys + 1 + windows + 1) * entry;  // first, listcompress
    const double peak = m.key_lists + kept + keys * entry;  // and count
    m.key_lists_peak.mapped = std::max(m.key_lists_peak.mapped, peak);
    m.key_lists += kept;
    m.key_lists_at_once.mapped += kept + keys * entry;
  }
  m.key_lists_peak.touched = m.key_lists_peak.mapped;
  m.key_lists_at_once.touched = m.key_lists_at_once.mapped;
  const auto n = static_cast<double>(slots);
  const TableMemory t = st.form == Form::plain    ? PlainDiagonals::memory(n)
                        : st.form == Form::packed ? PackedDiagonals::memory(n)
                                                  : LiveDiagonals::memory(n, st.ctx.scan.live_initial_blocks);
  m.tables = t.bytes;
  m.total.mapped = std::max(m.key_lists_peak.mapped, m.key_lists + m.tables);
  m.total.touched = std::max(m.key_lists_peak.touched, m.key_lists + m.tables - t.untouched);
  return m;
}

// Ends the run with the allocation message and what to change when the pass
// cannot have its memory: touching tables that cannot be backed would only
// end in the kernel's out-of-memory kill, after a long time.
void refuse_pass_beyond_memory(const ScanState& st, std::size_t slots) {
  const MemoryBudget budget = current_memory_budget();
  double needed = 0, available = 0;
  const char* var = nullptr;
  const char* func = nullptr;
  // The limit passed, or null when the pass fits; var and func name the
  // allocation that would fail first.
  auto exceeded = [&](const PassMemory& m) -> const char* {
    var = "first";
    func = "CreateKeyList()";
    if (const char* limit = exceeded_limit(m.key_lists_peak, budget, &needed, &available)) return limit;
    var = "last_tuple_pos_with_diag";
    func = "errmessage()";
    return exceeded_limit(m.total, budget, &needed, &available);
  };
  const int64_t query_size = st.hit.query_size;
  // Every window taken to get a key, then none: the pass fits, or cannot fit.
  PassMemory m = pass_memory(st, slots, query_size);
  if (!exceeded(m)) return;
  m = pass_memory(st, slots, 0);
  const char* limit = exceeded(m);
  if (!limit) {
    // Windows over masked symbols (runs of N) get no key: the symbols that
    // may seed decide.
    int64_t seedable = 0;
    for (int64_t i = 0; i < query_size; ++i) seedable += st.ctx.seeds.excluded[st.hit.query[i] & 31] == 0;
    m = pass_memory(st, slots, seedable);
    limit = exceeded(m);
    if (!limit) return;
  }
  const PassRecord& pass = st.pass;
  std::string which = "the query chunk";
  const SearchContext& ctx = st.ctx;
  if (ctx.settings.selected_chunk == 0 && ctx.first &&
      static_cast<std::size_t>(pass.query_chunk) < ctx.first->chunkname.size())
    which = "query chunk \"" + ctx.first->chunkname[static_cast<std::size_t>(pass.query_chunk)] +
            "\" of file \"" + ctx.settings.file_names[0] + "\"";
  const std::string text =
      which + " needs " + memory_amount(needed) +
      " for its search (per-diagonal tables " + memory_amount(m.tables) + " for " +
      std::to_string(query_size) + " bases, key lists of " + std::to_string(st.nseeds) + " seeds " +
      memory_amount(m.key_lists) + "), more than the " + memory_amount(available) + " this process may use (" +
      limit + "): use a shorter query chunk or lighter seeds (-p)";
  allocation_error(var, func, text.c_str());
}

// The seeds of the scan and the form of its per-diagonal state for a query
// of `query_size` positions; returns the slots of the direct-mapped table.
std::size_t choose_form(ScanState& st, int64_t query_size, int64_t longest_subject) {
  const SearchContext& ctx = st.ctx;
  st.tandem = ctx.settings.tandem_distance;
  const int64_t need = query_size + ctx.model.rho + ctx.model.delta + 16388;
  int64_t mask = 0;
  while (mask <= need) mask = (mask << 1) | 1;

  st.nseeds = std::min<int64_t>(ctx.seeds.count, max_seeds);
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < st.nseeds; ++s) {
    st.span[s] = ctx.seeds.span[s];
    seeds[s] = s;
  }
  st.rolling.setup(ctx.seeds, ctx.key_gather, seeds, st.nseeds);

  // The live table needs every pair of diagonals live together closer than
  // mask + 1 - 15: spans differing by less than delta + 16371 (see LiveTable).
  int64_t shortest = st.nseeds ? st.span[0] : 0, longest_span = shortest;
  for (int64_t s = 0; s < st.nseeds; ++s) {
    shortest = std::min(shortest, st.span[s]);
    longest_span = std::max(longest_span, st.span[s]);
  }
  const bool fits32 = longest_subject < packed_position_limit && query_size < packed_position_limit;
  const DiagonalForm chosen = ctx.scan.form;
  if (chosen == DiagonalForm::plain || !fits32) {
    st.form = Form::plain;
  } else if (ctx.settings.hit_criterion == 2 && chosen != DiagonalForm::packed &&
             longest_span - shortest < ctx.model.delta + 16371) {
    st.form = Form::live;
  } else {
    st.form = Form::packed;
  }
  return static_cast<std::size_t>(mask) + 1;
}

void start_table(ScanState& st, std::size_t slots, bool general) {
  const SearchContext& ctx = st.ctx;
  NeighbourRule rule;
  rule.set(ctx.model.rho, ctx.model.delta, ctx.seeds.delta_shift.data());
  if (st.form == Form::live) {
    st.live.start(rule, slots, ctx.scan.live_initial_blocks, ctx.scan.live_narrow_blocks);
  } else if (st.form == Form::packed) {
    st.packed.start(rule, slots, general);
  } else {
    st.plain.start(rule, slots, general);
  }
}

// A seed's key list built on a helper while the pass's thread builds the
// first seed's; its error is raised by the pass's thread.
struct KeyListJob {
  const SearchContext* ctx = nullptr;
  const uint8_t* query = nullptr;
  int64_t size = 0;
  int64_t seed = 0;
  KeyList* out = nullptr;
  int64_t keys_removed = 0;
  bool failed = false;
  DeferredExit deferred{0};
  std::exception_ptr error;
  // Processor time (us) of the job and the thread that ran it.
  int64_t time = 0;
  std::thread::id thread;
  Job job;
};

void build_key_list_job(void* arg, void*) {
  auto& j = *static_cast<KeyListJob*>(arg);
  // Deferred on the helper (and on the pass's thread when it runs the job
  // itself): the pass's thread raises it as its own.
  const DeferredErrors deferring;
  const int64_t start = cpu_time_us();
  j.thread = std::this_thread::get_id();
  try {
    build_key_list(j.ctx->seeds, j.ctx->key_gather, j.ctx->settings.trim_ratio, j.query, j.size, j.seed, *j.out,
                   j.keys_removed);
  } catch (const DeferredExit& e) {
    j.failed = true;
    j.deferred = e;
  } catch (...) {
    j.error = std::current_exception();
  }
  j.time = cpu_time_us() - start;
}

// True when the key lists of every seed, their count arrays included, fit
// the memory the process may use all at once (built side by side).
bool key_lists_fit_at_once(const ScanState& st, int64_t query_size) {
  double needed = 0, available = 0;
  return !exceeded_limit(pass_memory(st, 0, query_size).key_lists_at_once, current_memory_budget(), &needed,
                         &available);
}

// The key lists of the seeds, the seeds after the first on free helpers
// while the pass's thread builds the first; one after the other without
// them. Errors are raised in seed order, as one after the other would.
void build_key_lists(ScanState& st, const uint8_t* query, int64_t query_size) {
  const SearchContext& ctx = st.ctx;
  PassRecord& pass = st.pass;
  JobQueue* jobs = pass.helper_jobs;
  if (!jobs || !ctx.scan.key_lists_on_helpers || st.nseeds < 2 || jobs->helpers() < 1 ||
      !key_lists_fit_at_once(st, query_size)) {
    for (int64_t s = 0; s < st.nseeds; ++s)
      build_key_list(ctx.seeds, ctx.key_gather, ctx.settings.trim_ratio, query, query_size, s, st.keys[s], pass);
    return;
  }
  KeyListJob built[max_seeds];
  JobGroup group;
  for (int64_t s = 0; s < st.nseeds; ++s) {
    KeyListJob& j = built[s];
    j.ctx = &ctx;
    j.query = query;
    j.size = query_size;
    j.seed = s;
    j.out = &st.keys[s];
    j.job.run = &build_key_list_job;
    j.job.arg = &j;
    if (s > 0) jobs->submit(group, j.job);
  }
  build_key_list_job(&built[0], nullptr);
  jobs->finish(group, nullptr);
  for (int64_t s = 0; s < st.nseeds; ++s) {
    KeyListJob& j = built[s];
    if (j.failed) {
      if (errors_deferred) throw j.deferred;
      raise_deferred(j.deferred);
    }
    if (j.error) std::rethrow_exception(j.error);
    pass.keys_removed += j.keys_removed;
    // A helper's time is the pass's too (the pass's thread counts its own).
    if (j.thread != std::this_thread::get_id()) pass.time_preprocessing += j.time;
  }
}

// Set-up of a pass: head list, offset, mask, key lists, per-diagonal tables.
void set_up(ScanState& st, const uint8_t* query, int64_t query_size, int64_t offset, bool general,
            int64_t longest_subject) {
  PassRecord& pass = st.pass;
  TupleList* old = pass.tuple_lists_head;
  if (old && !old->tuples && !old->next) release_tuple_list(pass.tuples, old);
  TupleList* head = new_tuple_list(pass.tuples, "tl", "CreateTupleList()");
  pass.tuple_lists_head = pass.tuple_lists_tail = head;
  pass.diagonal_offset = offset;
  const SearchContext& ctx = st.ctx;
  st.hit = HitValues{&pass, &ctx.matrix, query, query_size, offset, ctx.model.rho, ctx.settings.hit_criterion,
                     ctx.settings.xdrop, ctx.seeds.min_span, &pass.tuples};
  pass.clock_stamp = cpu_time_us();
  const std::size_t slots = choose_form(st, query_size, longest_subject);
  refuse_pass_beyond_memory(st, slots);
  build_key_lists(st, query, query_size);
  start_table(st, slots, general);
  charge(pass.time_preprocessing, pass);
}

// Calls f with the pass's form of the per-diagonal state.
template <class F>
void with_table(ScanState& st, F&& f) {
  if (st.form == Form::live) {
    f(st.live);
  } else if (st.form == Form::packed) {
    f(st.packed);
  } else {
    f(st.plain);
  }
}

// The lists handed to the batch resolver are resolved and in the pass; the
// wait and the help it gives are time of the resolution.
inline void settle_resolution(ScanState& st) {
  PassRecord& pass = st.pass;
  if (!pass.batch_resolver) return;
  charge(pass.time_chaining, pass);
  pass.batch_resolver->settle(pass);
  charge(pass.time_alignment, pass);
}

// Where the hits of the key lists go: the pass of the one query indexed.
// (A router gives a hit's diagonal, processes it, counts the hits of a key
// list, and runs the flush points and the end of a subject chunk.)
struct OneQuery {
  // The hits are counted per key list, so that a scan on two threads may
  // pass over those that change nothing.
  static constexpr bool hits_may_be_passed_over = true;
  ScanState& st;
  int64_t diagonal(int64_t q, int64_t e2) const { return tuple_diagonal(q, e2, st.hit.offset); }
  template <ScanMode M, class Table>
  [[gnu::always_inline]] void hit(Table& table, const uint8_t* subject, int64_t subject_size, int64_t q,
                                  int64_t e2, int64_t span, int64_t p2) {
    process_hit<M>(st.hit, table, subject, subject_size, q, e2, span, p2);
  }
  void count_hits(int64_t n) { st.pass.single_hits += n; }
  // The earlier flush's lists settled, progress, time of the scan, flush,
  // time of the resolution.
  void flush(const uint8_t* subject, int64_t subject_size, int64_t position, int64_t progress_base,
             int64_t progress_total, bool final) {
    PassRecord& pass = st.pass;
    pass.scan_position = position;
    settle_resolution(st);
    show_progress_dots(st.ctx, progress_base + position, progress_total, pass);
    charge(pass.time_chaining, pass);
    flush_tuple_lists(st.ctx, st.hit.query, st.hit.query_size, subject, subject_size, final, pass);
    charge(pass.time_alignment, pass);
  }
  void end_chunk() { st.pass.subject_chunk += 1; }
};

// The subject chunks a pass scans: chunk c is data[starts[c] .. starts[c] + sizes[c]).
struct SubjectChunks {
  const uint8_t* data = nullptr;
  const int64_t* starts = nullptr;
  const int64_t* sizes = nullptr;
  int64_t count = 0;
  int64_t progress_total = 0;  // the progress dots' whole (0: none)
  bool clear_first = true;     // each chunk starts from an empty table (a self scan's is new)
};

// The first stage of the scan: reading the key lists. Keys are coded
// key_block at a time when the scan is key_lead positions before the block;
// their `first` entries are fetched key_lead positions ahead, their
// occurrence lists at list_lead, so that reading a position's hits finds
// both in the cache. It reads nothing the hits write.
template <ScanMode M>
class KeyListReader {
 public:
  KeyListReader(ScanState& st, const uint8_t* subject, int64_t subject_size)
      : st_(st), subject_(subject), size_(subject_size), rolling_(st.rolling.usable()) {
    if (!rolling_) return;
    st.rolling.start(subject, subject_size);
    for (int64_t p = 0; p < key_lead && p < subject_size; ++p) code_keys(p);
  }

  // Keys and lists of the positions ahead of p2 fetched.
  [[gnu::always_inline]] void fetch_ahead(int64_t p2) {
    if (!rolling_) return;
    if (p2 + key_lead < size_) code_keys(p2 + key_lead);
    const int64_t mid = p2 + list_lead;
    if (mid >= size_) return;
    for (int64_t s = 0; s < st_.nseeds; ++s) {
      const int64_t key = st_.lead_keys[s][mid & key_ring_mask];
      if (key < 0) continue;
      // The list's first and last lines (long genomes: most lists span two).
      const KeyPosition* list = st_.keys[s].listcompress.data();
      const KeyPosition* from = list + st_.keys[s].first[key];
      const KeyPosition* to = list + st_.keys[s].first[key + 1];
      __builtin_prefetch(from);
      if (to - from > 1) __builtin_prefetch(to - 1);
    }
  }

  // The key of seed s coded ahead for window p (-1: none); rolling keys only.
  int64_t key_ahead(int64_t s, int64_t p) const { return st_.lead_keys[s][p & key_ring_mask]; }
  bool rolling() const { return rolling_; }

  // Calls hit(q, e2, span) for each hit of window start p2, seed after seed,
  // each list in order; returns how many.
  template <class Hit>
  [[gnu::always_inline]] int64_t read(int64_t p2, Hit&& hit) {
    int64_t hits = 0;
    const int64_t size = size_, nseeds = st_.nseeds;
    const int64_t tandem = st_.tandem, query_size = st_.hit.query_size;
    for (int64_t s = 0; s < nseeds; ++s) {
      const int64_t span = st_.span[s];
      if (p2 > size - span) continue;
      int64_t key;
      if (rolling_) {
        key = st_.lead_keys[s][p2 & key_ring_mask];
        if (key < 0) continue;
      } else if (!seed_key(st_.ctx.seeds, s, subject_ + p2, &key)) {
        continue;
      }
      const int64_t e2 = p2 + span;
      const KeyPosition* first = st_.keys[s].first.data();
      const KeyPosition* occ = st_.keys[s].listcompress.data() + first[key];
      const KeyPosition* occ_end = st_.keys[s].listcompress.data() + first[key + 1];
      // Self comparisons take only query ends before e2 - tandem (reverse:
      // before query_size - e2); lists ascend, so the first one past ends it.
      auto beyond = [&](int64_t q) {
        if constexpr (M == ScanMode::self) return !(q < e2 - tandem);
        if constexpr (M == ScanMode::reverse_self) return !(q < query_size - e2);
        return false;
      };
      const KeyPosition* from = occ;
      for (; occ != occ_end; ++occ) {
        const int64_t q = *occ;
        if (beyond(q)) break;
        hit(q, e2, span);
      }
      hits += occ - from;
    }
    return hits;
  }

 private:
  [[gnu::always_inline]] void code_keys(int64_t p) {
    if (p % key_block == 0) st_.rolling.code_keys(key_block, &st_.lead_keys[0][p & key_ring_mask], key_ring_mask + 1);
    for (int64_t s = 0; s < st_.nseeds; ++s) {
      const int64_t key = st_.lead_keys[s][p & key_ring_mask];
      if (key >= 0) __builtin_prefetch(st_.keys[s].first.data() + key);
    }
  }

  ScanState& st_;
  const uint8_t* subject_;
  int64_t size_;
  bool rolling_;
};

// Processes the hits of one position in order, their slots fetched first.
template <ScanMode M, class Table, class Router>
inline void process_pending(Router& router, Table& table, const uint8_t* subject, int64_t subject_size,
                            const PendingHit* hits, int count, int64_t p2) {
  for (int i = 0; i < count; ++i) table.prefetch_window(router.diagonal(hits[i].q, hits[i].e2));
  for (int i = 0; i < count; ++i)
    router.template hit<M>(table, subject, subject_size, hits[i].q, hits[i].e2, hits[i].span, p2);
}

// Scans one subject chunk on one thread: every window of every seed, looked
// up in the key lists, each hit handed to the router.
template <ScanMode M, class Table, class Router>
void scan_chunk_with(ScanState& st, Table& table, Router& router, const uint8_t* subject, int64_t subject_size,
                     int64_t progress_base, int64_t progress_total) {
  KeyListReader<M> reader(st, subject, subject_size);
  const bool rolling = reader.rolling();
  PendingHit pending[max_pending];
  for (int64_t p2 = 0; p2 < subject_size; ++p2) {
    reader.fetch_ahead(p2);
    // The per-diagonal state of the hits a few positions ahead.
    const int64_t near = p2 + cell_lead;
    if (Table::prefetch_ahead && rolling) {
      for (int64_t s = 0; s < st.nseeds && near < subject_size; ++s) {
        const int64_t key = reader.key_ahead(s, near);
        if (key < 0) continue;
        const KeyPosition* occ = st.keys[s].listcompress.data() + st.keys[s].first[key];
        const int64_t n = std::min<int64_t>(st.keys[s].first[key + 1] - st.keys[s].first[key], max_pending);
        const int64_t e2 = near + st.span[s];
        for (int64_t i = 0; i < n; ++i) table.prefetch_at(router.diagonal(occ[i], e2));
      }
    }
    table.advance(p2);
    int count = 0;
    const int64_t hits = reader.read(p2, [&](int64_t q, int64_t e2, int64_t span) {
      if constexpr (!Table::batched) {
        // The form's state is fetched ahead by the scan itself: each hit is
        // processed as it is read.
        router.template hit<M>(table, subject, subject_size, q, e2, span, p2);
      } else {
        pending[count++] = PendingHit{q, e2, span};
        if (count == max_pending) {
          process_pending<M>(router, table, subject, subject_size, pending, count, p2);
          count = 0;
        }
      }
    });
    if (Table::batched && count) process_pending<M>(router, table, subject, subject_size, pending, count, p2);
    router.count_hits(hits);
    if ((p2 & flush_period_mask) == 0) router.flush(subject, subject_size, p2, progress_base, progress_total, false);
  }
  router.flush(subject, subject_size, subject_size, progress_base, progress_total, true);
  router.end_chunk();
}

// The scan on two threads. A producer on a helper thread runs the first
// stage for every chunk and hands the hits over in blocks of a ring; the
// pass's thread processes them in the one-thread order, with the same table
// advances, flush points and chunk ends. The hits do not depend on anything
// the processing writes, so the tuple lists are those of the one-thread loop.
//
// A record of a block: a hit (query end q >= 0, subject end e2), or a mark
// (q < 0): the hits after it are those of window start e2, or the chunk ends.
struct HandedHit {
  int32_t q;
  int32_t e2;
};
constexpr int32_t position_mark = -1;
constexpr int32_t chunk_end_mark = -2;
// Hits processed ahead of the one whose per-diagonal state is fetched.
constexpr int64_t handed_cell_lead = 32;
// Hits (of whole positions) whose blocks the reader fetches together.
constexpr int isolation_batch = 128;

// One side of the pipe waiting for a counter of the other side to reach a
// value. The side that raises the counter wakes it only then: one wake-up
// per wait, not per block.
class PipeWait {
 public:
  // Waits until `counter` reaches `value`, after a short spin when `spin`;
  // returns the counter.
  int64_t until(std::atomic<int64_t>& counter, int64_t value, bool spin) {
    for (int k = 0; spin && k < 512; ++k) {
      const int64_t now = counter.load(std::memory_order_acquire);
      if (now >= value) return now;
      _mm_pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Either the raising side sees the target or this side sees the raise.
    target_.store(value, std::memory_order_seq_cst);
    int64_t now;
    while ((now = counter.load(std::memory_order_seq_cst)) < value) woken_.wait(lock);
    target_.store(no_target, std::memory_order_relaxed);
    return now;
  }
  // `counter` was just raised to `now` (a seq_cst store).
  void raised(int64_t now) {
    if (now < target_.load(std::memory_order_seq_cst)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    woken_.notify_one();
  }

 private:
  static constexpr int64_t no_target = std::numeric_limits<int64_t>::max();
  std::mutex mutex_;
  std::condition_variable woken_;
  std::atomic<int64_t> target_{no_target};
};

// The hits that another hit comes near. A hit on diagonal d ending at e2 that
// no other hit (before or after it) comes within delta diagonals and rho + 2
// subject positions of finds no recent end to chain to, and no later hit
// reads its end before a later hit of d replaces it: with hit criterion 2
// it changes nothing the scan keeps, and the scan may pass it over.
//
// Per 16 diagonals (hashed) the reader keeps the last hit seen there with
// its subject end. A hit compares itself with that hit of every block of its
// neighbour window, and when they lie within `near_` positions both are
// marked near. Each hit taking a block compares itself with the one before,
// so two hits within rho + 2 of each other are marked whatever hits (and
// hashed blocks) came between them, with near_ = rho + 2 + 2 * the longest
// span; a false mark only hands over one hit more. Hits wait in a ring until
// the scan is past every position whose hits could come near them; when the
// ring is full, the oldest is handed over as near.
class IsolatedHits {
 public:
  struct Held {
    int32_t q, e2, p2;
    int32_t near;
  };

  // False (nothing allocated) when the window does not fit the packed entries.
  bool start(int64_t rho, int64_t delta, int64_t longest_span, int64_t held) {
    near_ = rho + 2 + 2 * longest_span;
    lag_ = rho + 3 + longest_span;
    delta_ = delta;
    if (near_ >= 1 << 14) return false;
    int64_t size = 2;
    while (size < std::clamp<int64_t>(held, 2, index_mask + 1)) size <<= 1;
    held_.resize(static_cast<std::size_t>(size));
    held_mask_ = size - 1;
    // Empty entries lie far from every end of the first chunk.
    table_.assign(table_size, static_cast<uint32_t>(1u << 31));
    return true;
  }
  void start_chunk(int64_t chunk_start) { base_ = chunk_start; }
  void prefetch(int64_t d) const {
    __builtin_prefetch(&table_[static_cast<std::size_t>((d - delta_) >> 4) & (table_size - 1)], 1);
    __builtin_prefetch(&table_[static_cast<std::size_t>((d + delta_) >> 4) & (table_size - 1)], 1);
  }

  // Adds the hit (q, e2) of window start p2 (`hit`, marked near already
  // when it is to be handed over anyway) on diagonal d; `give(held, near)`
  // takes the oldest when the ring is full.
  template <class Give>
  [[gnu::always_inline]] void add(Held hit, int64_t d, Give&& give) {
    if (added_ - given_ == held_mask_ + 1) {
      give(held_[static_cast<std::size_t>(given_ & held_mask_)], true);
      ++given_;
    }
    const auto end = static_cast<uint32_t>(base_ + hit.e2);
    int32_t near = 0;
    const int64_t b0 = (d - delta_) >> 4, b1 = (d + delta_) >> 4;
    if (delta_ <= 8) {
      // The window lies in one or two blocks: both compared, without branches.
      near = compare(b0, end) | compare(b1, end);
    } else {
      for (int64_t b = b0; b <= b1; ++b) near |= compare(b, end);
    }
    hit.near |= near;
    held_[static_cast<std::size_t>(added_ & held_mask_)] = hit;
    table_[static_cast<std::size_t>(d >> 4) & (table_size - 1)] =
        (end << index_bits) | (static_cast<uint32_t>(added_) & index_mask);
    ++added_;
  }
  // A hit handed over without being held: only its block's entry is
  // written, for the held hits to come (no held hit has its index).
  void note(int64_t e2, int64_t d) {
    const auto end = static_cast<uint32_t>(base_ + e2);
    table_[static_cast<std::size_t>(d >> 4) & (table_size - 1)] =
        (end << index_bits) | (static_cast<uint32_t>(added_ - 1) & index_mask);
  }
  bool empty() const { return given_ == added_; }
  // Positions after the last held hit during which later hits must still
  // be compared with it; positions before the first held hit whose hits
  // must have been noted.
  int64_t lag() const { return lag_; }
  int64_t warm_up() const { return near_ + lag_; }
  // Gives the hits that no hit from window start p2 on can come near.
  template <class Give>
  void give_settled(int64_t p2, Give&& give) {
    const int64_t settled = p2 - lag_;
    while (given_ < added_) {
      const Held& h = held_[static_cast<std::size_t>(given_ & held_mask_)];
      if (h.p2 > settled) return;
      give(h, h.near != 0);
      ++given_;
    }
  }
  template <class Give>
  void give_all(Give&& give) {
    give_settled(std::numeric_limits<int64_t>::max(), give);
  }

 private:
  // An entry: the low 16 bits of the end, then of the held index (the
  // ends compared modulo 2^16: an end that old only marks too much).
  static constexpr int index_bits = 16;
  static constexpr uint32_t index_mask = (1u << index_bits) - 1;
  static constexpr std::size_t table_size = std::size_t{1} << 17;
  // 1 when the last hit of block b ends within near_ of `end`; that hit is
  // then marked near too if it is still held (else the mark goes to the
  // place of the hit being added, which is written next).
  [[gnu::always_inline]] int32_t compare(int64_t b, uint32_t end) {
    const uint32_t entry = table_[static_cast<std::size_t>(b) & (table_size - 1)];
    const auto gap = static_cast<int16_t>(static_cast<uint16_t>((entry >> index_bits) - end));
    const int32_t close = gap <= near_ && -gap <= near_;
    const int64_t back = (static_cast<uint32_t>(added_) - entry) & index_mask;
    const int64_t i = added_ - back;
    const int32_t held = (back > 0) & (i >= given_);
    const int64_t at = added_ + ((i - added_) & -static_cast<int64_t>(close & held));
    held_[static_cast<std::size_t>(at & held_mask_)].near |= close;
    return close;
  }
  int64_t near_ = 0, lag_ = 0, delta_ = 0, base_ = 0;
  std::vector<Held> held_;
  int64_t held_mask_ = 0;
  int64_t added_ = 0, given_ = 0;
  std::vector<uint32_t> table_;  // per hashed block: (end << index_bits) | held index
};

struct ScanPipe {
  ScanPipe(ScanState& s, const SubjectChunks& c) : st(s), chunks(c) {}
  ScanState& st;
  const SubjectChunks& chunks;
  int64_t block_records = 0;
  int64_t blocks = 0;
  std::vector<HandedHit> ring;        // blocks * block_records
  std::vector<int64_t> filled;        // records of each block, written before it is published
  std::atomic<int64_t> published{0};  // blocks written, in order
  std::atomic<int64_t> consumed{0};   // blocks read, in order
  PipeWait producer_wait;             // for room in the ring
  PipeWait consumer_wait;             // for a block
  std::atomic<bool> cancelled{false};
  int64_t producer_time = 0;  // processor time (us) of the producer, read once its job is done
  // The hits of each chunk, written before its end mark is published.
  std::vector<int64_t> chunk_hits;
  int64_t diagonal_offset = 0;
  IsolatedHits isolated;
  bool skip_isolated = false;
  int64_t passed_over = 0;  // read once the producer's job is done
  Job job;
  JobGroup group;

  HandedHit* block(int64_t k) { return ring.data() + (k % blocks) * block_records; }
  void publish(int64_t k) {
    published.store(k, std::memory_order_seq_cst);
    consumer_wait.raised(k);
  }
  void release(int64_t k) {
    consumed.store(k, std::memory_order_seq_cst);
    producer_wait.raised(k);
  }
  // The consumer stops early (an error): the producer ends at its next block.
  void cancel() {
    cancelled.store(true, std::memory_order_relaxed);
    release(std::numeric_limits<int64_t>::max() / 2);
  }
};

// The producer: the first stage of every chunk into the ring. It allocates
// nothing and cannot fail; it stops when the consumer cancels.
template <ScanMode M>
void produce_hits(void* arg, void*) {
  ScanPipe& pipe = *static_cast<ScanPipe*>(arg);
  const int64_t start = cpu_time_us();
  int64_t k = 0;  // the block being written
  HandedHit* out = pipe.block(0);
  int64_t n = 0;
  // The block written handed over and the next one taken once the consumer
  // left it; false when cancelled.
  auto hand_over = [&]() -> bool {
    pipe.filled[static_cast<std::size_t>(k % pipe.blocks)] = n;
    ++k;
    pipe.publish(k);
    // Block k takes the place of block k - blocks; with the ring full, the
    // producer sleeps until half of it is free.
    if (pipe.consumed.load(std::memory_order_acquire) <= k - pipe.blocks)
      pipe.producer_wait.until(pipe.consumed, k - pipe.blocks / 2, false);
    if (pipe.cancelled.load(std::memory_order_relaxed)) return false;
    out = pipe.block(k);
    n = 0;
    return true;
  };
  auto put = [&](int32_t q, int32_t e2) -> bool {
    out[n++] = HandedHit{q, e2};
    return n < pipe.block_records || hand_over();
  };
  const SubjectChunks& chunks = pipe.chunks;
  bool going = true;
  int64_t passed_over = 0;
  for (int64_t c = 0; c < chunks.count && going; ++c) {
    const uint8_t* subject = chunks.data + chunks.starts[c];
    const int64_t size = chunks.sizes[c];
    KeyListReader<M> reader(pipe.st, subject, size);
    int64_t hits = 0;
    int64_t marked = -1;  // the window start of the last position mark
    // A hit handed over (near) after the mark of its window start, or
    // passed over; without branches on the mark (block_records >= 2 leaves
    // room for both).
    auto give = [&](const IsolatedHits::Held& h, bool near) {
      if (n + 2 > pipe.block_records) going = going && hand_over();
      if (!going) return;  // cancelled: the block is not the producer's any more
      const int64_t take = near;
      const int64_t mark = take & (marked != h.p2);
      out[n] = HandedHit{position_mark, h.p2};
      n += mark;
      out[n] = HandedHit{h.q, h.e2};
      n += take;
      marked = take ? h.p2 : marked;
      passed_over += 1 - take;
      // A full block goes at once, as put hands it: put writes only into room.
      if (n == pipe.block_records) going = going && hand_over();
    };
    auto hand = [&](int64_t q, int64_t e2, int64_t p2) {
      give(IsolatedHits::Held{static_cast<int32_t>(q), static_cast<int32_t>(e2), static_cast<int32_t>(p2), 1}, true);
    };
    if (pipe.skip_isolated) {
      IsolatedHits& isolated = pipe.isolated;
      isolated.start_chunk(chunks.starts[c]);
      // Hits are added a batch of whole positions at a time, their blocks
      // fetched first.
      IsolatedHits::Held batch[isolation_batch + max_pending];
      int64_t diagonal[isolation_batch + max_pending];
      int batched = 0;
      auto add_batch = [&](int64_t p2) {
        for (int i = 0; i < batched; ++i) isolated.prefetch(diagonal[i]);
        for (int i = 0; i < batched; ++i) isolated.add(batch[i], diagonal[i], give);
        batched = 0;
        isolated.give_settled(p2, give);
      };
      // The chunk in periods, each filtered or handed over as it is read
      // (the reader then keeps up better with the pass's thread). After a
      // filtered period the hits are still held for lag() positions, marked
      // near, so that the held ones learn of them; before one the hits
      // handed over are noted for warm_up() positions. Which periods are
      // filtered changes no list.
      const int64_t warm = isolated.warm_up();
      // At least warm_up() positions: each period is chosen during the one before.
      const int64_t period = std::max(warm, pipe.st.ctx.scan.isolation_period);
      // Automatic: filtered while the ring is at least half full (the pass's
      // thread is then the slower), handed over as read while it is not.
      auto choose = [&](int64_t start) {
        switch (pipe.st.ctx.scan.filtered_periods) {
          case FilteredPeriods::every:
            return true;
          case FilteredPeriods::alternate:
            return (start / period) % 2 == 0;
          case FilteredPeriods::automatic:
            break;
        }
        return 2 * (k - pipe.consumed.load(std::memory_order_relaxed)) >= pipe.blocks;
      };
      bool filtering = choose(0), filter_next = filtering;
      int64_t held_until = 0;  // hits before it are held (marked near) after a filtered period
      for (int64_t p2 = 0; p2 < size && going; ++p2) {
        reader.fetch_ahead(p2);
        if (p2 > 0 && p2 % period == 0) {
          if (filtering && !filter_next) held_until = p2 + isolated.lag();
          filtering = filter_next;
        }
        if ((p2 + warm) % period == 0 && p2 + warm < size) filter_next = choose(p2 + warm);
        if (filtering || p2 < held_until) {
          const int32_t near = !filtering;
          hits += reader.read(p2, [&](int64_t q, int64_t e2, int64_t) {
            if (batched == isolation_batch + max_pending) add_batch(p2 - 1);  // a long list: its hits in pieces
            batch[batched] = IsolatedHits::Held{static_cast<int32_t>(q), static_cast<int32_t>(e2),
                                                static_cast<int32_t>(p2), near};
            diagonal[batched++] = pipe.diagonal_offset + e2 - q;
          });
          if (batched >= isolation_batch) add_batch(p2);
          continue;
        }
        if (batched || !isolated.empty()) {
          add_batch(p2 - 1);
          isolated.give_all(give);
        }
        const bool noted = filter_next && p2 + warm >= (p2 / period + 1) * period;
        hits += reader.read(p2, [&](int64_t q, int64_t e2, int64_t) {
          if (noted) isolated.note(e2, pipe.diagonal_offset + e2 - q);
          hand(q, e2, p2);
        });
      }
      add_batch(size);
      isolated.give_all(give);
    } else {
      for (int64_t p2 = 0; p2 < size && going; ++p2) {
        reader.fetch_ahead(p2);
        hits += reader.read(p2, [&](int64_t q, int64_t e2, int64_t) { hand(q, e2, p2); });
      }
    }
    pipe.chunk_hits[static_cast<std::size_t>(c)] = hits;
    going = going && put(chunk_end_mark, 0);
  }
  pipe.passed_over = passed_over;
  if (going && n > 0) {
    pipe.filled[static_cast<std::size_t>(k % pipe.blocks)] = n;
    pipe.publish(k + 1);
  }
  pipe.producer_time = cpu_time_us() - start;
}

// The consumer: the hits of every chunk from the ring, processed as the
// one-thread loop processes them.
template <ScanMode M, class Table, class Router>
void consume_hits(ScanPipe& pipe, Table& table, Router& router) {
  const SubjectChunks& chunks = pipe.chunks;
  int64_t k = 0;  // the block being read
  const HandedHit* at = nullptr;
  const HandedHit* end = nullptr;
  int64_t available = 0;  // blocks published
  for (int64_t c = 0; c < chunks.count; ++c) {
    const uint8_t* subject = chunks.data + chunks.starts[c];
    const int64_t size = chunks.sizes[c];
    const int64_t base = chunks.starts[c];
    if (chunks.clear_first) table.clear();
    int64_t p2 = -1;  // the window start of the hits being read
    // Window start `to` reached: the flush due after p2's hits, the
    // positions without hits before `to`, and `to` itself advanced.
    auto reach = [&](int64_t to) {
      if (p2 >= 0 && (p2 & flush_period_mask) == 0) router.flush(subject, size, p2, base, chunks.progress_total, false);
      for (int64_t x = p2 + 1; x < to; ++x) {
        table.advance(x);
        if ((x & flush_period_mask) == 0) router.flush(subject, size, x, base, chunks.progress_total, false);
      }
      if (to < size) table.advance(to);
      p2 = to;
    };
    for (;;) {
      if (at == end) {
        if (k >= available) available = pipe.consumer_wait.until(pipe.published, k + 1, true);
        at = pipe.block(k);
        end = at + pipe.filled[static_cast<std::size_t>(k % pipe.blocks)];
        // The state of the first hits of the block fetched.
        for (const HandedHit* h = at; h < end && h < at + handed_cell_lead; ++h)
          if (h->q >= 0) table.prefetch_at(router.diagonal(h->q, h->e2));
        ++k;
      }
      const HandedHit h = *at;
      if (at + handed_cell_lead < end) {
        const HandedHit ahead = at[handed_cell_lead];
        if (ahead.q >= 0) {
          const int64_t d = router.diagonal(ahead.q, ahead.e2);
          table.prefetch_at(d);
          table.prefetch_window(d);
        }
      }
      ++at;
      if (at == end) {
        // The block is read: the producer may write it again.
        pipe.release(k);
      }
      if (h.q >= 0) {
        router.template hit<M>(table, subject, size, h.q, h.e2, h.e2 - p2, p2);
      } else if (h.q == position_mark) {
        reach(h.e2);
      } else {
        reach(size);
        break;
      }
    }
    router.count_hits(pipe.chunk_hits[static_cast<std::size_t>(c)]);
    router.flush(subject, size, size, base, chunks.progress_total, true);
    router.end_chunk();
  }
}

// The pipe's producer job ended (or taken back) whatever the consumer did.
struct PipeEnd {
  ScanPipe& pipe;
  JobQueue& jobs;
  ~PipeEnd() {
    pipe.cancel();
    jobs.finish(pipe.group, nullptr);
  }
};

// Scans the chunks on two threads when the pass has a helper for the
// producer (ScanOptions::handed_least_helpers) and its positions fit the
// ring's records; false (nothing done) otherwise.
template <ScanMode M, class Table, class Router>
bool scan_on_two_threads(ScanState& st, Table& table, Router& router, const SubjectChunks& chunks) {
  JobQueue* jobs = st.pass.helper_jobs;
  const int64_t least_helpers = st.ctx.scan.handed_least_helpers;
  if (!jobs || jobs->helpers() < least_helpers) return false;
  int64_t longest = 0;
  for (int64_t c = 0; c < chunks.count; ++c) longest = std::max(longest, chunks.sizes[c]);
  if (st.hit.query_size >= std::numeric_limits<int32_t>::max() || longest >= std::numeric_limits<int32_t>::max())
    return false;
  ScanPipe pipe(st, chunks);
  pipe.block_records = std::max<int64_t>(2, st.ctx.scan.handed_block_hits);
  pipe.blocks = std::max<int64_t>(2, st.ctx.scan.handed_blocks);
  pipe.diagonal_offset = router.diagonal(0, 0);
  try {
    pipe.ring.resize(static_cast<std::size_t>(pipe.blocks * pipe.block_records));
    pipe.filled.resize(static_cast<std::size_t>(pipe.blocks));
    pipe.chunk_hits.resize(static_cast<std::size_t>(chunks.count));
  } catch (const std::bad_alloc&) {
    return false;  // the one-thread loop needs no ring
  }
  if (Router::hits_may_be_passed_over && st.ctx.scan.skip_isolated_hits && st.ctx.settings.hit_criterion == 2) {
    int64_t longest_span = 0;
    for (int64_t s = 0; s < st.nseeds; ++s) longest_span = std::max(longest_span, st.span[s]);
    try {
      pipe.skip_isolated = pipe.isolated.start(st.ctx.model.rho, st.ctx.model.delta, longest_span,
                                               st.ctx.scan.isolation_window_hits);
    } catch (const std::bad_alloc&) {
      pipe.skip_isolated = false;  // every hit handed over
    }
  }
  pipe.job.run = &produce_hits<M>;
  pipe.job.arg = &pipe;
  if (!jobs->start_long(pipe.group, pipe.job, least_helpers)) return false;
  {
    PipeEnd ending{pipe, *jobs};
    consume_hits<M>(pipe, table, router);
  }
  st.pass.time_chaining += pipe.producer_time;
  st.pass.hits_passed_over += pipe.passed_over;
  return true;
}

// One chunk scanned on one thread with every call the compiler sees inlined
// into it. Left to its heuristics, the compiler kept the group's hit lambda
// of scan_chunk_with out of line (a call per hit); the one-record scan
// keeps the inlining it gets.
template <ScanMode M, class Table, class Router>
[[gnu::flatten]] void scan_chunk_inlined(ScanState& st, Table& table, Router& router, const uint8_t* subject,
                                         int64_t subject_size, int64_t progress_base, int64_t progress_total) {
  scan_chunk_with<M>(st, table, router, subject, subject_size, progress_base, progress_total);
}

struct GroupOfQueries;
// The routers whose chunks are scanned by scan_chunk_inlined on one thread.
template <class Router>
constexpr bool flattened_scan = false;
template <>
constexpr bool flattened_scan<GroupOfQueries> = true;

// Scans every chunk with the router, on two threads when it can.
template <ScanMode M, class Router>
void scan_chunks(ScanState& st, Router& router, const SubjectChunks& chunks) {
  with_table(st, [&](auto& table) {
    if (scan_on_two_threads<M>(st, table, router, chunks)) return;
    for (int64_t c = 0; c < chunks.count; ++c) {
      if (chunks.clear_first) table.clear();
      if constexpr (flattened_scan<Router>) {
        scan_chunk_inlined<M>(st, table, router, chunks.data + chunks.starts[c], chunks.sizes[c], chunks.starts[c],
                              chunks.progress_total);
      } else {
        scan_chunk_with<M>(st, table, router, chunks.data + chunks.starts[c], chunks.sizes[c], chunks.starts[c],
                           chunks.progress_total);
      }
    }
  });
}

// The hits of a group's key lists, each routed to its member: the member's
// pass, query and diagonal range (see scan_group_pass). What a hit reads of
// its member sits in one compact record per member, a few cache lines for
// the whole group; the member's hits are counted there and added to its
// pass at each chunk's end.
struct GroupOfQueries {
  struct alignas(32) Member {
    int64_t shift = 0;  // group diagonal minus the member's own diagonal
    int64_t top = 0;    // query size + shift: the member's clamp range ends at top + p2
    const HitValues* values = nullptr;
    int64_t hits = 0;  // since the last chunk end
  };
  // Each hit is counted in its member's pass: every one is handed over.
  static constexpr bool hits_may_be_passed_over = false;
  ScanState& st;  // st.pass: the shared pass
  int64_t offset = 0;
  std::vector<Member> members;
  std::vector<int32_t> member_at;  // the member of each 64 group positions
  std::vector<HitValues> values;   // each member's pass and query; pools: the shared pass's
  std::vector<TupleList*> heads;   // each member's head list: open lists follow it

  int64_t diagonal(int64_t q, int64_t e2) const { return offset + e2 - q; }
  template <ScanMode M, class Table>
  [[gnu::always_inline]] void hit(Table& table, const uint8_t* subject, int64_t subject_size, int64_t q,
                                  int64_t e2, int64_t span, int64_t p2) {
    Member& m = members[static_cast<std::size_t>(member_at[static_cast<std::size_t>(q >> group_align_bits)])];
    // The member's own query end q - base (base = offset - top) and clamp
    // range e2 .. size + p2, in group diagonals.
    process_hit_on<M>(*m.values, table, subject, subject_size, q - offset + m.top, offset + e2 - q, e2 + m.shift,
                      m.top + p2, e2, span, p2);
    m.hits += 1;
  }
  void count_hits(int64_t) {}
  // The flush of each member that has open lists, in member order, with the
  // shared pass's tuple pools and workspace lent to it. Out of line: it runs
  // once every flush period.
  [[gnu::noinline]] void flush(const uint8_t* subject, int64_t subject_size, int64_t position, int64_t, int64_t,
                               bool final) {
    PassRecord& shared = st.pass;
    charge(shared.time_chaining, shared);
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (!heads[k]->next) continue;  // no open list: nothing to flush
      const HitValues& v = values[k];
      PassRecord& pass = *v.pass;
      pass.scan_position = position;
      std::swap(pass.tuples, shared.tuples);
      std::swap(pass.dp_rows, shared.dp_rows);
      flush_tuple_lists(st.ctx, v.query, v.query_size, subject, subject_size, final, pass);
      std::swap(pass.tuples, shared.tuples);
      std::swap(pass.dp_rows, shared.dp_rows);
    }
    charge(shared.time_alignment, shared);
  }
  void end_chunk() {
    for (Member& m : members) {
      PassRecord& pass = *m.values->pass;
      pass.single_hits += m.hits;
      m.hits = 0;
      pass.subject_chunk += 1;
    }
  }
};

}  // namespace

int64_t group_member_gap(const SearchContext& ctx) {
  int64_t longest = 0;
  for (int64_t s = 0; s < std::min<int64_t>(ctx.seeds.count, max_seeds); ++s)
    longest = std::max(longest, ctx.seeds.span[s]);
  const int64_t gap = ctx.model.rho + ctx.model.delta + 2 * longest + 64;
  const int64_t align = int64_t{1} << group_align_bits;
  return (gap + align - 1) / align * align;
}

void scan_group_pass(const SearchContext& ctx, const std::vector<GroupMember>& queries, const uint8_t* data2,
                   int64_t nbchunks2, const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
                   PassRecord& shared) {
  ScanState st(ctx, shared);
  GroupOfQueries group{st, 0, {}, {}, {}, {}};
  // Members one after the other, each starting on a multiple of 64 and the
  // next one group_member_gap positions past its end.
  std::vector<GroupMember> laid(queries);
  const int64_t gap = group_member_gap(ctx);
  int64_t next = 0;
  for (GroupMember& m : laid) {
    m.base = next;
    next += (m.size + (int64_t{1} << group_align_bits) - 1) / (int64_t{1} << group_align_bits) *
                (int64_t{1} << group_align_bits) +
            gap;
  }
  group.offset = next;
  checked_assign(group.member_at, static_cast<std::size_t>(next >> group_align_bits) + 1, int32_t{0},
                 "member_at", "AssembleGroup()");
  shared.clock_stamp = cpu_time_us();
  for (std::size_t r = 0; r < laid.size(); ++r) {
    const GroupMember& m = laid[r];
    const int64_t end = r + 1 < laid.size() ? laid[r + 1].base : next;
    std::fill(group.member_at.begin() + (m.base >> group_align_bits), group.member_at.begin() + (end >> group_align_bits),
              static_cast<int32_t>(r));
    PassRecord& pass = *m.pass;
    if (!pass.tuple_lists_head) pass.tuple_lists_head = new_tuple_list(shared.tuples, "tl", "CreateTupleList()");
    pass.tuple_lists_tail = pass.tuple_lists_head;
    pass.diagonal_offset = m.size;
    // Group diagonal offset + e2 - (base + q), own diagonal size + e2 - q.
    const int64_t shift = next - m.base - m.size;
    HitValues v{&pass, &ctx.matrix, m.query, m.size, m.size, ctx.model.rho, ctx.settings.hit_criterion,
                ctx.settings.xdrop, ctx.seeds.min_span, &shared.tuples};
    v.diagonal_shift = shift;
    group.values.push_back(v);
    group.heads.push_back(pass.tuple_lists_head);
    GroupOfQueries::Member member;
    member.shift = shift;
    member.top = m.size + shift;
    group.members.push_back(member);
  }
  // The values are in place: the members may point at them.
  for (std::size_t r = 0; r < laid.size(); ++r) group.members[r].values = &group.values[r];
  int64_t longest = 0;
  for (int64_t c = 0; c < nbchunks2; ++c) longest = std::max(longest, chunksize2[c]);
  const std::size_t slots = choose_form(st, next, longest);
  for (int64_t s = 0; s < st.nseeds; ++s)
    build_group_key_list(ctx.seeds, ctx.key_gather, ctx.settings.trim_ratio, laid, s, st.keys[s]);
  start_table(st, slots, true);
  charge(shared.time_preprocessing, shared);
  SubjectChunks chunks{data2, chunkstart2.data(), chunksize2.data(), nbchunks2, 0, true};
  scan_chunks<ScanMode::general>(st, group, chunks);
}

void scan_pass(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* data2,
              int64_t size2, int64_t nbchunks2, const std::vector<std::string>& /*chunkname2*/,
              const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
              PassRecord& pass) {
  ScanState st(ctx, pass);
  int64_t longest = 0;
  for (int64_t c = 0; c < nbchunks2; ++c) longest = std::max(longest, chunksize2[c]);
  set_up(st, query, query_size, query_size, true, longest);
  // Hits of one chunk never meet the diagonals of the previous one.
  const SubjectChunks chunks{data2, chunkstart2.data(), chunksize2.data(), nbchunks2, size2, true};
  OneQuery router{st};
  scan_chunks<ScanMode::general>(st, router, chunks);
  settle_resolution(st);
}

void scan_pass_self(const SearchContext& ctx, const uint8_t* seq, int64_t size, PassRecord& pass) {
  ScanState st(ctx, pass);
  set_up(st, seq, size, 0, false, size);
  const int64_t start = 0;
  OneQuery router{st};
  scan_chunks<ScanMode::self>(st, router, SubjectChunks{seq, &start, &size, 1, size, false});
  settle_resolution(st);
}

void scan_pass_reverse_self(const SearchContext& ctx, const uint8_t* rev, const uint8_t* fwd, int64_t size,
                           PassRecord& pass) {
  ScanState st(ctx, pass);
  set_up(st, rev, size, size, false, size);
  const int64_t start = 0;
  OneQuery router{st};
  scan_chunks<ScanMode::reverse_self>(st, router, SubjectChunks{fwd, &start, &size, 1, size, false});
  settle_resolution(st);
}

}  // namespace lumo
