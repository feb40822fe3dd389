// AVL tree keyed by diagonal. Each node carries its diagonal entry in place,
// so an entry never moves while its node lives: rotations relink nodes only.
// The entries also form a doubly linked order (prev/next) kept by the caller.
#pragma once
#include <cstdint>

#include "base/pool.h"

namespace lumo {

struct WindowEntry;

struct DiagonalEntry {
  int64_t key;        // diagonal of the alignments listed
  WindowEntry* head;  // wrappers of the entry, by subject end ascending
  WindowEntry* tail;
  DiagonalEntry* prev;  // entry with the next smaller key in the tree
  DiagonalEntry* next;  // entry with the next larger key in the tree
};

struct AvlNode {
  int8_t balance;     // height(right) - height(left)
  AvlNode* left;
  AvlNode* right;
  DiagonalEntry entry;
};

inline constexpr int avl_max_path = 256;

struct AvlTree {
  AvlNode* root = nullptr;
  int64_t depth = 0;                        // valid slots of path
  AvlNode* path[avl_max_path] = {};         // slot 0 stands for the root link
  uint8_t directions[avl_max_path] = {};    // 0 left, 1 right
  AvlNode* found = nullptr;                 // node of the last avl_search_path
  Pool<AvlNode> nodes;                      // where the tree's nodes come from
};

// Empties the tree record (root, path, directions, found); frees no node
// and keeps the node pool.
void avl_reset(AvlTree& tree);

// A zeroed node of the tree's pool holding `key`.
AvlNode* new_avl_node(AvlTree& tree, int64_t key);

// The entry of `key`; else the one with the greatest smaller key; else the
// one with the smallest key; nullptr for an empty tree.
DiagonalEntry* avl_nearest_entry(const AvlTree& tree, int64_t key);

// The entry of `key`, created (empty head and tail) when absent.
DiagonalEntry* avl_insert_key(AvlTree& tree, int64_t key);

// The entry of `key` or nullptr; records the path for avl_remove_found.
DiagonalEntry* avl_search_path(AvlTree& tree, int64_t key);

// Removes and frees the node found by the last avl_search_path.
void avl_remove_found(AvlTree& tree);

}  // namespace lumo
