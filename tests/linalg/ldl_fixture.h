// ldl_fixture.h - engine test fixture: a host pool, the fake host with every
// thread's current task carrying a settable state word, matrix builders (both
// triangles stored) and dense oracles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "host/HostPool.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "support/FakeHost.h"
#include "support/ldl_residual.h"

// Compressed-column matrix with both triangles.
struct Csc {
  int32_t n = 0;
  std::vector<int32_t> colPtr{0}, rowInd;
  std::vector<double> values;
};

// Builds a symmetric Csc from lower-or-upper entries (i, j, v); both (i, j)
// and (j, i) are stored, duplicates summed.
inline Csc cscFromEntries(int32_t n, const std::map<std::pair<int, int>, double>& e) {
  std::vector<std::map<int, double>> cols(n);
  for (const auto& [ij, v] : e) {
    cols[ij.second][ij.first] += v;
    if (ij.first != ij.second) cols[ij.first][ij.second] += v;
  }
  Csc a;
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

inline std::vector<double> toDense(const Csc& a) {
  std::vector<double> D(size_t(a.n) * a.n, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int p = a.colPtr[j]; p < a.colPtr[j + 1]; ++p) D[a.rowInd[p] + size_t(j) * a.n] = a.values[p];
  return D;
}

// KKT matrix [H A'; A -delta I] with H the 2-D (dim 2) or 3-D (dim 3)
// Laplacian plus shift on a g^dim grid and A m random sparse rows with a
// leading identity block (full row rank).  Inertia: (nH positive, m negative).
inline Csc kktMatrix(int g, int dim, int m, double delta, uint32_t seed) {
  const int nH = dim == 2 ? g * g : g * g * g;
  std::map<std::pair<int, int>, double> e;
  auto id = [&](int x, int y, int z) { return x + g * (y + g * z); };
  for (int z = 0; z < (dim == 3 ? g : 1); ++z)
    for (int y = 0; y < g; ++y)
      for (int x = 0; x < g; ++x) {
        const int i = id(x, y, z);
        e[{i, i}] = 2.0 * dim + 0.1;
        if (x + 1 < g) e[{id(x + 1, y, z), i}] = -1.0;
        if (y + 1 < g) e[{id(x, y + 1, z), i}] = -1.0;
        if (dim == 3 && z + 1 < g) e[{id(x, y, z + 1), i}] = -1.0;
      }
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> col(0, nH - 1);
  std::uniform_real_distribution<double> val(0.5, 1.5);
  for (int r = 0; r < m; ++r) {
    const int row = nH + r;
    e[{row, (r * 7) % nH}] = 2.0;  // distinct columns when m <= nH/7... spread rows
    for (int t = 0; t < 3; ++t) e[{row, col(rng)}] += val(rng);
    if (delta != 0.0) e[{row, row}] = -delta;
  }
  return cscFromEntries(nH + m, e);
}

struct LdlEngineTest : ::testing::Test {
  NlpHostPool* pool = nullptr;
  NlpLDLControl* control = nullptr;
  fake::Host host;
  // Every thread's current task (its state word 1 asks the engine to stop).
  NlpHostTask& task = host.stopTask.iface;

  void SetUp() override {
    pool = hostPoolCreate("ldl test pool");
    host.requestStop(0);
    int32_t st = -1;
    control = nlpLDLCreate(pool, nullptr, &st);
    ASSERT_EQ(st, 0);
  }
  // The owners' settings: type 2, threads 1, inertia on, strict matching.
  void ownerSettings(int32_t n) {
    ASSERT_EQ(nlpLDLSetParam(control, 1, 2), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 5, n), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 0, 1), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 9, 1), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 8, 1), 0);
  }
  void TearDown() override {
    nlpLDLFree(&control);
    EXPECT_EQ(hostPoolBlockCount(pool), 0);  // nothing left behind
    pool->destroy(pool);
  }
};

// Relative residual max|b - A x| / (max|A| max|x| + max|b|).
inline double relResidual(const Csc& a, const std::vector<double>& x, const std::vector<double>& b) {
  return ldlRelResidual(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), b.data());
}

struct Run {
  int32_t analyze = -1, factor = -1, solve = -1;
  std::vector<double> x;
};

// Analyse, factor, solve with b; releases the state.
inline Run analyzeFactorSolve(NlpLDLControl* control, const Csc& a, const std::vector<double>& b) {
  Run run;
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  run.analyze = nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p);
  if (run.analyze == 0) {
    run.factor = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p);
    if (run.factor == 0) {
      run.x = b;
      run.solve = nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), run.x.data(),
                              control, f, p);
    }
  }
  nlpLDLReleaseFactor(control, &f, &p);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(p, nullptr);
  return run;
}

inline std::vector<double> randomVector(int n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<double> b(n);
  for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
  return b;
}

// Random sparse symmetric pattern of order n with about deg entries per column.
inline Csc randomSparse(int n, int deg, double diagScale, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> row(0, n - 1);
  std::uniform_real_distribution<double> u(-1, 1);
  std::map<std::pair<int, int>, double> e;
  for (int j = 0; j < n; ++j) {
    if (diagScale != 0.0) e[{j, j}] = diagScale * u(g);
    for (int t = 0; t < deg; ++t) {
      int i = row(g);
      if (i == j) continue;
      e[{std::max(i, j), std::min(i, j)}] = u(g);
    }
  }
  return cscFromEntries(n, e);
}
