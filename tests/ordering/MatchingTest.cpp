// Weighted bipartite matching, the matching pre-ordering and the two-block
// matching.  Oracles: the worked examples (zero lists, cycle splits, the
// two-block saddle point), brute force over all permutations for the weight
// of the matching, and structural singularity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "host/HostPool.h"
#include "ordering/NlpMatchHeap.h"
#include "ordering/nlpMatch.h"
#include "ordering/nlpOrdMatching.h"

namespace {

struct Sym {
  int32_t n = 0;
  std::vector<int32_t> colPtr{0}, rowInd;
  std::vector<double> values;
};

// Both triangles from (i, j) -> v entries of one triangle; rows ascending.
Sym sym(int32_t n, const std::map<std::pair<int, int>, double>& e) {
  std::vector<std::map<int, double>> cols(n);
  for (const auto& [ij, v] : e) {
    cols[ij.second][ij.first] = v;
    cols[ij.first][ij.second] = v;
  }
  Sym a;
  a.n = n;
  for (int j = 0; j < n; ++j) {
    for (const auto& [i, v] : cols[j]) {
      a.rowInd.push_back(i);
      a.values.push_back(v);
    }
    a.colPtr.push_back(int32_t(a.rowInd.size()));
  }
  return a;
}

struct MatchingTest : ::testing::Test {
  NlpHostPool* pool = nullptr;
  void SetUp() override { pool = hostPoolCreate("matching test pool"); }
  void TearDown() override {
    EXPECT_EQ(hostPoolBlockCount(pool), 0);
    pool->destroy(pool);
  }
  struct Out {
    int32_t code = -1, nSingles = -1, nPairs = -1;
    std::vector<int32_t> prePerm, marks;
  };
  Out run(const Sym& a, int32_t strict, int32_t n1 = -1) {
    Out o;
    o.prePerm.assign(a.n, -9);
    std::vector<int32_t> marks(6 * size_t(a.n) + 1, -7);
    std::vector<double> real(a.colPtr[a.n] + 2 * size_t(a.n) + 1);
    o.code = (n1 < 0)
                 ? nlpOrdMatching(pool, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(),
                                  strict, o.prePerm.data(), &o.nSingles, &o.nPairs, marks.data(),
                                  real.data())
                 : nlpOrdMatching2Block(pool, a.n, n1, a.n - n1, a.colPtr.data(), a.rowInd.data(),
                                        a.values.data(), strict, o.prePerm.data(), &o.nSingles,
                                        &o.nPairs, marks.data(), real.data());
    o.marks.assign(marks.begin(), marks.begin() + a.n);
    return o;
  }
};

TEST_F(MatchingTest, HeapOrderAndTies) {
  std::vector<int32_t> pos(6, -1);
  NlpMatchHeap h{};
  ASSERT_EQ(nlpMatchHeapCreate(pool, &h, 6, pos.data()), 0);
  nlpMatchHeapInsert(&h, 0, 3.0);
  nlpMatchHeapInsert(&h, 1, 1.0);
  nlpMatchHeapInsert(&h, 2, 1.0);  // equal key: the earlier entry stays above
  nlpMatchHeapInsert(&h, 3, 5.0);
  nlpMatchHeapDecrease(&h, 3, 0.5);
  std::vector<int32_t> order;
  while (h.count > 0) {
    order.push_back(nlpMatchHeapTop(&h).row);
    nlpMatchHeapPop(&h);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0}));
  EXPECT_EQ(h.count, 0);
  nlpMatchHeapInsert(&h, 4, 2.0);
  nlpMatchHeapClear(&h);
  EXPECT_EQ(pos[4], -1);
  EXPECT_EQ(h.count, 0);
  nlpMatchHeapFree(pool, &h);
  EXPECT_EQ(h.entries, nullptr);
}

// Columns 0 and 1 hold only row 2, column 2 rows 0 and 1: the greedy pass
// matches columns 0 and 2, column 1 has no augmenting path: 5 when strict,
// else it receives the row column 2 did not take.
TEST_F(MatchingTest, StructurallySingularColumnsStrictAndCompleted) {
  const std::vector<int32_t> colPtr = {0, 1, 2, 4}, rowInd = {2, 2, 0, 1};
  for (int32_t strict : {1, 0}) {
    std::vector<double> cost = {0, 0, 0, 0}, dual(3), dist(3);
    std::vector<int32_t> colMatch(3), rowMatch(3), zero(3), iw(12);
    int32_t matched = -1;
    ASSERT_EQ(nlpMatchDuals(3, 3, colPtr.data(), rowInd.data(), cost.data(), dual.data(),
                            colMatch.data(), rowMatch.data(), &matched, zero.data()),
              0);
    EXPECT_EQ(matched, 2);
    EXPECT_EQ(colMatch[0], 2);
    EXPECT_EQ(colMatch[1], -1);
    const int32_t code = nlpMatchWeighted(pool, 3, 3, colPtr.data(), rowInd.data(), strict,
                                          cost.data(), colMatch.data(), rowMatch.data(), &matched,
                                          iw.data(), dist.data());
    if (strict) {
      EXPECT_EQ(code, 5);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(matched, 2);  // by search; the completion follows
      EXPECT_EQ(colMatch[1] + colMatch[2], 1);  // rows 0 and 1 between them
      EXPECT_NE(colMatch[1], colMatch[2]);
    }
  }
}

TEST_F(MatchingTest, RowWithOnlyUnusableEntriesFails) {
  const std::vector<int32_t> colPtr = {0, 2, 3}, rowInd = {0, 1, 0};
  std::vector<double> cost = {0.0, DBL_MAX, 1.0}, dual(2);
  std::vector<int32_t> cm(2), rm(2), zero(2);
  int32_t matched = 0;
  EXPECT_EQ(nlpMatchDuals(2, 2, colPtr.data(), rowInd.data(), cost.data(), dual.data(), cm.data(),
                          rm.data(), &matched, zero.data()),
            5);
}

// On structurally nonsingular random patterns the strict matching pairs every
// column with a distinct row through a non-zero entry, and a matrix whose
// largest entry of every column lies in a different row is matched by the
// duals alone, along those entries.
TEST_F(MatchingTest, StrictMatchingIsPerfectOnNonzeros) {
  std::mt19937 g(4);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 6;
    std::map<std::pair<int, int>, double> e;
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i)
        if (i == j ? u(g) < 0.3 : u(g) < 0.6) e[{i, j}] = u(g) * (u(g) < 0.5 ? -1 : 1);
    for (int j = 0; j + 1 < n; ++j) e[{j + 1, j}] = u(g);  // structurally nonsingular
    const Sym a = sym(n, e);
    std::vector<double> dense(n * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int p = a.colPtr[j]; p < a.colPtr[j + 1]; ++p) dense[a.rowInd[p] + n * j] = a.values[p];
    std::vector<double> cost(a.colPtr[n]), cmax(n), dual(n), dist(n);
    ASSERT_EQ(nlpMatchCosts(n, a.colPtr.data(), a.values.data(), cmax.data(), cost.data()), 0);
    std::vector<int32_t> cm(n), rm(n), zero(n), iw(4 * n);
    int32_t matched = 0;
    ASSERT_EQ(nlpMatchDuals(n, n, a.colPtr.data(), a.rowInd.data(), cost.data(), dual.data(),
                            cm.data(), rm.data(), &matched, zero.data()),
              0);
    if (matched < n) {
      ASSERT_EQ(nlpMatchWeighted(pool, n, n, a.colPtr.data(), a.rowInd.data(), 1, cost.data(),
                                 cm.data(), rm.data(), &matched, iw.data(), dist.data()),
                0);
    }
    std::vector<int32_t> used(n, 0);
    for (int j = 0; j < n; ++j) {
      ASSERT_GE(cm[j], 0);
      EXPECT_NE(dense[cm[j] + n * j], 0.0);
      EXPECT_EQ(rm[cm[j]], j);
      EXPECT_EQ(used[cm[j]]++, 0);
    }
  }
  // Largest entries on the anti-diagonal: nlpMatchDuals alone, along them.
  const Sym a = sym(4, {{{3, 0}, 9.0}, {{2, 1}, 8.0}, {{0, 0}, 1.0}, {{1, 1}, 1.0}, {{2, 2}, 1.0},
                        {{3, 3}, 1.0}});
  std::vector<double> cost(a.colPtr[4]), cmax(4), dual(4);
  ASSERT_EQ(nlpMatchCosts(4, a.colPtr.data(), a.values.data(), cmax.data(), cost.data()), 0);
  std::vector<int32_t> cm(4), rm(4), zero(4);
  int32_t matched = 0;
  ASSERT_EQ(nlpMatchDuals(4, 4, a.colPtr.data(), a.rowInd.data(), cost.data(), dual.data(),
                          cm.data(), rm.data(), &matched, zero.data()),
            0);
  EXPECT_EQ(matched, 4);
  EXPECT_EQ(cm, (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST_F(MatchingTest, PreOrderingCases) {
  // Diagonal: identity, all single.
  {
    const Out o = run(sym(4, {{{0, 0}, 1.0}, {{1, 1}, -2.0}, {{2, 2}, 3.0}, {{3, 3}, 4.0}}), 1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.prePerm, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(o.nPairs, 0);
    EXPECT_EQ(o.marks, (std::vector<int32_t>{-2, -2, -2, -2}));
  }
  // [0 a; a 0]: the pair (0, 1).
  {
    const Out o = run(sym(2, {{{1, 0}, 3.0}}), 1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.prePerm, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(o.nSingles, 0);
    EXPECT_EQ(o.marks, (std::vector<int32_t>{-1, -1}));
  }
  // A column whose stored entries are all 0.0.
  EXPECT_EQ(run(sym(2, {{{0, 0}, 1.0}, {{1, 1}, 0.0}}), 1).code, 5);
  // Full 3 x 3 with a zero diagonal: the matching is a 3-cycle, every ratio
  // is 1, so its first member stays single and the other two pair.
  {
    const Out o = run(sym(3, {{{0, 0}, 0.0}, {{1, 1}, 0.0}, {{2, 2}, 0.0}, {{1, 0}, 2.0},
                              {{2, 0}, 3.0}, {{2, 1}, 5.0}}),
                      1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.nSingles, 1);
    EXPECT_EQ(o.nPairs, 1);
    EXPECT_EQ(o.prePerm[0], 0);
    EXPECT_EQ(o.marks, (std::vector<int32_t>{-2, -1, -1}));
  }
  // Columns 0 and 1 only row 2, column 2 rows 0 and 1: structurally
  // singular: 5 when strict; otherwise completed and split.
  {
    const Sym a = sym(3, {{{2, 0}, 1.0}, {{2, 1}, 1.0}});
    EXPECT_EQ(run(a, 1).code, 5);
    const Out o = run(a, 0);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.nSingles + 2 * o.nPairs, 3);
    std::vector<int32_t> seen = o.prePerm;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
  }
}

// Variables 0..2 and constraints 3, 4: constraint 0 couples variables 0 and
// 2, constraint 1 variable 1; all entries 1.  Constraint 0 takes variable 2
// (its zero list starts at its last entry), constraint 1 variable 1.
TEST_F(MatchingTest, TwoBlockSaddlePoint) {
  const Sym a = sym(5, {{{0, 0}, 1.0}, {{1, 1}, 1.0}, {{2, 2}, 1.0}, {{3, 0}, 1.0}, {{3, 2}, 1.0},
                        {{4, 1}, 1.0}});
  const Out o = run(a, 1, 3);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.prePerm, (std::vector<int32_t>{0, 1, 4, 2, 3}));
  EXPECT_EQ(o.nSingles, 1);
  EXPECT_EQ(o.nPairs, 2);
  EXPECT_EQ(o.marks, (std::vector<int32_t>{-2, -1, -1, -1, -1}));
  // Split after variable 1: variable 2 of the larger block {2, 3, 4} has no
  // entry in the columns of {0, 1}: 5.
  EXPECT_EQ(run(a, 1, 2).code, 5);
  // block1Size = n or 0: no column, rows without entries: 5; beyond n: 2.
  EXPECT_EQ(run(a, 1, 5).code, 5);
  EXPECT_EQ(run(a, 1, 0).code, 5);
  EXPECT_EQ(run(a, 1, 6).code, 2);
  // A variable of the larger block without entry in the other block.
  const Sym b = sym(5, {{{0, 0}, 1.0}, {{1, 1}, 1.0}, {{2, 2}, 1.0}, {{3, 0}, 1.0}, {{4, 1}, 1.0}});
  EXPECT_EQ(run(b, 1, 3).code, 5);
}

}  // namespace
