// Window structures of the grouping: ordered wrapper lists, diagonal entries
// and the four-slot partner tables.
#include "group/window.h"

#include <utility>

#include "base/messages.h"

namespace lumo {

namespace {

// The serial is incremented before use, so the first wrapper gets 1 and 0 stays reserved for freed
// ones. A wrapper reused from the pool gets a new serial, which is how partner slots recorded for
// its former use are told apart although the pointer is the same.
WindowEntry* new_wrapper(GroupingWindow& g, LocalAlignment* a, WindowEntry* link, const char* var,
                         const char* func) {
  WindowEntry* w = g.wrappers.get();
  if (!w) allocation_error(var, func);
  w->alignment = a;
  w->link = link;
  w->serial = ++g.wrapper_serial;
  return w;
}

// Needs 0 <= i < count. Later slots move down one, keeping the values descending and without
// holes; the loop ends with i on the last used slot, which is then cleared.
void remove_slot(PartnerTable* t, int64_t i) {
  for (; i + 1 < t->count; ++i) {
    t->value[i] = t->value[i + 1];
    t->partner[i] = t->partner[i + 1];
    t->serial[i] = t->serial[i + 1];
  }
  t->value[i] = 0;
  t->partner[i] = nullptr;
  t->serial[i] = 0;
  --t->count;
}

}  // namespace

PartnerTable* new_table(GroupingWindow& g, const char* var, const char* func) {
  PartnerTable* t = g.tables.get();
  if (!t) allocation_error(var, func);
  return t;
}

void free_table(GroupingWindow& g, PartnerTable* t) { g.tables.put(t); }

void free_wrapper(GroupingWindow& g, WindowEntry* w) {
  if (!w) return;
  // Zeroing the serial makes every partner slot that recorded this wrapper stale at once, without
  // visiting those tables.
  w->serial = 0;
  g.wrappers.put(w);
}

WindowEntry* queue_push_sorted(GroupingWindow& g, WindowEntry*& head, WindowEntry*& tail, LocalAlignment* a,
                               WindowEntry* link) {
  WindowEntry* w = new_wrapper(g, a, link, "new_list_MA", "\"queue_push_and_sort_MA\"()");
  // The scan runs from the tail and stops at an equal end, so ties keep insertion order: adding
  // end 20 to 10, 20, 30 puts it between 20 and 30.
  WindowEntry* after = tail;  // last element whose end is not beyond a's
  while (after && after->alignment->subject_end > a->subject_end) after = after->prev;
  w->prev = after;
  w->next = after ? after->next : head;
  if (w->next) w->next->prev = w;
  else tail = w;
  if (after) after->next = w;
  else head = w;
  return w;
}

WindowEntry* queue_extract(WindowEntry*& head, WindowEntry*& tail, LocalAlignment* a,
                           MessageBuffer* messages) {
  WindowEntry* w = head;
  while (w && w->alignment != a) w = w->next;
  if (!w) {
    warning(messages, "queue_extract_MA() : missing MA in the queue");
    return nullptr;
  }
  unlink_wrapper(w, head, tail);
  return w;
}

// The neighbour must be directly adjacent to e in key order, because only one comparison picks the
// side; null means e is the only entry.
WindowEntry* new_data(GroupingWindow& g, DiagonalEntry* e, DiagonalEntry* neighbour,
                      WindowEntry* queue_wrapper) {
  LocalAlignment* a = queue_wrapper->alignment;
  WindowEntry* w = new_wrapper(g, a, queue_wrapper, "first", "\"new_data()\"()");
  w->customer = new_table(g, "first->customer", "\"new_data()\"()");
  w->producer = new_table(g, "first->producer", "\"new_data()\"()");
  e->key = ma_key(a);
  e->head = e->tail = w;
  if (!neighbour) {
    e->prev = e->next = nullptr;
  } else if (neighbour->key > e->key) {
    e->prev = neighbour->prev;
    e->next = neighbour;
    if (neighbour->prev) neighbour->prev->next = e;
    neighbour->prev = e;
  } else {
    e->prev = neighbour;
    e->next = neighbour->next;
    if (neighbour->next) neighbour->next->prev = e;
    neighbour->next = e;
  }
  return w;
}

WindowEntry* tree_q_delete(AvlTree& tree, LocalAlignment* a, MessageBuffer* messages) {
  DiagonalEntry* e = avl_search_path(tree, ma_key(a));
  if (!e) {
    warning(messages, "tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  WindowEntry* w = queue_extract(e->head, e->tail, a, messages);
  // An entry lives only while it holds wrappers. It leaves the ordered list first, while e is
  // still in the tree; the removal takes no key and relies on the search above.
  if (!e->head) {
    unlink_entry(e);
    avl_remove_found(tree);
  }
  return w;
}

// Returns 1 if stored, 0 if rejected. Only this table gains a slot; the matching one in the
// partner's table is left to the caller.
int partner_table_insert(PartnerTable* t, WindowEntry* partner, int64_t value, WindowEntry* owner,
                         MessageBuffer* messages) {
  int64_t i;
  if (t->count < 4) {
    i = t->count++;
  } else {
    // A tie with the last slot is rejected. With 9, 7, 5, 3, a value of 3 returns 0, while 6
    // evicts 3 and moves up to give 9, 7, 6, 5. Stale slots compete too.
    if (value <= t->value[3]) return 0;
    // The evicted partner forgets the owner, unless it is already gone.
    WindowEntry* evicted = t->partner[3];
    const bool live = table_slot_live(t, 3);
    if (t == owner->producer) {
      if (live) partner_table_delete(evicted->customer, owner, messages);
    } else if (t == owner->customer) {
      if (live) partner_table_delete(evicted->producer, owner, messages);
    } else {
      warning(messages, "table_MA_insert() : missing l in concurrent list");
    }
    i = 3;
  }
  t->value[i] = value;
  t->partner[i] = partner;
  t->serial[i] = partner->serial;
  // Equal values keep the older pair in front.
  for (; i > 0 && t->value[i - 1] < t->value[i]; --i) {
    std::swap(t->value[i - 1], t->value[i]);
    std::swap(t->partner[i - 1], t->partner[i]);
    std::swap(t->serial[i - 1], t->serial[i]);
  }
  return 1;
}

// The partner must not have been freed yet, since its zeroed serial would no longer match the
// recorded one.
void partner_table_delete(PartnerTable* t, WindowEntry* partner, MessageBuffer* messages) {
  if (!t) return;  // a table already handed over or freed by a join
  for (int64_t i = 0; i < t->count; ++i) {
    if (t->partner[i] == partner && t->serial[i] == partner->serial) {
      remove_slot(t, i);
      return;
    }
  }
  warning(messages, "table_MA_delete() element not found");
}

// Stale slots behind the first live one stay, so count may exceed the number of live partners
// afterwards.
WindowEntry* partner_table_best(PartnerTable* t) {
  while (t->count > 0 && !table_slot_live(t, 0)) remove_slot(t, 0);
  return t->count > 0 ? t->partner[0] : nullptr;
}

void partner_table_drop_stale(PartnerTable* t) {
  // After a removal i stays put, because the next slot has moved into its place.
  for (int64_t i = 0; i < t->count;) {
    if (table_slot_live(t, static_cast<int>(i))) ++i;
    else remove_slot(t, i);
  }
}

}  // namespace lumo
