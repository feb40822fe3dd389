// Hit detection and tuple chaining: the scan of the subject, the per-diagonal
// tables, the tuple lists and their periodic flush into resolution.
#include "seed/hit_detection.h"

#include <algorithm>
#include <cstdio>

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

// A hit waiting in the batch of one scan position.
struct PendingHit {
  int64_t q, e2, span;
};
constexpr int max_pending = 64;

struct ScanState {
  explicit ScanState(feature& p) : pass(p) {}
  feature& pass;
  const uint8_t* query = nullptr;
  int64_t query_size = 0;
  int64_t offset = 0;
  int64_t mask = 0;
  std::vector<DiagSlot> last_pos;  // last_tuple_pos_with_diag, with the serial of the tuple
  std::vector<Tuple*> last_ptr;    // last_tuple_ptr_with_diag
  std::vector<int64_t> used;      // last_chunk_diag_used (general mode)
  int64_t used_count = 0;
  int64_t nseeds = 0;
  int64_t span[max_seeds] = {};
  KeyList keys[max_seeds];
  RollingKeys rolling;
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
void set_up(ScanState& st, const uint8_t* query, int64_t query_size, int64_t offset, bool general) {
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
  checked_assign(st.last_pos, slots, DiagSlot{-1, 0}, "last_tuple_pos_with_diag", "errmessage()");
  checked_assign(st.last_ptr, slots, static_cast<Tuple*>(nullptr), "last_tuple_ptr_with_diag", "errmessage()");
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

// Processes the hits of one position in order, their slots fetched ahead.
template <Mode M>
inline void process_pending(ScanState& st, const uint8_t* subject, int64_t subject_size, const PendingHit* hits,
                            int count, int64_t p2) {
  const DiagSlot* slots = st.last_pos.data();
  for (int i = 0; i < count; ++i) {
    const int64_t d = st.offset + hits[i].e2 - hits[i].q;
    __builtin_prefetch(&slots[(d - st.delta) & st.mask], 1);
    __builtin_prefetch(&slots[(d + st.delta) & st.mask], 1);
  }
  for (int i = 0; i < count; ++i) process_hit<M>(st, subject, subject_size, hits[i].q, hits[i].e2, hits[i].span, p2);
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
template <Mode M>
void scan_chunk(ScanState& st, const uint8_t* subject, int64_t subject_size, int64_t progress_base,
                int64_t progress_total) {
  const bool rolling = st.rolling.usable();
  if (rolling) st.rolling.start(subject, subject_size);
  const int64_t query_size = st.query_size;
  const int64_t tandem = st.tandem;
  PendingHit pending[max_pending];
  for (int64_t p2 = 0; p2 < subject_size; ++p2) {
    if (rolling) st.rolling.advance();
    int count = 0;
    for (int64_t s = 0; s < st.nseeds; ++s) {
      const int64_t span = st.span[s];
      if (p2 > subject_size - span) continue;
      int64_t key;
      if (!(rolling ? st.rolling.key(s, &key) : SeedKey(s, subject + p2, &key))) continue;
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
          process_pending<M>(st, subject, subject_size, pending, count, p2);
          count = 0;
        }
      }
    }
    if (count) process_pending<M>(st, subject, subject_size, pending, count, p2);
    if ((p2 & flush_period_mask) == 0) {
      flush_point(st, subject, subject_size, p2, progress_base, progress_total, false);
    }
  }
  flush_point(st, subject, subject_size, subject_size, progress_base, progress_total, true);
  st.pass.subject_chunk += 1;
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
  set_up(st, query, query_size, query_size, true);
  for (int64_t c = 0; c < nbchunks2; ++c) {
    // Hits of one chunk never meet the diagonals of the previous one.
    if (st.used_count == used_capacity) {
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
  set_up(st, seq, size, 0, false);
  scan_chunk<Mode::self>(st, seq, size, 0, size);
}

void Assemble_reverse_self(const uint8_t* rev, const uint8_t* fwd, int64_t size, feature& pass) {
  ScanState st(pass);
  set_up(st, rev, size, size, false);
  scan_chunk<Mode::reverse_self>(st, fwd, size, 0, size);
}

}  // namespace lumo
