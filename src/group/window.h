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

struct PartnerTable;

// One alignment in a list: the window queue (link and tables empty) or a
// diagonal entry (link = the queue wrapper of the same alignment).
struct WindowEntry {
  LocalAlignment* alignment;
  WindowEntry* next;
  WindowEntry* prev;
  WindowEntry* link;
  PartnerTable* customer;  // alignments that may follow this one
  PartnerTable* producer;  // alignments that may precede this one
  uint64_t serial;     // identity while in use; 0 once freed
};

// Up to four partners, ordered by value descending. A partner reference is
// valid only while the wrapper's serial equals the one stored with it.
struct PartnerTable {
  int64_t count;
  int64_t value[4];
  WindowEntry* partner[4];
  uint64_t serial[4];
};

// The grouping workspace of one pass: the window of a grouping run (emptied
// at the start of every run) and the pools of its wrappers, tables and
// tree nodes, which the pass keeps from run to run.
struct GroupingWindow {
  WindowEntry* queue_head = nullptr;  // alignments by subject end ascending
  WindowEntry* queue_tail = nullptr;
  AvlTree tree;  // one entry per diagonal in the window
  Pool<WindowEntry> wrappers;
  Pool<PartnerTable> tables;
  uint64_t wrapper_serial = 0;  // identity of the next wrapper
};

// Takes wrapper w out of the doubly linked list head..tail.
inline void unlink_wrapper(WindowEntry* w, WindowEntry*& head, WindowEntry*& tail) {
  if (w->prev) w->prev->next = w->next;
  else head = w->next;
  if (w->next) w->next->prev = w->prev;
  else tail = w->prev;
  w->next = w->prev = nullptr;
}

// Takes diagonal entry e out of the tree's ordered list of entries.
inline void unlink_entry(DiagonalEntry* e) {
  if (e->prev) e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

// Diagonal at the end of an alignment.
inline int64_t ma_key(const LocalAlignment* a) { return a->query_end - a->subject_end; }

// Whether slot i still refers to the wrapper that was recorded there.
inline bool table_slot_live(const PartnerTable* t, int i) { return t->partner[i]->serial == t->serial[i]; }

PartnerTable* new_table(GroupingWindow& g, const char* var, const char* func);
void free_table(GroupingWindow& g, PartnerTable* t);
void free_wrapper(GroupingWindow& g, WindowEntry* w);

WindowEntry* queue_push_sorted(GroupingWindow& g, WindowEntry*& head, WindowEntry*& tail, LocalAlignment* a,
                               WindowEntry* link);
WindowEntry* queue_extract(WindowEntry*& head, WindowEntry*& tail, LocalAlignment* a,
                           MessageBuffer* messages);
WindowEntry* new_data(GroupingWindow& g, DiagonalEntry* e, DiagonalEntry* neighbour,
                      WindowEntry* queue_wrapper);
WindowEntry* tree_q_delete(AvlTree& tree, LocalAlignment* a, MessageBuffer* messages);

int partner_table_insert(PartnerTable* t, WindowEntry* partner, int64_t value, WindowEntry* owner,
                         MessageBuffer* messages);
void partner_table_delete(PartnerTable* t, WindowEntry* partner, MessageBuffer* messages);
// Drops stale entries from the front and returns the best live partner.
WindowEntry* partner_table_best(PartnerTable* t);
// Drops every stale entry of the table.
void partner_table_drop_stale(PartnerTable* t);

void link_producers(const SearchContext& ctx, WindowEntry* w, PassRecord& pass);
void window_deleter(const SearchContext& ctx, int64_t border, PassRecord& pass);
void clear_tree(PassRecord& pass);
// One grouping run over the run of alignments starting at `first` (whose
// predecessor in the pass's list is `before`); returns the first alignment
// after the run.
LocalAlignment* main_regroup(const SearchContext& ctx, LocalAlignment* first, LocalAlignment* before,
                             PassRecord& pass);

}  // namespace lumo
