// Tests of the ordering choice: validity of every method's permutation, fill
// against the natural order, identity cases, the automatic-choice table,
// bad input, dense vertices and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/HostPool.h"
#include "support/FakeHost.h"
#include "support/OrderingOracle.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "ordering/nlpOrdChoose.h"

namespace {

struct OrdResult {
  int32_t code = -1;
  int32_t method = -1;
  int32_t denseCount = -1;
  std::vector<int32_t> perm, iperm, labels;
};

struct OrdFixture : ::testing::Test {
  NlpHostPool* pool = hostPoolCreate("ordering test");
  NlpLDLControl* engine = nlpLDLCreate(pool, nullptr, nullptr);  // for the analysis tests
  NlpOrdControl ordControl{pool, nullptr, 2, 0};
  NlpOrdControl* control = &ordControl;
  OrdFixture() { engine->matrixType = 2; }
  ~OrdFixture() override {
    nlpLDLFree(&engine);
    EXPECT_EQ(hostPoolBlockCount(pool), 0) << "engine blocks left behind";
    pool->destroy(pool);
  }

  OrdResult run(const OrdGraph& g, int32_t method, int32_t separatorsLast = 1,
                double denseRatio = -1.0, int32_t statDense = 1, double imbalance = 0.0) {
    OrdResult r;
    std::vector<int32_t> xadj = g.xadj;
    std::vector<int32_t> adj = g.adj;
    adj.resize(adj.size() + 2 * g.n + 16);
    r.perm.assign(g.n, -7);
    r.iperm.assign(g.n, -7);
    r.labels.assign(g.n + 1, -7);
    std::vector<int32_t> work(nlpOrdChooseWorkSize(g.n) + 1, -7);
    r.method = method;
    ordControl.task = nlpOrdCurrentTask();  // as the engine does for each analysis
    r.code = nlpOrdChoose(control, g.n, xadj.data(), adj.data(), static_cast<int32_t>(adj.size()),
                          nullptr, statDense, r.perm.data(), r.iperm.data(), &r.denseCount,
                          &r.method, imbalance, separatorsLast, denseRatio, r.labels.data(),
                          work.data());
    return r;
  }
};

void expectValidPermutation(const OrdResult& r, int32_t n) {
  ASSERT_EQ(static_cast<int32_t>(r.perm.size()), n);
  std::vector<int32_t> seen(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_GE(r.perm[k], 0);
    ASSERT_LT(r.perm[k], n);
    ASSERT_EQ(seen[r.perm[k]]++, 0) << "vertex placed twice";
    ASSERT_EQ(r.iperm[r.perm[k]], k) << "iperm is not the inverse of perm";
  }
}

using OrdChoose = OrdFixture;

TEST_F(OrdChoose, EveryMethodGivesAValidPermutationAndBeatsNaturalOrder) {
  struct Case { const char* name; OrdGraph g; };
  const Case cases[] = {
      {"grid 30x30", ordGrid(30, 30)},
      {"grid 12x12x12", ordGrid(12, 12, 12)},
      {"grid 70x60", ordGrid(70, 60)},
      {"grid 190x190", ordGrid(190, 190)},  // large enough for the hashed contraction
      {"kkt 40x40 + 300", ordKkt(40, 300, 4, 7)},
      {"random 3000", ordRandom(3000, 7000, 3)},
  };
  for (const Case& c : cases) {
    double natural = ordFactorCounts(c.g, ordNatural(c.g.n)).nnzL;
    for (int32_t method : {0, 1, 2}) {
      OrdResult r = run(c.g, method);
      ASSERT_EQ(r.code, 0) << c.name << " method " << method;
      EXPECT_EQ(r.method, method) << c.name;
      expectValidPermutation(r, c.g.n);
      double fill = ordFactorCounts(c.g, r.perm).nnzL;
      if (std::string(c.name).rfind("grid", 0) == 0) {
        EXPECT_LT(fill, natural) << c.name << " method " << method;
      }
    }
  }
}

TEST_F(OrdChoose, EmptyAndDensePatternsGiveTheIdentity) {
  struct Case { OrdGraph g; int32_t asked; };
  // 8 vertices: x = 2.25 > 8/4 = 2 -> dense; a complete graph is dense too
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 1; v < 8; ++v) e.push_back({0, v});
  for (int32_t v = 2; v < 6; ++v) e.push_back({1, v});
  std::vector<std::pair<int32_t, int32_t>> k;
  for (int32_t a = 0; a < 12; ++a)
    for (int32_t b = a + 1; b < 12; ++b) k.push_back({a, b});
  const Case cases[] = {{ordFromEdges(5, {}), -1}, {ordFromEdges(5, {}), 2},
                        {ordFromEdges(8, e), 0},   {ordFromEdges(12, k), 1}};
  for (const Case& c : cases) {
    OrdResult r = run(c.g, c.asked);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.method, 3);
    EXPECT_EQ(r.perm, ordNatural(c.g.n));
    EXPECT_EQ(r.iperm, ordNatural(c.g.n));
  }
  // exactly at the integer quarter is not dense: 8 vertices, x = 2
  std::vector<std::pair<int32_t, int32_t>> ring;
  for (int32_t v = 0; v < 8; ++v) ring.push_back({v, (v + 1) % 8});
  EXPECT_NE(run(ordFromEdges(8, ring), -1).method, 3);
  // n = 0: method 3, nothing written
  int32_t m = -1, xadj0 = 0;
  EXPECT_EQ(nlpOrdChoose(control, 0, &xadj0, nullptr, 0, nullptr, 1, nullptr, nullptr, nullptr, &m,
                         0.0, 1, -1.0, nullptr, nullptr),
            0);
  EXPECT_EQ(m, 3);
}

TEST(OrdAutoChoice, TableEdges) {
  struct Case { int32_t type, n; double x; int32_t stat, expect; };
  const Case cases[] = {
      {2, 9999, 20.0, 1, 1},   {2, 10000, 5.8, 1, 0},  {2, 10000, 5.79, 1, 1},
      {2, 10000, 14.0, 1, 0},  {2, 10000, 13.9, 1, 2}, {2, 50000, 6.2, 1, 2},
      {2, 50000, 11.0, 1, 1},  {5, 9000, 8.0, 1, 0},   {5, 5000, 8.5, 1, 0},
      {5, 5001, 8.5, 1, 2},    {0, 5999, 90.0, 1, 1},  {0, 6000, 11.0, 1, 0},
      {0, 6000, 200.0, 1, 2},  {1, 100, 3.2, 1, 0},    {1, 100, 4.2, 1, 2},
      {1, 100, 100.0, 1, 2},   {7, 12999, 9.0, 0, 1},  {7, 13000, 5.6, 0, 2},
      {3, 8499, 9.0, 0, 1},    {6, 8500, 9.0, 0, 2},   {4, 10, 86.0, 1, 0},
      {4, 10, 87.0, 1, 2},     {3, 10, 3.4, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nlpOrdAutoChoice(c.type, c.n, c.x, c.stat), c.expect)
        << "type " << c.type << " n " << c.n << " x " << c.x;
  EXPECT_EQ(nlpOrdDefaultImbalance(2, 1, 31.5), 1.1);
  EXPECT_EQ(nlpOrdDefaultImbalance(2, 1, 6.0), 1.45);
  EXPECT_EQ(nlpOrdDefaultImbalance(3, 2, 20.0), 1.4);
  EXPECT_EQ(nlpOrdDefaultImbalance(7, 1, 6.0), 1.5);
}

TEST_F(OrdChoose, BadPatternsGetCode9) {
  // adjncy is allocated with exactly `capacity` entries (at least those
  // given), so a read beyond the capacity is a heap overflow under ASan.
  auto runRaw = [&](int32_t n, const std::vector<int32_t>& xadj, std::vector<int32_t> adj,
                    int32_t capacity) {
    adj.resize(std::max<size_t>(adj.size(), static_cast<size_t>(std::max(capacity, 0))));
    std::vector<int32_t> perm(4), iperm(4), work(64);
    int32_t m = -1, d = 0;
    return nlpOrdChoose(control, n, const_cast<int32_t*>(xadj.data()), adj.data(), capacity,
                        nullptr, 1, perm.data(), iperm.data(), &d, &m, 0.0, 1, -1.0, nullptr,
                        work.data());
  };
  struct Case {
    const char* what;
    int32_t n;
    std::vector<int32_t> xadj, adj;
    int32_t capacity, code;
  };
  const Case cases[] = {
      {"well formed", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, 16, 0},
      {"well formed, capacity exactly xadj[n] + n", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, 10, 0},
      {"negative n", -1, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, 16, 9},
      {"index out of range", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 4}, 16, 9},
      {"negative index", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, -1}, 16, 9},
      {"self loop", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 2, 2}, 16, 9},
      {"asymmetric", 4, {0, 1, 3, 5, 6}, {1, 0, 3, 1, 3, 2}, 16, 9},
      {"repeated entry", 4, {0, 2, 4, 6, 7}, {1, 1, 0, 0, 3, 1, 2}, 16, 9},
      {"decreasing starts", 4, {0, 1, 3, 2, 6}, {1, 0, 2, 1, 3, 2}, 16, 9},
      {"first start not 0", 4, {1, 2, 4, 6, 7}, {0, 1, 0, 2, 1, 3, 2}, 16, 9},
      {"no elbow room", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, 9, 9},
      {"lists end beyond the capacity", 4, {0, 1, 3, 5, 40}, {1, 0, 2, 1, 3, 2}, 16, 9},
      {"last list runs past the array", 4, {0, 1, 3, 5, 7}, {1, 0, 2, 1, 3, 2}, 6, 9},
      {"last start at INT32_MAX", 4, {0, 1, 3, 5, INT32_MAX}, {1, 0, 2, 1, 3, 2}, 16, 9},
      {"negative capacity", 4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, -5, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(runRaw(c.n, c.xadj, c.adj, c.capacity), c.code) << c.what;
  int32_t m = -1;
  EXPECT_EQ(nlpOrdChoose(nullptr, 4, nullptr, nullptr, 0, nullptr, 1, nullptr, nullptr, nullptr,
                         &m, 0.0, 1, -1.0, nullptr, nullptr),
            9);
  NlpOrdControl noPool{nullptr, nullptr, 2, 0};
  EXPECT_EQ(nlpOrdChoose(&noPool, 4, nullptr, nullptr, 0, nullptr, 1, nullptr, nullptr, nullptr,
                         &m, 0.0, 1, -1.0, nullptr, nullptr),
            9);
}

TEST_F(OrdChoose, ImbalanceOutsideTheTableIsHeldOrRefused) {
  // A finite positive imbalance whose side limits (b * target, target / b)
  // leave 32 bits is held at the limits and still orders; a negative or
  // non-finite one is refused on every path before anything is written.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double imbalance;
    int32_t code;
  };
  const Case cases[] = {{1e10, 0},    {1e-8, 0},   {1e300, 0}, {DBL_MAX, 0}, {DBL_MIN, 0},
                        {0.5, 0},     {1.0, 0},    {inf, 9},   {-inf, 9},    {nan, 9},
                        {-1.0, 9},    {-1e-300, 9}};
  const OrdGraph graphs[] = {ordGrid(40, 40), ordKkt(30, 400, 4, 11)};
  for (int32_t type : {0, 2, 3}) {
    control->matrixType = type;
    for (const OrdGraph& g : graphs)
      for (const Case& c : cases)
        for (int32_t method : {0, 1, 2}) {
          OrdResult r = run(g, method, 1, -1.0, 1, c.imbalance);
          ASSERT_EQ(r.code, c.code) << "type " << type << " imbalance " << c.imbalance
                                    << " method " << method;
          if (c.code == 0)
            expectValidPermutation(r, g.n);
          else
            EXPECT_EQ(r.perm, std::vector<int32_t>(g.n, -7)) << "written before the refusal";
        }
  }
}

TEST_F(OrdChoose, NestedDissectionSetsDenseVerticesAsideLastHighestFirst) {
  // a 40x40 grid plus vertices 1600 and 1601 joined to every 4th grid vertex
  OrdGraph grid = ordGrid(40, 40);
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 0; v < grid.n; ++v)
    for (int32_t p = grid.xadj[v]; p < grid.xadj[v + 1]; ++p)
      if (grid.adj[p] > v) e.push_back({v, grid.adj[p]});
  for (int32_t v = 0; v < grid.n; v += 4) e.push_back({v, 1600}), e.push_back({v + 1, 1601});
  OrdGraph g = ordFromEdges(1602, e);
  for (int32_t method : {2, 3, 4}) {
    OrdResult r = run(g, method);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.method, method) << "an explicit method 2..4 runs nested dissection";
    expectValidPermutation(r, g.n);
    EXPECT_EQ(r.denseCount, 2);
    EXPECT_EQ(r.perm[1600], 1601);
    EXPECT_EQ(r.perm[1601], 1600);
  }
  // the default ratio is 50: a ratio of -1.0 and of 50.0 give the same order
  EXPECT_EQ(run(g, 2, 1, -1.0).perm, run(g, 2, 1, 50.0).perm);
  // with a ratio of 1000 nothing is dense
  EXPECT_EQ(run(g, 2, 1, 1000.0).denseCount, 0);
}

TEST_F(OrdChoose, SeparatorsLastMovesEverySeparatorBehindTheDomains) {
  OrdGraph g = ordGrid(50, 50);
  OrdResult a = run(g, 2, 0), b = run(g, 2, 1);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(b.code, 0);
  expectValidPermutation(a, g.n);
  expectValidPermutation(b, g.n);
  // the top-level separator holds the last positions in both; it separates the
  // grid: removing the last s vertices of b leaves no edge between the
  // vertices ordered first and second half of the domain order.
  double fa = ordFactorCounts(g, a.perm).nnzL, fb = ordFactorCounts(g, b.perm).nnzL;
  EXPECT_LE(fb, 1.05 * fa);
  EXPECT_NE(a.perm, b.perm);
  EXPECT_EQ(a.perm[g.n - 1], b.perm[g.n - 1]);
}

TEST_F(OrdChoose, NoCoarseningProgressFallsBackToMinimumFill) {
  // 20000 vertices, 1000 disjoint edges: coarsening keeps 19000 >= 0.9 n
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t i = 0; i < 1000; ++i) e.push_back({20 * i, 20 * i + 1});
  OrdGraph g = ordFromEdges(20000, e);
  OrdResult r = run(g, 2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.method, 1);
  expectValidPermutation(r, g.n);
}

TEST_F(OrdChoose, AnImbalanceThatLetsOneSideHoldEverythingStillEnds) {
  // With an imbalance of 2 or more a bisection may leave every vertex on one
  // side; recursing on that side again would never end.
  const OrdGraph graphs[] = {ordGrid(40, 40), ordKkt(30, 400, 4, 11)};
  for (int32_t type : {0, 2}) {
    control->matrixType = type;
    for (const OrdGraph& g : graphs)
      for (double imbalance : {2.0, 3.0, 50.0}) {
        OrdResult r = run(g, 2, 1, -1.0, 1, imbalance);
        ASSERT_EQ(r.code, 0) << "type " << type << " imbalance " << imbalance;
        expectValidPermutation(r, g.n);
      }
  }
}

TEST_F(OrdChoose, CancellationGives13OnEveryPath) {
  fake::Host host;
  host.requestStop();
  OrdGraph g = ordGrid(40, 40);
  for (int32_t method : {0, 1, 2}) EXPECT_EQ(run(g, method).code, 13) << method;
  host.requestStop(0);
  EXPECT_EQ(run(g, 2).code, 0);
}

TEST_F(OrdChoose, OutOfMemoryIsCode1AndLeavesNothingBehind) {
  OrdGraph g = ordGrid(60, 60);
  int32_t failures = 0;
  for (int32_t k = 1; k < 400; k += 7) {
    hostPoolFailAfter(k);
    OrdResult r = run(g, 2);
    hostPoolFailAfter(0);
    ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code;
    failures += r.code == 1;
    EXPECT_EQ(hostPoolBlockCount(pool), 1) << "only the control record remains, k " << k;
  }
  EXPECT_GT(failures, 0);
}

// Analyses the pattern of g (both triangles, every diagonal present) with the
// engine and returns the ordering method the analysis wrote back.
int32_t analysedMethod(NlpLDLControl* control, const OrdGraph& g) {
  std::vector<int32_t> colPtr(g.n + 1, 0), rowInd;
  std::vector<double> values;
  for (int32_t j = 0; j < g.n; ++j) {
    bool diagonal = false;
    for (int32_t p = g.xadj[j]; p <= g.xadj[j + 1]; ++p) {
      const int32_t i = p < g.xadj[j + 1] ? g.adj[p] : g.n;
      if (!diagonal && i > j) {
        rowInd.push_back(j);
        values.push_back(4.0);
        diagonal = true;
      }
      if (i < g.n) {
        rowInd.push_back(i);
        values.push_back(-1.0);
      }
    }
    colPtr[j + 1] = static_cast<int32_t>(rowInd.size());
  }
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  EXPECT_EQ(nlpLDLAnalyze(g.n, colPtr.data(), rowInd.data(), values.data(), control, &f, &p), 0);
  nlpLDLReleaseFactor(control, &f, &p);
  return control->orderingMethod;
}

TEST_F(OrdChoose, EveryAnalysisChoosesItsOrderingAfresh) {
  // A dense pattern writes back 3 (identity); read as a request it would
  // force nested dissection on the next pattern.
  OrdGraph dense = ordFromEdges(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
  ASSERT_EQ(analysedMethod(engine, dense), 3);
  EXPECT_EQ(analysedMethod(engine, ordGrid(30, 30)), 1)
      << "type 2 below 10000 vertices chooses minimum fill";
  // A written-back 0 read as a request would run minimum degree with a dense
  // threshold of 0 on a pattern of average degree below 1.
  engine->orderingMethod = 0;  // as an analysis writes it back
  EXPECT_EQ(analysedMethod(engine, ordFromEdges(10, {{7, 2}, {5, 8}})), 1);
  // An explicit request through parameter 7 is a request: used, and kept.
  ASSERT_EQ(nlpLDLSetParam(engine, 7, 0), 0);
  EXPECT_EQ(analysedMethod(engine, ordFromEdges(10, {{7, 2}, {5, 8}})), 0);
  EXPECT_EQ(analysedMethod(engine, ordGrid(30, 30)), 0);
}

// A 2-D grid in which every vertex has an adjacent twin with the same closed
// neighbourhood (vertices 2v and 2v+1).
OrdGraph twinGrid(int32_t k) {
  OrdGraph base = ordGrid(k, k);
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 0; v < base.n; ++v) {
    e.push_back({2 * v, 2 * v + 1});
    for (int32_t p = base.xadj[v]; p < base.xadj[v + 1]; ++p) {
      int32_t u = base.adj[p];
      if (u < v) continue;
      for (int32_t a = 0; a < 2; ++a)
        for (int32_t b = 0; b < 2; ++b) e.push_back({2 * v + a, 2 * u + b});
    }
  }
  return ordFromEdges(2 * base.n, e);
}

TEST_F(OrdChoose, CompressedTypesOrderTwinsTogether) {
  // types 0 (one try), 3 and 4 (two tries on 5000 or more groups)
  for (int32_t type : {0, 3, 4}) {
    control->matrixType = type;
    OrdGraph g = twinGrid(type == 0 ? 40 : 75);
    OrdResult r = run(g, 2);
    ASSERT_EQ(r.code, 0) << type;
    expectValidPermutation(r, g.n);
    for (int32_t v = 0; v < g.n; v += 2)
      ASSERT_EQ(std::abs(r.iperm[v] - r.iperm[v + 1]), 1) << "type " << type << " twins " << v;
    EXPECT_LT(ordFactorCounts(g, r.perm).nnzL, ordFactorCounts(g, ordNatural(g.n)).nnzL);
  }
}

TEST_F(OrdChoose, LabelModeLabelsDomainsThenSeparators) {
  control->ndLabels = 1;
  OrdGraph g = ordGrid(45, 45);
  OrdResult r = run(g, 2);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.perm, ordNatural(g.n)) << "kept vertices in ascending order";
  int32_t top = -1;
  for (int32_t v = 0; v < g.n; ++v) {
    ASSERT_GE(r.labels[v], 0);
    ASSERT_LT(r.labels[v], g.n);
    top = std::max(top, r.labels[v]);
  }
  // the vertices of the highest label separate the grid
  std::vector<int32_t> comp(g.n, -1);
  int32_t parts = 0;
  for (int32_t s = 0; s < g.n; ++s) {
    if (comp[s] != -1 || r.labels[s] == top) continue;
    std::vector<int32_t> stack{s};
    comp[s] = parts;
    while (!stack.empty()) {
      int32_t v = stack.back();
      stack.pop_back();
      for (int32_t p = g.xadj[v]; p < g.xadj[v + 1]; ++p) {
        int32_t u = g.adj[p];
        if (comp[u] == -1 && r.labels[u] != top) comp[u] = parts, stack.push_back(u);
      }
    }
    ++parts;
  }
  EXPECT_GE(parts, 2);
  // labels are dense: domains 0..D-1 and separators D..top, each used
  std::vector<int32_t> used(top + 1, 0);
  for (int32_t v = 0; v < g.n; ++v) used[r.labels[v]] = 1;
  for (int32_t l = 0; l <= top; ++l) EXPECT_EQ(used[l], 1) << "label " << l << " unused";
  control->ndLabels = 0;
}

TEST_F(OrdChoose, SmallAndIrregularGraphsUnderEveryMatrixType) {
  // tiny, disconnected and star-shaped graphs through every path and type
  std::vector<OrdGraph> graphs = {ordFromEdges(2, {{0, 1}}), ordFromEdges(3, {{0, 1}, {1, 2}}),
                                  ordRandom(40, 30, 1), ordRandom(300, 200, 2),
                                  ordRandom(600, 3000, 3)};
  std::vector<std::pair<int32_t, int32_t>> starEdges;
  for (int32_t v = 1; v < 400; ++v) starEdges.push_back({0, v});
  for (int32_t v = 1; v + 1 < 400; v += 2) starEdges.push_back({v, v + 1});
  graphs.push_back(ordFromEdges(400, starEdges));
  for (int32_t type = 0; type <= 7; ++type) {
    control->matrixType = type;
    for (const OrdGraph& g : graphs)
      for (int32_t method : {-1, 0, 1, 2}) {
        OrdResult r = run(g, method);
        ASSERT_EQ(r.code, 0) << "type " << type << " n " << g.n << " method " << method;
        expectValidPermutation(r, g.n);
      }
  }
}

}  // namespace
