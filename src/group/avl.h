// AVL tree keyed by diagonal. Each node carries its diagonal entry in place,
// so an entry never moves while its node lives: rotations relink nodes only.
// The entries also form a doubly linked order (prev/next) kept by the caller.
#pragma once
#include <cstdint>

#include "base/pool.h"

namespace lumo {

struct list_MA;

struct diag_entry {
  int64_t key;        // diagonal of the alignments listed
  list_MA* head;      // wrappers of the entry, by subject end ascending
  list_MA* tail;
  diag_entry* prev;   // entry with the next smaller key in the tree
  diag_entry* next;   // entry with the next larger key in the tree
};

struct avl_node {
  int8_t balance;     // height(right) - height(left)
  avl_node* left;
  avl_node* right;
  diag_entry entry;
};

inline constexpr int avl_max_path = 256;

struct avl_tree {
  avl_node* root = nullptr;
  int64_t depth = 0;                        // valid slots of path
  avl_node* path[avl_max_path] = {};        // slot 0 stands for the root link
  uint8_t directions[avl_max_path] = {};    // 0 left, 1 right
  avl_node* found = nullptr;                // node of the last avl_search_path
  Pool<avl_node> nodes;                     // where the tree's nodes come from
};

// Empties the tree record (root, path, directions, found); frees no node
// and keeps the node pool.
void avl_reset(avl_tree& tree);

// A zeroed node of the tree's pool holding `key`.
avl_node* new_avl_node(avl_tree& tree, int64_t key);

// The entry of `key`; else the one with the greatest smaller key; else the
// one with the smallest key; nullptr for an empty tree.
diag_entry* avl_nearest_entry(const avl_tree& tree, int64_t key);

// The entry of `key`, created (empty head and tail) when absent.
diag_entry* avl_insert_key(avl_tree& tree, int64_t key);

// The entry of `key` or nullptr; records the path for avl_remove_found.
diag_entry* avl_search_path(avl_tree& tree, int64_t key);

// Removes and frees the node found by the last avl_search_path.
void avl_remove_found(avl_tree& tree);

}  // namespace lumo
