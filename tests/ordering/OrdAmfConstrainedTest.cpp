// Tests of the constrained minimum-fill ordering: the hand-worked path with labels, group
// order kept on random graphs and grids (along every edge the lower label first),
// one label against the fill of the unconstrained ordering, dense and isolated vertices,
// and labels out of range.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/OrderingOracle.h"
#include "ordering/nlpOrdAmd.h"

namespace {

struct CResult {
  int32_t code = -1;
  std::vector<int32_t> perm, iperm;
};

CResult runConstrained(const OrdGraph& g, const std::vector<int32_t>& labels, int32_t type = 2) {
  const int32_t n = g.n;
  CResult r;
  std::vector<int32_t> pe = g.xadj, iw = g.adj;
  iw.resize(iw.size() + n + 8);
  std::vector<int32_t> len(n), head(n + 1), elen(n), degree(n), w(n), score(n), order(n), nv(n);
  r.perm.assign(n, -1);
  r.iperm.assign(n, -1);
  for (int32_t v = 0; v < n; ++v) len[v] = g.xadj[v + 1] - g.xadj[v];
  r.code = nlpOrdAMFConstrained(n, pe.data(), iw.data(), len.data(), int32_t(iw.size()),
                                g.xadj[n], labels.data(), nv.data(), r.iperm.data(),
                                r.perm.data(), head.data(), elen.data(), degree.data(), w.data(),
                                score.data(), order.data(), type);
  return r;
}

void expectPermutation(const CResult& r, int32_t n) {
  std::vector<int32_t> seen(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_TRUE(r.perm[k] >= 0 && r.perm[k] < n) << k;
    ASSERT_EQ(seen[r.perm[k]]++, 0);
    ASSERT_EQ(r.iperm[r.perm[k]], k);
  }
}

// The vertices are eliminated group by group; the numbering is the postorder of the
// assembly tree, which keeps every vertex behind the lower-labelled neighbours eliminated
// before it: along every edge the lower label comes first (dense vertices, listed, are
// exempt: they go last).
void expectGroupsInOrder(const OrdGraph& g, const CResult& r, const std::vector<int32_t>& labels,
                         const std::vector<bool>& dense = {}) {
  for (int32_t u = 0; u < g.n; ++u) {
    if (!dense.empty() && dense[u]) continue;
    for (int32_t p = g.xadj[u]; p < g.xadj[u + 1]; ++p) {
      const int32_t v = g.adj[p];
      if (!dense.empty() && dense[v]) continue;
      if (labels[u] < labels[v]) {
        EXPECT_LT(r.iperm[u], r.iperm[v]) << "edge " << u << " - " << v;
      }
    }
  }
}

TEST(OrdAmfConstrained, PathWithTheMiddleInTheLowestGroupGoesFirst) {
  // Vertex 1 (label 0) first although its score is the highest; 0 and 2 become one
  // supervariable with 2 as principal: the order is 1, 0, 2.
  const CResult r = runConstrained(ordFromEdges(3, {{0, 1}, {1, 2}}), {1, 0, 1});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, (std::vector<int32_t>{1, 0, 2}));
}

TEST(OrdAmfConstrained, GroupsComeInLabelOrderOnRandomGraphsAndGrids) {
  std::mt19937 rng(7);
  for (int32_t trial = 0; trial < 40; ++trial) {
    const int32_t n = 20 + trial * 7;
    const OrdGraph g = trial % 4 == 0 ? ordGrid(5 + trial / 4, 4) : ordRandom(n, 3 * n, trial);
    const int32_t groups = 1 + trial % 5;
    std::vector<int32_t> labels(size_t(g.n));
    for (auto& l : labels) l = int32_t(rng() % uint32_t(groups));
    SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << g.n);
    const CResult r = runConstrained(g, labels, trial % 2 == 0 ? 2 : 0);
    ASSERT_EQ(r.code, 0);
    expectPermutation(r, g.n);
    expectGroupsInOrder(g, r, labels);
  }
}

// One group leaves the minimum-fill choice free: the fill stays within a modest factor of
// the unconstrained minimum-fill ordering's on a grid, and far below the natural order's.
TEST(OrdAmfConstrained, OneGroupOrdersByFill) {
  const OrdGraph g = ordGrid(30, 30);
  const CResult r = runConstrained(g, std::vector<int32_t>(size_t(g.n), 0));
  ASSERT_EQ(r.code, 0);
  expectPermutation(r, g.n);
  std::vector<int32_t> pe = g.xadj, iw = g.adj, len(g.n), head(g.n + 1), elen(g.n), degree(g.n),
                       w(g.n), score(g.n), nv(g.n), perm(g.n), iperm(g.n);
  iw.resize(iw.size() + g.n + 8);
  for (int32_t v = 0; v < g.n; ++v) len[v] = g.xadj[v + 1] - g.xadj[v];
  ASSERT_EQ(nlpOrdAMF(g.n, pe.data(), iw.data(), len.data(), int32_t(iw.size()), g.xadj[g.n],
                      nv.data(), iperm.data(), perm.data(), head.data(), elen.data(),
                      degree.data(), w.data(), score.data(), 0, 2, 1),
            0);
  const double constrained = double(ordFactorCounts(g, r.perm).nnzL);
  const double free = double(ordFactorCounts(g, perm).nnzL);
  const double natural = double(ordFactorCounts(g, ordNatural(g.n)).nnzL);
  EXPECT_LE(constrained, 1.3 * free);
  EXPECT_LT(constrained, 0.6 * natural);
}

TEST(OrdAmfConstrained, DenseVerticesLastInIndexOrderAndIsolatedOnesOrdered) {
  // n = 200: D = trunc(10 sqrt 200) = 141; hubs 3 and 7 touch every other vertex; vertex 9
  // has no neighbour.
  const int32_t n = 200;
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t hub : {3, 7})
    for (int32_t v = 0; v < n; ++v)
      if (v != hub && v != 9 && !(hub == 7 && v == 3)) e.push_back({hub, v});
  for (int32_t v = 10; v + 1 < n; ++v) e.push_back({v, v + 1});
  const OrdGraph g = ordFromEdges(n, e);
  std::vector<int32_t> labels(n);
  for (int32_t v = 0; v < n; ++v) labels[v] = v % 3;
  const CResult r = runConstrained(g, labels);
  ASSERT_EQ(r.code, 0);
  expectPermutation(r, n);
  EXPECT_EQ(r.perm[n - 2], 3);
  EXPECT_EQ(r.perm[n - 1], 7);
  std::vector<bool> dense(n, false);
  dense[3] = dense[7] = true;
  expectGroupsInOrder(g, r, labels, dense);
}

TEST(OrdAmfConstrained, LabelsOutsideTheRangeGive2) {
  const OrdGraph g = ordFromEdges(3, {{0, 1}, {1, 2}});
  EXPECT_EQ(runConstrained(g, {0, 3, 1}).code, 2);
  EXPECT_EQ(runConstrained(g, {0, -1, 1}).code, 2);
}

}  // namespace
