// The per-diagonal state of the scan in its three forms: plain slots, packed
// cells and the live table. Each form finds the earlier end that a hit may
// chain to and keeps each diagonal's last end and tuple reference; what a hit
// does with them is decided once, in seed/hit_policy.h.
//
// A form offers: Slot (where one diagonal's state lives), probe (the
// neighbour search of a hit, with the slot of the hit's own diagonal), end,
// tuple, attach, record, clear (between subject chunks), advance (the scan
// reached a position), the prefetches, and its memory for a pass. The traits
// `batched` (hits of a position are gathered and their slots fetched first),
// `prefetch_ahead` (slots are fetched from the keys a few positions ahead) and
// `single_hit_tests` (the form serves hit criterion 1) tell the scan how to
// drive it.
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/huge_pages.h"
#include "base/messages.h"
#include "seed/tuple.h"

namespace lumo {

// The three scans: the query against the subject chunks, a sequence against
// itself, the reverse complement against the forward sequence.
enum class ScanMode { general, self, reverse_self };

// The neighbour search of a hit on diagonal d ending at subject position e2:
// the first diagonal c in the order d, d-1, d+1, ..., d-delta, d+delta,
// clamped to [lo, hi], whose last end L qualifies: L >= 0, L >= e2 - rho, and
// L - c >= e2 - d - rho (the earlier query end within rho of the hit's).
struct NeighbourRule {
  int64_t rho = 0;
  int64_t delta = 0;
  const int64_t* shift = nullptr;  // 0, -1, 1, -2, 2, ...
  bool vector_test = false;        // the 2 * delta + 1 neighbours fit 16 lanes
  __m128i lane_bonus[4] = {};      // 2 * max(0, k) for the lane of offset k
  int lane_mask = 0;               // lanes of the 2 * delta + 1 neighbours
  // Live form: for d at lane r of two consecutive blocks, 2 * max(0, j - r)
  // for lane j.
  alignas(16) int32_t block_bonus[32][32] = {};

  void set(int64_t window_rho, int64_t window_delta, const int64_t* delta_shift);

  // The first qualifying diagonal, read one by one with end_of(c); false when none.
  template <class EndOf>
  [[gnu::always_inline]] bool first_qualifying(int64_t d, int64_t e2, int64_t lo, int64_t hi, EndOf&& end_of,
                                               int64_t& found) const {
    const int64_t min_end = std::max<int64_t>(0, e2 - rho);
    const int64_t min_query = e2 - d - rho;
    for (int64_t k = 0; k <= 2 * delta; ++k) {
      const int64_t c = k == 0 ? d : std::clamp(d + shift[k], lo, hi);
      const int64_t end = end_of(c);
      if (end >= min_end && end - c >= min_query) {
        found = c;
        return true;
      }
    }
    return false;
  }
  // Among the qualifying neighbours (bit delta + j: diagonal d + j), the
  // offset of the first in search order; false when none.
  [[gnu::always_inline]] bool first_lane(int bits, int64_t& offset) const {
    if (!bits) return false;
    for (int64_t k = 0; k <= 2 * delta; ++k) {
      if ((bits >> (delta + shift[k])) & 1) {
        offset = shift[k];
        return true;
      }
    }
    return false;
  }
  // Bit j set when cell j of `cells` qualifies, `bonus` giving twice the
  // excess of each lane's diagonal over d: on cells 2 * L + flag the bounds
  // above are L >= 0 and 2 * L + flag > 2 * (e2 - rho) - 1 + bonus.
  template <bool Aligned>
  [[gnu::always_inline]] uint32_t lanes(const int32_t* cells, int64_t e2, const __m128i* bonus) const {
    const __m128i minus_one = _mm_set1_epi32(-1);
    const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(2 * (e2 - rho) - 1));
    uint32_t bits = 0;
    for (int v = 0; v < 4; ++v) {
      const auto* at = reinterpret_cast<const __m128i*>(cells + 4 * v);
      const __m128i cell = Aligned ? _mm_load_si128(at) : _mm_loadu_si128(at);
      const __m128i b = Aligned ? _mm_load_si128(bonus + v) : bonus[v];
      const __m128i ok =
          _mm_and_si128(_mm_cmpgt_epi32(cell, minus_one), _mm_cmpgt_epi32(cell, _mm_add_epi32(bound, b)));
      bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(ok))) << (4 * v);
    }
    return bits;
  }
};

// Memory of the per-diagonal state of a pass: all of it, and the part that is
// mapped zero-filled and backed only where hits write.
struct TableMemory {
  double bytes = 0;
  double untouched = 0;
};

// The diagonals first written in a chunk (general mode), so that the reset
// between chunks touches only them; once it overflows, the whole table is reset.
struct TouchedDiagonals {
  static constexpr int64_t capacity = 65535;
  std::vector<int64_t> diagonals;
  int64_t count = 0;
  void start() {
    checked_assign(diagonals, static_cast<std::size_t>(capacity), int64_t{0}, "last_chunk_diag_used",
                   "\"Assemble\"()");
    count = 0;
  }
  void note(int64_t d) {
    if (count < capacity) diagonals[static_cast<std::size_t>(count++)] = d;
  }
  bool overflowed() const { return count == capacity; }
};

// The tuple reference of a slot: followed only while the tuple's serial
// still equals the one recorded with it.
struct TupleRef {
  Tuple* ptr;
  uint64_t serial;
};

// Plain form: per slot the last end recorded on the diagonal and the serial
// of its last tuple (0: none, after a lone hit); the tuple pointer lives
// apart and is followed only while the tuple's own serial still equals it.
class PlainDiagonals {
 public:
  using Slot = std::size_t;
  static constexpr bool batched = true;
  static constexpr bool prefetch_ahead = false;
  static constexpr bool single_hit_tests = true;

  void start(const NeighbourRule& rule, std::size_t slots, bool general);
  void clear();
  static TableMemory memory(double slots) {
    return {slots * static_cast<double>(sizeof(DiagSlot) + sizeof(Tuple*)), 0};
  }

  // The neighbour search of a hit on d ending at e2: true when a diagonal
  // qualifies (`found`, its slot `at`); `own` is d's slot in any case.
  [[gnu::always_inline]] bool probe(int64_t d, int64_t e2, int64_t lo, int64_t hi, int64_t& found, Slot& at,
                                    Slot& own) const {
    const DiagSlot* pos = pos_.data();
    own = slot_of(d);
    const bool hit = rule_.first_qualifying(d, e2, lo, hi, [&](int64_t c) { return pos[slot_of(c)].pos; }, found);
    at = slot_of(found);
    return hit;
  }
  int64_t end(Slot s) const { return pos_[s].pos; }
  Tuple* tuple(Slot s) const {
    const uint64_t serial = pos_[s].serial;
    return serial != 0 && ptr_[s]->serial == serial ? ptr_[s] : nullptr;
  }
  void attach(Slot s, Tuple* t) {
    pos_[s].serial = t->serial;
    ptr_[s] = t;
  }
  // Records `end` on d's slot; without keep_tuple the slot forgets its tuple.
  template <ScanMode M>
  void record(Slot s, int64_t d, int64_t end, bool keep_tuple) {
    DiagSlot& slot = pos_[s];
    if constexpr (M == ScanMode::general) {
      if (slot.pos < 0) touched_.note(d);
    }
    if (!keep_tuple) slot.serial = 0;
    slot.pos = end;
  }
  void advance(int64_t) {}
  void prefetch_window(int64_t d) const {
    __builtin_prefetch(&pos_[slot_of(d - rule_.delta)], 1);
    __builtin_prefetch(&pos_[slot_of(d + rule_.delta)], 1);
  }
  void prefetch_at(int64_t) const {}

 private:
  struct DiagSlot {
    int64_t pos;
    uint64_t serial;
  };
  Slot slot_of(int64_t d) const { return static_cast<Slot>(d & mask_); }
  NeighbourRule rule_;
  int64_t mask_ = 0;
  std::vector<DiagSlot> pos_;   // last_tuple_pos_with_diag, with the serial of the tuple
  std::vector<Tuple*> ptr_;     // last_tuple_ptr_with_diag
  TouchedDiagonals touched_;
};

// A packed cell: 2 * end + flag, the flag telling that the slot's tuple
// reference was set by a tuple creation (the serial of the plain form is
// non-zero). Empty: end -1, flag 0.
constexpr int32_t packed_empty = -2;
inline int32_t packed_cell(int64_t end, int32_t flag) { return static_cast<int32_t>(2 * end) | flag; }
// Positions must keep 2 * end + 1 inside 32 bits, with room for the
// neighbour thresholds.
constexpr int64_t packed_position_limit = int64_t{1} << 29;

// Packed form: one 32-bit cell per direct-mapped slot and a tuple reference
// apart; the thirteen neighbour cells of a hit share one or two cache lines
// and are tested together when they fit 16 lanes.
class PackedDiagonals {
 public:
  using Slot = std::size_t;
  static constexpr bool batched = true;
  static constexpr bool prefetch_ahead = true;
  static constexpr bool single_hit_tests = true;

  void start(const NeighbourRule& rule, std::size_t slots, bool general);
  void clear();
  static TableMemory memory(double slots) {
    const double untouched = slots * static_cast<double>(sizeof(TupleRef));
    return {(slots + padding) * static_cast<double>(sizeof(int32_t)) + untouched, untouched};
  }

  [[gnu::always_inline]] bool probe(int64_t d, int64_t e2, int64_t lo, int64_t hi, int64_t& found, Slot& at,
                                    Slot& own) const {
    const int32_t* cells = cells_.data();
    own = slot_of(d);
    const int64_t first_slot = (d - rule_.delta) & mask_;
    bool hit;
    if (rule_.vector_test && d - rule_.delta >= lo && d + rule_.delta <= hi && first_slot + 2 * rule_.delta <= mask_) {
      const int bits = static_cast<int>(rule_.lanes<false>(cells + first_slot, e2, rule_.lane_bonus)) & rule_.lane_mask;
      int64_t offset = 0;
      hit = rule_.first_lane(bits, offset);
      found = d + offset;
    } else {
      hit = rule_.first_qualifying(d, e2, lo, hi, [&](int64_t c) { return int64_t{cells[slot_of(c)] >> 1}; }, found);
    }
    at = slot_of(found);
    return hit;
  }
  int64_t end(Slot s) const { return cells_.data()[s] >> 1; }
  Tuple* tuple(Slot s) const {
    const TupleRef& ref = refs_.data()[s];
    return (cells_.data()[s] & 1) && ref.ptr->serial == ref.serial ? ref.ptr : nullptr;
  }
  void attach(Slot s, Tuple* t) {
    refs_.data()[s] = TupleRef{t, t->serial};
    cells_.data()[s] |= 1;
  }
  template <ScanMode M>
  void record(Slot s, int64_t d, int64_t end, bool keep_tuple) {
    int32_t& cell = cells_.data()[s];
    if constexpr (M == ScanMode::general) {
      if (cell < 0) touched_.note(d);
    }
    cell = packed_cell(end, keep_tuple ? (cell & 1) : 0);
  }
  void advance(int64_t) {}
  void prefetch_window(int64_t d) const {
    __builtin_prefetch(&cells_.data()[slot_of(d - rule_.delta)], 1);
    __builtin_prefetch(&cells_.data()[slot_of(d + rule_.delta)], 1);
  }
  void prefetch_at(int64_t d) const { __builtin_prefetch(&cells_.data()[slot_of(d - rule_.delta)], 1); }

 private:
  // Cells past the last slot, so that a vector load at the table's end stays inside.
  static constexpr std::size_t padding = 16;
  Slot slot_of(int64_t d) const { return static_cast<Slot>(d & mask_); }
  NeighbourRule rule_;
  int64_t mask_ = 0;
  HugePageArray<int32_t> cells_;   // 2 * end + flag per slot
  HugePageArray<TupleRef> refs_;   // tuple reference per slot
  TouchedDiagonals touched_;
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
// (checked in the scan's set-up for the spans), so a foreign end never
// qualifies, and by the same bound no write evicts an end that could still
// qualify. Between chunks both forms start empty. Hence ends older than
// p2 - rho - 2 can be dropped and the rest kept exactly. Two diagonals with
// ends >= p2 - rho - 2 differ by at most Q + rho + 2 + longest - shortest
// span, which the set-up keeps below mask + 1 - 15. (Criterion 1 also reads
// d's own end in the lone-hit test without the query bound, and extension
// ends lie ahead of the scan: a foreign end can matter there, so it keeps the
// packed cells.)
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
  // `slots`: the size of the direct-mapped table (a power of two >= 16);
  // `initial_blocks` and `narrow_blocks` as in ScanOptions.
  void start(std::size_t slots, int64_t initial_blocks, int64_t narrow_blocks);
  // Forgets every diagonal (between chunks): only the blocks the ring has
  // passed since, or all after a growth.
  void clear();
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
  const int32_t* cells(int64_t i) const { return blocks_[static_cast<std::size_t>(i)].cell; }
  TupleRef& ref(int64_t i, int64_t lane) { return refs_[static_cast<std::size_t>(i * 16 + lane)]; }
  const TupleRef& ref(int64_t i, int64_t lane) const { return refs_[static_cast<std::size_t>(i * 16 + lane)]; }
  // Cell of diagonal c: its 2 * end + flag, or packed_empty.
  int32_t cell_of(int64_t c) const {
    const int64_t i = find(c >> 4);
    return i < 0 ? packed_empty : blocks_[static_cast<std::size_t>(i)].cell[c & 15];
  }
  // Bytes per 16 slots of the direct-mapped table (page entry and mark), and per block.
  static constexpr double page_bytes = sizeof(int32_t) + 1.0 / 8;
  static constexpr double block_bytes = sizeof(CellBlock) + 16 * sizeof(TupleRef) + 3 * sizeof(int32_t);

 private:
  void grow(int64_t blocks);
  int64_t skip_live();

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
  using BigVector = std::vector<T, HugePageAllocator<T>>;
  // Block index per page, 16 bits while the ring has at most narrow_blocks_
  // blocks (half the cache footprint), 32 after.
  BigVector<uint16_t> pages16_;
  BigVector<int32_t> pages32_;
  bool wide_ = false;
  int64_t narrow_blocks_ = 0;
  int64_t page_entry(int64_t b) const {
    const auto p = static_cast<std::size_t>(b & page_mask_);
    return wide_ ? int64_t{pages32_[p]} : int64_t{pages16_[p]};
  }
  BigVector<CellBlock> blocks_;  // the cells of each block
  // Block number (diagonal / 16), -1: free; greatest end recorded in it.
  struct BlockMeta {
    int32_t tag = -1;
    int32_t newest = -1;
  };
  BigVector<BlockMeta> meta_;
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
  BigVector<TupleRef> refs_;  // tuple reference per diagonal, 16 per block
  int64_t page_mask_ = 0;
  int64_t next_ = 0;                // next block of the ring
  int64_t ring_size_ = 0;           // blocks in the ring
  int64_t steps_ = 0;               // ring steps taken
  int64_t cleared_ = 0;             // steps_ at the last clear
  int64_t sweep_ = 0;               // next block the sweep looks at
  int64_t swept_ = 0;               // steps_ when the ring was at sweep_
  int32_t oldest_ = INT32_MIN;
};

// A diagonal's place in the live table: block index and lane.
struct LiveSlot {
  int64_t block;
  int64_t lane;
};

// Live form (hit criterion 2 only): the live table, with the neighbour window
// read from the one or two blocks it lies in.
class LiveDiagonals {
 public:
  using Slot = LiveSlot;
  static constexpr bool batched = false;
  static constexpr bool prefetch_ahead = true;
  // The lone-hit test of criterion 1 reads the direct-mapped slot of d, whose
  // end may be a foreign diagonal's: this form does not keep those.
  static constexpr bool single_hit_tests = false;

  void start(const NeighbourRule& rule, std::size_t slots, int64_t initial_blocks, int64_t narrow_blocks) {
    rule_ = rule;
    live_.start(slots, initial_blocks, narrow_blocks);
  }
  void clear() { live_.clear(); }
  static TableMemory memory(double slots, int64_t initial_blocks) {
    return {slots / 16 * LiveTable::page_bytes + static_cast<double>(initial_blocks) * LiveTable::block_bytes, 0};
  }

  // The neighbour search gives the block index and lane of the first
  // qualifying candidate. Taking d's block afterwards keeps indices (the
  // table may grow) and reuses only a dead block, never the candidate's.
  [[gnu::always_inline]] bool probe(int64_t d, int64_t e2, int64_t lo, int64_t hi, int64_t& found, Slot& at,
                                    Slot& own) {
    const int64_t delta = rule_.delta;
    own.lane = d & 15;
    own.block = -1;
    bool hit = false;
    if (rule_.vector_test && d - delta >= lo && d + delta <= hi) {
      // The window d - delta .. d + delta lies in one or two blocks.
      const int64_t from = d - delta;
      const int64_t b0 = from >> 4, b1 = (d + delta) >> 4;
      if (!live_.present(b0) && !live_.present(b1)) {
        // No block in the window (most hits): d takes a new block.
        own.block = live_.take(d >> 4, e2);
        return false;
      }
      const int64_t i0 = live_.find(b0), i1 = b1 == b0 ? -1 : live_.find(b1);
      own.block = (d >> 4) == b0 ? i0 : i1;
      // Lane j of the two blocks is diagonal 16 * b0 + j, at offset j - r from d.
      const int64_t lane0 = from & 15;
      const int32_t* bonus = rule_.block_bonus[lane0 + delta];
      uint32_t both = 0;
      if (i0 >= 0) both = rule_.lanes<true>(live_.cells(i0), e2, reinterpret_cast<const __m128i*>(bonus));
      if (i1 >= 0) both |= rule_.lanes<true>(live_.cells(i1), e2, reinterpret_cast<const __m128i*>(bonus + 16)) << 16;
      int64_t offset = 0;
      hit = rule_.first_lane(static_cast<int>(both >> lane0) & rule_.lane_mask, offset);
      if (hit) {
        found = d + offset;
        const int64_t lane = lane0 + delta + offset;
        at = {lane < 16 ? i0 : i1, lane & 15};
      }
    } else {
      hit = rule_.first_qualifying(d, e2, lo, hi, [&](int64_t c) { return int64_t{live_.cell_of(c) >> 1}; }, found);
      if (hit) at = {live_.find(found >> 4), found & 15};
    }
    if (own.block < 0) own.block = live_.find_or_add(d >> 4, e2);
    return hit;
  }
  int64_t end(Slot s) const { return live_.cells(s.block)[s.lane] >> 1; }
  Tuple* tuple(Slot s) const {
    const TupleRef& ref = live_.ref(s.block, s.lane);
    return (live_.cells(s.block)[s.lane] & 1) && ref.ptr->serial == ref.serial ? ref.ptr : nullptr;
  }
  void attach(Slot s, Tuple* t) {
    live_.ref(s.block, s.lane) = TupleRef{t, t->serial};
    live_.cells(s.block)[s.lane] |= 1;
  }
  template <ScanMode M>
  void record(Slot s, int64_t, int64_t end, bool keep_tuple) {
    const int32_t flag = keep_tuple ? (live_.cells(s.block)[s.lane] & 1) : 0;
    live_.write(s.block, s.lane, end, packed_cell(end, flag));
  }
  // Ends older than p2 - rho - 2 can no longer qualify nor be absorbed into.
  void advance(int64_t p2) { live_.set_oldest(p2 - rule_.rho - 2); }
  void prefetch_window(int64_t) const {}
  void prefetch_at(int64_t d) const {
    live_.prefetch_cells((d - rule_.delta) >> 4);
    live_.prefetch_cells((d + rule_.delta) >> 4);
  }

 private:
  NeighbourRule rule_;
  LiveTable live_;
};

}  // namespace lumo
