// Grouping of a strand pass: sweeps windows of growing size along the
// subject, records which alignments may follow which, and joins an
// alignment to its best successor when it leaves the window.
#include "group/regroup.h"

#include <algorithm>
#include <cstdint>

#include "align/ma.h"
#include "base/messages.h"
#include "group/avl.h"
#include "group/window.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

namespace {

// Largest band area, and subject/query distance scale, of a candidate pair.
constexpr int64_t band_area_limit = 131072;
constexpr int64_t junction_area_start = 524288;

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Frees what an earlier run may have left in the queue and empties the window.
void reset_window(GroupingWindow& g) {
  for (WindowEntry* w = g.queue_head; w;) {
    WindowEntry* n = w->next;
    free_wrapper(g, w);
    w = n;
  }
  g.queue_head = g.queue_tail = nullptr;
  avl_reset(g.tree);
}

// Puts x into the queue and into the list of its diagonal entry; returns the
// entry wrapper. A wrapper added to an existing entry gets fresh tables only
// when `fresh_tables` is set; a new entry's wrapper always has them.
WindowEntry* enter_window(GroupingWindow& g, LocalAlignment* x, bool fresh_tables) {
  WindowEntry* q = queue_push_sorted(g, g.queue_head, g.queue_tail, x, nullptr);
  DiagonalEntry* p = avl_nearest_entry(g.tree, ma_key(x));
  DiagonalEntry* e = avl_insert_key(g.tree, ma_key(x));
  if (!e->head) return new_data(g, e, p, q);
  WindowEntry* w = queue_push_sorted(g, e->head, e->tail, x, q);
  if (fresh_tables) {
    w->customer = new_table(g, "l->customer", "\"main_regroup\"()");
    w->producer = new_table(g, "l->producer", "\"main_regroup\"()");
  }
  return w;
}

void unlink_from_queue(GroupingWindow& g, WindowEntry* q) { unlink_wrapper(q, g.queue_head, g.queue_tail); }

// The queue wrapper of y: the one linked from its entry wrapper, else the
// first from the head that holds y.
WindowEntry* find_queue_wrapper(const GroupingWindow& g, const WindowEntry* yw, const LocalAlignment* y) {
  WindowEntry* q = yw->link;
  if (q && q->serial != 0 && q->alignment == y) return q;
  for (q = g.queue_head; q; q = q->next)
    if (q->alignment == y) return q;
  return nullptr;
}

// w leaves without a successor: its customers forget it as a producer.
void forget_customers(WindowEntry* w, MessageBuffer* messages) {
  PartnerTable* c = w->customer;
  for (int i = 0; i < c->count; ++i)
    if (table_slot_live(c, i)) partner_table_delete(c->partner[i]->producer, w, messages);
}

// Where a's chain (earlier) can continue with y's chain (later): the pair
// (jt of a, ju of y) with the smallest gap area, overlaps first.
bool find_junction(const LocalAlignment* a, const LocalAlignment* y, Tuple*& jt, Tuple*& ju) {
  Tuple* t1 = a->tuples;
  Tuple* u1 = y->tuples;
  if (!t1 || !u1) return false;
  if (tuple_query_end(*u1) < tuple_query_end(*t1) || u1->pos < t1->pos) {
    for (Tuple* u = u1; u; u = u->next) {
      if (tuple_query_end(*u) >= tuple_query_end(*t1) && u->pos >= t1->pos) {
        jt = t1;
        ju = u;
        return true;
      }
    }
    return false;
  }
  Tuple* t = t1;
  while (t->next && tuple_query_end(*t->next) <= tuple_query_end(*u1) && t->next->pos <= u1->pos) t = t->next;
  Tuple* best_t = nullptr;
  Tuple* best_u = nullptr;
  int64_t best_area = junction_area_start;
  Tuple* u = u1;
  for (; t; t = t->next) {
    while (u && (tuple_query_end(*u) < tuple_query_end(*t) || u->pos < t->pos)) u = u->next;
    if (!u) break;
    const int64_t g1 = query_gap(*t, *u);
    const int64_t g2 = subject_gap(*t, *u);
    if (g1 <= 0 || g2 <= 0) {
      best_t = t;
      best_u = u;
      best_area = 0;
    } else if (g1 < best_area && g2 < best_area && g1 * g2 < best_area) {
      best_t = t;
      best_u = u;
      best_area = g1 * g2;
    }
  }
  if (!best_t) return false;
  jt = best_t;
  ju = best_u;
  return true;
}

// Links a's chain up to jt with y's chain from ju; ju loses the positions
// that lie before jt's end. The tuples cut off are released.
void apply_junction(TuplePools& pools, LocalAlignment* y, Tuple* jt, Tuple* ju) {
  const int64_t room = std::min(tuple_query_end(*ju) - tuple_query_end(*jt), ju->pos - jt->pos);
  if (ju->size > room) ju->size = room;
  Tuple* rest = jt->next;
  jt->next = ju;
  release_tuple_chain(pools, rest);
  for (Tuple* v = y->tuples; v && v != ju;) {
    Tuple* n = v->next;
    release_tuple(pools, v);
    v = n;
  }
  y->tuples = nullptr;
}

// Joins y (entry wrapper yw) into a (entry wrapper w, already out of the
// window) at the junction (jt, ju). Returns false, changing nothing, when
// y's entry or queue wrapper is missing.
bool join_alignments(const SearchContext& ctx, WindowEntry* w, WindowEntry* yw, Tuple* jt, Tuple* ju,
                     PassRecord& pass) {
  GroupingWindow& g = *pass.grouping;
  LocalAlignment* a = w->alignment;
  LocalAlignment* y = yw->alignment;

  DiagonalEntry* e = avl_search_path(g.tree, ma_key(y));
  if (!e) {
    warning(pass.messages, "tree_q_delete() searched element not found : data empty");
    return false;
  }
  bool listed = false;
  for (WindowEntry* v = e->head; v && !listed; v = v->next) listed = v->alignment == y;
  WindowEntry* qy = listed ? find_queue_wrapper(g, yw, y) : nullptr;
  if (!qy) {
    warning(pass.messages, "queue_extract_MA() : missing MA in the queue");
    return false;
  }

  apply_junction(pass.tuples, y, jt, ju);
  ++pass.alignments_linked;
  tree_q_delete(g.tree, y, pass.messages);
  unlink_from_queue(g, qy);
  if (qy->customer) warning(pass.messages, "window_deleter : list_MA_pac->customer is not empty");
  if (qy->producer) warning(pass.messages, "window_deleter : list_MA_pac->customer is not empty");
  free_wrapper(g, qy);

  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  a->score = a->score + y->score + go -
             abs64(std::min(y->query_start - a->query_end, y->subject_start - a->subject_end) *
                   ctx.matrix.max_abs) +
             ge * abs64((y->query_start - y->subject_start) - (a->query_end - a->subject_end));
  a->query_end = y->query_end;
  a->subject_end = y->subject_end;

  // Only the pair (w, yw) survives in w's customers and yw's producers.
  PartnerTable* wc = w->customer;
  for (int i = 1; i < wc->count; ++i)
    if (table_slot_live(wc, i)) partner_table_delete(wc->partner[i]->producer, w, pass.messages);
  PartnerTable* yp = yw->producer;
  for (int i = 1; i < yp->count; ++i)
    if (table_slot_live(yp, i)) partner_table_delete(yp->partner[i]->customer, yw, pass.messages);
  free_table(g, wc);
  w->customer = nullptr;
  free_table(g, yp);
  yw->producer = nullptr;

  // a re-enters under its new key with y's successors and its own predecessors.
  WindowEntry* wm = enter_window(g, a, false);
  free_table(g, wm->customer);
  free_table(g, wm->producer);
  wm->customer = yw->customer;
  wm->producer = w->producer;

  PartnerTable* c = wm->customer;
  partner_table_drop_stale(c);
  WindowEntry* successors[4];
  const int64_t n = c->count;
  for (int64_t i = 0; i < n; ++i) successors[i] = c->partner[i];
  for (int64_t i = 0; i < n; ++i) {
    WindowEntry* z = successors[i];
    partner_table_delete(z->producer, yw, pass.messages);
    if (z->producer) partner_table_insert(z->producer, wm, a->score, z, pass.messages);
  }

  link_producers(ctx, wm, pass);
  free_wrapper(g, w);
  free_wrapper(g, yw);
  return true;
}

// Joins a (entry wrapper w, out of the window) to its best successor when
// the preference is mutual and the chains meet; returns whether it did.
bool join_best_successor(const SearchContext& ctx, WindowEntry* w, PassRecord& pass) {
  LocalAlignment* a = w->alignment;
  for (;;) {
    WindowEntry* yw = partner_table_best(w->customer);
    if (!yw) return false;
    if (partner_table_best(yw->producer) != w) {
      forget_customers(w, pass.messages);
      return false;
    }
    Tuple* jt = nullptr;
    Tuple* ju = nullptr;
    if (!find_junction(a, yw->alignment, jt, ju)) {
      partner_table_delete(w->customer, yw, pass.messages);
      partner_table_delete(yw->producer, w, pass.messages);
      continue;
    }
    if (join_alignments(ctx, w, yw, jt, ju, pass)) return true;
    forget_customers(w, pass.messages);
    return false;
  }
}

// Takes w out of entry e directly and drops e when it becomes empty.
void drop_from_entry(GroupingWindow& g, DiagonalEntry* e, WindowEntry* w) {
  AvlTree& tree = g.tree;
  if (w) {
    unlink_wrapper(w, e->head, e->tail);
    free_table(g, w->customer);
    free_table(g, w->producer);
    free_wrapper(g, w);
  }
  if (!e->head) {
    avl_search_path(tree, e->key);
    unlink_entry(e);
    avl_remove_found(tree);
  }
}

}  // namespace

void link_producers(const SearchContext& ctx, WindowEntry* w, PassRecord& pass) {
  LocalAlignment* x = w->alignment;
  const int64_t go = ctx.settings.gap_open;
  const int64_t ge = ctx.settings.gap_extend;
  DiagonalEntry* e0 = avl_nearest_entry(pass.grouping->tree, ma_key(x));
  if (!e0) return;
  const int64_t d0 = x->query_start - x->subject_start;
  // Without an extension cost no diagonal distance lowers the estimate.
  const int64_t r = ge == 0 ? (int64_t{1} << 60) : x->score / (-ge) + go / ge;
  const int64_t lower = d0 - r - 1;
  const int64_t upper = d0 + r + 1;
  const int64_t band = 2 * ctx.model.delta + 1;
  const int64_t limit = band_area_limit / band;
  const Tuple* t = x->tuples;

  DiagonalEntry* down = e0;
  DiagonalEntry* up = e0->next;
  DiagonalEntry* cur = e0;
  bool downward = true;
  while (cur) {
    for (WindowEntry* yw = cur->tail; yw; yw = yw->prev) {
      ++pass.grouping_tests;
      LocalAlignment* y = yw->alignment;
      if (y == x) continue;
      const int64_t d2 = x->subject_start - y->subject_end;
      const int64_t d1 = x->query_start - y->query_end;
      if (!(abs64(d2) < limit && abs64(d1) < limit)) continue;
      const Tuple* u = y->tuples;
      if (!t || !u) continue;
      while (u->next) u = u->next;
      const int64_t g1 = query_gap(*u, *t);
      const int64_t g2 = subject_gap(*u, *t);
      if ((abs64(g2 - g1) + band) * std::min(g1, g2) > band_area_limit) continue;
      const int64_t h = x->score + y->score - abs64(std::min(d1, d2) * ctx.matrix.max_abs) + go +
                        ge * abs64(d0 - (y->query_end - y->subject_end));
      if (h <= std::max(x->score, y->score)) continue;
      if (partner_table_insert(yw->customer, w, h, yw, pass.messages) == 1 &&
          partner_table_insert(w->producer, yw, h, w, pass.messages) == 0)
        partner_table_delete(yw->customer, w, pass.messages);
    }
    // Next entry: the nearer of the two cursors to the start diagonal d0.
    if (downward) down = down->prev;
    else up = up->next;
    if (down && down->key < lower) down = nullptr;
    if (up && up->key > upper) up = nullptr;
    if (up && (!down || up->key - d0 < d0 - down->key)) {
      cur = up;
      downward = false;
    } else {
      cur = down;
      downward = true;
    }
  }
}

void window_deleter(const SearchContext& ctx, int64_t border, PassRecord& pass) {
  GroupingWindow& g = *pass.grouping;
  while (g.queue_head && g.queue_head->alignment->subject_end < border) {
    WindowEntry* qa = g.queue_head;
    LocalAlignment* a = qa->alignment;
    WindowEntry* w = tree_q_delete(g.tree, a, pass.messages);
    unlink_from_queue(g, qa);
    free_wrapper(g, qa);
    if (!w) {
      warning(pass.messages, "window_deleter : missing list_MA_left in T ");
      continue;
    }
    if (join_best_successor(ctx, w, pass)) continue;
    free_table(g, w->customer);
    free_table(g, w->producer);
    free_wrapper(g, w);
  }
}

void clear_tree(PassRecord& pass) {
  GroupingWindow& g = *pass.grouping;
  while (g.tree.root) {
    DiagonalEntry* e = &g.tree.root->entry;
    WindowEntry* w = e->head;
    if (!w) {
      drop_from_entry(g, e, nullptr);
      continue;
    }
    LocalAlignment* a = w->alignment;
    WindowEntry* q = queue_extract(g.queue_head, g.queue_tail, a, pass.messages);
    if (q) free_wrapper(g, q);
    else warning(pass.messages, "clear_tree() : missing prod_and_cust in Q ");
    WindowEntry* found = tree_q_delete(g.tree, a, pass.messages);
    if (found) {
      free_table(g, found->customer);
      free_table(g, found->producer);
      free_wrapper(g, found);
    } else {
      warning(pass.messages, "clear_tree() : missing prod_and_cust in T ");
      drop_from_entry(g, e, w);  // so that the loop always moves on
    }
  }
}

LocalAlignment* main_regroup(const SearchContext& ctx, LocalAlignment* first, LocalAlignment* before,
                             PassRecord& pass) {
  reset_window(*pass.grouping);
  pass.window_border = 0;
  const int64_t chunk = first->subject_chunk;
  LocalAlignment* x = first;
  for (; x && x->subject_chunk == chunk; x = x->next) {
    WindowEntry* w = enter_window(*pass.grouping, x, true);
    link_producers(ctx, w, pass);
    if (x->subject_start - pass.window_size > pass.window_border) {
      pass.window_border = x->subject_start - pass.window_size;
      window_deleter(ctx, pass.window_border, pass);
    }
    ++pass.alignments_postprocessed;
  }
  LocalAlignment* after = x;
  pass.window_border = ctx.second->size;
  window_deleter(ctx, pass.window_border, pass);
  clear_tree(pass);

  // Absorbed alignments (empty chains) leave the pass's list.
  LocalAlignment* prev = before;
  for (LocalAlignment* m = first; m != after;) {
    LocalAlignment* n = m->next;
    if (!m->tuples) {
      if (m == first) warning(pass.messages, "main_regroup() : prev_MA undefined");
      if (prev) prev->next = n;
      else pass.ma_head = n;
      release_ma(pass, m);
    } else {
      prev = m;
    }
    m = n;
  }
  if (!after) pass.ma_tail = prev;
  return after;
}

void regroup_pass(const SearchContext& ctx, PassRecord& pass) {
  const RunSettings& settings = ctx.settings;
  if (!(settings.window_coefficient > 1.0)) return;
  if (settings.window_min > settings.window_max) return;
  LocalAlignment* before = nullptr;  // last alignment of the previous run
  LocalAlignment* first = pass.ma_head;
  while (first) {
    LocalAlignment* after = nullptr;
    for (int64_t size = settings.window_min; size <= settings.window_max;) {
      pass.window_size = size;
      after = main_regroup(ctx, first, before, pass);
      first = before ? before->next : pass.ma_head;
      // Growth stops where the next size would leave the 64-bit range.
      const double grown = static_cast<double>(size) * settings.window_coefficient;
      if (!(grown < 9.0e18)) break;
      size = static_cast<int64_t>(grown) + 1;
    }
    LocalAlignment* last = first;
    while (last->next != after) last = last->next;
    before = last;
    first = after;
  }
  if (pass.ma_tail) pass.ma_tail->next = nullptr;
}

}  // namespace lumo
