// Hit detection and tuple chaining: the scan of the subject, the per-diagonal
// tables, the tuple lists and their periodic flush into resolution.
#include "seed/hit_detection.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "base/clock.h"
#include "base/huge_pages.h"
#include "base/messages.h"
#include "base/run_settings.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/key_list.h"
#include "seed/memory_budget.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"
#include "seed/tuple.h"
#include "sequence/alphabet.h"

namespace lumo {

namespace {

enum class Mode { general, self, reverse_self };
// Form of the per-diagonal state: plain slots, packed cells, live table.
enum class Form { plain, packed, live };

constexpr int64_t used_capacity = 65535;
constexpr int64_t flush_period_mask = 0x3FFF;

// Per-diagonal slot read by the neighbour search: the last end recorded on
// the diagonal and the serial of its last tuple (0: none, after a lone hit).
// The tuple pointer itself lives apart and is followed only while the
// tuple's own serial still equals this one.
struct DiagSlot {
  int64_t pos;
  uint64_t serial;
};

// Packed per-diagonal state: one 32-bit cell per slot holding 2 * end + flag,
// the flag telling that the slot's tuple reference was set by a tuple
// creation (the serial of the plain form is non-zero). Empty: end -1, flag 0.
// The thirteen neighbour cells of a hit share one or two cache lines.
constexpr int32_t packed_empty = -2;
// Positions must keep 2 * end + 1 inside 32 bits, with room for the
// neighbour thresholds.
constexpr int64_t packed_position_limit = int64_t{1} << 29;
// Cells past the last slot, so that a vector load at the table's end stays inside.
constexpr std::size_t packed_padding = 16;

// The tuple reference of a slot: followed only while the tuple's serial
// still equals the one recorded with it.
struct TupleRef {
  Tuple* ptr;
  uint64_t serial;
};

// Live per-diagonal state of hit criterion 2, keyed by the exact diagonal.
//
// Why it equals the direct-mapped table: with criterion 2 a slot is read only
// by the neighbour test, which needs L >= e2 - rho, and by the absorption of a
// hit into a tuple u of its own diagonal d, which needs u.pos >= e2 - span - 1
// while d's recorded end is >= u.pos. Ends are subject ends of earlier hits,
// so L <= e2 + (longest span - shortest span). Let an end L_w be recorded on
// diagonal w and read as candidate c != w of the same slot, so |c - w| >=
// mask + 1 > Q + rho + delta + 16388 (Q: query length). General and reverse
// self: c lies in the clamp range [e2, offset + p2] (k = 0 included, since d
// itself lies there), w in [L_w, Q + L_w - shortest span]; with L_w >= e2 -
// rho, |c - w| <= max(Q + rho - span, Q + longest - 2 * shortest span). Self:
// c in [0, p2] and w in [0, Q], so |c - w| <= Q. Both stay below mask + 1
// (checked in set_up for the spans), so a foreign end never qualifies, and
// by the same bound no write evicts an end that could still qualify. Between
// chunks both forms start empty. Hence ends older than p2 - rho - 2 can be
// dropped and the rest kept exactly. Two diagonals with ends >= p2 - rho - 2
// differ by at most Q + rho + 2 + longest - shortest span, which set_up
// keeps below mask + 1 - 15. (Criterion 1 also reads d's own end in
// the lone-hit test without the query bound, and extension ends lie ahead of
// the scan: a foreign end can matter there, so it keeps the packed cells.)
//
// Blocks of 16 consecutive diagonals, cells as in the packed form (2 * end +
// flag), in a small pool reused in ring order; a page table of one 16-bit
// entry (32-bit once the ring outgrows 16-bit indices) per 16 slots of the
// direct-mapped table (block number AND page mask) points to the block, whose
// tag holds the exact block number. A block whose newest end is older than
// p2 - rho - 2 is dead: the ring reuses it, and a sweep trailing the ring
// frees the dead ones among those it took as the scan passes them. Two
// blocks live together never share a page (their diagonals would differ by at
// least mask + 1 - 15, beyond the bound above), so no live block is evicted.
// A bitmap of one bit per page (a few tens of KiB, cache resident) tells
// which pages point to a block of their own range; a block taking a page
// frees the dead block that held it, and a block reused by the ring or freed
// by the sweep clears its page's bit, so a clear bit means "no block here"
// without reading the page table, which is the answer for most hits: those
// take a new block at once.
struct alignas(64) CellBlock {
  int32_t cell[16];
};
inline CellBlock empty_block() {
  CellBlock b;
  std::fill(std::begin(b.cell), std::end(b.cell), packed_empty);
  return b;
}

class LiveTable {
 public:
  // `slots`: the size of the direct-mapped table (a power of two >= 16).
  void start(std::size_t slots) {
    // Page entries are read only while their page is marked: no empty value.
    wide_ = live_table_initial_blocks > live_table_narrow_blocks;
    if (wide_) {
      checked_assign(pages32_, slots / 16, int32_t{0}, "last_tuple_pos_with_diag", "errmessage()");
    } else {
      checked_assign(pages16_, slots / 16, uint16_t{0}, "last_tuple_pos_with_diag", "errmessage()");
    }
    checked_assign(present_, std::max<std::size_t>(1, slots / 16 / 64), uint64_t{0}, "last_tuple_pos_with_diag",
                   "errmessage()");
    page_mask_ = static_cast<int64_t>(slots / 16) - 1;
    blocks_.clear();
    grow(std::max<int64_t>(1, live_table_initial_blocks));
    next_ = 0;
    steps_ = 0;
    cleared_ = 0;
    oldest_ = INT32_MIN;
    sweep_ = 0;
    swept_ = 0;
  }
  // Forgets every diagonal (between chunks): only the blocks the ring has
  // passed since, or all after a growth.
  void clear() {
    const auto n = static_cast<int64_t>(meta_.size());
    const int64_t advanced = steps_ - cleared_;
    // Cells too: the next chunk's ends start again from 0.
    if (advanced >= n) {
      std::fill(meta_.begin(), meta_.end(), BlockMeta{});
      std::fill(present_.begin(), present_.end(), uint64_t{0});
      std::fill(blocks_.begin(), blocks_.end(), empty_block());
    } else {
      for (int64_t k = 1; k <= advanced; ++k) {
        const auto i = static_cast<std::size_t>((next_ - k + n) % n);
        BlockMeta& m = meta_[i];
        if (m.tag >= 0) unmark(m.tag);
        m = BlockMeta{};
        blocks_[i] = empty_block();
      }
    }
    cleared_ = steps_;
    oldest_ = INT32_MIN;
    sweep_ = next_;
    swept_ = steps_;
  }
  // Blocks whose newest end is below `oldest` may be reused from now on.
  // The blocks taken since the last call that are dead by now are freed,
  // in ring order, so that their pages' marks do not outlive them.
  void set_oldest(int64_t oldest) {
    oldest_ = static_cast<int32_t>(std::max<int64_t>(oldest, INT32_MIN));
    sweep();
  }
  // Index of block b, or -1.
  [[gnu::always_inline]] int64_t find(int64_t b) const {
    if (!marked(b)) return -1;
    const int64_t i = page_entry(b);
    return meta_[static_cast<std::size_t>(i)].tag == b ? i : -1;
  }
  // Index of block b, taken when absent for a hit ending at `end`.
  int64_t find_or_add(int64_t b, int64_t end) {
    if (marked(b)) {
      const int64_t page = page_entry(b);
      BlockMeta& m = meta_[static_cast<std::size_t>(page)];
      if (m.tag == b) return page;
      // A dead block of another diagonal range holds the page: it is freed,
      // so that the ring reusing it later leaves the page's mark alone.
      m = BlockMeta{};
    }
    return take(b, end);
  }
  // Takes a block for b, whose page holds no block (its bit clear, or its
  // dead holder just freed), for a hit ending at `end` (it becomes the
  // block's newest end: the caller writes it).
  [[gnu::always_inline]] int64_t take(int64_t b, int64_t end) {
    auto i = static_cast<std::size_t>(next_);
    if (meta_[i].tag >= 0 && meta_[i].newest >= oldest_) i = static_cast<std::size_t>(skip_live());
    next_ = static_cast<int64_t>(i) + 1 == ring_size_ ? 0 : static_cast<int64_t>(i) + 1;
    steps_ += 1;
    BlockMeta& m = meta_[i];
    if (m.tag >= 0) unmark(m.tag);  // a dead block reused: its page is free again
    m = BlockMeta{static_cast<int32_t>(b), static_cast<int32_t>(end)};
    born_[i] = static_cast<int32_t>(end);
    mark(b);
    // The cells keep the ends of the block's last use: all older than
    // oldest_, they fail every neighbour test, so no fill is needed.
    const auto p = static_cast<std::size_t>(b & page_mask_);
    if (wide_) {
      pages32_[p] = static_cast<int32_t>(i);
    } else {
      pages16_[p] = static_cast<uint16_t>(i);
    }
    return static_cast<int64_t>(i);
  }
  bool present(int64_t b) const { return marked(b); }
  // Records end `end` (cell value `value`) on lane `lane` of block i.
  void write(int64_t i, int64_t lane, int64_t end, int32_t value) {
    blocks_[static_cast<std::size_t>(i)].cell[lane] = value;
    int32_t& newest = meta_[static_cast<std::size_t>(i)].newest;
    newest = std::max(newest, static_cast<int32_t>(end));
  }
  void prefetch_cells(int64_t b) const {
    if (!marked(b)) return;
    const int64_t i = page_entry(b);
    __builtin_prefetch(&blocks_[static_cast<std::size_t>(i)], 1);
    __builtin_prefetch(&meta_[static_cast<std::size_t>(i)], 1);
  }
  int32_t* cells(int64_t i) { return blocks_[static_cast<std::size_t>(i)].cell; }
  TupleRef& ref(int64_t i, int64_t lane) { return refs_[static_cast<std::size_t>(i * 16 + lane)]; }
  // Cell of diagonal c: its 2 * end + flag, or packed_empty.
  int32_t cell_of(int64_t c) const {
    const int64_t i = find(c >> 4);
    return i < 0 ? packed_empty : blocks_[static_cast<std::size_t>(i)].cell[c & 15];
  }

 private:
  // More blocks, the new ones free; indices and pages stay valid.
  void grow(int64_t blocks) {
    const auto n = static_cast<std::size_t>(blocks);
    if (blocks > INT32_MAX) allocation_error("last_tuple_pos_with_diag", "errmessage()");
    if (!wide_ && blocks > live_table_narrow_blocks) {
      checked_assign(pages32_, pages16_.size(), int32_t{0}, "last_tuple_pos_with_diag", "errmessage()");
      std::copy(pages16_.begin(), pages16_.end(), pages32_.begin());
      big_vector<uint16_t>().swap(pages16_);
      wide_ = true;
    }
    checked_resize(blocks_, n, empty_block(), "last_tuple_pos_with_diag", "errmessage()");
    checked_resize(refs_, n * 16, "last_tuple_ptr_with_diag", "errmessage()");
    checked_resize(meta_, n, "last_tuple_pos_with_diag", "errmessage()");
    checked_resize(born_, n, "last_tuple_pos_with_diag", "errmessage()");
    ring_size_ = blocks;
  }

  // The ring's next block is live: the next dead or free one in ring order,
  // or the first of new blocks when live ones crowd the ring.
  __attribute__((noinline)) int64_t skip_live() {
    for (int64_t tries = 1; tries < 16; ++tries) {
      next_ = next_ + 1 == ring_size_ ? 0 : next_ + 1;
      steps_ += 1;
      const BlockMeta& m = meta_[static_cast<std::size_t>(next_)];
      if (m.tag < 0 || m.newest < oldest_) return next_;
    }
    // The old blocks are left to the ring; a clear now clears them all.
    next_ = ring_size_;
    grow(2 * ring_size_);
    cleared_ = steps_ - ring_size_;
    sweep_ = next_;
    swept_ = steps_;
    return next_;
  }

  // Frees the dead blocks among those taken since the sweep last stopped:
  // blocks are taken in ring order as the scan goes, so it stops at the
  // first block still young (first end not older than oldest_) and steps
  // over older ones that are still live (they go back to the ring later).
  void sweep() {
    const int64_t n = ring_size_;
    int64_t behind = steps_ - swept_;
    if (behind >= n) {  // lapped by the ring: start again behind it
      sweep_ = next_;
      swept_ = steps_;
      return;
    }
    int64_t j = sweep_;
    for (; behind > 0; --behind) {
      BlockMeta& m = meta_[static_cast<std::size_t>(j)];
      if (m.tag >= 0) {
        if (m.newest < oldest_) {
          unmark(m.tag);
          m = BlockMeta{};
        } else if (born_[static_cast<std::size_t>(j)] >= oldest_) {
          break;
        }
      }
      j = j + 1 == n ? 0 : j + 1;
    }
    sweep_ = j;
    swept_ = steps_ - behind;
  }

  template <class T>
  using big_vector = std::vector<T, HugePageAllocator<T>>;
  // Block index per page, 16 bits while the ring has at most
  // live_table_narrow_blocks blocks (half the cache footprint), 32 after.
  big_vector<uint16_t> pages16_;
  big_vector<int32_t> pages32_;
  bool wide_ = false;
  int64_t page_entry(int64_t b) const {
    const auto p = static_cast<std::size_t>(b & page_mask_);
    return wide_ ? int64_t{pages32_[p]} : int64_t{pages16_[p]};
  }
  big_vector<CellBlock> blocks_;    // the cells of each block
  // Block number (diagonal / 16), -1: free; greatest end recorded in it.
  struct BlockMeta {
    int32_t tag = -1;
    int32_t newest = -1;
  };
  big_vector<BlockMeta> meta_;
  std::vector<int32_t> born_;       // first end recorded in each block
  // One bit per page: set while the page points to a block whose tag lies
  // on that page (a block in use or dead but not yet reused). A clear bit
  // spares the page-table read of most lone hits.
  std::vector<uint64_t> present_;
  bool marked(int64_t b) const {
    const auto p = static_cast<uint64_t>(b & page_mask_);
    return (present_[p >> 6] >> (p & 63)) & 1;
  }
  void mark(int64_t b) {
    const auto p = static_cast<uint64_t>(b & page_mask_);
    present_[p >> 6] |= uint64_t{1} << (p & 63);
  }
  void unmark(int64_t b) {
    const auto p = static_cast<uint64_t>(b & page_mask_);
    present_[p >> 6] &= ~(uint64_t{1} << (p & 63));
  }
  big_vector<TupleRef> refs_;       // tuple reference per diagonal, 16 per block
  int64_t page_mask_ = 0;
  int64_t next_ = 0;                // next block of the ring
  int64_t ring_size_ = 0;           // blocks in the ring
  int64_t steps_ = 0;               // ring steps taken
  int64_t cleared_ = 0;             // steps_ at the last clear
  int64_t sweep_ = 0;               // next block the sweep looks at
  int64_t swept_ = 0;               // steps_ when the ring was at sweep_
  int32_t oldest_ = INT32_MIN;
};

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

struct ScanState {
  ScanState(const SearchContext& c, PassRecord& p) : ctx(c), pass(p) {}
  const SearchContext& ctx;
  PassRecord& pass;
  const uint8_t* query = nullptr;
  int64_t query_size = 0;
  int64_t offset = 0;
  int64_t mask = 0;
  Form form = Form::plain;
  std::vector<DiagSlot> last_pos;  // plain: last_tuple_pos_with_diag, with the serial of the tuple
  std::vector<Tuple*> last_ptr;    // plain: last_tuple_ptr_with_diag
  HugePageArray<int32_t> cells;         // packed: 2 * end + flag per slot
  HugePageArray<TupleRef> refs;         // packed: tuple reference per slot
  LiveTable live;                  // live: the diagonals with recent ends
  bool vector_test = false;        // neighbour window fits the 16 lanes
  __m128i lane_bonus[4] = {};      // 2 * max(0, k) for the lane of offset k
  int lane_mask = 0;               // lanes of the 2 * delta + 1 neighbours
  // Live form: for d at lane r of two consecutive blocks, 2 * max(0, j - r)
  // for lane j.
  alignas(16) int32_t block_bonus[32][32] = {};
  std::vector<int64_t> used;      // last_chunk_diag_used (general mode)
  int64_t used_count = 0;
  int64_t nseeds = 0;
  int64_t span[max_seeds] = {};
  KeyList keys[max_seeds];
  RollingKeys rolling;
  int64_t lead_keys[max_seeds][key_ring_mask + 1];
  // Run values read in the inner loop, copied once per pass: none of them
  // changes during a pass. The score threshold is not among them: the output
  // limit raises it while lists are resolved, so it is read from the pass.
  int64_t rho = 0;
  int64_t delta = 0;
  int64_t criterion = 2;
  int64_t tandem = 16;
  int64_t xdrop = 25;
  int64_t min_span = 0;
  const int64_t* shift = nullptr;
};

inline void charge(int64_t& account, PassRecord& pass) {
  const int64_t now = cpu_time_us();
  account += now - pass.clock_stamp;
  pass.clock_stamp = now;
}

// A new tuple list holding `first`, appended to the pass.
inline void start_list(PassRecord& pass, Tuple* first) {
  TupleList* list = CreateTupleList(pass.tuples);
  list->tuples = first;
  pass.tuple_lists_tail->next = list;
  pass.tuple_lists_tail = list;
}

// A hit ending at e2 on diagonal d chained to the list of tuple t: absorbed
// into a tuple of d that it reaches (within span + 1 of its end), or counted
// only when it lies inside one, or appended to the list as a new tuple.
enum class Chained { inside, absorbed, appended };
inline Chained chain_to(TuplePools& pools, Tuple* t, int64_t d, int64_t e2, int64_t span, Tuple** added) {
  Tuple* last = t;
  for (Tuple* u = t; u; u = u->next) {
    last = u;
    if (u->diag == d && e2 - u->pos <= span + 1) {
      if (e2 - u->pos < 0) return Chained::inside;
      u->size += e2 - u->pos;
      u->pos = e2;
      return Chained::absorbed;
    }
  }
  *added = CreateTuple(pools, e2, d, span);
  last->next = *added;
  return Chained::appended;
}

// Memory of a pass before its scan, from its first allocation on: the key
// lists of the seeds one after the other (each with a count array released
// when it is built), then the per-diagonal tables of the form.
struct PassMemory {
  MemoryNeed key_lists_peak;  // while the last key list is built
  MemoryNeed total;           // the key lists and the tables together
  double key_lists = 0;       // what the finished key lists keep
  double tables = 0;          // the per-diagonal tables
};

// `seedable`: the query symbols that may take part in a seed (at most the
// query length), which bounds the windows that get a key.
PassMemory pass_memory(const ScanState& st, std::size_t slots, int64_t seedable) {
  PassMemory m;
  constexpr double entry = sizeof(key_position);
  for (int64_t s = 0; s < st.nseeds; ++s) {
    const double keys = std::ldexp(1.0, static_cast<int>(st.ctx.seeds.weight[s]));
    const double windows = static_cast<double>(std::max<int64_t>(0, seedable - st.span[s] + 1));
    const double kept = (keys + 1 + windows + 1) * entry;  // first, listcompress
    const double peak = m.key_lists + kept + keys * entry;  // and count
    m.key_lists_peak.mapped = std::max(m.key_lists_peak.mapped, peak);
    m.key_lists += kept;
  }
  m.key_lists_peak.touched = m.key_lists_peak.mapped;
  const double n = static_cast<double>(slots);
  double untouched = 0;  // mapped zero-filled, backed where hits write
  if (st.form == Form::plain) {
    m.tables = n * static_cast<double>(sizeof(DiagSlot) + sizeof(Tuple*));
  } else if (st.form == Form::packed) {
    untouched = n * static_cast<double>(sizeof(TupleRef));
    m.tables = (n + packed_padding) * static_cast<double>(sizeof(int32_t)) + untouched;
  } else {
    // Page entries (32 bits at most) and marks per 16 slots; per block its
    // cells, tuple references, tag, newest and first end.
    const double block = sizeof(CellBlock) + 16 * sizeof(TupleRef) + 3 * sizeof(int32_t);
    m.tables = n / 16 * (sizeof(int32_t) + 1.0 / 8) + static_cast<double>(live_table_initial_blocks) * block;
  }
  m.total.mapped = std::max(m.key_lists_peak.mapped, m.key_lists + m.tables);
  m.total.touched = std::max(m.key_lists_peak.touched, m.key_lists + m.tables - untouched);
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
  // Every window taken to get a key, then none: the pass fits, or cannot fit.
  PassMemory m = pass_memory(st, slots, st.query_size);
  if (!exceeded(m)) return;
  m = pass_memory(st, slots, 0);
  const char* limit = exceeded(m);
  if (!limit) {
    // Windows over masked symbols (runs of N) get no key: the symbols that
    // may seed decide.
    int64_t seedable = 0;
    for (int64_t i = 0; i < st.query_size; ++i) seedable += st.ctx.seeds.excluded[st.query[i] & 31] == 0;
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
      std::to_string(st.query_size) + " bases, key lists of " + std::to_string(st.nseeds) + " seeds " +
      memory_amount(m.key_lists) + "), more than the " + memory_amount(available) + " this process may use (" +
      limit + "): use a shorter query chunk or lighter seeds (-p)";
  allocation_error(var, func, text.c_str());
}

// Set-up of a pass: head list, offset, mask, key lists, per-diagonal tables.
void set_up(ScanState& st, const uint8_t* query, int64_t query_size, int64_t offset, bool general,
            int64_t longest_subject) {
  PassRecord& pass = st.pass;
  TupleList* old = pass.tuple_lists_head;
  if (old && !old->tuples && !old->next) release_tuple_list(pass.tuples, old);
  TupleList* head = CreateTupleList(pass.tuples, "tl", "CreateTupleList()");
  pass.tuple_lists_head = pass.tuple_lists_tail = head;
  pass.diagonal_offset = offset;
  st.query = query;
  st.query_size = query_size;
  st.offset = offset;
  const SearchContext& ctx = st.ctx;
  const int64_t need = query_size + ctx.model.rho + ctx.model.delta + 16388;
  int64_t mask = 0;
  while (mask <= need) mask = (mask << 1) | 1;
  st.mask = mask;
  pass.clock_stamp = cpu_time_us();

  st.nseeds = std::min<int64_t>(ctx.seeds.count, max_seeds);
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < st.nseeds; ++s) {
    st.span[s] = ctx.seeds.span[s];
    seeds[s] = s;
  }
  st.rolling.setup(ctx.seeds, ctx.key_gather, seeds, st.nseeds);

  const std::size_t slots = static_cast<std::size_t>(mask) + 1;
  // The live table needs every pair of diagonals live together closer than
  // mask + 1 - 15: spans differing by less than delta + 16371 (see LiveTable).
  int64_t shortest = st.nseeds ? st.span[0] : 0, longest_span = shortest;
  for (int64_t s = 0; s < st.nseeds; ++s) {
    shortest = std::min(shortest, st.span[s]);
    longest_span = std::max(longest_span, st.span[s]);
  }
  const bool fits32 = longest_subject < packed_position_limit && query_size < packed_position_limit;
  if (use_plain_diagonal_tables || !fits32) {
    st.form = Form::plain;
  } else if (ctx.settings.hit_criterion == 2 && !use_packed_diagonal_tables &&
             longest_span - shortest < ctx.model.delta + 16371) {
    st.form = Form::live;
  } else {
    st.form = Form::packed;
  }
  refuse_pass_beyond_memory(st, slots);
  for (int64_t s = 0; s < st.nseeds; ++s)
    CreateKeyList(ctx.seeds, ctx.key_gather, ctx.settings.trim_ratio, query, query_size, s, st.keys[s], pass);
  if (st.form == Form::live) {
    st.live.start(slots);
  } else if (st.form == Form::packed) {
    if (!st.cells.allocate(slots + packed_padding, false)) {
      allocation_error("last_tuple_pos_with_diag", "errmessage()");
    }
    std::fill(st.cells.data(), st.cells.data() + slots + packed_padding, packed_empty);
    if (!st.refs.allocate(slots, true)) allocation_error("last_tuple_ptr_with_diag", "errmessage()");
  } else {
    checked_assign(st.last_pos, slots, DiagSlot{-1, 0}, "last_tuple_pos_with_diag", "errmessage()");
    checked_assign(st.last_ptr, slots, static_cast<Tuple*>(nullptr), "last_tuple_ptr_with_diag", "errmessage()");
  }
  charge(pass.time_preprocessing, pass);
  if (general) {
    checked_assign(st.used, static_cast<std::size_t>(used_capacity), int64_t{0}, "last_chunk_diag_used",
                   "\"Assemble\"()");
    st.used_count = 0;
  }

  st.rho = ctx.model.rho;
  st.delta = ctx.model.delta;
  st.criterion = ctx.settings.hit_criterion;
  st.tandem = ctx.settings.tandem_distance;
  st.xdrop = ctx.settings.xdrop;
  st.min_span = ctx.seeds.min_span;
  st.shift = ctx.seeds.delta_shift.data();
  st.vector_test = 2 * st.delta + 1 <= 16;
  if (st.vector_test) {
    int32_t bonus[16] = {};
    for (int64_t j = 0; j <= 2 * st.delta; ++j) bonus[j] = static_cast<int32_t>(2 * std::max<int64_t>(0, j - st.delta));
    for (int v = 0; v < 4; ++v) st.lane_bonus[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bonus + 4 * v));
    st.lane_mask = static_cast<int>((1u << (2 * st.delta + 1)) - 1);
    for (int r = 0; r < 32; ++r) {
      for (int j = 0; j < 32; ++j) st.block_bonus[r][j] = 2 * std::max(0, j - r);
    }
  }
}

// Records `end` as the last end on diagonal d; a slot first written in this
// chunk is remembered for the selective reset between chunks.
template <Mode M>
inline void record_end(ScanState& st, int64_t d, int64_t end) {
  int64_t& slot = st.last_pos[d & st.mask].pos;
  if constexpr (M == Mode::general) {
    if (slot < 0 && st.used_count < used_capacity) st.used[st.used_count++] = d;
  }
  slot = end;
}

// The same on the packed cells: `flag` is the new flag, or -1 to keep it.
template <Mode M>
inline void record_packed(ScanState& st, int64_t d, int64_t end, int flag) {
  int32_t& cell = st.cells.data()[d & st.mask];
  if constexpr (M == Mode::general) {
    if (cell < 0 && st.used_count < used_capacity) st.used[st.used_count++] = d;
  }
  const int32_t keep = flag < 0 ? (cell & 1) : flag;
  cell = static_cast<int32_t>(2 * end) | keep;
}

// Ungapped extension of a single hit (criterion 1), judged against the pass's
// current score threshold: on success, the covered subject range [*left, *right).
inline bool extend_single_hit(const ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q,
                              int64_t e2, int64_t* left, int64_t* right) {
  const uint8_t* query = st.query;
  const ScoringMatrix& matrix = st.ctx.matrix;
  const int64_t x = st.xdrop;
  // Running score r_i = r_{i-1} + S[query[q+i]][subject[e2+i]], stop once r < -X - max(r).
  int64_t r = 0, best_right = 0, right_end = e2;
  for (int64_t i = 0; e2 + i < subject_size && q + i < st.query_size; ++i) {
    r += matrix[query[q + i]][subject[e2 + i]];
    if (r > best_right) {
      best_right = r;
      right_end = e2 + i + 1;
    } else if (r < -x - best_right) {
      break;
    }
  }
  // Running score l_i = l_{i-1} + S[query[q-i]][subject[e2-i]], leftwards through the seed.
  int64_t l = 0, best_left = 0, left_start = e2;
  for (int64_t i = 1; q - i >= 0 && e2 - i >= 0; ++i) {
    l += matrix[query[q - i]][subject[e2 - i]];
    if (l > best_left) {
      best_left = l;
      left_start = e2 - i;
    } else if (l < -x - best_left) {
      break;
    }
  }
  *left = left_start;
  *right = right_end;
  return best_left + best_right > st.pass.score_threshold;
}

// One hit: query end q, subject end e2, window start p2, seed span `span`.
template <Mode M>
inline void process_hit(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q, int64_t e2,
                        int64_t span, int64_t p2) {
  PassRecord& pass = st.pass;
  pass.single_hits += 1;
  const int64_t d = st.offset + e2 - q;
  const int64_t lo = M == Mode::self ? 0 : e2;
  const int64_t hi = M == Mode::self ? p2 : st.offset + p2;
  const int64_t min_end = std::max<int64_t>(0, e2 - st.rho);
  const int64_t min_query = e2 - d - st.rho;
  const DiagSlot* last_pos = st.last_pos.data();
  const int64_t mask = st.mask;

  // Neighbour search over d, d-1, d+1, ..., d-delta, d+delta (clamped).
  int64_t found = d;
  int64_t end = last_pos[d & mask].pos;
  bool hit = end >= min_end && end - d >= min_query;
  for (int64_t k = 1; !hit && k <= 2 * st.delta; ++k) {
    found = std::clamp(d + st.shift[k], lo, hi);
    end = last_pos[found & mask].pos;
    hit = end >= min_end && end - found >= min_query;
  }

  if (hit) {
    DiagSlot& slot = st.last_pos[found & mask];
    Tuple* t = slot.serial != 0 && st.last_ptr[found & mask]->serial == slot.serial ? st.last_ptr[found & mask]
                                                                                     : nullptr;
    if (!t) {
      // The earlier hit was alone: it becomes a tuple of its own list.
      pass.chains_built += 1;
      t = CreateTuple(pass.tuples, end, found, st.min_span);
      start_list(pass, t);
      slot.serial = t->serial;
      st.last_ptr[found & mask] = t;
    }
    Tuple* n = nullptr;
    const Chained how = chain_to(pass.tuples, t, d, e2, span, &n);
    if (how == Chained::inside) return;
    if (how == Chained::appended) {
      st.last_pos[d & mask].serial = n->serial;
      st.last_ptr[d & mask] = n;
    }
    record_end<M>(st, d, e2);
    return;
  }

  const int64_t own = last_pos[d & mask].pos;
  if (st.criterion == 1 && !(own >= 0 && own >= p2 - st.rho)) {
    pass.single_hit_tests += 1;
    int64_t left, right;
    if (extend_single_hit(st, subject, subject_size, q, e2, &left, &right)) {
      pass.single_hit_extensions += 1;
      pass.chains_built += 1;
      Tuple* n = CreateTuple(pass.tuples, right, d, right - left);
      start_list(pass, n);
      st.last_pos[d & mask].serial = n->serial;
      st.last_ptr[d & mask] = n;
      record_end<M>(st, d, right);
      return;
    }
  }
  // A lone hit: remembered by its end only.
  st.last_pos[d & mask].serial = 0;
  record_end<M>(st, d, e2);
}

// Bit j set when the cell of diagonal d - delta + j qualifies: its end L >= 0,
// L >= e2 - rho and, for k = j - delta > 0, L >= e2 - rho + k (the earlier
// query end within rho of q); on cells 2 * L + flag, twice those bounds.
inline int qualifying_lanes(const ScanState& st, const int32_t* window, int64_t e2) {
  const __m128i minus_one = _mm_set1_epi32(-1);
  const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(2 * (e2 - st.rho) - 1));
  int bits = 0;
  for (int v = 0; v < 4; ++v) {
    const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 4 * v));
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(cell, minus_one),
                                     _mm_cmpgt_epi32(cell, _mm_add_epi32(bound, st.lane_bonus[v])));
    bits |= _mm_movemask_ps(_mm_castsi128_ps(ok)) << (4 * v);
  }
  return bits & st.lane_mask;
}

// Bit j set when cell j of a block qualifies, `bonus` giving twice the
// excess of each lane's diagonal over d (see qualifying_lanes).
inline uint32_t block_lanes(const ScanState& st, const int32_t* cells, int64_t e2, const int32_t* bonus) {
  const __m128i minus_one = _mm_set1_epi32(-1);
  const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(2 * (e2 - st.rho) - 1));
  uint32_t bits = 0;
  for (int v = 0; v < 4; ++v) {
    const __m128i cell = _mm_load_si128(reinterpret_cast<const __m128i*>(cells + 4 * v));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(bonus + 4 * v));
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(cell, minus_one), _mm_cmpgt_epi32(cell, _mm_add_epi32(bound, b)));
    bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(ok))) << (4 * v);
  }
  return bits;
}

// One hit on the packed cells; the same decisions as process_hit.
template <Mode M>
inline void process_hit_packed(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q, int64_t e2,
                               int64_t span, int64_t p2) {
  PassRecord& pass = st.pass;
  pass.single_hits += 1;
  const int64_t d = st.offset + e2 - q;
  const int64_t lo = M == Mode::self ? 0 : e2;
  const int64_t hi = M == Mode::self ? p2 : st.offset + p2;
  const int64_t mask = st.mask;
  int32_t* cells = st.cells.data();

  // Neighbour search over d, d-1, d+1, ..., d-delta, d+delta (clamped).
  int64_t found = d;
  bool hit = false;
  const int64_t first_slot = (d - st.delta) & mask;
  if (st.vector_test && d - st.delta >= lo && d + st.delta <= hi && first_slot + 2 * st.delta <= mask) {
    const int bits = qualifying_lanes(st, cells + first_slot, e2);
    if (bits) {
      for (int64_t k = 0; k <= 2 * st.delta; ++k) {
        if ((bits >> (st.delta + st.shift[k])) & 1) {
          found = d + st.shift[k];
          hit = true;
          break;
        }
      }
    }
  } else {
    const int64_t min_end = std::max<int64_t>(0, e2 - st.rho);
    const int64_t min_query = e2 - d - st.rho;
    int64_t end = cells[d & mask] >> 1;
    hit = end >= min_end && end - d >= min_query;
    for (int64_t k = 1; !hit && k <= 2 * st.delta; ++k) {
      found = std::clamp(d + st.shift[k], lo, hi);
      end = cells[found & mask] >> 1;
      hit = end >= min_end && end - found >= min_query;
    }
  }

  if (hit) {
    int32_t& cell = cells[found & mask];
    TupleRef& ref = st.refs.data()[found & mask];
    Tuple* t = (cell & 1) && ref.ptr->serial == ref.serial ? ref.ptr : nullptr;
    if (!t) {
      // The earlier hit was alone: it becomes a tuple of its own list.
      pass.chains_built += 1;
      t = CreateTuple(pass.tuples, cell >> 1, found, st.min_span);
      start_list(pass, t);
      ref = TupleRef{t, t->serial};
      cell |= 1;
    }
    Tuple* n = nullptr;
    const Chained how = chain_to(pass.tuples, t, d, e2, span, &n);
    if (how == Chained::inside) return;
    if (how == Chained::appended) st.refs.data()[d & mask] = TupleRef{n, n->serial};
    record_packed<M>(st, d, e2, how == Chained::appended ? 1 : -1);
    return;
  }

  const int64_t own = cells[d & mask] >> 1;
  if (st.criterion == 1 && !(own >= 0 && own >= p2 - st.rho)) {
    pass.single_hit_tests += 1;
    int64_t left, right;
    if (extend_single_hit(st, subject, subject_size, q, e2, &left, &right)) {
      pass.single_hit_extensions += 1;
      pass.chains_built += 1;
      Tuple* n = CreateTuple(pass.tuples, right, d, right - left);
      start_list(pass, n);
      st.refs.data()[d & mask] = TupleRef{n, n->serial};
      record_packed<M>(st, d, right, 1);
      return;
    }
  }
  // A lone hit: remembered by its end only.
  record_packed<M>(st, d, e2, 0);
}

// A hit on diagonal d whose neighbour search found the qualifying end of
// diagonal `found` (block index found_block, lane found_lane); `own` is the
// block of d. Chains the hit as process_hit does.
__attribute__((noinline)) void chain_live_hit(ScanState& st, int64_t d, int64_t e2, int64_t span, int64_t found,
                                              int64_t found_block, int64_t found_lane, int64_t own) {
  PassRecord& pass = st.pass;
  LiveTable& live = st.live;
  int32_t* cell = live.cells(found_block) + found_lane;
  TupleRef* ref = &live.ref(found_block, found_lane);
  Tuple* t = (*cell & 1) && ref->ptr->serial == ref->serial ? ref->ptr : nullptr;
  if (!t) {
    // The earlier hit was alone: it becomes a tuple of its own list.
    pass.chains_built += 1;
    t = CreateTuple(pass.tuples, *cell >> 1, found, st.min_span);
    start_list(pass, t);
    *ref = TupleRef{t, t->serial};
    *cell |= 1;
  }
  Tuple* n = nullptr;
  const Chained how = chain_to(pass.tuples, t, d, e2, span, &n);
  if (how == Chained::inside) return;
  if (how == Chained::appended) live.ref(own, d & 15) = TupleRef{n, n->serial};
  const int32_t flag = how == Chained::appended ? 1 : (live.cells(own)[d & 15] & 1);
  live.write(own, d & 15, e2, static_cast<int32_t>(2 * e2) | flag);
}

// One hit on the live table (criterion 2); the same decisions as process_hit.
template <Mode M>
[[gnu::always_inline]] inline void process_hit_live(ScanState& st, int64_t q, int64_t e2, int64_t span, int64_t p2) {
  const int64_t d = st.offset + e2 - q;
  const int64_t lo = M == Mode::self ? 0 : e2;
  const int64_t hi = M == Mode::self ? p2 : st.offset + p2;
  LiveTable& live = st.live;

  // Neighbour search over d, d-1, d+1, ..., d-delta, d+delta (clamped),
  // giving the block index and lane of the first qualifying candidate.
  // Taking d's block afterwards keeps indices (the table may grow) and
  // reuses only a dead block, never the candidate's.
  int64_t found = d;
  bool hit = false;
  int64_t found_block = -1, found_lane = 0, own = -1;
  if (st.vector_test && d - st.delta >= lo && d + st.delta <= hi) {
    // The window d - delta .. d + delta lies in one or two blocks.
    const int64_t from = d - st.delta;
    const int64_t b0 = from >> 4, b1 = (d + st.delta) >> 4;
    if (!live.present(b0) && !live.present(b1)) {
      // No block in the window (most hits): a lone hit on a new block.
      own = live.take(d >> 4, e2);
      live.cells(own)[d & 15] = static_cast<int32_t>(2 * e2);
      return;
    }
    const int64_t i0 = live.find(b0), i1 = b1 == b0 ? -1 : live.find(b1);
    own = (d >> 4) == b0 ? i0 : i1;
    // Lane j of the two blocks is diagonal 16 * b0 + j, at offset j - r from d.
    const int64_t lane0 = from & 15;
    const int64_t r = lane0 + st.delta;
    uint32_t both = 0;
    if (i0 >= 0) both = block_lanes(st, live.cells(i0), e2, st.block_bonus[r]);
    if (i1 >= 0) both |= block_lanes(st, live.cells(i1), e2, st.block_bonus[r] + 16) << 16;
    const int bits = static_cast<int>(both >> lane0) & st.lane_mask;
    if (bits) {
      for (int64_t k = 0; k <= 2 * st.delta; ++k) {
        if ((bits >> (st.delta + st.shift[k])) & 1) {
          found = d + st.shift[k];
          const int64_t lane = lane0 + st.delta + st.shift[k];
          found_block = lane < 16 ? i0 : i1;
          found_lane = lane & 15;
          hit = true;
          break;
        }
      }
    }
  } else {
    const int64_t min_end = std::max<int64_t>(0, e2 - st.rho);
    const int64_t min_query = e2 - d - st.rho;
    for (int64_t k = 0; !hit && k <= 2 * st.delta; ++k) {
      found = k == 0 ? d : std::clamp(d + st.shift[k], lo, hi);
      const int64_t end = live.cell_of(found) >> 1;
      hit = end >= min_end && end - found >= min_query;
    }
    if (hit) {
      found_block = live.find(found >> 4);
      found_lane = found & 15;
    }
  }
  if (own < 0) own = live.find_or_add(d >> 4, e2);
  if (hit) {
    chain_live_hit(st, d, e2, span, found, found_block, found_lane, own);
    return;
  }
  // A lone hit: remembered by its end only.
  live.write(own, d & 15, e2, static_cast<int32_t>(2 * e2));
}

// Processes the hits of one position in order, their slots fetched ahead
// (plain and packed forms; the live table's hits are processed as read).
template <Mode M, Form F>
inline void process_pending(ScanState& st, const uint8_t* subject, int64_t subject_size, const PendingHit* hits,
                            int count, int64_t p2) {
  if constexpr (F == Form::packed) {
    const int32_t* cells = st.cells.data();
    for (int i = 0; i < count; ++i) {
      const int64_t d = st.offset + hits[i].e2 - hits[i].q;
      __builtin_prefetch(&cells[(d - st.delta) & st.mask], 1);
      __builtin_prefetch(&cells[(d + st.delta) & st.mask], 1);
    }
    for (int i = 0; i < count; ++i) {
      process_hit_packed<M>(st, subject, subject_size, hits[i].q, hits[i].e2, hits[i].span, p2);
    }
  } else if constexpr (F == Form::plain) {
    const DiagSlot* slots = st.last_pos.data();
    for (int i = 0; i < count; ++i) {
      const int64_t d = st.offset + hits[i].e2 - hits[i].q;
      __builtin_prefetch(&slots[(d - st.delta) & st.mask], 1);
      __builtin_prefetch(&slots[(d + st.delta) & st.mask], 1);
    }
    for (int i = 0; i < count; ++i) process_hit<M>(st, subject, subject_size, hits[i].q, hits[i].e2, hits[i].span, p2);
  }
}

// Progress, time of the scan, flush, time of the resolution.
inline void flush_point(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t position,
                        int64_t progress_base, int64_t progress_total, bool final) {
  PassRecord& pass = st.pass;
  pass.scan_position = position;
  DisplayProgress(st.ctx, progress_base + position, progress_total, pass);
  charge(pass.time_chaining, pass);
  FlushTupleLists(st.ctx, st.query, st.query_size, subject, subject_size, final, pass);
  charge(pass.time_alignment, pass);
}

// Scans one subject chunk: every window of every seed, looked up in the key lists.
template <Mode M, Form F>
void scan_chunk_with(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t progress_base,
                int64_t progress_total) {
  const bool rolling = st.rolling.usable();
  const int64_t query_size = st.query_size;
  const int64_t tandem = st.tandem;
  // Keys are coded key_block at a time when the scan is key_lead positions
  // before the block; their `first` entries are fetched key_lead positions
  // ahead, their occurrence lists at list_lead, so that the scan itself
  // finds both in the cache.
  auto code_keys = [&](int64_t p) {
    if (p % key_block == 0) st.rolling.code_keys(key_block, &st.lead_keys[0][p & key_ring_mask], key_ring_mask + 1);
    for (int64_t s = 0; s < st.nseeds; ++s) {
      const int64_t key = st.lead_keys[s][p & key_ring_mask];
      if (key >= 0) __builtin_prefetch(st.keys[s].first.data() + key);
    }
  };
  if (rolling) {
    st.rolling.start(subject, subject_size);
    for (int64_t p = 0; p < key_lead && p < subject_size; ++p) code_keys(p);
  }
  PendingHit pending[max_pending];
  for (int64_t p2 = 0; p2 < subject_size; ++p2) {
    if (rolling) {
      if (p2 + key_lead < subject_size) code_keys(p2 + key_lead);
      const int64_t mid = p2 + list_lead;
      if (mid < subject_size) {
        for (int64_t s = 0; s < st.nseeds; ++s) {
          const int64_t key = st.lead_keys[s][mid & key_ring_mask];
          if (key < 0) continue;
          // The list's first and last lines (long genomes: most lists span two).
          const key_position* list = st.keys[s].listcompress.data();
          const key_position* from = list + st.keys[s].first[key];
          const key_position* to = list + st.keys[s].first[key + 1];
          __builtin_prefetch(from);
          if (to - from > 1) __builtin_prefetch(to - 1);
        }
      }
      // The per-diagonal cells of the hits a few positions ahead.
      const int64_t near = p2 + cell_lead;
      if constexpr (F == Form::live) {
        for (int64_t s = 0; s < st.nseeds && near < subject_size; ++s) {
          const int64_t key = st.lead_keys[s][near & key_ring_mask];
          if (key < 0) continue;
          const key_position* occ = st.keys[s].listcompress.data() + st.keys[s].first[key];
          const int64_t n = std::min<int64_t>(st.keys[s].first[key + 1] - st.keys[s].first[key], max_pending);
          const int64_t base = st.offset + near + st.span[s];
          for (int64_t i = 0; i < n; ++i) {
            st.live.prefetch_cells((base - st.delta - occ[i]) >> 4);
            st.live.prefetch_cells((base + st.delta - occ[i]) >> 4);
          }
        }
      }
      if (F == Form::packed && near < subject_size) {
        for (int64_t s = 0; s < st.nseeds; ++s) {
          const int64_t key = st.lead_keys[s][near & key_ring_mask];
          if (key < 0) continue;
          const key_position* occ = st.keys[s].listcompress.data() + st.keys[s].first[key];
          const int64_t n = std::min<int64_t>(st.keys[s].first[key + 1] - st.keys[s].first[key], max_pending);
          const int64_t base = st.offset + near + st.span[s] - st.delta;
          for (int64_t i = 0; i < n; ++i) __builtin_prefetch(st.cells.data() + ((base - occ[i]) & st.mask), 1);
        }
      }
    }
    // Ends older than these can no longer qualify nor be absorbed into.
    if constexpr (F == Form::live) st.live.set_oldest(p2 - st.rho - 2);
    int count = 0;
    for (int64_t s = 0; s < st.nseeds; ++s) {
      const int64_t span = st.span[s];
      if (p2 > subject_size - span) continue;
      int64_t key;
      if (rolling) {
        key = st.lead_keys[s][p2 & key_ring_mask];
        if (key < 0) continue;
      } else if (!SeedKey(st.ctx.seeds, s, subject + p2, &key)) {
        continue;
      }
      const int64_t e2 = p2 + span;
      const key_position* first = st.keys[s].first.data();
      const key_position* occ = st.keys[s].listcompress.data() + first[key];
      const key_position* occ_end = st.keys[s].listcompress.data() + first[key + 1];
      // Self comparisons take only query ends before e2 - tandem (reverse:
      // before query_size - e2); lists ascend, so the first one past ends it.
      auto beyond = [&](int64_t q) {
        if constexpr (M == Mode::self) return !(q < e2 - tandem);
        if constexpr (M == Mode::reverse_self) return !(q < query_size - e2);
        return false;
      };
      if constexpr (F == Form::live) {
        // The live table's cells are fetched ahead by the scan itself: each
        // hit is processed as it is read.
        const key_position* from = occ;
        for (; occ != occ_end; ++occ) {
          const int64_t q = *occ;
          if (beyond(q)) break;
          process_hit_live<M>(st, q, e2, span, p2);
        }
        st.pass.single_hits += occ - from;
        continue;
      }
      for (; occ != occ_end; ++occ) {
        const int64_t q = *occ;
        if (beyond(q)) break;
        pending[count++] = PendingHit{q, e2, span};
        if (count == max_pending) {
          process_pending<M, F>(st, subject, subject_size, pending, count, p2);
          count = 0;
        }
      }
    }
    if (F != Form::live && count) process_pending<M, F>(st, subject, subject_size, pending, count, p2);
    if ((p2 & flush_period_mask) == 0) {
      flush_point(st, subject, subject_size, p2, progress_base, progress_total, false);
    }
  }
  flush_point(st, subject, subject_size, subject_size, progress_base, progress_total, true);
  st.pass.subject_chunk += 1;
}

template <Mode M>
void scan_chunk(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t progress_base,
                int64_t progress_total) {
  if (st.form == Form::live) {
    scan_chunk_with<M, Form::live>(st, subject, subject_size, progress_base, progress_total);
  } else if (st.form == Form::packed) {
    scan_chunk_with<M, Form::packed>(st, subject, subject_size, progress_base, progress_total);
  } else {
    scan_chunk_with<M, Form::plain>(st, subject, subject_size, progress_base, progress_total);
  }
}

// Closes one list: counted, observed, resolved, then released with what it still holds.
inline void close_list(const SearchContext& ctx, TupleList* list, const uint8_t* query, int64_t query_size,
                       const uint8_t* chunk, int64_t chunk_size, PassRecord& pass) {
  pass.alignments_tested += 1;
  if (!closed_list_observer || closed_list_observer(list, pass)) {
    if (pass.resolve_list) pass.resolve_list(ctx, list, query, query_size, chunk, chunk_size, pass);
  }
  release_tuple_chain(pass.tuples, list->tuples);
  list->tuples = nullptr;
  release_tuple_list(pass.tuples, list);
}

}  // namespace

void FlushTupleLists(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* chunk,
                     int64_t chunk_size, bool final, PassRecord& pass) {
  TupleList* head = pass.tuple_lists_head;
  if (!head) return;
  if (final) {
    TupleList* prev = head;
    for (TupleList* cur = head->next; cur;) {
      TupleList* next = cur->next;
      if (cur->tuples) {
        prev->next = next;
        if (cur == pass.tuple_lists_tail) pass.tuple_lists_tail = prev;
        close_list(ctx, cur, query, query_size, chunk, chunk_size, pass);
      } else {
        prev = cur;
      }
      cur = next;
    }
    return;
  }
  TupleList* stop = pass.tuple_lists_tail;
  if (head == stop) return;
  const int64_t limit = pass.scan_position - ctx.model.rho_delta_1;
  int open = 0;
  TupleList* prev = head;
  for (TupleList* cur = head->next; cur != stop;) {
    TupleList* next = cur->next;
    if (!cur->tuples) {
      prev = cur;
      cur = next;
      continue;
    }
    bool closed = true;
    for (const Tuple* t = cur->tuples; t; t = t->next) {
      if (!(t->pos < limit)) {
        closed = false;
        break;
      }
    }
    if (closed) {
      prev->next = next;
      close_list(ctx, cur, query, query_size, chunk, chunk_size, pass);
    } else {
      if (++open == 5) break;
      prev = cur;
    }
    cur = next;
  }
}

void DisplayProgress(const SearchContext& ctx, int64_t position, int64_t total, PassRecord& pass) {
  double dots = 0;
  if (ctx.settings.selected_chunk != 0) {
    dots = ctx.settings.strand_mode == 2 ? 40 : 80;
  } else if (pass.query_chunk >= 0 && static_cast<std::size_t>(pass.query_chunk) < ctx.dots_table.size()) {
    dots = static_cast<double>(ctx.dots_table[pass.query_chunk]);
  }
  while (static_cast<double>(position) * dots > static_cast<double>(pass.dots_printed) * static_cast<double>(total) &&
         static_cast<double>(pass.dots_printed) < dots) {
    std::fputc('.', stderr);
    std::fflush(stderr);
    pass.dots_printed += 1;
  }
}

void Assemble(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* data2,
              int64_t size2, int64_t nbchunks2, const std::vector<std::string>& /*chunkname2*/,
              const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
              PassRecord& pass) {
  ScanState st(ctx, pass);
  int64_t longest = 0;
  for (int64_t c = 0; c < nbchunks2; ++c) longest = std::max(longest, chunksize2[c]);
  set_up(st, query, query_size, query_size, true, longest);
  for (int64_t c = 0; c < nbchunks2; ++c) {
    // Hits of one chunk never meet the diagonals of the previous one.
    if (st.form == Form::live) {
      st.live.clear();
    } else if (st.form == Form::packed) {
      if (st.used_count == used_capacity) {
        std::fill(st.cells.data(), st.cells.data() + st.mask + 1, packed_empty);
      } else {
        for (int64_t i = st.used_count - 1; i >= 0; --i) st.cells.data()[st.used[i] & st.mask] = packed_empty;
      }
    } else if (st.used_count == used_capacity) {
      std::fill(st.last_pos.begin(), st.last_pos.end(), DiagSlot{-1, 0});
    } else {
      for (int64_t i = st.used_count - 1; i >= 0; --i) {
        const int64_t slot = st.used[i] & st.mask;
        st.last_pos[slot] = DiagSlot{-1, 0};
      }
    }
    st.used_count = 0;
    scan_chunk<Mode::general>(st, data2 + chunkstart2[c], chunksize2[c], chunkstart2[c], size2);
  }
}

void Assemble_self(const SearchContext& ctx, const uint8_t* seq, int64_t size, PassRecord& pass) {
  ScanState st(ctx, pass);
  set_up(st, seq, size, 0, false, size);
  scan_chunk<Mode::self>(st, seq, size, 0, size);
}

void Assemble_reverse_self(const SearchContext& ctx, const uint8_t* rev, const uint8_t* fwd, int64_t size,
                           PassRecord& pass) {
  ScanState st(ctx, pass);
  set_up(st, rev, size, size, false, size);
  scan_chunk<Mode::reverse_self>(st, fwd, size, 0, size);
}

}  // namespace lumo
