// Tuple (a run of matches on one diagonal) and TupleList (a chain of tuples),
// pooled. A tuple is in an open tuple list, owned by an alignment, or released.
#pragma once
#include <cstdint>

#include "base/messages.h"
#include "base/pool.h"

namespace lumo {

struct Tuple {
  Tuple* next;
  int64_t pos;   // end of the run on the subject chunk, exclusive
  int64_t diag;  // diagonal (with the pass's diagonal offset while in a tuple list)
  int64_t size;  // length of the run
  // Identity of the tuple while it sits in an open tuple list: set by
  // new_tuple to a fresh value, cleared (0) when the tuple is released or
  // moved into an alignment. A per-diagonal reference is valid only while it matches.
  uint64_t serial;
};

// Coordinates of a tuple. While the tuple sits in an open tuple list its
// diagonal carries the pass's diagonal offset (`offset`); in an alignment it carries
// none: diag = offset + subject end - query end.
inline int64_t tuple_diagonal(int64_t query_end, int64_t subject_end, int64_t offset) {
  return offset + subject_end - query_end;
}
inline int64_t tuple_subject_end(const Tuple& t) { return t.pos; }
inline int64_t tuple_subject_start(const Tuple& t) { return t.pos - t.size; }
inline int64_t tuple_query_end(const Tuple& t, int64_t offset = 0) { return t.pos + offset - t.diag; }
inline int64_t tuple_query_start(const Tuple& t, int64_t offset = 0) { return tuple_query_end(t, offset) - t.size; }
// Gaps from a to the later tuple b (negative when they overlap); both carry
// the same offset, which cancels.
inline int64_t query_gap(const Tuple& a, const Tuple& b) { return tuple_query_start(b) - tuple_query_end(a); }
inline int64_t subject_gap(const Tuple& a, const Tuple& b) { return tuple_subject_start(b) - tuple_subject_end(a); }

struct TupleList {
  TupleList* next;
  Tuple* tuples;
};

// The tuples and tuple lists of one pass, with the serial counter that gives
// each new tuple its identity.
struct TuplePools {
  Pool<Tuple> tuples;
  Pool<TupleList> lists;
  uint64_t serial = 0;
};

// `var` and `func` name the allocation in the failure message.
inline Tuple* new_tuple(TuplePools& pools, int64_t pos, int64_t diag, int64_t size,
                        const char* var = "_tuple_tmp", const char* func = "CreateTuple()") {
  Tuple* t = pools.tuples.get();
  if (!t) allocation_error(var, func);
  t->next = nullptr;
  t->pos = pos;
  t->diag = diag;
  t->size = size;
  t->serial = ++pools.serial;
  return t;
}

inline void release_tuple(TuplePools& pools, Tuple* t) {
  if (!t) return;
  t->serial = 0;
  pools.tuples.put(t);
}

// Releases a tuple and every tuple after it along `next`.
inline void release_tuple_chain(TuplePools& pools, Tuple* t) {
  while (t) {
    Tuple* n = t->next;
    release_tuple(pools, t);
    t = n;
  }
}

inline TupleList* new_tuple_list(TuplePools& pools, const char* var = "_tl_tmp",
                                 const char* func = "CreateTupleList()") {
  TupleList* l = pools.lists.get();
  if (!l) allocation_error(var, func);
  l->next = nullptr;
  l->tuples = nullptr;
  return l;
}

inline void release_tuple_list(TuplePools& pools, TupleList* l) { pools.lists.put(l); }

}  // namespace lumo
