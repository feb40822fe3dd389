// Sorting and merging of alignment lists: criterion and chunk keys, the
// binary MSD radix sorts (plain and grouped by chunk), the strand merge, the
// merge of a query chunk's list into the result list. Everything relinks
// records; nothing is copied or freed.
#include "sort/sort.h"

#include <cstdlib>
#include <type_traits>

#include "base/messages.h"

namespace lumo {

namespace {

// ---- criterion keys (higher sorts first) ----

struct ScoreKey {
  int64_t operator()(const LocalAlignment& a) const { return a.score; }
};
// Products in single precision, then truncated toward zero.
struct EntropyKey {
  int64_t operator()(const LocalAlignment& a) const { return static_cast<int64_t>(1000.0f * a.entropy); }
};
struct InformationKey {
  int64_t operator()(const LocalAlignment& a) const {
    return static_cast<int64_t>(1000.0f * a.mutual_information);
  }
};
struct ScoreEntropyKey {
  int64_t operator()(const LocalAlignment& a) const {
    return static_cast<int64_t>(static_cast<float>(a.score) * a.entropy);
  }
};
// Alignments ending earlier on the forward strand of the first file get higher keys.
struct QueryPositionKey {
  const int64_t* chunksize;
  int64_t operator()(const LocalAlignment& a) const {
    return a.reverse ? a.query_start : chunksize[a.query_chunk] - a.query_end;
  }
};
struct SubjectPositionKey {
  int64_t operator()(const LocalAlignment& a) const { return 2147483647 - a.subject_start; }
};

// 1000 - trunc(1000 * errors / length); an empty length counts no error.
inline int64_t identity_key(int64_t errors, int64_t length) {
  return 1000 - (length != 0 ? 1000 * errors / length : 0);
}
struct AlignmentIdentityKey {
  int64_t operator()(const LocalAlignment& a) const {
    return identity_key(a.transitions + a.transversions + a.gap_columns,
                        (a.subject_end - a.subject_start) + a.query_gap_bases);
  }
};
struct QueryIdentityKey {
  int64_t operator()(const LocalAlignment& a) const {
    return identity_key(a.transitions + a.transversions + a.query_gap_bases,
                        std::llabs(a.query_end - a.query_start));
  }
};
struct SubjectIdentityKey {
  int64_t operator()(const LocalAlignment& a) const {
    return identity_key(a.transitions + a.transversions + a.subject_gap_bases,
                        a.subject_end - a.subject_start);
  }
};

// ---- chunk keys (compared for equality only) ----

struct QueryChunkKey {
  int64_t operator()(const LocalAlignment& a) const { return a.query_chunk; }
};
struct SubjectChunkKey {
  int64_t operator()(const LocalAlignment& a) const { return a.subject_chunk; }
};
// One value per (query chunk, subject chunk) pair.
struct PairChunkKey {
  int64_t query_chunks;
  int64_t operator()(const LocalAlignment& a) const { return a.subject_chunk * query_chunks + a.query_chunk; }
};
// Every record is its own run: the plain radix sort.
struct NoChunkKey {};

// Calls f with the key functor of criterion c.
template <class F>
void with_criterion(const SortOrder& order, int64_t c, F&& f) {
  switch (c) {
    case 1: f(EntropyKey{}); break;
    case 2: f(InformationKey{}); break;
    case 3: f(ScoreEntropyKey{}); break;
    case 4:
      f(QueryPositionKey{order.first_chunk_sizes});
      break;
    case 5: f(SubjectPositionKey{}); break;
    case 6: f(AlignmentIdentityKey{}); break;
    case 7: f(QueryIdentityKey{}); break;
    case 8: f(SubjectIdentityKey{}); break;
    default: f(ScoreKey{}); break;
  }
}

// Calls f with the chunk key functor of sort_major m (NoChunkKey for 0..3).
template <class F>
void with_chunk(const SortOrder& order, int64_t m, F&& f) {
  switch (m) {
    case 4: case 6: f(QueryChunkKey{}); break;
    case 5: case 7: f(SubjectChunkKey{}); break;
    case 8:
      f(PairChunkKey{order.first_chunk_count});
      break;
    default: f(NoChunkKey{}); break;
  }
}

// Appends the chain h..t (nothing when h is null) to the list (head, tail).
inline void append(LocalAlignment*& head, LocalAlignment*& tail, LocalAlignment* h, LocalAlignment* t) {
  if (!h) return;
  if (tail) tail->next = h;
  else head = h;
  tail = t;
}

struct Segment {
  LocalAlignment* head;
  LocalAlignment* tail;
  int64_t mask;
};

// MSD binary radix sort, stable, higher keys first. Each segment is split by
// its mask bit into ones and zeros (runs of equal chunk key move whole, tested
// on their first record), then both halves are sorted with the next lower bit;
// the ones come first. Depth-first with an explicit stack: the leftmost
// pending segment is always the next one, so finished segments are appended
// in their final order. A segment of one run is final.
template <class Key, class Chunk>
void msd_radix(LocalAlignment*& head, LocalAlignment*& tail, int64_t mask, const Key& key,
               const Chunk& chunk) {
  if (!head) {
    tail = nullptr;
    return;
  }
  if (!tail) {
    tail = head;
    while (tail->next) tail = tail->next;
  }
  // Pending segments: at most one per bit level plus the one being split.
  Segment stack[2 * 64 + 2];
  int top = 0;
  stack[top++] = {head, tail, mask};
  LocalAlignment* out_head = nullptr;
  LocalAlignment* out_tail = nullptr;
  while (top > 0) {
    const Segment s = stack[--top];
    if (s.mask <= 0 || s.head == s.tail) {
      append(out_head, out_tail, s.head, s.tail);
      continue;
    }
    LocalAlignment* ones_head = nullptr;
    LocalAlignment* ones_tail = nullptr;
    LocalAlignment* zeros_head = nullptr;
    LocalAlignment* zeros_tail = nullptr;
    int64_t runs = 0;
    LocalAlignment* r = s.head;
    while (r) {
      LocalAlignment* e = r;
      if constexpr (!std::is_same_v<Chunk, NoChunkKey>) {
        const int64_t c = chunk(*r);
        while (e != s.tail && chunk(*e->next) == c) e = e->next;
      }
      LocalAlignment* following = (e == s.tail) ? nullptr : e->next;
      ++runs;
      if (key(*r) & s.mask) append(ones_head, ones_tail, r, e);
      else append(zeros_head, zeros_tail, r, e);
      r = following;
    }
    if (ones_tail) ones_tail->next = nullptr;
    if (zeros_tail) zeros_tail->next = nullptr;
    const int64_t lower = s.mask >> 1;
    if (runs == 1 || lower == 0) {
      // Nothing below this bit can reorder the segment.
      append(out_head, out_tail, ones_head, ones_tail);
      append(out_head, out_tail, zeros_head, zeros_tail);
      continue;
    }
    if (zeros_head) stack[top++] = {zeros_head, zeros_tail, lower};
    if (ones_head) stack[top++] = {ones_head, ones_tail, lower};
  }
  out_tail->next = nullptr;
  head = out_head;
  tail = out_tail;
}

// Ordered merge of two non-empty lists; take_a(a, b) chooses a's record.
// A list ends at its tail; the rest of the longer list is appended whole.
template <class TakeA>
void merge_lists(LocalAlignment* a, LocalAlignment* a_tail, LocalAlignment* b, LocalAlignment* b_tail,
                 LocalAlignment*& head, LocalAlignment*& tail, const TakeA& take_a) {
  LocalAlignment* h = nullptr;
  LocalAlignment* t = nullptr;
  while (a && b) {
    if (take_a(*a, *b)) {
      LocalAlignment* n = (a == a_tail) ? nullptr : a->next;
      append(h, t, a, a);
      a = n;
    } else {
      LocalAlignment* n = (b == b_tail) ? nullptr : b->next;
      append(h, t, b, b);
      b = n;
    }
  }
  if (a) append(h, t, a, a_tail);
  else append(h, t, b, b_tail);
  head = h;
  tail = t;
}

// Merge by criterion key, a first only when strictly greater.
template <class Key>
void merge_by_key(LocalAlignment* a, LocalAlignment* a_tail, LocalAlignment* b, LocalAlignment* b_tail,
                  LocalAlignment*& head, LocalAlignment*& tail, const Key& key) {
  merge_lists(a, a_tail, b, b_tail, head, tail,
              [&](const LocalAlignment& x, const LocalAlignment& y) { return key(x) > key(y); });
}

// Merge by subject chunk ascending, then key descending; ties go to b.
template <class Key>
void merge_by_subject_then_key(LocalAlignment* a, LocalAlignment* a_tail, LocalAlignment* b,
                               LocalAlignment* b_tail, LocalAlignment*& head, LocalAlignment*& tail,
                               const Key& key) {
  merge_lists(a, a_tail, b, b_tail, head, tail, [&](const LocalAlignment& x, const LocalAlignment& y) {
    return x.subject_chunk < y.subject_chunk ||
           (x.subject_chunk == y.subject_chunk && key(x) > key(y));
  });
}

}  // namespace

SortOrder sort_order_of(const RunSettings& settings, const SequenceStore* first) {
  SortOrder order;
  order.code = settings.sort_code;
  order.major = settings.sort_major;
  order.criterion = settings.sort_criterion;
  if (first) {
    order.first_chunk_sizes = first->chunksize.data();
    order.first_chunk_count = first->nbchunks;
  }
  return order;
}

int64_t criterion_key(const SortOrder& order, int64_t criterion, const LocalAlignment& a) {
  int64_t k = 0;
  with_criterion(order, criterion, [&](const auto& key) { k = key(a); });
  return k;
}

bool has_chunk_key(int64_t major) { return major >= 4 && major <= 8; }

int64_t chunk_key(const SortOrder& order, int64_t major, const LocalAlignment& a) {
  int64_t k = 0;
  with_chunk(order, major, [&](const auto& chunk) {
    if constexpr (!std::is_same_v<std::decay_t<decltype(chunk)>, NoChunkKey>) k = chunk(a);
  });
  return k;
}

void radix_sort(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail, int64_t mask) {
  with_criterion(order, order.criterion,
                 [&](const auto& key) { msd_radix(head, tail, mask, key, NoChunkKey{}); });
}

void radix_sort_grouped(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail, int64_t mask,
                        int grouped) {
  if (!grouped) {
    radix_sort(order, head, tail, mask);
    return;
  }
  with_criterion(order, order.criterion, [&](const auto& key) {
    with_chunk(order, order.major, [&](const auto& chunk) { msd_radix(head, tail, mask, key, chunk); });
  });
}

void sort_pass_list(const SortOrder& order, PassRecord& pass) {
  if (!pass.ma_head) return;
  if (order.code < 20) {
    radix_sort(order, pass.ma_head, pass.ma_tail, radix_start_mask);
    return;
  }
  // Runs of one subject chunk are sorted each and chained again in input order.
  LocalAlignment* last = pass.ma_tail;
  LocalAlignment* head = nullptr;
  LocalAlignment* tail = nullptr;
  LocalAlignment* r = pass.ma_head;
  while (r) {
    LocalAlignment* e = r;
    while (e != last && e->next && e->next->subject_chunk == r->subject_chunk) e = e->next;
    LocalAlignment* following = (e == last) ? nullptr : e->next;
    e->next = nullptr;
    LocalAlignment* run_head = r;
    LocalAlignment* run_tail = e;
    if (run_head != run_tail) radix_sort(order, run_head, run_tail, radix_start_mask);
    append(head, tail, run_head, run_tail);
    r = following;
  }
  pass.ma_head = head;
  pass.ma_tail = tail;
}

void merge_strand_lists(const SortOrder& order, PassRecord& fwd, PassRecord& rev, LocalAlignment*& head,
                        LocalAlignment*& tail) {
  LocalAlignment* f = fwd.ma_head;
  LocalAlignment* f_tail = fwd.ma_tail;
  LocalAlignment* r = rev.ma_head;
  LocalAlignment* r_tail = rev.ma_tail;
  fwd.ma_head = fwd.ma_tail = nullptr;
  rev.ma_head = rev.ma_tail = nullptr;
  if (!f || !r) {
    head = f ? f : r;
    tail = f ? f_tail : r_tail;
    return;
  }
  with_criterion(order, order.criterion, [&](const auto& key) {
    if (order.code < 20) merge_by_key(f, f_tail, r, r_tail, head, tail, key);
    else merge_by_subject_then_key(f, f_tail, r, r_tail, head, tail, key);
  });
}

void sort_chunk_list(const SortOrder& order, LocalAlignment*& head, LocalAlignment*& tail) {
  if (order.major > 4) radix_sort_grouped(order, head, tail, radix_start_mask);
}

void merge_into_results(const SortOrder& order, ResultList& result, LocalAlignment* head,
                        LocalAlignment* tail) {
  if (!head) return;
  if (!tail) {
    tail = head;
    while (tail->next) tail = tail->next;
  }
  if (!result.head) {
    result.head = head;
    result.tail = tail;
    return;
  }
  const int64_t major = order.major;
  if (major == 0 || major == 2 || major == 5) {
    // Ordered merge; on equal keys the earlier result comes first.
    with_criterion(order, order.criterion, [&](const auto& key) {
      if (major == 0) merge_by_key(head, tail, result.head, result.tail, result.head, result.tail, key);
      else merge_by_subject_then_key(head, tail, result.head, result.tail, result.head, result.tail, key);
    });
    return;
  }
  // Block insertion by query chunk.
  if (result.tail->query_chunk < head->query_chunk) {
    result.tail->next = head;
    result.tail = tail;
    return;
  }
  if (result.head->query_chunk > tail->query_chunk) {
    tail->next = result.head;
    result.head = head;
    return;
  }
  LocalAlignment* before = nullptr;  // last record of R with a smaller query chunk
  for (LocalAlignment* r = result.head; r; r = (r == result.tail) ? nullptr : r->next)
    if (r->query_chunk < head->query_chunk) before = r;
  LocalAlignment* after = before ? before->next : result.head;
  if (tail->next)
    warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
  tail->next = after;
  if (before) before->next = head;
  else result.head = head;
  if (before == result.tail) result.tail = tail;
}

void sort_result_list(const SortOrder& order, ResultList& result) {
  const int64_t major = order.major;
  if (major == 4 || major == 6 || major == 8)
    radix_sort_grouped(order, result.head, result.tail, radix_start_mask);
}

}  // namespace lumo
