// Hit detection and tuple chaining: the scan of the subject, the per-diagonal
// tables, the tuple lists and their periodic flush into resolution.
#include "seed/hit_detection.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "align/resolution.h"
#include "driver/messages.h"
#include "driver/run_settings.h"
#include "driver/run_state.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/key_list.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"
#include "seed/tuple.h"

namespace lumo {

namespace {

enum class Mode { general, self, reverse_self };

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

// A zero-filled or constant-filled block of plain cells, asked for with
// transparent huge pages: the scan reads it at random, so fewer TLB misses.
template <class T>
class BigArray {
 public:
  BigArray() = default;
  BigArray(const BigArray&) = delete;
  BigArray& operator=(const BigArray&) = delete;
  ~BigArray() { release(); }

  // `count` cells; false when memory is exhausted. `zero`: cells start as
  // zero bytes (pages are then only backed once written).
  bool allocate(std::size_t count, bool zero) {
    release();
    constexpr std::size_t huge = std::size_t{2} << 20;
    const std::size_t bytes = (count * sizeof(T) + huge - 1) / huge * huge;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    if (!zero) madvise(p, bytes, MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
    bytes_ = bytes;
    return true;
  }
  T* data() const { return data_; }

 private:
  void release() {
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// A hit waiting in the batch of one scan position.
struct PendingHit {
  int64_t q, e2, span;
};
constexpr int max_pending = 64;

// Keys coded ahead of the scan, in a ring per seed.
constexpr int64_t key_lead = 16;
constexpr int64_t key_ring_mask = 31;
// Per-diagonal cells are fetched this many positions ahead.
constexpr int64_t cell_lead = 3;

struct ScanState {
  explicit ScanState(feature& p) : pass(p) {}
  feature& pass;
  const uint8_t* query = nullptr;
  int64_t query_size = 0;
  int64_t offset = 0;
  int64_t mask = 0;
  bool packed = false;             // packed form (else the plain one)
  std::vector<DiagSlot> last_pos;  // plain: last_tuple_pos_with_diag, with the serial of the tuple
  std::vector<Tuple*> last_ptr;    // plain: last_tuple_ptr_with_diag
  BigArray<int32_t> cells;         // packed: 2 * end + flag per slot
  BigArray<TupleRef> refs;         // packed: tuple reference per slot
  bool vector_test = false;        // neighbour window fits the 16 lanes
  __m128i lane_bonus[4] = {};      // 2 * max(0, k) for the lane of offset k
  int lane_mask = 0;               // lanes of the 2 * delta + 1 neighbours
  std::vector<int64_t> used;      // last_chunk_diag_used (general mode)
  int64_t used_count = 0;
  int64_t nseeds = 0;
  int64_t span[max_seeds] = {};
  KeyList keys[max_seeds];
  RollingKeys rolling;
  int64_t lead_keys[max_seeds][key_ring_mask + 1];
  // Run values read in the inner loop, copied once per pass.
  int64_t rho = 0;
  int64_t delta = 0;
  int64_t criterion = 2;
  int64_t tandem = 16;
  int64_t xdrop = 25;
  int64_t threshold = 0;
  int64_t min_span = 0;
  const int64_t* shift = nullptr;
};

inline void charge(int64_t& account, feature& pass) {
  const int64_t now = cpu_time_us();
  account += now - pass.clock_stamp;
  pass.clock_stamp = now;
}

inline void append_list(feature& pass, TupleList* list) {
  pass.tuple_lists_tail->next = list;
  pass.tuple_lists_tail = list;
}

// Set-up of a pass: head list, offset, mask, key lists, per-diagonal tables.
void set_up(ScanState& st, const uint8_t* query, int64_t query_size, int64_t offset, bool general,
            int64_t longest_subject) {
  feature& pass = st.pass;
  TupleList* old = pass.tuple_lists_head;
  if (old && !old->tuples && !old->next) release_tuple_list(old);
  TupleList* head = CreateTupleList("tl", "CreateTupleList()");
  pass.tuple_lists_head = pass.tuple_lists_tail = head;
  pass.diagonal_offset = offset;
  st.query = query;
  st.query_size = query_size;
  st.offset = offset;
  const int64_t need = query_size + rho + delta + 16388;
  int64_t mask = 0;
  while (mask <= need) mask = (mask << 1) | 1;
  st.mask = mask;
  pass.clock_stamp = cpu_time_us();

  st.nseeds = std::min<int64_t>(gv_nb_seeds, max_seeds);
  int64_t seeds[max_seeds];
  for (int64_t s = 0; s < st.nseeds; ++s) {
    CreateKeyList(query, query_size, s, st.keys[s], pass);
    st.span[s] = gv_seed_span[s];
    seeds[s] = s;
  }
  st.rolling.setup(seeds, st.nseeds);

  const std::size_t slots = static_cast<std::size_t>(mask) + 1;
  st.packed = !use_plain_diagonal_tables && longest_subject < packed_position_limit &&
              query_size < packed_position_limit;
  if (st.packed) {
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

  st.rho = rho;
  st.delta = delta;
  st.criterion = settings.hit_criterion;
  st.tandem = settings.tandem_distance;
  st.xdrop = settings.xdrop;
  st.threshold = pass.score_threshold;
  st.min_span = gv_min_span;
  st.shift = gv_delta_shift.data();
  st.vector_test = 2 * st.delta + 1 <= 16;
  if (st.vector_test) {
    int32_t bonus[16] = {};
    for (int64_t j = 0; j <= 2 * st.delta; ++j) bonus[j] = static_cast<int32_t>(2 * std::max<int64_t>(0, j - st.delta));
    for (int v = 0; v < 4; ++v) st.lane_bonus[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bonus + 4 * v));
    st.lane_mask = static_cast<int>((1u << (2 * st.delta + 1)) - 1);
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

// Ungapped extension of a single hit (criterion 1): on success, the covered
// subject range [*left, *right).
inline bool extend_single_hit(const ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q,
                              int64_t e2, int64_t* left, int64_t* right) {
  const uint8_t* query = st.query;
  const int64_t x = st.xdrop;
  // Running score r_i = r_{i-1} + S[query[q+i]][subject[e2+i]], stop once r < -X - max(r).
  int64_t r = 0, best_right = 0, right_end = e2;
  for (int64_t i = 0; e2 + i < subject_size && q + i < st.query_size; ++i) {
    r += substitution_matrix[query[q + i]][subject[e2 + i]];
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
    l += substitution_matrix[query[q - i]][subject[e2 - i]];
    if (l > best_left) {
      best_left = l;
      left_start = e2 - i;
    } else if (l < -x - best_left) {
      break;
    }
  }
  *left = left_start;
  *right = right_end;
  return best_left + best_right > st.threshold;
}

// One hit: query end q, subject end e2, window start p2, seed span `span`.
template <Mode M>
inline void process_hit(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q, int64_t e2,
                        int64_t span, int64_t p2) {
  feature& pass = st.pass;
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
      t = CreateTuple(end, found, st.min_span);
      TupleList* list = CreateTupleList();
      list->tuples = t;
      append_list(pass, list);
      slot.serial = t->serial;
      st.last_ptr[found & mask] = t;
    }
    Tuple* last = t;
    for (Tuple* u = t; u; u = u->next) {
      last = u;
      if (u->diag == d && e2 - u->pos <= span + 1) {
        if (e2 - u->pos < 0) return;  // inside the tuple: counted only
        u->size += e2 - u->pos;
        u->pos = e2;
        record_end<M>(st, d, e2);
        return;
      }
    }
    Tuple* n = CreateTuple(e2, d, span);
    last->next = n;
    st.last_pos[d & mask].serial = n->serial;
    st.last_ptr[d & mask] = n;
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
      Tuple* n = CreateTuple(right, d, right - left);
      TupleList* list = CreateTupleList();
      list->tuples = n;
      append_list(pass, list);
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

// One hit on the packed cells; the same decisions as process_hit.
template <Mode M>
inline void process_hit_packed(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t q, int64_t e2,
                               int64_t span, int64_t p2) {
  feature& pass = st.pass;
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
      t = CreateTuple(cell >> 1, found, st.min_span);
      TupleList* list = CreateTupleList();
      list->tuples = t;
      append_list(pass, list);
      ref = TupleRef{t, t->serial};
      cell |= 1;
    }
    Tuple* last = t;
    for (Tuple* u = t; u; u = u->next) {
      last = u;
      if (u->diag == d && e2 - u->pos <= span + 1) {
        if (e2 - u->pos < 0) return;  // inside the tuple: counted only
        u->size += e2 - u->pos;
        u->pos = e2;
        record_packed<M>(st, d, e2, -1);
        return;
      }
    }
    Tuple* n = CreateTuple(e2, d, span);
    last->next = n;
    st.refs.data()[d & mask] = TupleRef{n, n->serial};
    record_packed<M>(st, d, e2, 1);
    return;
  }

  const int64_t own = cells[d & mask] >> 1;
  if (st.criterion == 1 && !(own >= 0 && own >= p2 - st.rho)) {
    pass.single_hit_tests += 1;
    int64_t left, right;
    if (extend_single_hit(st, subject, subject_size, q, e2, &left, &right)) {
      pass.single_hit_extensions += 1;
      pass.chains_built += 1;
      Tuple* n = CreateTuple(right, d, right - left);
      TupleList* list = CreateTupleList();
      list->tuples = n;
      append_list(pass, list);
      st.refs.data()[d & mask] = TupleRef{n, n->serial};
      record_packed<M>(st, d, right, 1);
      return;
    }
  }
  // A lone hit: remembered by its end only.
  record_packed<M>(st, d, e2, 0);
}

// Processes the hits of one position in order, their slots fetched ahead.
template <Mode M, bool Packed>
inline void process_pending(ScanState& st, const uint8_t* subject, int64_t subject_size, const PendingHit* hits,
                            int count, int64_t p2) {
  if constexpr (Packed) {
    const int32_t* cells = st.cells.data();
    for (int i = 0; i < count; ++i) {
      const int64_t d = st.offset + hits[i].e2 - hits[i].q;
      __builtin_prefetch(&cells[(d - st.delta) & st.mask], 1);
      __builtin_prefetch(&cells[(d + st.delta) & st.mask], 1);
    }
    for (int i = 0; i < count; ++i) {
      process_hit_packed<M>(st, subject, subject_size, hits[i].q, hits[i].e2, hits[i].span, p2);
    }
  } else {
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
  feature& pass = st.pass;
  pass.scan_position = position;
  DisplayProgress(progress_base + position, progress_total, pass);
  charge(pass.time_chaining, pass);
  FlushTupleLists(st.query, st.query_size, subject, subject_size, final, pass);
  charge(pass.time_alignment, pass);
}

// Scans one subject chunk: every window of every seed, looked up in the key lists.
template <Mode M, bool Packed>
void scan_chunk_with(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t progress_base,
                int64_t progress_total) {
  const bool rolling = st.rolling.usable();
  const int64_t query_size = st.query_size;
  const int64_t tandem = st.tandem;
  // Keys are coded key_lead positions ahead of the scan: their `first`
  // entries are fetched then, their occurrence lists half-way, so that the
  // scan itself finds both in the cache.
  auto code_keys = [&](int64_t p) {
    for (int64_t s = 0; s < st.nseeds; ++s) {
      int64_t key = -1;
      if (p <= subject_size - st.span[s] && !st.rolling.key(s, &key)) key = -1;
      st.lead_keys[s][p & key_ring_mask] = key;
      if (key >= 0) __builtin_prefetch(st.keys[s].first.data() + key);
    }
  };
  if (rolling) {
    st.rolling.start(subject, subject_size);
    for (int64_t p = 0; p < key_lead && p < subject_size; ++p) {
      st.rolling.advance();
      code_keys(p);
    }
  }
  PendingHit pending[max_pending];
  for (int64_t p2 = 0; p2 < subject_size; ++p2) {
    if (rolling) {
      if (p2 + key_lead < subject_size) {
        st.rolling.advance();
        code_keys(p2 + key_lead);
      }
      const int64_t mid = p2 + key_lead / 2;
      if (mid < subject_size) {
        for (int64_t s = 0; s < st.nseeds; ++s) {
          const int64_t key = st.lead_keys[s][mid & key_ring_mask];
          if (key >= 0) __builtin_prefetch(st.keys[s].listcompress.data() + st.keys[s].first[key]);
        }
      }
      // The per-diagonal cells of the hits a few positions ahead.
      const int64_t near = p2 + cell_lead;
      if (Packed && near < subject_size) {
        for (int64_t s = 0; s < st.nseeds; ++s) {
          const int64_t key = st.lead_keys[s][near & key_ring_mask];
          if (key < 0) continue;
          const int64_t* occ = st.keys[s].listcompress.data() + st.keys[s].first[key];
          const int64_t n = std::min<int64_t>(st.keys[s].first[key + 1] - st.keys[s].first[key], max_pending);
          const int64_t base = st.offset + near + st.span[s] - st.delta;
          for (int64_t i = 0; i < n; ++i) __builtin_prefetch(st.cells.data() + ((base - occ[i]) & st.mask), 1);
        }
      }
    }
    int count = 0;
    for (int64_t s = 0; s < st.nseeds; ++s) {
      const int64_t span = st.span[s];
      if (p2 > subject_size - span) continue;
      int64_t key;
      if (rolling) {
        key = st.lead_keys[s][p2 & key_ring_mask];
        if (key < 0) continue;
      } else if (!SeedKey(s, subject + p2, &key)) {
        continue;
      }
      const int64_t e2 = p2 + span;
      const int64_t* first = st.keys[s].first.data();
      const int64_t* occ = st.keys[s].listcompress.data() + first[key];
      const int64_t* occ_end = st.keys[s].listcompress.data() + first[key + 1];
      for (; occ != occ_end; ++occ) {
        const int64_t q = *occ;
        if constexpr (M == Mode::self) {
          if (!(q < e2 - tandem)) break;
        } else if constexpr (M == Mode::reverse_self) {
          if (!(q < query_size - e2)) break;
        }
        pending[count++] = PendingHit{q, e2, span};
        if (count == max_pending) {
          process_pending<M, Packed>(st, subject, subject_size, pending, count, p2);
          count = 0;
        }
      }
    }
    if (count) process_pending<M, Packed>(st, subject, subject_size, pending, count, p2);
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
  if (st.packed) {
    scan_chunk_with<M, true>(st, subject, subject_size, progress_base, progress_total);
  } else {
    scan_chunk_with<M, false>(st, subject, subject_size, progress_base, progress_total);
  }
}

// Closes one list: counted, observed, resolved, then released with what it still holds.
inline void close_list(TupleList* list, const uint8_t* query, int64_t query_size, const uint8_t* chunk,
                       int64_t chunk_size, feature& pass) {
  pass.alignments_tested += 1;
  if (!closed_list_observer || closed_list_observer(list, pass)) {
    ResolveTupleList(list, query, query_size, chunk, chunk_size, pass);
  }
  release_tuple_chain(list->tuples);
  list->tuples = nullptr;
  release_tuple_list(list);
}

}  // namespace

void FlushTupleLists(const uint8_t* query, int64_t query_size, const uint8_t* chunk, int64_t chunk_size,
                     bool final, feature& pass) {
  TupleList* head = pass.tuple_lists_head;
  if (!head) return;
  if (final) {
    TupleList* prev = head;
    for (TupleList* cur = head->next; cur;) {
      TupleList* next = cur->next;
      if (cur->tuples) {
        prev->next = next;
        if (cur == pass.tuple_lists_tail) pass.tuple_lists_tail = prev;
        close_list(cur, query, query_size, chunk, chunk_size, pass);
      } else {
        prev = cur;
      }
      cur = next;
    }
    return;
  }
  TupleList* stop = pass.tuple_lists_tail;
  if (head == stop) return;
  const int64_t limit = pass.scan_position - rho_delta_1;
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
      close_list(cur, query, query_size, chunk, chunk_size, pass);
    } else {
      if (++open == 5) break;
      prev = cur;
    }
    cur = next;
  }
}

void DisplayProgress(int64_t position, int64_t total, feature& pass) {
  double dots = 0;
  if (settings.selected_chunk != 0) {
    dots = settings.strand_mode == 2 ? 40 : 80;
  } else if (pass.query_chunk >= 0 && static_cast<std::size_t>(pass.query_chunk) < dots_table.size()) {
    dots = static_cast<double>(dots_table[pass.query_chunk]);
  }
  while (static_cast<double>(position) * dots > static_cast<double>(pass.dots_printed) * static_cast<double>(total) &&
         static_cast<double>(pass.dots_printed) < dots) {
    std::fputc('.', stderr);
    std::fflush(stderr);
    pass.dots_printed += 1;
  }
}

void Assemble(const uint8_t* query, int64_t query_size, const uint8_t* data2, int64_t size2,
              int64_t nbchunks2, const std::vector<std::string>& /*chunkname2*/,
              const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
              feature& pass) {
  ScanState st(pass);
  int64_t longest = 0;
  for (int64_t c = 0; c < nbchunks2; ++c) longest = std::max(longest, chunksize2[c]);
  set_up(st, query, query_size, query_size, true, longest);
  for (int64_t c = 0; c < nbchunks2; ++c) {
    // Hits of one chunk never meet the diagonals of the previous one.
    if (st.packed) {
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

void Assemble_self(const uint8_t* seq, int64_t size, feature& pass) {
  ScanState st(pass);
  set_up(st, seq, size, 0, false, size);
  scan_chunk<Mode::self>(st, seq, size, 0, size);
}

void Assemble_reverse_self(const uint8_t* rev, const uint8_t* fwd, int64_t size, feature& pass) {
  ScanState st(pass);
  set_up(st, rev, size, size, false, size);
  scan_chunk<Mode::reverse_self>(st, fwd, size, 0, size);
}

}  // namespace lumo
