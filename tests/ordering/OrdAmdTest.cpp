// Tests of the approximate minimum degree and minimum fill orderings: small
// known answers, dense-vertex rules, fill against SuiteSparse AMD under the
// same dense rule, the tree postorder and cancellation.
#include <amd.h>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "host/HostPool.h"
#include "support/FakeHost.h"
#include "support/OrderingOracle.h"
#include "ordering/nlpOrdAmd.h"

namespace {

struct MdResult {
  int32_t code = -1;
  std::vector<int32_t> perm, iperm, parent, nv;
};

// Runs nlpOrdAMD (fill = false) or nlpOrdAMF on a copy of g.
MdResult runMd(const OrdGraph& g, bool fill, int32_t statDense, int32_t type, int32_t sqrtDense) {
  const int32_t n = g.n;
  MdResult r;
  std::vector<int32_t> pe = g.xadj, iw = g.adj;
  iw.resize(iw.size() + n + 8);
  std::vector<int32_t> len(n), head(n + 1), elen(n), degree(n), w(n), score(n);
  r.nv.assign(n, 0);
  r.perm.assign(n, -1);
  r.iperm.assign(n, -1);
  for (int32_t v = 0; v < n; ++v) len[v] = g.xadj[v + 1] - g.xadj[v];
  int32_t iwLen = static_cast<int32_t>(iw.size());
  if (fill)
    r.code = nlpOrdAMF(n, pe.data(), iw.data(), len.data(), iwLen, g.xadj[n], r.nv.data(),
                       r.iperm.data(), r.perm.data(), head.data(), elen.data(), degree.data(),
                       w.data(), score.data(), statDense, type, sqrtDense);
  else
    r.code = nlpOrdAMD(n, pe.data(), iw.data(), len.data(), iwLen, g.xadj[n], r.nv.data(),
                       r.iperm.data(), r.perm.data(), head.data(), elen.data(), degree.data(),
                       w.data(), statDense, type, sqrtDense);
  pe.resize(n);
  r.parent = pe;
  return r;
}

void expectPermutation(const MdResult& r, int32_t n) {
  std::vector<int32_t> seen(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_TRUE(r.perm[k] >= 0 && r.perm[k] < n);
    ASSERT_EQ(seen[r.perm[k]]++, 0);
    ASSERT_EQ(r.iperm[r.perm[k]], k);
  }
}

OrdGraph star(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 1; v < n; ++v) e.push_back({0, v});
  return ordFromEdges(n, e);
}

TEST(OrdAmd, PathOfThreeOrdersTheMiddleLastAndEdgelessIsIdentity) {
  OrdGraph path = ordFromEdges(3, {{0, 1}, {1, 2}});
  for (bool fill : {false, true}) {
    MdResult r = runMd(path, fill, 0, 2, 0);
    ASSERT_EQ(r.code, 0);
    expectPermutation(r, 3);
    EXPECT_EQ(r.perm[2], 1) << (fill ? "AMF" : "AMD");
  }
  OrdGraph empty = ordFromEdges(6, {});
  for (bool fill : {false, true}) {
    MdResult r = runMd(empty, fill, 0, 2, 0);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.perm, ordNatural(6));
  }
}

TEST(OrdAmd, StarHubIsDenseAndLast) {
  // 198 entries / 100 vertices: integer average 1, threshold 50; hub degree 99
  OrdGraph g = star(100);
  for (bool fill : {false, true}) {
    MdResult r = runMd(g, fill, 0, 2, 0);
    ASSERT_EQ(r.code, 0);
    expectPermutation(r, 100);
    EXPECT_EQ(r.perm[99], 0);
    EXPECT_EQ(r.nv[0], 0) << "the hub is set aside as dense";
  }
  // the statistical rule keeps the hub (removing it lowers the average degree
  // by 1.98, less than 40 sqrt(100)/100 + 1.98/99) and orders it last
  MdResult s = runMd(g, true, 1, 2, 0);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(s.perm[99], 0);
  EXPECT_GT(s.nv[0], 0);
  // a hub of degree 46341: its starting fill score c(c-1)/2 does not fit the
  // 32-bit product, so it starts at INT_MAX (bucket n)
  OrdGraph big = star(46342);
  for (int32_t stat : {0, 1}) {
    MdResult r = runMd(big, true, stat, 2, 0);
    ASSERT_EQ(r.code, 0);
    expectPermutation(r, big.n);
    EXPECT_EQ(r.perm[big.n - 1], 0);
  }
}

TEST(OrdAmd, ZeroThresholdMakesEveryConnectedVertexDenseInIncreasingOrder) {
  // 10 vertices, 2 edges (4 entries): integer average 0, so threshold 0
  OrdGraph g = ordFromEdges(10, {{7, 2}, {5, 8}});
  MdResult r = runMd(g, false, 0, 2, 0);
  ASSERT_EQ(r.code, 0);
  expectPermutation(r, 10);
  const std::vector<int32_t> tail = {2, 5, 7, 8};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.perm[6 + i], tail[i]);
}

TEST(OrdAmd, FillMatchesSuiteSparseAmdUnderTheSameDenseRule) {
  // matrix type 0 with the square-root rule is SuiteSparse AMD's default rule
  const OrdGraph cases[] = {ordGrid(20, 20), ordGrid(7, 8, 9), ordKkt(25, 200, 5, 3),
                            ordRandom(800, 2400, 5), star(300)};
  for (const OrdGraph& g : cases) {
    MdResult r = runMd(g, false, 0, 0, 1);
    ASSERT_EQ(r.code, 0);
    expectPermutation(r, g.n);
    std::vector<int32_t> ref(g.n);
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    ASSERT_GE(amd_order(g.n, g.xadj.data(), g.adj.data(), ref.data(), control, info), 0);
    double ours = ordFactorCounts(g, r.perm).nnzL, theirs = ordFactorCounts(g, ref).nnzL;
    EXPECT_LE(ours, 1.01 * theirs) << "n " << g.n;
    EXPECT_GE(ours, 0.99 * theirs) << "n " << g.n;
  }
}

TEST(OrdAmd, MinimumFillBeatsMinimumDegreeOnAGrid) {
  OrdGraph g = ordGrid(60, 60);
  MdResult d = runMd(g, false, 0, 2, 0), f = runMd(g, true, 1, 2, 0);
  ASSERT_EQ(d.code, 0);
  ASSERT_EQ(f.code, 0);
  expectPermutation(f, g.n);
  EXPECT_LT(ordFactorCounts(g, f.perm).nnzL, ordFactorCounts(g, d.perm).nnzL);
}

TEST(OrdAmd, GarbageCollectionWithTightElbowRoom) {
  // iwLen exactly pFree + n forces compaction of iw during elimination
  OrdGraph g = ordGrid(25, 25);
  const int32_t n = g.n;
  std::vector<int32_t> pe = g.xadj, iw = g.adj;
  iw.resize(iw.size() + n);
  std::vector<int32_t> len(n), nv(n), next(n), last(n), head(n + 1), elen(n), degree(n), w(n);
  for (int32_t v = 0; v < n; ++v) len[v] = g.xadj[v + 1] - g.xadj[v];
  ASSERT_EQ(nlpOrdAMD(n, pe.data(), iw.data(), len.data(), static_cast<int32_t>(iw.size()),
                      g.xadj[n], nv.data(), next.data(), last.data(), head.data(), elen.data(),
                      degree.data(), w.data(), 0, 2, 0),
            0);
  MdResult roomy = runMd(g, false, 0, 2, 0);
  EXPECT_EQ(last, roomy.perm) << "compaction must not change the order";
}

TEST(OrdAmd, CancelledBeforeThePivotLoopReturns13) {
  fake::Host host;
  host.requestStop();
  OrdGraph g = ordGrid(10, 10);
  EXPECT_EQ(runMd(g, false, 0, 2, 0).code, 13);
  EXPECT_EQ(runMd(g, true, 1, 2, 0).code, 13);
  host.requestStop(0);
  EXPECT_EQ(runMd(g, false, 0, 2, 0).code, 0);
}

TEST(OrdAmd, TreePostorderPutsTheLargestChildLast) {
  // node 3 has children 0, 1, 2 with front sizes 5, 9, 9: child 2 (later
  // tie winner) goes last; node 4 is a lone root
  const int32_t parent[] = {3, 3, 3, -1, -1};
  const int32_t nv[] = {1, 1, 1, 1, 1};
  const int32_t front[] = {5, 9, 9, 1, 1};
  int32_t order[5], child[5], sibling[5], stack[5];
  EXPECT_EQ(nlpOrdTreePostorder(5, parent, nv, front, order, child, sibling, stack), 5);
  const int32_t expect[] = {0, 1, 2, 3, 4};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(order[i], expect[i]);
  const int32_t front2[] = {9, 5, 5, 1, 1};  // child 0 largest: 1, 2, 0
  nlpOrdTreePostorder(5, parent, nv, front2, order, child, sibling, stack);
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(order[2], 1);
  EXPECT_EQ(order[0], 2);
}

}  // namespace
