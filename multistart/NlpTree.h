// NlpTree.h - the ordered container of the parallel multistart: a red-black
// tree of pointers to caller-owned items, ordered by a comparator, its record
// and nodes taken from a host memory pool.
//
// The tree never owns, copies or frees an item.  In-order sequence is left
// subtree, node, right subtree; the left subtree holds items that compare less
// than or equal to the node's item, so among equal keys the newest comes first.
// Absent children and the root's parent are the one shared node nlpTreeNil,
// which no operation ever writes: trees of different threads need no locking.
// A tree has no lock of its own; one thread at a time uses it.
#pragma once

#include <cstdint>

#include "nlp_host.h"

// Comparator: negative, 0 or positive when item a orders before, level with
// or after item b.
typedef int (*NlpTreeCompare)(const void* a, const void* b);

struct NlpTreeNode {
  NlpTreeNode* parent;  // nlpTreeNil at the root
  NlpTreeNode* right;   // items that compare greater
  NlpTreeNode* left;    // items that compare less or equal
  void* item;           // the caller's item
  int32_t colour;       // 0 red, 1 black
};

struct NlpTree {
  NlpTreeNode* root;  // nlpTreeNil when empty
  int32_t count;      // number of nodes
  NlpHostPool* pool;  // the record and every node come from it
  NlpTreeCompare compare;
};

// The shared sentinel: black, item null, every link pointing at itself.
extern NlpTreeNode* const nlpTreeNil;

// Orders items by the first double each holds: -1 less, 1 greater, 0 equal or
// either a NaN.
int nlpMSKeyCompare(const void* a, const void* b);

// New empty tree from pool (root nlpTreeNil, count 0), or null when the pool
// cannot supply the record (pool untouched).
NlpTree* nlpTreeCreate(NlpHostPool* pool, NlpTreeCompare compare);
// Frees every node to the pool; root nlpTreeNil, count 0; items untouched.
// Null tolerated.
void nlpTreeClear(NlpTree* tree);
// Frees every node, then the record itself.  Null tolerated.
void nlpTreeFreeNodes(NlpTree* tree);

// Inserts item; returns its new node, or null when the pool cannot supply one
// (tree and count unchanged).
NlpTreeNode* nlpTreeInsert(NlpTree* tree, void* item);
// Links an unlinked node back into the tree by its item's key; count + 1.
void nlpTreeReinsert(NlpTree* tree, NlpTreeNode* node);

// Searches (compare(node's item, probe)); null when no node qualifies.
// The last node in order with compare <= 0 (of several equal: the oldest).
NlpTreeNode* nlpTreeLastAtMost(const NlpTree* tree, const void* probe);
// The last node in order with compare < 0.
NlpTreeNode* nlpTreeLastBelow(const NlpTree* tree, const void* probe);
// The first node in order with compare > 0.
NlpTreeNode* nlpTreeFirstAbove(const NlpTree* tree, const void* probe);

// Smallest / largest key, null when empty.
NlpTreeNode* nlpTreeFirst(const NlpTree* tree);
NlpTreeNode* nlpTreeLast(const NlpTree* tree);
// In-order successor / predecessor; null at the end and for a null node.
NlpTreeNode* nlpTreeNext(const NlpTreeNode* node);
NlpTreeNode* nlpTreePrev(const NlpTreeNode* node);

// After the key of node's item changed in place: unlinks a node (node itself,
// or its in-order predecessor when node has two children, whose item then
// moves into node), re-inserts it carrying the changed item, and returns the
// node that holds the changed item afterwards.  Compares no keys before the
// re-insertion, so a stale order for this item is fine.  count unchanged.
NlpTreeNode* nlpTreeReposition(NlpTree* tree, NlpTreeNode* node);
