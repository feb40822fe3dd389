// The diagonal tree: nearest lookup, rotations, removal with entries kept in
// place, a randomized comparison with std::set, and the two height errors.
#include "group/avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using lumo::AvlNode;
using lumo::AvlTree;
using lumo::DiagonalEntry;

// Height of the subtree; reports order and balance faults; collects keys in order.
int check_subtree(const AvlNode* n, std::vector<int64_t>& keys) {
  // An empty subtree has height 0, so a leaf must carry balance 0 and a node whose only child is a
  // right leaf must carry 1.
  if (!n) return 0;
  const int hl = check_subtree(n->left, keys);
  // Visiting the key between the two recursive calls yields ascending keys exactly when the search
  // order holds, so callers can compare the list with a sorted one.
  keys.push_back(n->entry.key);
  const int hr = check_subtree(n->right, keys);
  EXPECT_EQ(n->balance, hr - hl) << "key " << n->entry.key;
  EXPECT_LE(hr - hl, 1);
  EXPECT_GE(hr - hl, -1);
  return 1 + (hl > hr ? hl : hr);
}

// Balance faults surface as test failures during the walk; the returned keys let the caller check
// order and content.
std::vector<int64_t> check_tree(const AvlTree& t) {
  std::vector<int64_t> keys;
  check_subtree(t.root, keys);
  return keys;
}

void insert_all(AvlTree& t, std::initializer_list<int64_t> keys) {
  for (int64_t k : keys) lumo::avl_insert_key(t, k);
}

// The search records the position that avl_remove_found then acts on, so no other tree operation
// may come between the two calls.
void remove_key(AvlTree& t, int64_t key) {
  ASSERT_NE(lumo::avl_search_path(t, key), nullptr) << key;
  lumo::avl_remove_found(t);
}

void remove_all(AvlTree& t) {
  while (t.root) remove_key(t, t.root->entry.key);
}

TEST(AvlNearest, FindsEqualThenSmallerThenSmallest) {
  AvlTree t;
  EXPECT_EQ(lumo::avl_nearest_entry(t, 7), nullptr);
  insert_all(t, {10, 20, 30});
  // A smaller key wins over a larger one at equal distance: 25 gives 20, not 30. Only a key below
  // the whole tree, such as 5, gets a larger one.
  const struct {
    int64_t key, expected;
  } cases[] = {{20, 20}, {25, 20}, {35, 30}, {5, 10}, {10, 10}, {11, 10}, {30, 30}};
  for (const auto& c : cases) {
    const DiagonalEntry* e = lumo::avl_nearest_entry(t, c.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, c.expected) << "key " << c.key;
  }
  remove_all(t);
}

TEST(AvlInsert, PresentKeyReturnsSameEntryAndCreatesNoNode) {
  AvlTree t;
  DiagonalEntry* e = lumo::avl_insert_key(t, 42);
  EXPECT_EQ(e->head, nullptr);
  EXPECT_EQ(e->key, 42);
  // A made-up non-null address: the test only compares it, to show that a repeated insertion
  // leaves the entry's list pointers alone.
  auto* tag = reinterpret_cast<lumo::WindowEntry*>(uintptr_t{0x1000});
  e->head = e->tail = tag;
  const std::size_t live = t.nodes.live();
  EXPECT_EQ(lumo::avl_insert_key(t, 42), e);
  EXPECT_EQ(e->head, tag);
  EXPECT_EQ(t.nodes.live(), live);
  remove_all(t);
}

TEST(AvlInsert, SingleAndDoubleRotationsMakeTheMiddleKeyTheRoot) {
  // The first two orders are straight lines that need a single rotation; the last two bend (3, 1,
  // 2 goes left, then right) and need a double one.
  const std::vector<std::vector<int64_t>> orders = {{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}};
  for (const auto& order : orders) {
    AvlTree t;
    std::vector<DiagonalEntry*> entries;
    for (int64_t k : order) entries.push_back(lumo::avl_insert_key(t, k));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->entry.key, 2) << order[0] << order[1] << order[2];
    EXPECT_EQ(check_tree(t), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(t.root->left->entry.key, 1);
    EXPECT_EQ(t.root->right->entry.key, 3);
    // Rotations relink nodes: every entry is still where insertion put it.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(entries[i]->key, order[i]);
    remove_all(t);
  }
}

TEST(AvlRemove, TwoChildNodesKeepOtherEntriesInPlace) {
  // Root 40 with right child 60 having a left child (successor deeper), and
  // node 20 whose right child 30 has no left child (successor is the child).
  const std::initializer_list<int64_t> keys = {40, 20, 60, 10, 30, 50, 70, 55};
  // Removing 40 brings up 50, whose own right child 55 must take its place. Removing 60 leaves 70
  // with a left subtree of height 2 and nothing on the right, which forces a rebalance.
  for (int64_t victim : {40, 20, 60}) {
    AvlTree t;
    std::map<int64_t, DiagonalEntry*> where;
    for (int64_t k : keys) where[k] = lumo::avl_insert_key(t, k);
    const std::size_t live = t.nodes.live();
    remove_key(t, victim);
    EXPECT_EQ(t.nodes.live(), live - 1);
    EXPECT_EQ(t.found, nullptr);
    std::vector<int64_t> expected;
    for (int64_t k : keys)
      if (k != victim) expected.push_back(k);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(check_tree(t), expected) << "victim " << victim;
    for (int64_t k : expected) {
      // Comparing addresses, not just keys, catches a removal that copies the successor's entry
      // into the victim's node instead of relinking nodes.
      EXPECT_EQ(lumo::avl_search_path(t, k), where[k]) << "victim " << victim << " key " << k;
      EXPECT_EQ(where[k]->key, k);
    }
    EXPECT_EQ(lumo::avl_search_path(t, victim), nullptr);
    remove_all(t);
  }
}

TEST(AvlRemove, OnlyNodeLeavesEmptyTree) {
  AvlTree t;
  lumo::avl_insert_key(t, 5);
  remove_key(t, 5);
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(lumo::avl_nearest_entry(t, 5), nullptr);
  EXPECT_EQ(lumo::avl_search_path(t, 5), nullptr);
}

// Reference for avl_nearest_entry.
const int64_t* reference_nearest(const std::set<int64_t>& s, int64_t key) {
  if (s.empty()) return nullptr;
  // lower_bound gives the first key not below the wanted one. With {10, 20, 30}, 25 lands on 30
  // and steps back to 20, 35 lands on the end and steps back to 30, and 5 lands on 10, which has
  // no predecessor.
  auto it = s.lower_bound(key);
  if (it != s.end() && *it == key) return &*it;
  if (it != s.begin()) return &*std::prev(it);
  return &*s.begin();
}

TEST(AvlRandomized, MatchesStdSetAndKeepsBalanceAndAddresses) {
  std::mt19937_64 rng(20240611);
  AvlTree t;
  std::set<int64_t> ref;
  std::map<int64_t, DiagonalEntry*> where;
  // Live nodes are counted relative to the empty tree, so the checks don't depend on what the pool
  // holds at the start.
  const std::size_t base = t.nodes.live();
  for (int op = 0; op < 6000; ++op) {
    // Phases that grow and shrink the tree, so removals hit every shape.
    const bool grow = (op / 1000) % 2 == 0;
    // Keys span only -300 to 299, so repeated insertions and successful removals are both
    // frequent.
    const int64_t key = static_cast<int64_t>(rng() % 600) - 300;
    // The pointer refers to an element of the reference set, so it must be used before this step's
    // erase.
    const int64_t* near = reference_nearest(ref, key);
    const DiagonalEntry* got = lumo::avl_nearest_entry(t, key);
    if (!near) {
      ASSERT_EQ(got, nullptr);
    } else {
      ASSERT_TRUE(got && got->key == *near) << "nearest " << key;
    }

    if (rng() % 100 < (grow ? 70u : 30u)) {
      DiagonalEntry* e = lumo::avl_insert_key(t, key);
      if (ref.count(key)) {
        ASSERT_EQ(e, where[key]);
      } else {
        ASSERT_EQ(e->head, nullptr);
        // Each key gets its own non-null tag, from 700 * 16 for -300 to 1299 * 16 for 299, so an
        // entry that was moved or mixed up shows in the periodic check.
        e->head = reinterpret_cast<lumo::WindowEntry*>(static_cast<uintptr_t>(key + 1000) * 16);
        ref.insert(key);
        where[key] = e;
      }
    } else {
      DiagonalEntry* e = lumo::avl_search_path(t, key);
      if (!ref.count(key)) {
        ASSERT_EQ(e, nullptr);
      } else {
        ASSERT_EQ(e, where[key]);
        lumo::avl_remove_found(t);
        ref.erase(key);
        where.erase(key);
      }
    }
    ASSERT_EQ(t.nodes.live(), base + ref.size());
    // The full walk visits every node, so it runs on every 25th step only; the cheap count check
    // runs on each.
    if (op % 25 == 0) {
      const std::vector<int64_t> keys = check_tree(t);
      ASSERT_EQ(keys, std::vector<int64_t>(ref.begin(), ref.end())) << "op " << op;
      for (const auto& [k, e] : where) {
        ASSERT_EQ(e->key, k);
        ASSERT_EQ(e->head, reinterpret_cast<lumo::WindowEntry*>(static_cast<uintptr_t>(k + 1000) * 16));
      }
    }
  }
  remove_all(t);
  EXPECT_EQ(t.nodes.live(), base);
}

// A right-leaning chain of n nodes with balances left at 0: a tree no AVL
// operation builds, deep enough to reach the path bound.
AvlTree degenerate_chain(int n) {
  AvlTree t;
  AvlNode* prev = nullptr;
  for (int i = 0; i < n; ++i) {
    // Nodes are linked by hand, bypassing rebalancing; ascending keys on right links still keep
    // the search order valid.
    AvlNode* node = lumo::new_avl_node(t, i);
    if (prev) prev->right = node;
    else t.root = node;
    prev = node;
  }
  return t;
}

TEST(AvlHeightDeathTest, SearchPathLongerThan255EndsTheRun) {
  // Key 1000 exceeds every key in the chain, so the search walks all 254 nodes and ends at depth
  // 255, the largest accepted; one more node ends the run.
  AvlTree ok = degenerate_chain(254);
  EXPECT_EQ(lumo::avl_search_path(ok, 1000), nullptr);
  EXPECT_EQ(ok.depth, 255);
  EXPECT_EXIT(
      {
        AvlTree t = degenerate_chain(255);
        lumo::avl_search_path(t, 1000);
      },
      ::testing::ExitedWithCode(1),
      R"re(\* Error : "maximal avltree heigh exceeded, \(try with -w 0 parameter\)" )re");
}

TEST(AvlHeightDeathTest, InsertPathLongerThan255EndsTheRun) {
  // Insertion tolerates one node more than the search does: 255 nodes still pass and 256 end the
  // run.
  AvlTree ok = degenerate_chain(255);
  EXPECT_EQ(lumo::avl_insert_key(ok, 1000)->key, 1000);
  EXPECT_EXIT(
      {
        AvlTree t = degenerate_chain(256);
        lumo::avl_insert_key(t, 1000);
      },
      ::testing::ExitedWithCode(1),
      R"re(\* Error : "maximal avl tree heigh exceeded, \(try with -w 0 parameter\)\\n" )re");
}

}  // namespace
