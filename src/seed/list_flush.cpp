// The flush of closed tuple lists: which lists are closed, and each one
// counted, resolved and released.
#include "seed/list_flush.h"

#include "seed/tuple.h"

namespace lumo {

namespace {

// Closes one list: counted, resolved, then released with what it still holds.
void close_list(const SearchContext& ctx, TupleList* list, const uint8_t* query, int64_t query_size,
                const uint8_t* chunk, int64_t chunk_size, PassRecord& pass) {
  // Counted even when no resolver is set, so the total covers lists that are merely released.
  pass.alignments_tested += 1;
  if (pass.resolve_list) pass.resolve_list(ctx, list, query, query_size, chunk, chunk_size, pass);
  // Runs after the resolver and reads list->tuples afresh, since the resolver may have changed the
  // chain.
  release_tuple_chain(pass.tuples, list->tuples);
  list->tuples = nullptr;
  release_tuple_list(pass.tuples, list);
}

}  // namespace

// Both modes start at head->next: the head is never tested or released, so a predecessor always
// exists for unlinking.
void flush_tuple_lists(const SearchContext& ctx, const uint8_t* query, int64_t query_size,
                       const uint8_t* chunk, int64_t chunk_size, bool final, PassRecord& pass) {
  TupleList* head = pass.tuple_lists_head;
  if (!head) return;
  if (final) {
    TupleList* prev = head;
    for (TupleList* cur = head->next; cur;) {
      // Read first, because close_list releases cur.
      TupleList* next = cur->next;
      if (cur->tuples) {
        prev->next = next;
        // Keeps the tail off a released list; the non-final walk stops before the tail and needs
        // no such step.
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
      // With scan_position 1000 and rho_delta_1 50 the limit is 950: a tuple at 949 lets the list
      // close, one at 950 keeps it open.
      if (!(t->pos < limit)) {
        closed = false;
        break;
      }
    }
    if (closed) {
      prev->next = next;
      close_list(ctx, cur, query, query_size, chunk, chunk_size, pass);
    } else {
      // Bounds the walk; lists without tuples do not count towards the five.
      if (++open == 5) break;
      prev = cur;
    }
    cur = next;
  }
}

}  // namespace lumo
