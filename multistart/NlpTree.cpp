// NlpTree.cpp - red-black tree of item pointers with the shared sentinel
// nlpTreeNil.
//
// Every write of a link, a parent or a colour first checks that its target is
// not nlpTreeNil; the deletion repair carries the current parent explicitly
// instead of reading it from a node that may be the sentinel.  Insertion and
// repositioning run without recursion; clearing recurses to the tree height.
#include "multistart/NlpTree.h"

namespace {

NlpTreeNode gNil = {&gNil, &gNil, &gNil, nullptr, 1};

constexpr int32_t kRed = 0;
constexpr int32_t kBlack = 1;

NlpTreeNode* nilToNull(NlpTreeNode* n) { return n == &gNil ? nullptr : n; }

// Replaces child `from` of `parent` (or the root) by `to`.
void replaceChild(NlpTree* t, NlpTreeNode* parent, NlpTreeNode* from, NlpTreeNode* to) {
  if (parent == &gNil) t->root = to;
  else if (parent->left == from) parent->left = to;
  else parent->right = to;
}

// The child of n on the given side (the left one when left is true).
NlpTreeNode*& side(NlpTreeNode* n, bool left) { return left ? n->left : n->right; }

// Rotation towards `left`: x's child on the other side, y (not the sentinel), takes x's
// place and x becomes y's child on side `left` (left = true is the left rotation).
void rotate(NlpTree* t, NlpTreeNode* x, bool left) {
  NlpTreeNode* y = side(x, !left);
  NlpTreeNode* inner = side(y, left);
  side(x, !left) = inner;
  if (inner != &gNil) inner->parent = x;
  y->parent = x->parent;
  replaceChild(t, x->parent, x, y);
  side(y, left) = x;
  x->parent = y;
}

// Insertion repair from the red node z.
void insertRepair(NlpTree* t, NlpTreeNode* z) {
  while (z->parent->colour == kRed) {
    // A red parent is never the root, so the grandparent is a real node.
    NlpTreeNode* p = z->parent;
    NlpTreeNode* g = p->parent;
    const bool parentLeft = (p == g->left);
    NlpTreeNode* u = side(g, !parentLeft);
    if (u->colour == kRed) {
      p->colour = kBlack;
      u->colour = kBlack;
      if (g == t->root) return;  // the root stays black
      g->colour = kRed;
      z = g;
      continue;
    }
    if (z == side(p, !parentLeft)) {
      rotate(t, p, parentLeft);
      p = z;
    }
    p->colour = kBlack;
    g->colour = kRed;
    rotate(t, g, !parentLeft);
    return;
  }
}

// Deletion repair: x (possibly the sentinel) carries an extra black; xp is
// its parent and isLeft tells on which side of xp it hangs.
void deleteRepair(NlpTree* t, NlpTreeNode* x, NlpTreeNode* xp, bool isLeft) {
  while (x != t->root && x->colour == kBlack && xp != &gNil) {
    NlpTreeNode* w = side(xp, !isLeft);  // the sibling
    if (w->colour == kRed) {
      w->colour = kBlack;
      xp->colour = kRed;
      rotate(t, xp, isLeft);
      w = side(xp, !isLeft);
    }
    if (w->left->colour == kBlack && w->right->colour == kBlack) {
      if (w != &gNil) w->colour = kRed;
      x = xp;
      xp = x->parent;
      isLeft = (xp != &gNil && xp->left == x);
      continue;
    }
    if (side(w, !isLeft)->colour == kBlack) {
      side(w, isLeft)->colour = kBlack;  // red, so a real node
      w->colour = kRed;
      rotate(t, w, !isLeft);
      w = side(xp, !isLeft);
    }
    w->colour = xp->colour;
    xp->colour = kBlack;
    if (side(w, !isLeft) != &gNil) side(w, !isLeft)->colour = kBlack;
    rotate(t, xp, isLeft);
    x = t->root;
    break;
  }
  if (x != &gNil) x->colour = kBlack;
}

// Post-order return of the subtree's nodes to the pool.
void freeSubtree(NlpHostPool* pool, NlpTreeNode* n) {
  if (n == &gNil) return;
  freeSubtree(pool, n->left);
  freeSubtree(pool, n->right);
  pool->free(pool, n);
}

}  // namespace

NlpTreeNode* const nlpTreeNil = &gNil;

int nlpMSKeyCompare(const void* a, const void* b) {
  double ka = *static_cast<const double*>(a);
  double kb = *static_cast<const double*>(b);
  if (ka < kb) return -1;
  if (ka > kb) return 1;
  return 0;
}

NlpTree* nlpTreeCreate(NlpHostPool* pool, NlpTreeCompare compare) {
  if (pool == nullptr) return nullptr;
  auto* t = static_cast<NlpTree*>(pool->allocate(pool, sizeof(NlpTree), 0));
  if (t == nullptr) return nullptr;
  t->root = &gNil;
  t->count = 0;
  t->pool = pool;
  t->compare = compare;
  return t;
}

void nlpTreeClear(NlpTree* tree) {
  if (tree == nullptr) return;
  freeSubtree(tree->pool, tree->root);
  tree->root = &gNil;
  tree->count = 0;
}

void nlpTreeFreeNodes(NlpTree* tree) {
  if (tree == nullptr) return;
  NlpHostPool* pool = tree->pool;
  freeSubtree(pool, tree->root);
  pool->free(pool, tree);
}

void nlpTreeReinsert(NlpTree* tree, NlpTreeNode* z) {
  z->colour = kRed;
  z->left = &gNil;
  z->right = &gNil;
  z->parent = &gNil;
  ++tree->count;
  if (tree->root == &gNil) {
    z->colour = kBlack;
    tree->root = z;
    return;
  }
  // Descend: greater goes right, less or equal goes left.
  NlpTreeNode* p = tree->root;
  for (;;) {
    if (tree->compare(z->item, p->item) > 0) {
      if (p->right == &gNil) {
        p->right = z;
        break;
      }
      p = p->right;
    } else {
      if (p->left == &gNil) {
        p->left = z;
        break;
      }
      p = p->left;
    }
  }
  z->parent = p;
  insertRepair(tree, z);
}

NlpTreeNode* nlpTreeInsert(NlpTree* tree, void* item) {
  auto* z = static_cast<NlpTreeNode*>(tree->pool->allocate(tree->pool, sizeof(NlpTreeNode), 0));
  if (z == nullptr) return nullptr;
  z->item = item;
  nlpTreeReinsert(tree, z);
  return z;
}

NlpTreeNode* nlpTreeLastAtMost(const NlpTree* tree, const void* probe) {
  NlpTreeNode* best = &gNil;
  for (NlpTreeNode* n = tree->root; n != &gNil;) {
    if (tree->compare(n->item, probe) <= 0) {
      best = n;  // qualifies; a later one can only be on the right
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return nilToNull(best);
}

NlpTreeNode* nlpTreeLastBelow(const NlpTree* tree, const void* probe) {
  NlpTreeNode* best = &gNil;
  for (NlpTreeNode* n = tree->root; n != &gNil;) {
    if (tree->compare(n->item, probe) < 0) {
      best = n;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return nilToNull(best);
}

NlpTreeNode* nlpTreeFirstAbove(const NlpTree* tree, const void* probe) {
  NlpTreeNode* best = &gNil;
  for (NlpTreeNode* n = tree->root; n != &gNil;) {
    if (tree->compare(n->item, probe) > 0) {
      best = n;  // qualifies; an earlier one can only be on the left
      n = n->left;
    } else {
      n = n->right;
    }
  }
  return nilToNull(best);
}

NlpTreeNode* nlpTreeFirst(const NlpTree* tree) {
  NlpTreeNode* n = tree->root;
  if (n == &gNil) return nullptr;
  while (n->left != &gNil) n = n->left;
  return n;
}

NlpTreeNode* nlpTreeLast(const NlpTree* tree) {
  NlpTreeNode* n = tree->root;
  if (n == &gNil) return nullptr;
  while (n->right != &gNil) n = n->right;
  return n;
}

NlpTreeNode* nlpTreeNext(const NlpTreeNode* node) {
  if (node == nullptr || node == &gNil) return nullptr;
  NlpTreeNode* n = const_cast<NlpTreeNode*>(node);
  if (n->right != &gNil) {
    n = n->right;
    while (n->left != &gNil) n = n->left;
    return n;
  }
  NlpTreeNode* p = n->parent;
  while (p != &gNil && n == p->right) {
    n = p;
    p = p->parent;
  }
  return nilToNull(p);
}

NlpTreeNode* nlpTreePrev(const NlpTreeNode* node) {
  if (node == nullptr || node == &gNil) return nullptr;
  NlpTreeNode* n = const_cast<NlpTreeNode*>(node);
  if (n->left != &gNil) {
    n = n->left;
    while (n->right != &gNil) n = n->right;
    return n;
  }
  NlpTreeNode* p = n->parent;
  while (p != &gNil && n == p->left) {
    n = p;
    p = p->parent;
  }
  return nilToNull(p);
}

NlpTreeNode* nlpTreeReposition(NlpTree* tree, NlpTreeNode* node) {
  void* kept = node->item;
  // The node to unlink: node itself, or its predecessor when it has two children.
  NlpTreeNode* y = node;
  if (node->left != &gNil && node->right != &gNil) {
    y = node->left;
    while (y->right != &gNil) y = y->right;
    node->item = y->item;
  }
  // y has at most one child x, which takes y's place.
  NlpTreeNode* x = (y->left != &gNil) ? y->left : y->right;
  NlpTreeNode* xp = y->parent;
  bool isLeft = (xp != &gNil && xp->left == y);
  if (x != &gNil) x->parent = xp;
  replaceChild(tree, xp, y, x);
  if (y->colour == kBlack) {
    if (x->colour == kRed) x->colour = kBlack;
    else deleteRepair(tree, x, xp, isLeft);
  }
  --tree->count;
  y->item = kept;
  nlpTreeReinsert(tree, y);
  return y;
}
