// Tuple (a run of matches on one diagonal) and TupleList (a chain of tuples),
// pooled. A tuple is in an open tuple list, owned by an MA, or released.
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
  // CreateTuple to a fresh value, cleared (0) when the tuple is released or
  // moved into an MA. A per-diagonal reference is valid only while it matches.
  uint64_t serial;
};

struct TupleList {
  TupleList* next;
  Tuple* tuples;
};

inline Pool<Tuple> tuple_pool;
inline Pool<TupleList> tuple_list_pool;
inline uint64_t tuple_serial_counter = 0;

// `var` and `func` name the allocation in the failure message.
inline Tuple* CreateTuple(int64_t pos, int64_t diag, int64_t size,
                          const char* var = "_tuple_tmp", const char* func = "CreateTuple()") {
  Tuple* t = tuple_pool.get();
  if (!t) allocation_error(var, func);
  t->next = nullptr;
  t->pos = pos;
  t->diag = diag;
  t->size = size;
  t->serial = ++tuple_serial_counter;
  return t;
}

inline void release_tuple(Tuple* t) {
  if (!t) return;
  t->serial = 0;
  tuple_pool.put(t);
}

// Releases a tuple and every tuple after it along `next`.
inline void release_tuple_chain(Tuple* t) {
  while (t) {
    Tuple* n = t->next;
    release_tuple(t);
    t = n;
  }
}

inline TupleList* CreateTupleList(const char* var = "_tl_tmp", const char* func = "CreateTupleList()") {
  TupleList* l = tuple_list_pool.get();
  if (!l) allocation_error(var, func);
  l->next = nullptr;
  l->tuples = nullptr;
  return l;
}

inline void release_tuple_list(TupleList* l) { tuple_list_pool.put(l); }

}  // namespace lumo
