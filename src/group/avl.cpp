// AVL tree keyed by diagonal: nearest lookup, insertion, path search and
// removal of the found node. Nodes come from the tree's pool.
#include "group/avl.h"

#include "base/messages.h"

namespace lumo {

namespace {

const char* const insert_height_error = "maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n";
const char* const search_height_error = "maximal avltree heigh exceeded, (try with -w 0 parameter)";

// Returning the link by reference lets callers both follow a child and hang a new subtree there
// with one assignment.
inline AvlNode*& child(AvlNode* n, int dir) { return dir ? n->right : n->left; }

// The link that holds the node of path slot k + 1 (slot 0 is the root link).
inline AvlNode*& path_link(AvlTree& tree, int64_t k) {
  return k == 0 ? tree.root : child(tree.path[k], tree.directions[k]);
}

}  // namespace

void avl_reset(AvlTree& tree) {
  tree.root = nullptr;
  tree.depth = 0;
  for (int i = 0; i < avl_max_path; ++i) {
    tree.path[i] = nullptr;
    tree.directions[i] = 0;
  }
  tree.found = nullptr;
}

AvlNode* new_avl_node(AvlTree& tree, int64_t key) {
  AvlNode* n = tree.nodes.get();
  if (!n) allocation_error("n", "\"new_avl_node\"()");
  // Only the key is set here. Insertion relies on the node arriving with zero balance, null links
  // and an empty entry list.
  n->entry.key = key;
  return n;
}

// The result is not the numerically closest key: with keys 10 and 20, a search for 19 gives 10,
// and a search for 5 gives 10 because nothing smaller exists.
DiagonalEntry* avl_nearest_entry(const AvlTree& tree, int64_t key) {
  AvlNode* below = nullptr;  // last node left by its right child
  AvlNode* above = nullptr;  // last node left by its left child
  for (AvlNode* p = tree.root; p;) {
    if (key == p->entry.key) return &p->entry;
    if (key > p->entry.key) {
      below = p;
      p = p->right;
    } else {
      above = p;
      p = p->left;
    }
  }
  if (below) return &below->entry;
  return above ? &above->entry : nullptr;
}

DiagonalEntry* avl_insert_key(AvlTree& tree, int64_t key) {
  uint8_t dirs[avl_max_path];
  AvlNode* y = tree.root;  // deepest node with non-zero balance on the path
  AvlNode* z = nullptr;    // its parent (nullptr: the root link)
  AvlNode* q = nullptr;    // parent of p
  int dir = 0;
  int k = 0;
  for (AvlNode* p = tree.root; p; q = p, p = child(p, dir)) {
    if (key == p->entry.key) return &p->entry;
    // Nodes below y all have balance 0, so y is the only one the insertion can push to 2 or -2.
    // Restarting k makes dirs[0] the turn taken at y.
    if (p->balance != 0) {
      z = q;
      y = p;
      k = 0;
    }
    dir = key > p->entry.key ? 1 : 0;
    dirs[k++] = static_cast<uint8_t>(dir);
    if (k > avl_max_path - 1) fatal_error(insert_height_error);
  }
  AvlNode* n = new_avl_node(tree, key);
  // An empty tree leaves y null as well, so this case must return before the balance updates.
  if (!q) {
    tree.root = n;
    return &n->entry;
  }
  child(q, dir) = n;

  k = 0;
  // Nodes between y and n go from 0 to 1 or -1, while y itself either evens out to 0 or tips to 2
  // or -2.
  for (AvlNode* p = y; p != n; p = child(p, dirs[k]), ++k) p->balance += dirs[k] ? 1 : -1;

  AvlNode* w;  // new root of the rotated subtree
  if (y->balance == -2) {
    AvlNode* x = y->left;
    // Example: inserting 10 below 30 and 20 gives y = 30 and x = 20; 20 rises, with 10 and 30 as
    // its children.
    if (x->balance == -1) {
      w = x;
      y->left = x->right;
      x->right = y;
      x->balance = y->balance = 0;
    } else {
      w = x->right;
      x->right = w->left;
      w->left = x;
      y->left = w->right;
      w->right = y;
      // x takes w's left subtree and y its right one, so whichever receives the shorter side ends
      // up unbalanced. If w is the new node, both become 0.
      x->balance = w->balance == 1 ? -1 : 0;
      y->balance = w->balance == -1 ? 1 : 0;
      w->balance = 0;
    }
  } else if (y->balance == 2) {
    AvlNode* x = y->right;
    if (x->balance == 1) {
      w = x;
      y->right = x->left;
      x->left = y;
      x->balance = y->balance = 0;
    } else {
      w = x->left;
      x->left = w->right;
      w->right = x;
      y->right = w->left;
      w->left = y;
      x->balance = w->balance == -1 ? 1 : 0;
      y->balance = w->balance == 1 ? -1 : 0;
      w->balance = 0;
    }
  } else {
    return &n->entry;
  }
  // The rotated subtree is as high as before the insertion, so nothing above z needs a new
  // balance.
  if (!z) tree.root = w;
  else child(z, z->left == y ? 0 : 1) = w;
  return &n->entry;
}

// The recorded path holds the ancestors but not the found node. It describes the tree only until
// the next change, so removal must come before any insertion.
DiagonalEntry* avl_search_path(AvlTree& tree, int64_t key) {
  tree.depth = 1;
  tree.path[0] = nullptr;
  tree.directions[0] = 0;
  tree.found = nullptr;
  for (AvlNode* p = tree.root; p;) {
    if (key == p->entry.key) {
      tree.found = p;
      return &p->entry;
    }
    const int dir = key > p->entry.key ? 1 : 0;
    tree.path[tree.depth] = p;
    tree.directions[tree.depth] = static_cast<uint8_t>(dir);
    if (++tree.depth > avl_max_path - 1) fatal_error(search_height_error);
    p = child(p, dir);
  }
  return nullptr;
}

void avl_remove_found(AvlTree& tree) {
  AvlNode* p = tree.found;
  // A failed search leaves found null, which makes the removal a no-op.
  if (!p) return;
  int64_t k = tree.depth;  // slot k - 1 holds p's parent

  if (!p->right) {
    path_link(tree, k - 1) = p->left;
  } else if (!p->right->left) {
    AvlNode* r = p->right;
    // The right child is itself the successor. It takes over p's left subtree, balance and slot,
    // with direction 1 because the right side became shorter.
    r->left = p->left;
    r->balance = p->balance;
    path_link(tree, k - 1) = r;
    tree.path[k] = r;
    tree.directions[k] = 1;
    ++k;
  } else {
    // The slot is reserved now and filled once the successor is known. Removing 20 with right
    // child 40, whose left child is 30, records 30 turning right, then 40 turning left.
    const int64_t j = k++;  // p's slot, taken by the successor
    AvlNode* r = p->right;
    AvlNode* s;
    for (;;) {
      if (k > avl_max_path - 1) fatal_error(search_height_error);
      tree.path[k] = r;
      tree.directions[k] = 0;
      ++k;
      s = r->left;
      if (!s->left) break;
      r = s;
    }
    r->left = s->right;
    s->left = p->left;
    s->right = p->right;
    s->balance = p->balance;
    path_link(tree, j - 1) = s;
    tree.path[j] = s;
    tree.directions[j] = 1;
  }
  *p = AvlNode{};
  tree.nodes.put(p);
  tree.found = nullptr;

  // Walk up: a shorter subtree on side d moves the balance away from d.
  while (--k > 0) {
    AvlNode* y = tree.path[k];
    if (tree.directions[k] == 0) {
      // A node that was even keeps its height when one side shrinks, so its ancestors are
      // unaffected and the walk ends. At balance 0 the subtree became shorter and the walk goes
      // on.
      if (++y->balance == 1) break;
      if (y->balance == 2) {
        AvlNode* x = y->right;
        if (x->balance == -1) {
          AvlNode* w = x->left;
          x->left = w->right;
          w->right = x;
          y->right = w->left;
          w->left = y;
          x->balance = w->balance == -1 ? 1 : 0;
          y->balance = w->balance == 1 ? -1 : 0;
          w->balance = 0;
          path_link(tree, k - 1) = w;
        } else {
          y->right = x->left;
          x->left = y;
          path_link(tree, k - 1) = x;
          // An even x leaves the rotated subtree at its old height, so rebalancing can stop here;
          // otherwise it is one level shorter and the parent must be adjusted too.
          if (x->balance == 0) {
            x->balance = -1;
            y->balance = 1;
            break;
          }
          x->balance = y->balance = 0;
        }
      }
    } else {
      // Mirror case: the right side shrank, so rotations bring height over from the left.
      if (--y->balance == -1) break;
      if (y->balance == -2) {
        AvlNode* x = y->left;
        if (x->balance == 1) {
          AvlNode* w = x->right;
          x->right = w->left;
          w->left = x;
          y->left = w->right;
          w->right = y;
          x->balance = w->balance == 1 ? -1 : 0;
          y->balance = w->balance == -1 ? 1 : 0;
          w->balance = 0;
          path_link(tree, k - 1) = w;
        } else {
          y->left = x->right;
          x->right = y;
          path_link(tree, k - 1) = x;
          if (x->balance == 0) {
            x->balance = 1;
            y->balance = -1;
            break;
          }
          x->balance = y->balance = 0;
        }
      }
    }
  }
}

}  // namespace lumo
