// Reference copy of the tuple-list resolution as first built, calling the
// reference extensions; the tests check that the tuned resolution builds the
// same alignment records, counters and score_class_counts histogram.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "base/messages.h"
#include "reference_align.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "seed/search_context.h"
#include "sequence/prepare.h"

namespace lumo::reference {

namespace {

// Tuple coordinates and gaps: seed/tuple.h.

inline bool within_rho(const SearchContext& ctx, const Tuple& a, const Tuple& b) {
  // Only upper limits are tested, so overlapping tuples, whose gaps are negative, count as within
  // reach.
  return query_gap(a, b) <= ctx.model.rho && subject_gap(a, b) <= ctx.model.rho;
}

// Releases first..last, already unlinked from any list.
void release_run(TuplePools& pools, Tuple* first, Tuple* last) {
  for (Tuple* t = first;;) {
    // The link and the end test are read before the tuple is released; the link of last is not
    // followed.
    Tuple* n = t->next;
    const bool end = t == last;
    release_tuple(pools, t);
    if (end) return;
    t = n;
  }
}

// Unlinks first..last from the list (after `predecessor`, or from its head) and releases them.
void drop_chain(TuplePools& pools, TupleList* list, Tuple* predecessor, Tuple* first, Tuple* last) {
  (predecessor ? predecessor->next : list->tuples) = last->next;
  last->next = nullptr;
  release_run(pools, first, last);
}

// What stays the same for the chains of one list. pass is a reference, so a threshold raised while
// finishing one chain applies to the next.
struct ResolveContext {
  TupleList* list;
  const uint8_t* query;
  int64_t query_size;
  const uint8_t* subject;
  int64_t subject_size;
  PassRecord& pass;
};

// Extends the chain first..last with score `score` at both ends, judges it and
// keeps it as an alignment or releases it.
void finish_chain(const SearchContext& ctx, const ResolveContext& cx, Tuple* predecessor, Tuple* first,
                  Tuple* last, int64_t score) {
  PassRecord& pass = cx.pass;
  const int64_t u = pass.diagonal_offset;
  const int64_t w = ctx.model.rho_delta_1;
  const int64_t x = ctx.settings.xdrop;
  const int64_t f1 = tuple_query_start(*first, u);
  const int64_t f2 = tuple_subject_start(*first);
  const int64_t l1 = tuple_query_end(*last, u);
  const int64_t l2 = tuple_subject_end(*last);
  // Windows are cut at the sequence ends: a chain over [20, 30) of 60 bases with w = 43 gets 20
  // bases on the left and 30 on the right.
  const int64_t len_l1 = std::min(f1, w);
  const int64_t len_l2 = std::min(f2, w);
  const int64_t len_r1 = std::min(std::max(cx.query_size - l1, int64_t{0}), w);
  const int64_t len_r2 = std::min(std::max(cx.subject_size - l2, int64_t{0}), w);

  // A full window on a side is screened greedily first.
  const bool greedy_left = len_l1 == w && len_l2 == w;
  const bool greedy_right = len_r1 == w && len_r2 == w;
  int64_t left = 0;
  int64_t q1 = f1;
  int64_t q2 = f2;
  if (greedy_left)
    ref_greedy_extend_left(ctx, cx.query, f1, len_l1, cx.subject, f2, len_l2, x, left, q1, q2, cx.query_size,
                           cx.subject_size);
  else ref_extend_left(ctx, cx.query, f1, len_l1, cx.subject, f2, len_l2, x, left, q1, q2, pass);
  int64_t right = 0;
  int64_t r1 = l1;
  int64_t r2 = l2;
  if (greedy_right)
    ref_greedy_extend_right(ctx, cx.query, l1, len_r1, cx.subject, l2, len_r2, x, right, r1, r2,
                            cx.query_size, cx.subject_size);
  else ref_extend_right(ctx, cx.query, l1, len_r1, cx.subject, l2, len_r2, x, right, r1, r2, pass);

  const int64_t total = score + left + right;
  // Counted before the tests below, so rejected chains count too. The call may raise the threshold
  // to the top of this total's class, which then rejects the very chain that caused it: a total of
  // 40 that raises the threshold to 63 fails the next test.
  ref_check_output_limit(ctx, pass, total);
  if (total <= pass.score_threshold || window_entropy(cx.query, q1, r1 - q1, 3) <= ctx.settings.entropy_min ||
      window_entropy(cx.subject, q2, r2 - q2, 3) <= ctx.settings.entropy_min) {
    drop_chain(cx.pass.tuples, cx.list, predecessor, first, last);
    return;
  }
  // A kept alignment takes its ends and score from the dynamic programming.
  if (greedy_left) {
    // The greedy pass has already moved these, so they go back to the chain's edges before the
    // second extension. Its result is not tested against the threshold again.
    left = 0;
    q1 = f1;
    q2 = f2;
    ref_extend_left(ctx, cx.query, f1, len_l1, cx.subject, f2, len_l2, x, left, q1, q2, pass);
  }
  if (greedy_right) {
    right = 0;
    r1 = l1;
    r2 = l2;
    ref_extend_right(ctx, cx.query, l1, len_r1, cx.subject, l2, len_r2, x, right, r1, r2, pass);
  }
  ref_new_alignment(q1, q2, r1, r2, cx.list, predecessor, first, last, score + left + right, pass);
}

}  // namespace

int64_t ref_tuple_score(const SearchContext& ctx, const Tuple& t, const uint8_t* query,
                        const uint8_t* subject, int64_t offset) {
  const uint8_t* q = query + tuple_query_start(t, offset);
  const uint8_t* s = subject + tuple_subject_start(t);
  int64_t score = 0;
  // The matrix is indexed by subject letter first, then query letter. An empty tuple scores 0.
  for (int64_t i = 0; i < t.size; ++i) score += ctx.matrix[s[i]][q[i]];
  return score;
}

int64_t ref_bridge_score(const SearchContext& ctx, const Tuple& a, const Tuple& b, int64_t bound,
                         const uint8_t* query, const uint8_t* subject, PassRecord& pass) {
  // A negative gap on either sequence is charged by formula: the lower gap times max_abs, one gap
  // opening even when the gaps are equal, and an extension for each base of difference. Gaps -3
  // and -2 with max_abs 5, opening -16 and extension -4 give -15 - 16 - 4 = -35.
  const int64_t g1 = query_gap(a, b);
  const int64_t g2 = subject_gap(a, b);
  if (g1 < 0 || g2 < 0)
    return std::min(g1, g2) * ctx.matrix.max_abs + ctx.settings.gap_open +
           (g1 > g2 ? g1 - g2 : g2 - g1) * ctx.settings.gap_extend;
  return ref_bridge_tuples(ctx, query, tuple_query_end(a, pass.diagonal_offset), g1, subject,
                           tuple_subject_end(a), g2, bound + ctx.settings.xdrop, pass);
}

LocalAlignment* ref_new_alignment(int64_t query_start, int64_t subject_start, int64_t query_end,
                                  int64_t subject_end, TupleList* list, Tuple* predecessor, Tuple* first,
                                  Tuple* last, int64_t score, PassRecord& pass) {
  LocalAlignment* ma = allocate_ma(pass, "ma", "ref_CreateMA()");
  ma->next = nullptr;
  ma->query_start = query_start;
  ma->subject_start = subject_start;
  ma->query_end = query_end;
  ma->subject_end = subject_end;
  ma->score = score;
  (predecessor ? predecessor->next : list->tuples) = last->next;
  // Without this cut the loop below would run on into tuples still in the list and strip their
  // offset too.
  last->next = nullptr;
  ma->tuples = first;
  ma->reverse = static_cast<int8_t>(pass.reverse);
  ma->subject_chunk = pass.subject_chunk;
  ma->query_chunk = pass.query_chunk;
  // Kept tuples leave the open lists: no offset, no per-diagonal identity.
  for (Tuple* t = first; t; t = t->next) {
    // With an offset of 500, a diag of 502 becomes 2.
    t->diag -= pass.diagonal_offset;
    t->serial = 0;
  }
  if (pass.ma_head == nullptr)
    pass.ma_head = ma;
  else
    pass.ma_tail->next = ma;
  pass.ma_tail = ma;
  pass.alignments_detected += 1;
  return ma;
}

void ref_resolve_overlaps(Tuple& a, Tuple& b) {
  // Both tuples carry the same offset, so it cancels in every comparison.
  if (tuple_query_end(b) < tuple_query_start(a) || tuple_subject_end(b) < tuple_subject_start(a)) {
    // The pair is reported and left unchanged, and the function returns normally, so the walk
    // still joins the two.
    warning("negative tuple size in ref_RESOLVE_OVERLAPS");
    // diag still holds the offset here, so the printed query positions are lower than the real
    // ones by that amount.
    for (const Tuple* t : {&a, &b})
      std::fprintf(stderr, "\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
                   static_cast<long>(t->pos - t->diag - t->size), static_cast<long>(t->pos - t->diag),
                   static_cast<long>(t->pos - t->size), static_cast<long>(t->pos),
                   static_cast<long>(t->diag), static_cast<long>(t->size));
    std::fflush(nullptr);
    return;
  }
  const int64_t o1 = tuple_query_end(a) - tuple_query_start(b);
  const int64_t o2 = tuple_subject_end(a) - tuple_subject_start(b);
  if (o1 <= 0 && o2 <= 0) return;
  // Both tuples lose the larger overlap on both sequences, which keeps each on its own diagonal.
  // Overlaps of 3 and 2 cut two tuples of 20 to 17 each.
  const int64_t o = std::max(o1, o2);
  // b keeps its end, a keeps its start.
  b.size = std::max(b.size - o, int64_t{0});
  // Saved for an overlap larger than a: with pos 9, size 4 and o = 7 the size falls to -3, and a
  // is reset to an empty tuple at 5.
  const int64_t a_start = a.pos - a.size;
  a.pos -= o;
  a.size -= o;
  if (a.size < 0) {
    a.pos = a_start;
    a.size = 0;
  }
}

void ref_check_output_limit(const SearchContext& ctx, PassRecord& pass, int64_t score) {
  // Class i above 0 holds the scores 2^(i-1) to 2^i - 1, so 32 to 63 share class 6; zero and
  // negative scores go to class 0.
  const int i = score > 0 ? static_cast<int>(std::bit_width(static_cast<uint64_t>(score))) : 0;
  pass.score_class_counts[i] += 1;
  if (pass.score_class_counts[i] <= ctx.settings.max_output_alignments) return;
  const int64_t raised = static_cast<int64_t>((uint64_t{1} << i) - 1);
  // The threshold is not lowered, and once it has reached the top of a class, further candidates
  // of that class print nothing.
  if (pass.score_threshold >= raised) return;
  std::fprintf(stderr, "\n");
  warning("-O limit reached => increasing score threshold");
  pass.score_threshold = raised;
  std::fprintf(stderr, "the score threshold is now = %ld\n", static_cast<long>(raised));
  std::fflush(stderr);
}

// Grows one open chain from the list head. Each turn of the loop joins the next tuple, drops cur
// or nxt in favour of a better join, or closes the weaker side. Tuples end up in the alignments of
// pass or are released, and the list ends empty.
void ref_resolve_tuple_list(const SearchContext& ctx, TupleList* list, const uint8_t* query,
                            int64_t query_size, const uint8_t* subject, int64_t subject_size,
                            PassRecord& pass) {
  Tuple* first = list->tuples;
  if (!first) return;
  const int64_t u = pass.diagonal_offset;
  const ResolveContext cx{list, query, query_size, subject, subject_size, pass};
  auto score_of = [&](const Tuple& t) { return ref_tuple_score(ctx, t, query, subject, u); };
  auto bridge = [&](const Tuple& a, const Tuple& b, int64_t bound) {
    return ref_bridge_score(ctx, a, b, bound, query, subject, pass);
  };

  // The open chain runs from first, the list head, to cur and scores S. prev is the tuple before
  // cur, null while cur is first, and Sp is the chain's score up to prev; step 3 needs both to
  // take cur out again.
  Tuple* cur = first;
  Tuple* prev = nullptr;
  int64_t S = score_of(*cur);
  int64_t Sp = 0;
  while (Tuple* nxt = cur->next) {
    // Step 1, and the look-ahead, which may skip to a stronger later tuple.
    int64_t s = 0;
    int64_t c = 0;
    int64_t J = 0;
    int64_t M = 0;
    bool connect = false;
    for (;;) {
      s = score_of(*nxt);
      c = bridge(*cur, *nxt, s);
      J = S + c + s;
      M = std::max(S, s);
      // Joining must beat the better side on its own; a tie does not connect. s and M are used
      // again by the later steps.
      if (J <= M) break;
      Tuple* skip_to = nullptr;
      for (Tuple* node = nxt->next; node && within_rho(ctx, *cur, *node); node = node->next) {
        const int64_t G = score_of(*node);
        if (G <= s) continue;
        const int64_t R = bridge(*cur, *node, G);
        if (G + R <= 0) continue;
        const int64_t c2 = bridge(*nxt, *node, G);
        // Both routes start at cur and end in node, so S and G cancel. With c = -14 and s = 20, a
        // direct bridge of 50 wins whenever c2 is under 44. The first node that passes is taken,
        // not the best one.
        if (R > c + s + c2) {
          skip_to = node;
          break;
        }
      }
      if (!skip_to) {
        connect = true;
        break;
      }
      // Bridging straight to the stronger tuple beats going through nxt.
      cur->next = skip_to;
      // skip_to may lie several tuples on; the whole run from nxt up to it is released.
      Tuple* last_skipped = nxt;
      while (last_skipped->next != skip_to) last_skipped = last_skipped->next;
      last_skipped->next = nullptr;
      release_run(pass.tuples, nxt, last_skipped);
      ref_resolve_overlaps(*cur, *skip_to);
      // The new nxt is scored afresh, since trimming may have shortened it, and may itself be
      // skipped for a stronger one.
      nxt = skip_to;
    }
    if (connect) {
      // J already includes the overlap cost from the bridge, so the trimmed tuples are not
      // rescored.
      ref_resolve_overlaps(*cur, *nxt);
      prev = cur;
      Sp = S;
      cur = nxt;
      S = J;
      continue;
    }
    // Step 3: nxt may do better joined to prev, dropping cur.
    if (prev && within_rho(ctx, *prev, *nxt)) {
      // The chain's score as if cur had not joined. Sp = 100, s = 30 and a bridge of 75 give 205,
      // which beats 118 through cur.
      const int64_t F = Sp + s + bridge(*prev, *nxt, s);
      if (F >= M) {
        ref_resolve_overlaps(*prev, *nxt);
        prev->next = nxt;
        release_tuple(pass.tuples, cur);
        // prev and Sp stay, because the chain before cur has not changed.
        cur = nxt;
        S = F;
        continue;
      }
    }
    // Step 4: the tuple after nxt may join cur, dropping nxt.
    Tuple* nn = nxt->next;
    if (nn && within_rho(ctx, *cur, *nn)) {
      const int64_t d = score_of(*nn);
      const int64_t H = S + d + bridge(*cur, *nn, d);
      // s takes no part here. S = 100, d = 100 and a bridge of 50 give 250, enough to drop nxt.
      if (H >= std::max(d, S)) {
        ref_resolve_overlaps(*cur, *nn);
        cur->next = nn;
        release_tuple(pass.tuples, nxt);
        prev = cur;
        Sp = S;
        cur = nn;
        S = H;
        continue;
      }
    }
    // Step 5: nothing connects; the weaker side is closed.
    if (s < S) {
      // Released without extension, and so not counted in score_class_counts. cur stays open and
      // meets the tuple after nxt in the next turn.
      if (s <= pass.score_threshold) {
        cur->next = nxt->next;
        release_tuple(pass.tuples, nxt);
      } else {
        finish_chain(ctx, cx, cur, nxt, nxt, s);
      }
    } else {
      // Ties come here too. The null predecessor moves the list head to nxt, which becomes the new
      // open chain.
      if (S <= pass.score_threshold) drop_chain(pass.tuples, list, nullptr, first, cur);
      else finish_chain(ctx, cx, nullptr, first, cur, S);
      first = cur = nxt;
      prev = nullptr;
      S = s;
      Sp = 0;
    }
  }
  // cur->next is null here, so keeping or dropping this chain empties the list.
  finish_chain(ctx, cx, nullptr, first, cur, S);
}

}  // namespace lumo::reference
