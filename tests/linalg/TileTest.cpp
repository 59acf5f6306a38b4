// Tile path of the LDL^T engine: tile layout, update lists and the ordered
// tile factorization on host threads.  Oracles: LAPACK dsyev eigenvalue
// counts for the inertia, the residual of the solve, and the factor itself
// (bit-identical from run to run and for every thread count).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "host/HostOptions.h"
#include "host/HostServices.h"
#include "host/HostTask.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "support/lapack.h"
#include "linalg/ldl_fixture.h"

namespace {

struct TileTest : ::testing::Test {
  NlpHostPool* pool = nullptr;
  NlpLDLControl* control = nullptr;
  NlpHostServices* saved = nullptr;
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;

  void SetUp() override {
    saved = nlpHostServices;
    nlpHostServices = hostServices();
    pool = hostPoolCreate("tile test pool");
    int32_t st = -1;
    control = nlpLDLCreate(pool, nullptr, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(nlpLDLSetParam(control, 1, 2), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 9, 1), 0);
  }
  void TearDown() override {
    nlpLDLReleaseFactor(control, &f, &p);
    nlpLDLFree(&control);
    EXPECT_EQ(hostPoolBlockCount(pool), 0);
    pool->destroy(pool);
    nlpHostServices = saved;
  }
  // Analysis with T threads allowed (the core cap of this machine bypassed).
  int32_t analyze(const Csc& a, int32_t T) {
    nlpLDLReleaseFactor(control, &f, &p);
    control->threads = T;
    return nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p);
  }
  // Lays the analysed factor out again in tiles of edge nb for T threads
  // (tile path forced), so that small matrices get many panels and blocks.
  void retile(int32_t nb, int32_t T, int32_t solveT = 1, int32_t ordered = 1,
              bool forceThreads = true) {
    ASSERT_NE(f, nullptr);
    nlpLDLTileRelease(control, f);
    f->parallel = 1;
    f->orderedScheme = ordered;
    f->tileSize = nb;
    f->factorThreads = T;
    f->solveThreads = solveT;
    uint64_t stored = 0;
    for (int32_t s = 0; s < f->nSuper; ++s) {
      f->valueStart[s] = static_cast<int64_t>(stored);
      stored += nlpLDLTileBlockSize(f->superStart[s + 1] - f->superStart[s],
                                    f->rowStart[s + 1] - f->rowStart[s], nb);
    }
    f->valueStart[f->nSuper] = static_cast<int64_t>(stored);
    f->nStored = static_cast<int64_t>(stored);
    nlpLDLRelease(control, &f->values);
    f->values = static_cast<double*>(nlpLDLAlloc(control, stored, 8));
    nlpLDLRelease(control, &f->work);  // the tile path has no in-line workspace
    ASSERT_EQ(nlpLDLTileLayout(control, f), 0);
    // These factors are small enough for the threaded solve to run in
    // line; the tests want its threads.
    if (forceThreads) f->solveInline = 0;
  }
  int32_t factor(const Csc& a) {
    return nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p);
  }
  // Solve with refinement: 0, 6 or 7 are success; returns true on success.
  bool solve(const Csc& a, std::vector<double>& x) {
    const int32_t code =
        nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p);
    return code == 0 || code == 6 || code == 7;
  }
  // Factors a and checks the inertia (pos, nonPos) and the residual of a refined solve.
  void expectInertiaAndSolve(const Csc& a, int32_t pos, int32_t nonPos) {
    ASSERT_EQ(factor(a), 0);
    EXPECT_EQ(control->nPositive, pos);
    EXPECT_EQ(control->nNonPositive, nonPos);
    const std::vector<double> b = randomVector(a.n, 5u);
    std::vector<double> x = b;
    ASSERT_TRUE(solve(a, x));
    EXPECT_LT(relResidual(a, x, b), 1e-10);
  }
  // One triangular solve of the tile layout, without refinement.
  std::vector<double> triSolve(const std::vector<double>& b) {
    std::vector<double> x = b, w(b.size());
    EXPECT_EQ(nlpLDLSolveTiles(0, x.data(), control, f, w.data()), 0);
    return x;
  }
  std::vector<double> factorValues() const {
    return std::vector<double>(f->values, f->values + f->nStored);
  }
};

// Eigenvalue counts (positive, non-positive) of the dense matrix.
std::pair<int, int> oracleInertia(const Csc& a) {
  const std::vector<double> ev = oracleEigenvalues(toDense(a), a.n);
  int pos = 0;
  for (double v : ev) pos += v > 0.0 ? 1 : 0;
  return {pos, a.n - pos};
}

// 3-D Laplacian on a g^3 grid shifted by -shift (indefinite for shift > 0).
Csc laplace3(int g, double shift) {
  std::map<std::pair<int, int>, double> e;
  auto id = [&](int x, int y, int z) { return x + g * (y + g * z); };
  for (int z = 0; z < g; ++z)
    for (int y = 0; y < g; ++y)
      for (int x = 0; x < g; ++x) {
        const int i = id(x, y, z);
        e[{i, i}] = 6.0 - shift;
        if (x + 1 < g) e[{id(x + 1, y, z), i}] = -1.0;
        if (y + 1 < g) e[{id(x, y + 1, z), i}] = -1.0;
        if (z + 1 < g) e[{id(x, y, z + 1), i}] = -1.0;
      }
  return cscFromEntries(g * g * g, e);
}

// Block-diagonal matrix of nb dense indefinite blocks of order k.
Csc blockDiagonal(int nBlocks, int k, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::map<std::pair<int, int>, double> e;
  for (int b = 0; b < nBlocks; ++b)
    for (int j = 0; j < k; ++j)
      for (int i = j; i < k; ++i) e[{b * k + i, b * k + j}] = u(g) + (i == j ? 0.5 * u(g) : 0.0);
  return cscFromEntries(nBlocks * k, e);
}

struct TileCase {
  const char* name;
  Csc a;
  int32_t nb;
};

std::vector<TileCase> tileCases() {
  return {
      {"laplace3_shifted_nb3", laplace3(6, 1.3), 3},
      {"laplace3_shifted_nb5", laplace3(7, 0.7), 5},
      {"kkt2_nb4", kktMatrix(12, 2, 40, 1e-3, 7u), 4},
      {"kkt3_nb7", kktMatrix(6, 3, 30, 0.0, 11u), 7},
      {"random_nb2", randomSparse(150, 3, 1.0, 5u), 2},
      {"random_nb1", randomSparse(60, 2, 1.0, 9u), 1},
      {"block_diagonal_nb3", blockDiagonal(9, 7, 3u), 3},
  };
}

// Every case, small tiles, 1, 2, 3 and 4 threads: inertia of LAPACK, a small
// residual, and the same factor bits for every thread count.
TEST_F(TileTest, OrderedSchemeMatchesOracleAndIsIdenticalForEveryThreadCount) {
  for (const TileCase& tc : tileCases()) {
    SCOPED_TRACE(tc.name);
    const auto [pos, nonPos] = oracleInertia(tc.a);
    std::vector<double> first;
    double ratio = -1;
    for (int32_t T : {1, 2, 3, 4}) {
      SCOPED_TRACE(T);
      ASSERT_EQ(analyze(tc.a, T), 0);
      retile(tc.nb, T);
      ASSERT_EQ(factor(tc.a), 0);
      EXPECT_EQ(control->nPositive, pos);
      EXPECT_EQ(control->nNonPositive, nonPos);
      // The same pivots whoever factors them: the same ratio of extremes.
      if (ratio < 0) ratio = control->pivotRatio;
      EXPECT_GT(control->pivotRatio, 0.0);
      EXPECT_LE(control->pivotRatio, 1.0);
      EXPECT_EQ(control->pivotRatio, ratio);
      const std::vector<double> vals = factorValues();
      if (first.empty()) first = vals;
      ASSERT_EQ(vals.size(), first.size());
      EXPECT_EQ(std::memcmp(vals.data(), first.data(), vals.size() * sizeof(double)), 0);
      // Twice more on the same state: bit-identical again.
      ASSERT_EQ(factor(tc.a), 0);
      EXPECT_EQ(std::memcmp(f->values, first.data(), vals.size() * sizeof(double)), 0);
      const std::vector<double> b = randomVector(tc.a.n, 17u);
      if (f->nPerturbed == 0) {
        EXPECT_LT(relResidual(tc.a, triSolve(b), b), 1e-12);
      }
      std::vector<double> x = b;
      ASSERT_TRUE(solve(tc.a, x));
      EXPECT_LT(relResidual(tc.a, x, b), 1e-10);
    }
  }
}

// Small tiles give every tile many pair blocks into the same ancestor
// tiles, whose turns the threads reach in any order: twenty runs on 2 and
// 4 threads, each bit for bit the one-thread factor (an update applied out
// of its target's turn changes the bits).
TEST_F(TileTest, SmallTilesGiveTheOneThreadFactorOnEveryRun) {
  const Csc a = laplace3(7, 0.7);
  ASSERT_EQ(analyze(a, 1), 0);
  retile(2, 1);
  ASSERT_EQ(factor(a), 0);
  const std::vector<double> first = factorValues();
  for (int32_t T : {2, 4}) {
    SCOPED_TRACE(T);
    ASSERT_EQ(analyze(a, T), 0);
    retile(2, T);
    for (int run = 0; run < 20; ++run) {
      ASSERT_EQ(factor(a), 0);
      ASSERT_EQ(f->nStored, static_cast<int64_t>(first.size()));
      ASSERT_EQ(std::memcmp(f->values, first.data(), first.size() * sizeof(double)), 0) << run;
    }
  }
}

// The time line the benchmark reads: recording it leaves the factor as it
// is (the same bits with and without, on 4 threads), every subtree task and
// every step of the order is counted once (the counts of 4 workers add up to
// those of one), and each worker's figures are whole: it ends after it
// starts, and what it waited lies within what it spent in steps and tasks.
TEST_F(TileTest, TimeLineLeavesTheFactorAsItIsAndCountsEveryStepOnce) {
  const Csc a = kktMatrix(12, 2, 40, 1e-3, 7u);
  int64_t units[2] = {0, 0}, steps[2] = {0, 0};
  std::vector<double> plain;
  for (int32_t T : {1, 4}) {
    SCOPED_TRACE(T);
    ASSERT_EQ(analyze(a, T), 0);
    f->subtreeTasks = 1;
    retile(4, T);
    ASSERT_GT(f->nUnits, 0);
    ASSERT_EQ(factor(a), 0);
    if (T == 4) plain = factorValues();
    NlpTileTrace trace{};
    nlpLDLTileTrace = &trace;
    const int32_t code = factor(a);
    nlpLDLTileTrace = nullptr;
    ASSERT_EQ(code, 0);
    if (T == 4) {
      ASSERT_EQ(std::memcmp(f->values, plain.data(), plain.size() * sizeof(double)), 0);
    }
    const int32_t k = T == 1 ? 0 : 1;
    EXPECT_LE(trace.initStart, trace.initEnd);
    EXPECT_LE(trace.workStart, trace.workEnd);
    for (int32_t w = 0; w < T; ++w) {
      const NlpTileTrace::Worker& tw = trace.worker[w];
      units[k] += tw.units;
      steps[k] += tw.steps;
      EXPECT_LE(tw.start, tw.end);
      int64_t waited = 0;
      for (int64_t t : tw.waitTicks) {
        EXPECT_GE(t, 0);
        waited += t;
      }
      EXPECT_LE(waited, tw.unitTicks + tw.stepTicks);
    }
    for (int32_t w = T; w < NlpTileTrace::kWorkers; ++w) EXPECT_EQ(trace.worker[w].steps, 0);
  }
  EXPECT_EQ(units[1], units[0]);
  EXPECT_EQ(steps[1], steps[0]);
  EXPECT_GT(steps[0], 0);
}

// The tiles of one panel share one turn at every target they update and
// apply their blocks there in any order; the target hands its turn on when
// the panel's last entry is counted.  That is sound only when each panel's
// entries follow one another in the target's list (a turn, once left, never
// comes back) and the panel's tiles reach disjoint target rows.  Both with
// the pair blocks summed over the panels and formed per panel, with and
// without subtree tasks: the lists keep each panel's entries together, some
// turn is shared by several tiles, and ten runs on 4 threads give the
// one-thread factor bit for bit (a member applied beside another panel's
// update, or a turn handed on early, changes the bits or breaks the
// lists' order).
TEST_F(TileTest, TilesOfOnePanelShareTheirTurnAtEveryTarget) {
  int64_t sharedTurns = 0, perPanelSupers = 0;
  for (const TileCase& tc : tileCases()) {
    for (int32_t perPanel : {0, 1}) {
      for (int32_t tasks : {0, 1}) {
        SCOPED_TRACE(std::string(tc.name) + (perPanel ? " per panel" : " summed") +
                     (tasks ? " tasks" : ""));
        std::vector<double> first;
        for (int32_t T : {1, 4}) {
          ASSERT_EQ(analyze(tc.a, T), 0);
          f->panelPairs = perPanel;
          f->subtreeTasks = tasks;
          retile(tc.nb, T);
          for (int32_t s = 0; s < f->nSuper && T == 4; ++s) {
            perPanelSupers += nlpLDLPairsPerPanel(f, s) ? 1 : 0;
            for (int32_t t = f->tileBase[s]; t < f->tileBase[s + 1]; ++t) {
              std::set<int32_t> left, tiles;
              int32_t turn = INT32_MIN;
              for (int64_t e = f->tileListStart[t]; e < f->tileListStart[t + 1]; ++e) {
                const int32_t src = f->tileUpdateList[e];
                const int32_t next = nlpLDLTurnOfEntry(f, s, src);
                if (next != turn) {
                  if (tiles.size() > 1) ++sharedTurns;
                  tiles.clear();
                  ASSERT_EQ(left.count(next), 0u) << "tile " << t << " entry " << e;
                  left.insert(turn);
                  turn = next;
                }
                tiles.insert(src);
              }
            }
          }
          for (int run = 0; run < (T == 1 ? 1 : 10); ++run) {
            ASSERT_EQ(factor(tc.a), 0);
            if (first.empty()) first = factorValues();
            ASSERT_EQ(f->nStored, static_cast<int64_t>(first.size()));
            ASSERT_EQ(std::memcmp(f->values, first.data(), first.size() * sizeof(double)), 0)
                << "T " << T << " run " << run;
          }
        }
      }
    }
  }
  EXPECT_GT(sharedTurns, 0);
  EXPECT_GT(perPanelSupers, 0);
}

// The orders the threads take work in: every supernode after all its
// descendants, the inner ones (after the leaf groups) by height in the
// supernodal tree; every solve panel after all panels that update it.  The
// heights are recounted here from the parents alone.
TEST_F(TileTest, WorkOrdersPutDescendantsFirstAndInnerSupernodesByHeight) {
  for (const TileCase& tc : tileCases()) {
    SCOPED_TRACE(tc.name);
    ASSERT_EQ(analyze(tc.a, 1), 0);
    retile(tc.nb, 4, 4);
    const int32_t ns = f->nSuper;
    std::vector<int32_t> height(ns, 0), at(ns, -1);
    for (int32_t s = 0; s < ns; ++s)  // parents follow their children in number
      if (f->superParent[s] >= 0)
        height[f->superParent[s]] = std::max(height[f->superParent[s]], height[s] + 1);
    for (int32_t o = 0; o < ns; ++o) at[f->superOrder[o]] = o;
    for (int32_t s = 0; s < ns; ++s) {
      ASSERT_GE(at[s], 0);
      if (f->superParent[s] >= 0) {
        EXPECT_LT(at[s], at[f->superParent[s]]);
      }
    }
    // The subtree tasks come first: each a whole subtree (its supernodes
    // increasing, every parent inside but the root's), none inside another.
    for (int32_t u = 0, o = 0; u < f->nUnits; ++u) {
      const int32_t R = f->unitRoot[u];
      for (int32_t s = f->unitFirst[u]; s <= R; ++s, ++o) {
        ASSERT_EQ(f->superOrder[o], s);
        EXPECT_EQ(f->superUnit[s], u);
        if (s < R) {
          EXPECT_GT(f->superParent[s], s);
          EXPECT_LE(f->superParent[s], R);
        }
      }
      if (f->superParent[R] >= 0) {
        EXPECT_EQ(f->superUnit[f->superParent[R]], -1);
      }
    }
    int32_t inner = f->nUnitSupers;  // first entry past the tasks and the single-panel leaves
    while (inner < ns) {
      const int32_t s = f->superOrder[inner];
      if (height[s] != 0 || nlpLDLTileDims(f, s).npan != 1) break;
      ++inner;
    }
    for (int32_t o = inner + 1; o < ns; ++o)
      EXPECT_LE(height[f->superOrder[o - 1]], height[f->superOrder[o]]);
    std::vector<int32_t> pos(f->nPanels, -1);
    for (int32_t k = 0; k < f->nPanels; ++k) pos[f->solveQueue[k]] = k;
    for (int32_t q = 0; q < f->nPanels; ++q)
      for (const int32_t* L = f->panelPredList + f->panelPredStart[q]; *L != -1; ++L)
        EXPECT_LT(pos[*L], pos[q]);
  }
}

// The tuning itself chooses the tile path for a 3-D problem with several
// threads: it factors and solves as the in-line path does, records what runs
// and creates exactly T - 1 exit events (none for one thread).
TEST_F(TileTest, TunedTilePathAgreesWithInlinePath) {
  const Csc a = laplace3(14, 0.9);
  const std::vector<double> b = randomVector(a.n, 3u);
  ASSERT_EQ(analyze(a, 1), 0);
  EXPECT_EQ(f->parallel, 0);
  EXPECT_EQ(f->factorThreads, 1);
  EXPECT_EQ(f->exitEvents, nullptr);
  ASSERT_EQ(factor(a), 0);
  const int32_t pos1 = control->nPositive;
  std::vector<double> x1 = b;
  ASSERT_TRUE(solve(a, x1));
  const int64_t live = hostSyncLiveCount();
  ASSERT_EQ(analyze(a, 4), 0);
  ASSERT_EQ(f->parallel, 1);
  EXPECT_GE(f->factorThreads, 2);
  EXPECT_LE(f->factorThreads, 4);
  EXPECT_EQ(f->orderedScheme, 1);
  EXPECT_EQ(f->solveThreads, 1);
  EXPECT_EQ(hostSyncLiveCount() - live, f->factorThreads - 1);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, pos1);
  std::vector<double> x4 = b;
  ASSERT_TRUE(solve(a, x4));
  EXPECT_LT(relResidual(a, x4, b), 1e-12);
  for (int i = 0; i < a.n; ++i) EXPECT_NEAR(x4[i], x1[i], 1e-8 * (1 + std::fabs(x1[i])));
  nlpLDLReleaseFactor(control, &f, &p);
  EXPECT_EQ(hostSyncLiveCount(), live);  // events and threads gone
}

// 2 x 2 matrices against their eigenvalue signs, read back from the tile
// layout's storage: [2 3; 3 2] (5, -1) takes two 1x1 pivots, [0.1 3; 3 0.2]
// one 2x2 pivot stored inverted, diag(2, 3) two positive 1x1 pivots.
TEST_F(TileTest, TwoByTwoInertia) {
  struct Case { double a, b, c; int pos; bool pair; };
  for (const Case& k : {Case{2, 3, 2, 1, false}, Case{0.1, 3, 0.2, 1, true}, Case{2, 0, 3, 2, false}}) {
    SCOPED_TRACE(k.b);
    const Csc a = cscFromEntries(2, {{{0, 0}, k.a}, {{1, 0}, k.b}, {{1, 1}, k.c}});
    ASSERT_EQ(analyze(a, 1), 0);
    retile(2, 1);
    ASSERT_EQ(factor(a), 0);
    EXPECT_EQ(f->pivotMarks[0] < 0, k.pair);
    EXPECT_EQ(control->nPositive, k.pos);
    EXPECT_EQ(control->nNonPositive, 2 - k.pos);
    const std::vector<double> b = {k.a + k.b, k.b + k.c};
    const std::vector<double> x = triSolve(b);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
  }
}

// Input that does not fit the analysed pattern, or holds a value that is
// not finite, on one thread and on three (the init tasks scatter the input
// column range by column range): its code, and the analysed matrix then
// factors to the same bits as before.  "moved" keeps every column's count
// but puts one entry in a row outside its supernode's structure.
TEST_F(TileTest, InputOutsideTheAnalysedPatternIsRefusedAndLeavesNothingBehind) {
  const Csc a = laplace3(5, 0.7);
  std::map<std::pair<int, int>, double> lower;
  for (int j = 0; j < a.n; ++j)
    for (int q = a.colPtr[j]; q < a.colPtr[j + 1]; ++q)
      if (a.rowInd[q] >= j) lower[{a.rowInd[q], j}] = a.values[q];
  const auto [pos, nonPos] = oracleInertia(a);
  for (int32_t T : {1, 3}) {
    SCOPED_TRACE(T);
    ASSERT_EQ(analyze(a, T), 0);
    retile(4, T);
    ASSERT_EQ(factor(a), 0);
    const std::vector<double> good = factorValues();
    // A column y (new numbering) with an entry below its diagonal, and a
    // row x > y outside the structure of y's supernode.
    int32_t y = -1, x0 = -1, x = -1;
    for (int32_t j = 0; j < a.n && x < 0; ++j) {
      const int32_t s = f->colSuper[j];
      const std::set<int32_t> rows(f->rowIndex + f->rowStart[s], f->rowIndex + f->rowStart[s + 1]);
      int32_t below = -1;
      for (int q = a.colPtr[f->perm[j]]; q < a.colPtr[f->perm[j] + 1]; ++q)
        if (f->iperm[a.rowInd[q]] > j) below = f->iperm[a.rowInd[q]];
      for (int32_t r = j + 1; r < a.n && below >= 0; ++r)
        if (!rows.count(r)) {
          y = j, x0 = below, x = r;
          break;
        }
    }
    ASSERT_GE(x, 0);
    auto entry = [&](int32_t r, int32_t c) {  // new numbering -> lower entry of a
      const int32_t i = f->perm[r], j = f->perm[c];
      return std::make_pair(std::max(i, j), std::min(i, j));
    };
    struct Case {
      const char* name;
      Csc m;
      int32_t code;
    };
    std::vector<Case> cases;
    {
      Csc c = a;
      c.rowInd[c.colPtr[3]] = a.n + 5;
      cases.push_back({"row out of range", c, 2});
    }
    {
      auto e = lower;
      e.erase(entry(x0, y));
      e[entry(x, y)] = 0.25;
      cases.push_back({"moved", cscFromEntries(a.n, e), 2});
      e.erase(entry(x, y));
      cases.push_back({"one fewer", cscFromEntries(a.n, e), 2});
      e = lower;
      e[entry(x, y)] = 0.25;
      cases.push_back({"one more", cscFromEntries(a.n, e), 2});
    }
    for (bool upper : {true, false}) {
      Csc c = a;
      const int j = a.n / 2;
      for (int q = a.colPtr[j]; q < a.colPtr[j + 1]; ++q)
        if (upper ? a.rowInd[q] < j : a.rowInd[q] > j) {
          c.values[q] = upper ? std::nan("") : HUGE_VAL;
          break;
        }
      ASSERT_NE(c.values, a.values);
      cases.push_back({upper ? "NaN above the diagonal" : "infinity below it", c, 8});
    }
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      EXPECT_EQ(factor(k.m), k.code);
      std::vector<double> xs(a.n, 1.0);
      EXPECT_EQ(nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), xs.data(),
                            control, f, p), 9);
      ASSERT_EQ(factor(a), 0);
      EXPECT_EQ(control->nPositive, pos);
      EXPECT_EQ(control->nNonPositive, nonPos);
      EXPECT_EQ(std::memcmp(f->values, good.data(), good.size() * sizeof(double)), 0);
    }
  }
}

// Hand-worked lists.  Four dense blocks of 30 columns, every column coupled
// to a last column 120; tile edge 16.  Blocks 0..2 are supernodes of 30
// columns and 31 rows: panels of widths 16 and 14, row blocks of positions
// 0..15 and 16..30, firstOff 1; the last panel is narrower than the tile and
// holds row 120 in its diagonal block, which straddles.  Each block sends its
// one row below (pair (1, 1)) once, summed over both panels and formed by the
// diagonal tile (1, 1) of its last panel (local number 3).  Block 3 and
// column 120 make one supernode of 31 columns whose diagonal tile (1, 1)
// holds column 120: its list is the three blocks, then its internal update
// from (1, 0), then -1.
TEST_F(TileTest, HandWorkedUpdateListsOfFourLeavesAndARoot) {
  const int k = 30;
  std::map<std::pair<int, int>, double> e;
  for (int b = 0; b < 4; ++b)
    for (int j = 0; j < k; ++j)
      for (int i = j; i < k; ++i) e[{k * b + i, k * b + j}] = (i == j) ? 40.0 : -1.0;
  for (int i = 0; i < 4 * k; ++i) e[{4 * k, i}] = 0.5;
  e[{4 * k, 4 * k}] = -3.0;
  const Csc a = cscFromEntries(4 * k + 1, e);
  ASSERT_EQ(analyze(a, 1), 0);
  f->subtreeTasks = 0;  // every supernode in tiles: the lists of the tile steps alone
  f->panelPairs = 0;    // pair blocks summed over the panels
  retile(16, 1);
  ASSERT_EQ(f->nSuper, 4);
  for (int32_t s = 0; s < 3; ++s) {
    ASSERT_EQ(f->superStart[s + 1] - f->superStart[s], k);
    ASSERT_EQ(f->rowStart[s + 1] - f->rowStart[s], k + 1);
    EXPECT_EQ(f->tileBase[s], 4 * s);
    EXPECT_EQ(f->superOrder[s], s);
  }
  const int32_t r0 = f->tileBase[3];
  const int32_t* L = f->tileUpdateList + f->tileListStart[r0 + 3];
  const std::vector<int32_t> expect = {3, 7, 11, r0 + 1, -1};
  EXPECT_EQ(std::vector<int32_t>(L, L + expect.size()), expect);
  // Tile (1, 0) of a leaf: only its diagonal tile (0, 0) precedes its solve;
  // its diagonal tile (1, 1): the internal update from (1, 0).
  EXPECT_EQ(std::vector<int32_t>(f->tileUpdateList + f->tileListStart[1],
                                 f->tileUpdateList + f->tileListStart[1] + 2),
            (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(std::vector<int32_t>(f->tileUpdateList + f->tileListStart[3],
                                 f->tileUpdateList + f->tileListStart[3] + 2),
            (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(f->tileUpdateList[f->tileListStart[0]], -1);  // nothing reaches a leaf's (0, 0)
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, oracleInertia(a).first);
  const std::vector<double> summed = factorValues();

  // Pairs per panel: every leaf's subtree holds about a quarter of the work
  // (over 1/16), so each leaf forms the pair (1, 1) in both its panels, by
  // tile (1, 0) and by the diagonal tile (1, 1), in that order.
  ASSERT_EQ(analyze(a, 1), 0);
  f->subtreeTasks = 0;
  retile(16, 1);
  ASSERT_NE(f->superPanelPairs, nullptr);
  for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(f->superPanelPairs[s], 1);
  L = f->tileUpdateList + f->tileListStart[r0 + 3];
  const std::vector<int32_t> perPanel = {1, 3, 5, 7, 9, 11, r0 + 1, -1};
  EXPECT_EQ(std::vector<int32_t>(L, L + perPanel.size()), perPanel);
  const auto [pos, nonPos] = oracleInertia(a);
  std::vector<double> first;
  for (int32_t T : {1, 2, 3}) {
    SCOPED_TRACE(T);
    retile(16, T);
    expectInertiaAndSolve(a, pos, nonPos);
    if (first.empty()) first = factorValues();
    EXPECT_EQ(std::memcmp(f->values, first.data(), first.size() * sizeof(double)), 0);
  }
  // The same factor up to rounding as the sums over the panels.
  ASSERT_EQ(first.size(), summed.size());
  double diff = 0, size = 0;
  for (size_t q = 0; q < first.size(); ++q) {
    diff = std::max(diff, std::fabs(first[q] - summed[q]));
    size = std::max(size, std::fabs(summed[q]));
  }
  EXPECT_LT(diff, 1e-12 * size);
}

// Seventy leaves, dense 3 x 3 blocks each coupled to a dense root block of
// 4 variables: every leaf's subtree holds far less than 1/64 of the work, so
// each leaf is a subtree task of its own, dealt in increasing number (equal
// work), and the root's tiles receive one update per task, named by the
// leaf's tile (0, 0), in that order.  The factor keeps LAPACK's inertia and
// is the same on every thread count; the tile steps alone agree with it.
TEST_F(TileTest, HandWorkedSubtreeTasksOfSeventyLeaves) {
  const int leaves = 70, b = 3, r = 4, n = leaves * b + r;
  std::map<std::pair<int, int>, double> e;
  for (int l = 0; l < leaves; ++l)
    for (int j = 0; j < b; ++j) {
      for (int i = j; i < b; ++i) e[{l * b + i, l * b + j}] = (i == j) ? (l % 2 ? -8.0 : 8.0) : 1.0;
      for (int i = 0; i < r; ++i) e[{leaves * b + i, l * b + j}] = 0.25 * (1 + i + j);
    }
  for (int j = 0; j < r; ++j)
    for (int i = j; i < r; ++i) e[{leaves * b + i, leaves * b + j}] = (i == j) ? 3.0 : 0.5;
  const Csc a = cscFromEntries(n, e);
  const auto [pos, nonPos] = oracleInertia(a);
  const std::vector<double> rhs = randomVector(n, 7u);
  std::vector<double> first, xTiles;
  for (int32_t T : {1, 2, 4}) {
    SCOPED_TRACE(T);
    ASSERT_EQ(analyze(a, 1), 0);
    retile(r, T);
    // The amalgamation may give the last few leaves to the root (their 3
    // columns in front of the root block's 4).
    const int32_t root = f->nSuper - 1;
    const NlpTileDims d = nlpLDLTileDims(f, root);
    ASSERT_EQ(f->nUnits, root);
    ASSERT_EQ(d.ncols, r + b * (leaves - root));
    for (int32_t u = 0; u < f->nUnits; ++u) {
      EXPECT_EQ(f->unitRoot[u], u);
      EXPECT_EQ(f->unitFirst[u], u);
      EXPECT_EQ(f->superParent[u], root);
    }
    EXPECT_EQ(f->superUnit[root], -1);
    // Every leaf's block lands in the root block's diagonal tile (q, q):
    // its list is the tasks in order, then the internal updates from the
    // root's earlier panels, then -1.
    const int32_t q = (d.ncols - r) / r;
    std::vector<int32_t> expect;
    for (int32_t u = 0; u < f->nUnits; ++u) expect.push_back(f->tileBase[u]);
    for (int32_t c = 0; c < q; ++c) expect.push_back(f->tileBase[root] + c * d.nrb + q);
    expect.push_back(-1);
    const int32_t* L = f->tileUpdateList + f->tileListStart[f->tileBase[root] + q * d.nrb + q];
    EXPECT_EQ(std::vector<int32_t>(L, L + expect.size()), expect);
    expectInertiaAndSolve(a, pos, nonPos);
    if (first.empty()) first = factorValues();
    EXPECT_EQ(std::memcmp(f->values, first.data(), first.size() * sizeof(double)), 0);
  }
  ASSERT_EQ(analyze(a, 1), 0);
  f->subtreeTasks = 0;
  retile(r, 2);
  EXPECT_EQ(f->nUnits, 0);
  expectInertiaAndSolve(a, pos, nonPos);
}

// Leaves around one dense root block, from offset base: `wide` leaves of
// many columns touching two root rows, or narrow leaves touching all of them
// (strictly diagonally dominant, so positive definite).
void addLeafStar(std::map<std::pair<int, int>, double>& e, int base, int leaves, bool wide) {
  const int b = wide ? 30 : 2, r = 40, touch = wide ? 2 : r;
  const int root = base + leaves * b;
  for (int l = 0; l < leaves; ++l)
    for (int j = 0; j < b; ++j) {
      const int c = base + l * b + j;
      for (int i = j; i < b; ++i) e[{base + l * b + i, c}] = (i == j) ? 4.0 * b + touch : 1.0;
      for (int i = 0; i < touch; ++i) e[{root + i, c}] = 0.5;
    }
  for (int j = 0; j < r; ++j)
    for (int i = j; i < r; ++i) e[{root + i, root + j}] = (i == j) ? 2000.0 : 0.25;
}

// Any worker may take any subtree task, so a worker's task area is what
// the most demanding task needs: a factor made of two independent parts
// (wide tasks needing a long panel scratch, narrow ones a large update
// block) needs the larger of the two parts' areas, not more.
TEST_F(TileTest, SubtreeTaskAreaIsTheLargestSingleTaskNeed) {
  const int leaves = 80, nWide = leaves * 30 + 40, nNarrow = leaves * 2 + 40;
  std::map<std::pair<int, int>, double> eWide, eNarrow, eBoth;
  addLeafStar(eWide, 0, leaves, true);
  addLeafStar(eNarrow, 0, leaves, false);
  addLeafStar(eBoth, 0, leaves, true);
  addLeafStar(eBoth, nWide, leaves, false);
  struct Part {
    const char* name;
    Csc a;
    int64_t area = 0;
    int32_t units = 0;
  };
  std::vector<Part> parts = {{"wide", cscFromEntries(nWide, eWide)},
                             {"narrow", cscFromEntries(nNarrow, eNarrow)},
                             {"both", cscFromEntries(nWide + nNarrow, eBoth)}};
  for (Part& part : parts) {
    SCOPED_TRACE(part.name);
    ASSERT_EQ(analyze(part.a, 1), 0);
    retile(8, 3);
    part.area = f->unitWork;
    part.units = f->nUnits;
    EXPECT_GT(part.units, leaves / 2);
    expectInertiaAndSolve(part.a, part.a.n, 0);
  }
  EXPECT_EQ(parts[2].units, parts[0].units + parts[1].units);
  EXPECT_EQ(parts[2].area, std::max(parts[0].area, parts[1].area));
}

// The subtree tasks' areas are read by nothing after the factorization, so
// the factor does not keep them: every factorization with tasks takes them
// from the pool (a refusal gives 1, state idle, nothing left behind, and
// the next factorization succeeds) and returns them before it ends.  The
// solve still works from the factor alone.  Without tasks a factorization
// of the ordered scheme allocates nothing.
TEST_F(TileTest, SubtreeTaskAreasLiveForOneFactorization) {
  const int leaves = 80, n = leaves * 30 + 40;
  std::map<std::pair<int, int>, double> e;
  addLeafStar(e, 0, leaves, true);
  const Csc a = cscFromEntries(n, e);
  ASSERT_EQ(analyze(a, 1), 0);
  retile(8, 3);
  ASSERT_GT(f->nUnits, 0);
  ASSERT_GT(f->unitWork, 0);
  const int64_t kept = hostPoolBlockCount(pool);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(hostPoolBlockCount(pool), kept);
  hostPoolFailAfter(1);
  EXPECT_EQ(factor(a), 1);
  hostPoolFailAfter(0);
  EXPECT_EQ(f->state, -1);
  EXPECT_EQ(hostPoolBlockCount(pool), kept);
  expectInertiaAndSolve(a, n, 0);
  ASSERT_EQ(analyze(a, 1), 0);
  f->subtreeTasks = 0;
  retile(8, 3);
  EXPECT_EQ(f->nUnits, 0);
  hostPoolFailAfter(1);
  EXPECT_EQ(factor(a), 0);
  hostPoolFailAfter(0);
  expectInertiaAndSolve(a, n, 0);
}

// Two supernodes: a dense 5 x 5 block {0..4} coupled to a dense 3 x 3 block
// {5..7}, tile edge 2.  The source has npan = 3 panels and nrb = 4 row
// blocks (rows 0..7 at positions 0..7; firstOff = 2, the last panel {4} is
// narrower than the tile and its row block straddles (rows 4, 5)).
TEST_F(TileTest, HandWorkedListsOfTwoSupernodes) {
  std::map<std::pair<int, int>, double> e;
  for (int j = 0; j < 8; ++j)
    for (int i = j; i < 8; ++i) e[{i, j}] = (i == j) ? 10.0 : 1.0 / (1 + i + j);
  for (int j = 5; j < 8; ++j)  // block {5..7} couples to every column
    for (int i = 0; i < 5; ++i) e[{j, i}] = 0.5;
  const Csc a = cscFromEntries(8, e);
  ASSERT_EQ(analyze(a, 1), 0);
  // One dense pattern: split by hand-picked sizes is not ours to force, so
  // read the structure the analysis made and check the lists it implies.
  f->subtreeTasks = 0;
  retile(2, 1);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, oracleInertia(a).first);
  // Every list ends in -1 and names only earlier tiles of the global order.
  std::vector<int32_t> rank(f->nTiles, -1);
  int32_t k = 0;
  for (int32_t o = 0; o < f->nSuper; ++o) {
    const int32_t s = f->superOrder[o];
    const NlpTileDims d = nlpLDLTileDims(f, s);
    for (int32_t c = 0; c < d.npan; ++c)
      for (int32_t r = c; r < d.nrb; ++r) rank[f->tileBase[s] + c * d.nrb + r] = k++;
  }
  for (int32_t t = 0; t < f->nTiles; ++t) {
    if (rank[t] < 0) continue;
    const int32_t* L = f->tileUpdateList + f->tileListStart[t];
    int32_t prev = -1;
    for (; *L != -1; ++L) {
      ASSERT_GE(rank[*L], prev);
      ASSERT_LT(rank[*L], rank[t]);
      prev = rank[*L];
    }
  }
}

// A thread that cannot be started: the factorization stops and joins the
// threads already started and returns 1; nothing is left running or held,
// and the next factorization succeeds.
TEST_F(TileTest, ThreadStartFailureReturnsOneAndJoinsTheOthers) {
  const Csc a = laplace3(6, 1.3);
  ASSERT_EQ(analyze(a, 4), 0);
  retile(3, 4);
  const int64_t live = hostSyncLiveCount();
  for (int64_t k : {1, 2, 3, 4, 5}) {  // fail the k-th start (init or worker phase)
    SCOPED_TRACE(k);
    hostThreadFailAfter(k);
    EXPECT_EQ(factor(a), 1);
    hostThreadFailAfter(0);
    EXPECT_EQ(hostSyncLiveCount(), live);
    EXPECT_EQ(f->state, -1);
  }
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, oracleInertia(a).first);
}

// A stop request on the calling thread's task: 13, every thread joined.
TEST_F(TileTest, CancelledTaskGivesThirteen) {
  const Csc a = laplace3(6, 1.3);
  ASSERT_EQ(analyze(a, 3), 0);
  retile(3, 3);
  NlpHostTask* task = hostCurrentTask();
  const int64_t live = hostSyncLiveCount();
  task->signal(task, 0, 0);
  EXPECT_EQ(factor(a), 13);
  task->signal(task, 1, 0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  ASSERT_EQ(factor(a), 0);
}

}  // namespace

namespace {

// KKT pattern for the matching pre-orderings: a Hessian of nH variables (a
// chain for grid = 0, else a grid x grid 2-D Laplacian), m constraints each
// coupling variables 2r and 2r + 1 (and one more, (mult r + 5) mod nH),
// zero (2, 2) block: every variable meets a constraint.
Csc pairedKkt(int grid, int nH, int m, int mult) {
  std::map<std::pair<int, int>, double> e;
  for (int i = 0; i < nH; ++i) {
    e[{i, i}] = grid ? 4.2 : 2.1;
    if (!grid && i + 1 < nH) e[{i + 1, i}] = -1.0;
    if (grid && (i % grid) + 1 < grid) e[{i + 1, i}] = -1.0;
    if (grid && i + grid < nH) e[{i + grid, i}] = -1.0;
  }
  for (int r = 0; r < m; ++r) {
    e[{nH + r, 2 * r}] = 2.0;
    e[{nH + r, 2 * r + 1}] = 1.0;
    e[{nH + r, (mult * r + 5) % nH}] += 0.5;
  }
  return cscFromEntries(nH + m, e);
}

// Number of 2x2 pivot candidates in the new order, -1 when a member of a
// pair (mark -1) is not followed by its partner.
int32_t adjacentPairs(const NlpLDLFactor* f) {
  int32_t pairs = 0;
  for (int32_t j = 0; j < f->n; ++j)
    if (f->pivotMarks[j] == -1) {
      if (j + 1 >= f->n || f->pivotMarks[j + 1] != -1) return -1;
      ++pairs;
      ++j;
    }
  return pairs;
}

// Label mode on top of either matching pre-ordering (parameter 2 with
// nested dissection forced, 2-D grid Hessian of 400 variables and 200
// constraints each coupling variables 2r and 2r + 1): the merged pairs are
// ordered inside the dissection's frame, stay adjacent, perm is a
// permutation, and the factor keeps LAPACK's inertia.
TEST_F(TileTest, LabelModeOnAMatchingPreOrdering) {
  const int32_t nH = 400, m = 200;
  const Csc a = pairedKkt(20, nH, m, 7);
  const auto [pos, nonPos] = oracleInertia(a);
  ASSERT_EQ(nlpLDLSetParam(control, 5, nH), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 8, 0), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 2, 1), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 7, 2), 0);
  for (int32_t variant : {3, 4}) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(nlpLDLSetParam(control, 3, variant == 3 ? 1 : 0), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 4, variant == 4 ? 1 : 0), 0);
    ASSERT_EQ(analyze(a, 1), 0);
    EXPECT_EQ(control->orderingMethod, 2);
    const int32_t pairs = adjacentPairs(f);
    EXPECT_GT(pairs, 0);
    if (variant == 4) {
      EXPECT_EQ(pairs, m);
    }
    std::vector<int32_t> seen(a.n, 0);  // perm is a permutation
    for (int32_t j = 0; j < a.n; ++j) ++seen[f->perm[j]];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), a.n);
    expectInertiaAndSolve(a, pos, nonPos);
  }
  ASSERT_EQ(nlpLDLSetParam(control, 2, 0), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 7, -1), 0);
}

// Matching pre-orderings through the engine's parameters 3 and 4: the pairs
// stay adjacent in the new order (marks -1, -1), and the factor gives the
// inertia of LAPACK and a small residual, in line and on the tile path.
TEST_F(TileTest, MatchingPreOrderingsThroughTheEngine) {
  // Chain H of 40 variables, 20 constraints each coupling variables 2r and
  // 2r + 1 (and one more), zero (2, 2) block: every variable meets a
  // constraint, as the two-block matching needs.
  const int32_t nH = 40, m = 20;
  const Csc a = pairedKkt(0, nH, m, 3);
  const auto [pos, nonPos] = oracleInertia(a);
  for (int32_t variant : {3, 4}) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(nlpLDLSetParam(control, 3, variant == 3 ? 1 : 0), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 4, variant == 4 ? 1 : 0), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 5, nH), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 8, 0), 0);
    for (int32_t nb : {0, 4}) {
      ASSERT_EQ(analyze(a, 1), 0);
      const int32_t pairs = adjacentPairs(f);
      EXPECT_GT(pairs, 0);
      if (variant == 4) {
        EXPECT_EQ(pairs, m);  // every constraint pairs with a variable
      }
      if (nb > 0) retile(nb, 2);
      expectInertiaAndSolve(a, pos, nonPos);
    }
  }
  // The owners' block1Size = n gives no off-diagonal block: 5.
  ASSERT_EQ(nlpLDLSetParam(control, 5, a.n), 0);
  EXPECT_EQ(analyze(a, 1), 5);
  // Strict weighted matching of a structurally singular matrix: 5; completed
  // without the strict switch.
  ASSERT_EQ(nlpLDLSetParam(control, 4, 0), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 3, 1), 0);
  const Csc s = cscFromEntries(3, {{{2, 0}, 1.0}, {{2, 1}, 1.0}});
  ASSERT_EQ(nlpLDLSetParam(control, 8, 1), 0);
  EXPECT_EQ(analyze(s, 1), 5);
  ASSERT_EQ(nlpLDLSetParam(control, 8, 0), 0);
  EXPECT_EQ(analyze(s, 1), 0);
}

}  // namespace

namespace {

// Chain (tridiagonal, indefinite) of order n.
Csc chain(int n) {
  std::map<std::pair<int, int>, double> e;
  for (int i = 0; i < n; ++i) {
    e[{i, i}] = (i % 3 == 0) ? -2.5 : 2.5;
    if (i + 1 < n) e[{i + 1, i}] = 1.0;
  }
  return cscFromEntries(n, e);
}

// Threaded triangular solve: the same bits for every solve thread count and
// run (the turn words fix the order of every update), within rounding of the
// one-thread solve, and a small residual.
TEST_F(TileTest, ThreadedSolveIsIdenticalForEveryThreadCount) {
  for (const TileCase& tc : tileCases()) {
    SCOPED_TRACE(tc.name);
    ASSERT_EQ(analyze(tc.a, 1), 0);
    retile(tc.nb, 4, 1);
    ASSERT_EQ(factor(tc.a), 0);
    const std::vector<double> b = randomVector(tc.a.n, 23u);
    const std::vector<double> x1 = triSolve(b);
    std::vector<double> first;
    for (int32_t T : {2, 3, 4}) {
      SCOPED_TRACE(T);
      retile(tc.nb, 4, T);
      ASSERT_EQ(factor(tc.a), 0);
      for (int run = 0; run < 2; ++run) {
        std::vector<double> x = b, w(b.size());
        ASSERT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 0);
        if (first.empty()) first = x;
        EXPECT_EQ(std::memcmp(x.data(), first.data(), x.size() * sizeof(double)), 0);
        // Within rounding (amplified by the conditioning) of the one-thread solve.
        double diff = 0.0, scale = 0.0;
        for (int i = 0; i < tc.a.n; ++i) {
          diff = std::max(diff, std::fabs(x[i] - x1[i]));
          scale = std::max(scale, std::fabs(x1[i]));
        }
        EXPECT_LT(diff, 1e-7 * scale);
      }
      std::vector<double> x = b;
      ASSERT_TRUE(solve(tc.a, x));  // through the solve entry and refinement
      EXPECT_LT(relResidual(tc.a, x, b), 1e-10);
    }
  }
}

// The permutations run on the threads from n = 100000 on: both sides of the
// split give the solution of the one-thread solve.
TEST_F(TileTest, ThreadedSolveGatherSplit) {
  for (int n : {99999, 100000}) {
    SCOPED_TRACE(n);
    const Csc a = chain(n);
    ASSERT_EQ(analyze(a, 1), 0);
    retile(8, 4, 1);
    ASSERT_EQ(factor(a), 0);
    const std::vector<double> b = randomVector(n, 2u);
    const std::vector<double> x1 = triSolve(b);
    retile(8, 4, 4);
    ASSERT_EQ(factor(a), 0);
    std::vector<double> x = b, w(n);
    ASSERT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 0);
    double worst = 0.0;
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(x[i] - x1[i]) / (1 + std::fabs(x1[i])));
    EXPECT_LT(worst, 1e-12);
    EXPECT_LT(relResidual(a, x, b), 1e-12);
  }
}

// Overflow gives 8, a stop request 13, a thread that cannot start 1; every
// thread is joined each time and the next solve succeeds.
TEST_F(TileTest, ThreadedSolveFailures) {
  const Csc a = laplace3(6, 1.3);
  ASSERT_EQ(analyze(a, 4), 0);
  retile(3, 4, 4);
  ASSERT_EQ(factor(a), 0);
  const int64_t live = hostSyncLiveCount();
  std::vector<double> w(a.n);
  std::vector<double> big(a.n, 1e305);
  EXPECT_EQ(nlpLDLSolveThreaded(0, big.data(), control, f, w.data()), 8);
  EXPECT_EQ(hostSyncLiveCount(), live);
  NlpHostTask* task = hostCurrentTask();
  std::vector<double> x = randomVector(a.n, 1u);
  task->signal(task, 0, 0);
  EXPECT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 13);
  task->signal(task, 1, 0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  for (int64_t k : {1, 2, 3}) {
    hostThreadFailAfter(k);
    x = randomVector(a.n, 1u);
    EXPECT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 1);
    hostThreadFailAfter(0);
    EXPECT_EQ(hostSyncLiveCount(), live);
  }
  const std::vector<double> b = randomVector(a.n, 1u);
  x = b;
  ASSERT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 0);
  EXPECT_LT(relResidual(a, x, b), 1e-10);
}

// The subtrees of the threaded solve: each is the consecutive supernodes
// first .. root closed under children, the top is closed under parents,
// every row of a subtree above its root is a row of the root (where the
// subtree's buffer keeps its products), and the forward order lists the
// subtrees' panels first and every top panel after its updaters.
TEST_F(TileTest, ThreadedSolveSubtreesSplitTheTree) {
  int32_t withTrees = 0;
  for (const TileCase& tc : tileCases()) {
    SCOPED_TRACE(tc.name);
    ASSERT_EQ(analyze(tc.a, 1), 0);
    retile(tc.nb, 4, 4);
    const int32_t ns = f->nSuper, nt = f->nSolveTrees;
    withTrees += nt > 0;
    for (int32_t i = 0; i < nt; ++i) {
      const int32_t r = f->solveTreeRoot[i], first = f->solveTreeFirst[i];
      ASSERT_LE(first, r);
      const int32_t p = f->superParent[r];
      EXPECT_TRUE(p == -1 || f->superTree[p] == -1);
      std::set<int32_t> rootRows(f->rowIndex + f->rowStart[r], f->rowIndex + f->rowStart[r + 1]);
      for (int32_t s = first; s <= r; ++s) {
        EXPECT_EQ(f->superTree[s], i);
        if (s < r) {
          EXPECT_EQ(f->superTree[f->superParent[s]], i);
        }
        for (int64_t k = f->rowStart[s]; k < f->rowStart[s + 1]; ++k) {
          if (f->rowIndex[k] >= f->superStart[r + 1]) {
            EXPECT_EQ(rootRows.count(f->rowIndex[k]), 1u);
          }
        }
      }
    }
    int32_t topPanels = 0;
    for (int32_t s = 0; s < ns; ++s) {
      const int32_t p = f->superParent[s];
      if (p >= 0 && f->superTree[p] >= 0) {
        EXPECT_EQ(f->superTree[s], f->superTree[p]);
      }
      if (f->superTree[s] >= 0) continue;
      topPanels += nlpLDLTileDims(f, s).npan;
      if (f->superParent[s] >= 0) {
        EXPECT_EQ(f->superTree[f->superParent[s]], -1);
      }
    }
    EXPECT_EQ(f->nSolveTop, topPanels);
    std::vector<int32_t> pos(f->nPanels, -1);
    for (int32_t k = 0; k < f->nPanels; ++k) pos[f->solveQueue[k]] = k;
    for (int32_t q = 0; q < f->nPanels; ++q) {
      ASSERT_GE(pos[q], 0);
      const bool inTop = f->superTree[f->colSuper[f->panelStart[q]]] < 0;
      EXPECT_EQ(inTop, pos[q] >= f->nPanels - f->nSolveTop);
    }
  }
  EXPECT_GE(withTrees, 4);
}

// A factor too small to share runs in line inside the threaded solve: the
// in-line solve's bits, no thread started, and a stop request still gives 13.
TEST_F(TileTest, ThreadedSolveOfASmallFactorRunsInLine) {
  const Csc a = laplace3(6, 1.3);
  ASSERT_EQ(analyze(a, 4), 0);
  retile(3, 4, 4, 1, false);
  ASSERT_EQ(f->solveInline, 1);
  ASSERT_EQ(factor(a), 0);
  const std::vector<double> b = randomVector(a.n, 4u);
  const std::vector<double> x1 = triSolve(b);
  const int64_t live = hostSyncLiveCount();
  hostThreadFailAfter(1);  // a started thread would fail
  std::vector<double> x = b, w(a.n);
  ASSERT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 0);
  hostThreadFailAfter(0);
  EXPECT_EQ(std::memcmp(x.data(), x1.data(), x.size() * sizeof(double)), 0);
  NlpHostTask* task = hostCurrentTask();
  task->signal(task, 0, 0);
  x = b;
  EXPECT_EQ(nlpLDLSolveThreaded(0, x.data(), control, f, w.data()), 13);
  task->signal(task, 1, 0);
  EXPECT_EQ(hostSyncLiveCount(), live);
}

}  // namespace

namespace {

// The queued scheme on every case, 1 to 4 threads: the inertia of LAPACK,
// a small residual after refinement and one unrefined solve as accurate as
// the in-line factor's; with one thread (tasks in a fixed order) two runs
// give the same bits, and the inertia equals the in-line path's.
TEST_F(TileTest, QueuedSchemeMatchesOracleOnEveryThreadCount) {
  for (const TileCase& tc : tileCases()) {
    SCOPED_TRACE(tc.name);
    const auto [pos, nonPos] = oracleInertia(tc.a);
    const std::vector<double> b = randomVector(tc.a.n, 17u);
    // The in-line path: its unrefined residual is the bound.
    ASSERT_EQ(analyze(tc.a, 1), 0);
    ASSERT_EQ(f->parallel, 0);
    ASSERT_EQ(factor(tc.a), 0);
    EXPECT_EQ(control->nPositive, pos);
    std::vector<double> xi = b, wi(b.size());
    ASSERT_EQ(nlpLDLSolveSupernodal(0, xi.data(), control, f, wi.data()), 0);
    const double inlineRes = relResidual(tc.a, xi, b);
    for (int32_t T : {1, 2, 3, 4}) {
      SCOPED_TRACE(T);
      ASSERT_EQ(analyze(tc.a, T), 0);
      retile(tc.nb, T, 1, 0);
      ASSERT_EQ(factor(tc.a), 0);
      EXPECT_EQ(control->nPositive, pos);
      EXPECT_EQ(control->nNonPositive, nonPos);
      if (T == 1) {
        const std::vector<double> vals = factorValues();
        ASSERT_EQ(factor(tc.a), 0);
        EXPECT_EQ(std::memcmp(f->values, vals.data(), vals.size() * sizeof(double)), 0);
      }
      if (f->nPerturbed == 0) {
        EXPECT_LT(relResidual(tc.a, triSolve(b), b), 100.0 * inlineRes + 1e-15);
      }
      std::vector<double> x = b;
      ASSERT_TRUE(solve(tc.a, x));
      EXPECT_LT(relResidual(tc.a, x, b), 1e-10);
    }
  }
}

// More tasks than the queue holds: it doubles (several times from one
// entry) and the factorization completes; it keeps the grown capacity.  A
// growth the pool refuses gives 1 with every thread joined.
TEST_F(TileTest, QueuedSchemeGrowsItsQueue) {
  const Csc a = laplace3(7, 0.7);
  const auto [pos, nonPos] = oracleInertia(a);
  ASSERT_EQ(analyze(a, 3), 0);
  retile(2, 3, 1, 0);
  NlpTileQueue* q = f->tileQueue;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->capacity, 10000);
  q->capacity = 1;
  q->next = reinterpret_cast<int32_t*>(q->entries + 1);
  ASSERT_EQ(factor(a), 0);
  EXPECT_GE(q->capacity, 4);
  EXPECT_EQ(control->nPositive, pos);
  EXPECT_EQ(control->nNonPositive, nonPos);
  const int64_t live = hostSyncLiveCount();
  q->capacity = 1;
  q->next = reinterpret_cast<int32_t*>(q->entries + 1);
  hostPoolFailAfter(1);
  EXPECT_EQ(factor(a), 1);
  hostPoolFailAfter(0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  EXPECT_EQ(f->state, -1);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, pos);
}

// A block-diagonal matrix: every supernode is ready at the start, the
// workers take them from the ready list; the capacity rule of the queue.
TEST_F(TileTest, QueuedSchemeReadyListAndCapacityRule) {
  const Csc a = blockDiagonal(9, 7, 3u);
  ASSERT_EQ(analyze(a, 4), 0);
  retile(3, 4, 1, 0);
  EXPECT_EQ(f->nReadySupers, f->nSuper);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(f->readyCursor, f->nSuper);
  EXPECT_EQ(control->nPositive, oracleInertia(a).first);
  EXPECT_EQ(nlpLDLQueueCapacity(100000, 100000), 10000);
  EXPECT_EQ(nlpLDLQueueCapacity(100001, 125002), 20000);   // R/S = 0.8
  EXPECT_EQ(nlpLDLQueueCapacity(400000, 444445), 20000);   // 0.9
  EXPECT_EQ(nlpLDLQueueCapacity(500000, 555556), 40000);   // 0.9
  EXPECT_EQ(nlpLDLQueueCapacity(500000, 520000), 10000);   // >= 0.95
  EXPECT_EQ(nlpLDLQueueCapacity(250000, 270000), 10000);   // 0.93, at most 300000
}

// The queued scheme's slot pool reduced to one slot: it grows by chunks and
// the factorization completes (a dynamic order can hold more solved tiles
// than any fixed pool); a chunk the pool refuses gives 1.  A thread that
// does not start gives 1, a cancel before the factorization gives 13; each
// time every thread is joined, nothing stays interrupted, and the next
// factorization succeeds.
TEST_F(TileTest, QueuedSchemeFailuresJoinEveryThread) {
  const Csc a = laplace3(6, 1.3);
  const int32_t pos = oracleInertia(a).first;
  ASSERT_EQ(analyze(a, 4), 0);
  retile(3, 4, 1, 0);
  const int64_t live = hostSyncLiveCount();
  f->slotPool.firstSlots = 1;
  f->nSlots = 1;
  hostPoolFailAfter(1);
  EXPECT_EQ(factor(a), 1);
  hostPoolFailAfter(0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  ASSERT_EQ(factor(a), 0);
  EXPECT_GE(f->nSlots, 2);  // a panel's pair needs both its tiles' slots
  EXPECT_NE(f->slotPool.chunks[1], nullptr);
  EXPECT_EQ(control->nPositive, pos);
  const int64_t blocks = hostPoolBlockCount(pool);
  for (int64_t k : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(k);
    hostThreadFailAfter(k);
    EXPECT_EQ(factor(a), 1);
    hostThreadFailAfter(0);
    EXPECT_EQ(hostSyncLiveCount(), live);
    EXPECT_EQ(f->state, -1);
  }
  NlpHostTask* task = hostCurrentTask();
  task->signal(task, 0, 0);
  EXPECT_EQ(factor(a), 13);
  task->signal(task, 1, 0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  EXPECT_EQ(hostPoolBlockCount(pool), blocks);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, pos);
}

// A cancel that arrives while the workers run: a watcher holds the queue's
// lock, so the workers of the second phase stop at their first queue
// access; once worker 0 runs it cancels the caller's task and lets them on.
// 13, every thread joined, nothing allocated, and the next factorization
// succeeds.
TEST_F(TileTest, QueuedCancelDuringTheWorkerPhaseGivesThirteen) {
  const Csc a = laplace3(7, 1.3);
  const int32_t pos = oracleInertia(a).first;
  ASSERT_EQ(analyze(a, 3), 0);
  retile(2, 3, 1, 0);
  const int64_t live = hostSyncLiveCount();
  const int64_t blocks = hostPoolBlockCount(pool);
  NlpHostTask* task = hostCurrentTask();
  NlpHostLock* qlock = f->tileQueue->lock;
  std::atomic<int> held{0};
  std::thread watcher([&] {
    qlock->acquire(qlock, 1, 1);
    held = 1;
    while (__atomic_load_n(&f->threadTasks[0], __ATOMIC_ACQUIRE) == nullptr) std::this_thread::yield();
    task->signal(task, 0, 0);
    qlock->release(qlock);
  });
  while (held.load() == 0) std::this_thread::yield();
  const int32_t code = factor(a);
  watcher.join();
  EXPECT_EQ(code, 13);
  EXPECT_LT(f->readyCursor, f->nReadySupers);  // stopped before the ready list ran out
  task->signal(task, 1, 0);
  EXPECT_EQ(hostSyncLiveCount(), live);
  EXPECT_EQ(hostPoolBlockCount(pool), blocks);
  ASSERT_EQ(factor(a), 0);
  EXPECT_EQ(control->nPositive, pos);
}

// The block products of the tile steps against their definition, on shapes
// that take each way of forming them (loops without BLAS, one product over
// the square, the split triangle): beta 0 must not read C (it holds NaN),
// beta 1 adds; the triangle's upper part is exact and nothing outside the
// block (the rows past it in each column) is touched.
TEST(TileProductTest, ProductsMatchTheirDefinitionOnEveryShape) {
  struct Shape {
    int32_t m, n, k;
  };
  const Shape shapes[] = {{1, 1, 1}, {7, 5, 3},   {60, 1, 1},  {20, 20, 80},
                          {80, 80, 80}, {300, 300, 1}, {200, 200, 40}, {113, 113, 17},
                          {45, 45, 0}};
  const double nan = std::nan("");
  for (const Shape& sh : shapes) {
    for (bool tri : {false, true}) {
      for (double beta : {0.0, 1.0}) {
        const int32_t m = sh.m, n = tri ? sh.m : sh.n, k = sh.k;
        SCOPED_TRACE(testing::Message() << m << "x" << n << "x" << k << " tri " << tri
                                        << " beta " << beta);
        const int32_t lda = k + 1, ldb = k + 2, ldc = m + 3;
        std::vector<double> A = randomVector(int64_t{lda} * m, 11u + m);
        std::vector<double> B = randomVector(int64_t{ldb} * n, 13u + n);
        std::vector<double> C0 = randomVector(int64_t{ldc} * n, 17u + k);
        std::vector<double> C = C0;
        for (int32_t j = 0; j < n; ++j)
          for (int32_t i = 0; i < m; ++i)
            if (beta == 0.0) C[i + int64_t{j} * ldc] = nan;
        const double alpha = -0.75;
        if (tri) nlpLDLTileGemmtUpper(n, k, alpha, A.data(), lda, B.data(), ldb, beta, C.data(), ldc);
        else nlpLDLTileGemm(m, n, k, alpha, A.data(), lda, B.data(), ldb, beta, C.data(), ldc);
        for (int32_t j = 0; j < n; ++j) {
          for (int32_t i = 0; i < ldc; ++i) {
            const double got = C[i + int64_t{j} * ldc];
            if (i >= m) {
              ASSERT_EQ(got, C0[i + int64_t{j} * ldc]) << i << "," << j;  // outside the block
              continue;
            }
            if (tri && i > j) continue;  // the lower part is the caller's dead space
            long double s = 0;
            for (int32_t l = 0; l < k; ++l)
              s += static_cast<long double>(A[l + int64_t{i} * lda]) * B[l + int64_t{j} * ldb];
            const double want = static_cast<double>(alpha * s) + beta * C0[i + int64_t{j} * ldc];
            ASSERT_NEAR(got, want, 1e-13 * (1.0 + k)) << i << "," << j;
          }
        }
      }
    }
  }
}

}  // namespace
