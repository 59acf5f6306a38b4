// Ordered tree: order and searches among equal keys, repositioning, red-black
// invariants after random operations checked against a sorted oracle, the
// shared sentinel never written, allocation failure, two trees on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "host/HostPool.h"
#include "multistart/NlpTree.h"

namespace {

// Checks the ordered tree both from outside, through searches and walks, and from inside, by
// testing the red-black rules node by node. The tests own the items and the tree nodes only point
// to them, so an item must outlive its node. A key may be changed in place, but the tree is out of
// order until nlpTreeReposition has run for that node. Walks compare items by address, which tells
// equal keys apart. All trees share the sentinel nlpTreeNil, so the validity check also confirms
// that it is unchanged.
struct Item {
  double key;
  int id;
};

// Also releases trees that are never freed explicitly, such as those a failed run leaves behind.
struct PoolGuard {
  NlpHostPool* pool = hostPoolCreate("tree test pool");
  ~PoolGuard() { pool->destroy(pool); }
};

// Black height of the subtree, or -1 when an invariant fails below n.
int checkNode(const NlpTree* t, const NlpTreeNode* n, int* count) {
  // The sentinel counts as one black level: an empty tree has height 1 and a lone black root
  // height 2.
  if (n == nlpTreeNil) return 1;
  ++*count;
  if (n->left != nlpTreeNil && n->left->parent != n) return -1;
  if (n->right != nlpTreeNil && n->right->parent != n) return -1;
  // Colour 0 is red and 1 is black. The sentinel is black, so missing children need no special
  // case.
  if (n->colour == 0 && (n->left->colour != 1 || n->right->colour != 1)) return -1;
  // Equal keys are allowed on both sides, since rotations can move them there. Only direct
  // children are compared, so a misplaced grandchild can pass here. The walks over the whole tree
  // catch that.
  if (n->left != nlpTreeNil && t->compare(n->left->item, n->item) > 0) return -1;
  if (n->right != nlpTreeNil && t->compare(n->right->item, n->item) < 0) return -1;
  int hl = checkNode(t, n->left, count);
  int hr = checkNode(t, n->right, count);
  // A failure below arrives as -1 and is passed up to the root.
  if (hl < 0 || hr < 0 || hl != hr) return -1;
  return hl + (n->colour == 1 ? 1 : 0);
}

// A failed ASSERT leaves only this helper, and the calling test carries on.
void expectValid(const NlpTree* t) {
  ASSERT_EQ(t->root->colour, 1);
  if (t->root != nlpTreeNil) {
    ASSERT_EQ(t->root->parent, nlpTreeNil);
  }
  int count = 0;
  ASSERT_GE(checkNode(t, t->root, &count), 1);
  ASSERT_EQ(count, t->count);
  // The sentinel is as it was built.
  ASSERT_EQ(nlpTreeNil->parent, nlpTreeNil);
  // Textbook red-black deletion may store a parent link in the sentinel for a moment. With one
  // sentinel for all trees, such a write would reach trees in use elsewhere.
  ASSERT_EQ(nlpTreeNil->left, nlpTreeNil);
  ASSERT_EQ(nlpTreeNil->right, nlpTreeNil);
  ASSERT_EQ(nlpTreeNil->item, nullptr);
  ASSERT_EQ(nlpTreeNil->colour, 1);
}

std::vector<const Item*> inOrder(const NlpTree* t) {
  std::vector<const Item*> v;
  // The public walk ends with nullptr, not with the sentinel, so the loop can test n directly.
  for (NlpTreeNode* n = nlpTreeFirst(t); n; n = nlpTreeNext(n)) v.push_back(static_cast<Item*>(n->item));
  return v;
}

TEST(Tree, EmptyTree) {
  PoolGuard g;
  NlpTree* t = nlpTreeCreate(g.pool, nlpMSKeyCompare);
  ASSERT_NE(t, nullptr);
  Item probe{1.0, 0};
  EXPECT_EQ(nlpTreeFirst(t), nullptr);
  EXPECT_EQ(nlpTreeLast(t), nullptr);
  EXPECT_EQ(nlpTreeLastAtMost(t, &probe), nullptr);
  EXPECT_EQ(nlpTreeLastBelow(t, &probe), nullptr);
  EXPECT_EQ(nlpTreeFirstAbove(t, &probe), nullptr);
  nlpTreeClear(t);
  EXPECT_EQ(t->root, nlpTreeNil);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(nlpTreeNext(nullptr), nullptr);
  EXPECT_EQ(nlpTreePrev(nullptr), nullptr);
  // Frees the tree record as well as the nodes, so t must not be used afterwards. nlpTreeClear
  // keeps the record.
  nlpTreeFreeNodes(t);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

TEST(Tree, EqualKeysOrderAndSearches) {
  PoolGuard g;
  NlpTree* t = nlpTreeCreate(g.pool, nlpMSKeyCompare);
  Item a{1, 0}, b1{2, 1}, b2{2, 2}, c{3, 3};
  for (Item* it : {&a, &b1, &b2, &c}) ASSERT_NE(nlpTreeInsert(t, it), nullptr);
  // A new item goes in front of those with an equal key, so b2, inserted after b1, comes before
  // it.
  EXPECT_EQ(inOrder(t), (std::vector<const Item*>{&a, &b2, &b1, &c}));
  // Backwards from the last.
  std::vector<const Item*> back;
  for (NlpTreeNode* n = nlpTreeLast(t); n; n = nlpTreePrev(n)) back.push_back(static_cast<Item*>(n->item));
  EXPECT_EQ(back, (std::vector<const Item*>{&c, &b1, &b2, &a}));

  // With the probe 2.0 the searches treat the equal keys as one run: at most gives b1, the last of
  // them, below skips both to a, and above skips both to c. The probe 2.5 matches no key, so at
  // most and below agree on b1.
  struct Case {
    double probe;
    const Item* atMost;
    const Item* below;
    const Item* above;
  } cases[] = {
      {2.0, &b1, &a, &c},
      {0.5, nullptr, nullptr, &a},
      {3.0, &c, &b1, nullptr},
      {2.5, &b1, &b1, &c},
      {9.0, &c, &c, nullptr},
  };
  auto itemOf = [](NlpTreeNode* n) -> const Item* { return n ? static_cast<Item*>(n->item) : nullptr; };
  for (const Case& k : cases) {
    Item p{k.probe, -1};
    EXPECT_EQ(itemOf(nlpTreeLastAtMost(t, &p)), k.atMost) << k.probe;
    EXPECT_EQ(itemOf(nlpTreeLastBelow(t, &p)), k.below) << k.probe;
    EXPECT_EQ(itemOf(nlpTreeFirstAbove(t, &p)), k.above) << k.probe;
  }
  EXPECT_EQ(nlpTreeNext(nlpTreeLast(t)), nullptr);
  EXPECT_EQ(nlpTreePrev(nlpTreeFirst(t)), nullptr);
  expectValid(t);
  nlpTreeClear(t);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 1);  // only the record
  nlpTreeFreeNodes(t);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

TEST(Tree, NaNKeyGoesLeftEverywhere) {
  PoolGuard g;
  NlpTree* t = nlpTreeCreate(g.pool, nlpMSKeyCompare);
  Item items[5] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
  for (Item& it : items) nlpTreeInsert(t, &it);
  Item nan{std::nan(""), 9};
  // Rebalancing may rotate nodes, but rotations keep the in-order sequence, so the new node
  // remains the leftmost.
  NlpTreeNode* n = nlpTreeInsert(t, &nan);
  // Left at every node: the leftmost node, no left child.
  EXPECT_EQ(nlpTreeFirst(t), n);
  EXPECT_EQ(n->left, nlpTreeNil);
  expectValid(t);
  nlpTreeFreeNodes(t);
}

TEST(Tree, RepositionInThousandKeepsOrderAndCount) {
  PoolGuard g;
  NlpTree* t = nlpTreeCreate(g.pool, nlpMSKeyCompare);
  std::vector<Item> items(1000);
  std::vector<NlpTreeNode*> nodes(1000);
  for (int i = 0; i < 1000; ++i) {
    // 7919 and 1000 share no factor, so the keys are 0 to 999, each once, in scattered order: 0,
    // 919, 838 and so on.
    items[i] = {double((i * 7919) % 1000), i};
    nodes[i] = nlpTreeInsert(t, &items[i]);
  }
  NlpTreeNode* two = nullptr;
  // A node with two children is the hard case of removal, because it cannot simply be replaced by
  // its only child.
  for (NlpTreeNode* n : nodes)
    if (n->left != nlpTreeNil && n->right != nlpTreeNil) {
      two = n;
      break;
    }
  ASSERT_NE(two, nullptr);
  Item* changed = static_cast<Item*>(two->item);
  // Larger than every other key, at most 999, so the item has to end up last.
  changed->key = 2000.5;
  NlpTreeNode* got = nlpTreeReposition(t, two);
  // The item comes back in a different node, so a node pointer saved before the call no longer
  // stands for it.
  EXPECT_NE(got, two);
  EXPECT_EQ(got->item, changed);
  EXPECT_EQ(t->count, 1000);
  EXPECT_EQ(nlpTreeLast(t), got);
  std::vector<const Item*> v = inOrder(t);
  ASSERT_EQ(v.size(), 1000u);
  for (size_t i = 1; i < v.size(); ++i) ASSERT_LE(v[i - 1]->key, v[i]->key);
  expectValid(t);
  nlpTreeFreeNodes(t);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

// Random inserts and repositions against a sorted oracle, with the invariants
// checked after every operation.
void randomRun(NlpHostPool* pool, unsigned seed, bool* ok) {
  *ok = false;
  // Each early return leaves *ok false, so the caller needs to check just one flag, even when the
  // run was on another thread.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> key(0, 60);  // many equal keys
  NlpTree* t = nlpTreeCreate(pool, nlpMSKeyCompare);
  // Sized once and never grown, because the nodes hold the addresses of its elements.
  std::vector<Item> items(400);
  int used = 0;
  for (int step = 0; step < 1200; ++step) {
    // The first five steps always insert. With at most 400 inserts in 1200 steps, at least 800
    // steps reposition.
    if (used < 400 && (used < 5 || rng() % 2 == 0)) {
      items[used] = {double(key(rng)), used};
      if (!nlpTreeInsert(t, &items[used])) return;
      ++used;
    } else {
      int i = int(rng() % unsigned(used));
      // The node is looked up by item address, since keys repeat and repositioning can change an
      // item's node.
      NlpTreeNode* n = nlpTreeFirst(t);
      while (n && n->item != &items[i]) n = nlpTreeNext(n);
      if (!n) return;
      items[i].key = double(key(rng));
      NlpTreeNode* r = nlpTreeReposition(t, n);
      if (r->item != &items[i]) return;
    }
    if (t->count != used) return;
    int count = 0;
    if (t->root->colour != 1 || checkNode(t, t->root, &count) < 1 || count != used) return;
    std::vector<double> keys, oracle;
    for (NlpTreeNode* n = nlpTreeFirst(t); n; n = nlpTreeNext(n)) keys.push_back(static_cast<Item*>(n->item)->key);
    // Rebuilt from the current keys at every step, so a lost, doubled or misplaced key shows at
    // once. The order among equal keys is not compared.
    for (int i = 0; i < used; ++i) oracle.push_back(items[i].key);
    std::sort(oracle.begin(), oracle.end());
    if (keys != oracle) return;
  }
  nlpTreeFreeNodes(t);
  *ok = true;
}

TEST(Tree, RandomOperationsKeepInvariants) {
  PoolGuard g;
  for (unsigned seed : {1u, 2u, 3u}) {
    bool ok = false;
    randomRun(g.pool, seed, &ok);
    EXPECT_TRUE(ok) << seed;
  }
  expectValid(nlpTreeCreate(g.pool, nlpMSKeyCompare));
}

TEST(Tree, TwoThreadsTwoTrees) {
  PoolGuard g1, g2;
  bool ok1 = false, ok2 = false;
  // The runs have separate pools, trees and items, but both read the shared sentinel.
  std::thread a(randomRun, g1.pool, 11u, &ok1);
  std::thread b(randomRun, g2.pool, 12u, &ok2);
  // Joining first makes the plain bool flags readable here and keeps the pools alive until both
  // threads are done.
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(Tree, AllocationFailureLeavesTreeUnchanged) {
  PoolGuard g;
  NlpTree* t = nlpTreeCreate(g.pool, nlpMSKeyCompare);
  Item a{1, 0}, b{2, 1};
  nlpTreeInsert(t, &a);
  // Makes the insert's node allocation fail, and the tree must then still hold a alone.
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpTreeInsert(t, &b), nullptr);
  hostPoolFailAfter(0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(inOrder(t), (std::vector<const Item*>{&a}));
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpTreeCreate(g.pool, nlpMSKeyCompare), nullptr);
  hostPoolFailAfter(0);
  nlpTreeFreeNodes(t);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

}  // namespace
