// The grouping window: wrappers of the alignments in the window, their
// partner tables, the queue ordered by subject end and the diagonal tree.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "base/pool.h"
#include "group/avl.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"

namespace lumo {

struct table_MA;

// One alignment in a list: the window queue (link and tables empty) or a
// diagonal entry (link = the queue wrapper of the same alignment).
struct list_MA {
  MA* alignment;
  list_MA* next;
  list_MA* prev;
  list_MA* link;
  table_MA* customer;  // alignments that may follow this one
  table_MA* producer;  // alignments that may precede this one
  uint64_t serial;     // identity while in use; 0 once freed
};

// Up to four partners, ordered by value descending. A partner reference is
// valid only while the wrapper's serial equals the one stored with it.
struct table_MA {
  int64_t count;
  int64_t value[4];
  list_MA* partner[4];
  uint64_t serial[4];
};

// The grouping workspace of one pass: the window of a grouping run (emptied
// at the start of every run) and the pools of its wrappers, tables and
// tree nodes, which the pass keeps from run to run.
struct grouping_window {
  list_MA* queue_head = nullptr;  // alignments by subject end ascending
  list_MA* queue_tail = nullptr;
  avl_tree tree;                  // one entry per diagonal in the window
  Pool<list_MA> wrappers;
  Pool<table_MA> tables;
  uint64_t wrapper_serial = 0;  // identity of the next wrapper
};

// Takes wrapper w out of the doubly linked list head..tail.
inline void unlink_wrapper(list_MA* w, list_MA*& head, list_MA*& tail) {
  if (w->prev) w->prev->next = w->next;
  else head = w->next;
  if (w->next) w->next->prev = w->prev;
  else tail = w->prev;
  w->next = w->prev = nullptr;
}

// Takes diagonal entry e out of the tree's ordered list of entries.
inline void unlink_entry(diag_entry* e) {
  if (e->prev) e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

// Diagonal at the end of an alignment.
inline int64_t ma_key(const MA* a) { return a->query_end - a->subject_end; }

// Whether slot i still refers to the wrapper that was recorded there.
inline bool table_slot_live(const table_MA* t, int i) {
  return t->partner[i]->serial == t->serial[i];
}

table_MA* new_table(grouping_window& g, const char* var, const char* func);
void free_table(grouping_window& g, table_MA* t);
void free_wrapper(grouping_window& g, list_MA* w);

list_MA* queue_push_and_sort_MA(grouping_window& g, list_MA*& head, list_MA*& tail, MA* a, list_MA* link);
list_MA* queue_extract_MA(list_MA*& head, list_MA*& tail, MA* a, MessageBuffer* messages);
list_MA* new_data(grouping_window& g, diag_entry* e, diag_entry* neighbour, list_MA* queue_wrapper);
list_MA* tree_q_delete(avl_tree& tree, MA* a, MessageBuffer* messages);

int table_MA_insert(table_MA* t, list_MA* partner, int64_t value, list_MA* owner, MessageBuffer* messages);
void table_MA_delete(table_MA* t, list_MA* partner, MessageBuffer* messages);
// Drops stale entries from the front and returns the best live partner.
list_MA* table_MA_best(table_MA* t);
// Drops every stale entry of the table.
void table_MA_drop_stale(table_MA* t);

void link_producers(const SearchContext& ctx, list_MA* w, PassRecord& pass);
void window_deleter(const SearchContext& ctx, int64_t border, PassRecord& pass);
void clear_tree(PassRecord& pass);
// One grouping run over the run of alignments starting at `first` (whose
// predecessor in the pass's list is `before`); returns the first alignment
// after the run.
MA* main_regroup(const SearchContext& ctx, MA* first, MA* before, PassRecord& pass);

}  // namespace lumo
