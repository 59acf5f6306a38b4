// Sparse LDL^T engine: analysis against SuiteSparse LDL, inertia against dense
// eigenvalues, solves on the KKT family, the edge cases and failure paths.
extern "C" {
#include <ldl.h>
}

#include <cfloat>
#include <atomic>
#include <cstring>
#include <thread>

#include "support/lapack.h"
#include "linalg/ldl_fixture.h"
#include "linalg/ldl/nlpLDLSymbolic.h"

TEST_F(LdlEngineTest, EtreeAndColumnCountsMatchSuiteSparseLdl) {
  for (int trial = 0; trial < 6; ++trial) {
    const int n = 30 + 37 * trial;
    Csc a = randomSparse(n, 1 + trial % 3, 1.0, 40 + trial);
    // A random fill-reducing permutation stands in for the ordering.
    std::vector<int32_t> perm(n), iperm(n);
    for (int i = 0; i < n; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), std::mt19937(trial));
    for (int i = 0; i < n; ++i) iperm[perm[i]] = i;
    std::vector<int32_t> parent0(n), anc(n), post(n), work(4 * n), parent(n), counts(n);
    nlpLDLEtree(n, a.colPtr.data(), a.rowInd.data(), perm.data(), iperm.data(), parent0.data(),
                anc.data());
    nlpLDLPostorder(n, parent0.data(), post.data(), work.data());
    std::vector<int32_t> pinv(n), p2(n);
    for (int k = 0; k < n; ++k) pinv[post[k]] = k;
    for (int k = 0; k < n; ++k) {
      parent[k] = parent0[post[k]] == -1 ? -1 : pinv[parent0[post[k]]];
      p2[k] = perm[post[k]];
      EXPECT_TRUE(parent[k] == -1 || parent[k] > k);  // postorder: parents after children
    }
    for (int k = 0; k < n; ++k) iperm[p2[k]] = k;
    double colWork = 0, nnzL = 0;
    nlpLDLColumnCounts(n, a.colPtr.data(), a.rowInd.data(), p2.data(), iperm.data(), parent.data(),
                       counts.data(), &colWork, &nnzL, work.data());
    // Oracle on the same permuted pattern.
    std::vector<int> Lp(n + 1), Par(n), Lnz(n), Flag(n), P(p2.begin(), p2.end()), Pinv(n);
    std::vector<int> Ap(a.colPtr.begin(), a.colPtr.end()), Ai(a.rowInd.begin(), a.rowInd.end());
    ldl_symbolic(n, Ap.data(), Ai.data(), Lp.data(), Par.data(), Lnz.data(), Flag.data(), P.data(),
                 Pinv.data());
    double sum = 0, cw = 0;
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(parent[j], Par[j]) << j;
      EXPECT_EQ(counts[j], Lnz[j] + 1) << j;
      sum += Lnz[j];
      cw += double(Lnz[j] + 1) * Lnz[j];
    }
    EXPECT_EQ(nnzL, sum);
    EXPECT_EQ(colWork, cw);
  }
}

TEST_F(LdlEngineTest, InertiaMatchesDenseEigenvalues) {
  ownerSettings(0);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 5 + 7 * trial;
    // Small diagonals force 2x2 pivots; some columns have no diagonal at all.
    Csc a = randomSparse(n, 1 + trial % 4, (trial % 3 == 0) ? 0.0 : 0.3, 100 + trial);
    auto ev = oracleEigenvalues(toDense(a), n);
    int pos = 0, neg = 0, tiny = 0;
    for (double l : ev) {
      if (std::fabs(l) < 1e-6) ++tiny;
      else if (l > 0) ++pos;
      else ++neg;
    }
    if (tiny) continue;  // the inertia of a (nearly) singular matrix is not defined
    auto run = analyzeFactorSolve(control, a, randomVector(n, trial));
    ASSERT_EQ(run.factor, 0);
    EXPECT_EQ(control->nPositive, pos) << "trial " << trial;
    EXPECT_EQ(control->nNonPositive, neg) << "trial " << trial;
  }
}

TEST_F(LdlEngineTest, KktFamilyFactorsWithKnownInertiaAndSmallResidual) {
  ownerSettings(0);
  struct Case {
    int g, dim, m;
    double delta;
  } cases[] = {{12, 2, 40, 1e-8}, {20, 2, 150, 0.0}, {6, 3, 60, 1e-6}, {9, 3, 200, 1e-8},
               {1, 2, 0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "g=" << c.g << " dim=" << c.dim << " m=" << c.m);
    Csc a = kktMatrix(c.g, c.dim, c.m, c.delta, 7);
    const int nH = a.n - c.m;
    auto b = randomVector(a.n, 3);
    auto run = analyzeFactorSolve(control, a, b);
    ASSERT_EQ(run.analyze, 0);
    ASSERT_EQ(run.factor, 0);
    EXPECT_TRUE(run.solve == 0 || run.solve == 6 || run.solve == 7) << run.solve;
    EXPECT_EQ(control->nPositive, nH);
    EXPECT_EQ(control->nNonPositive, c.m);
    EXPECT_LT(relResidual(a, run.x, b), 1e-12);
    EXPECT_GT(control->pivotRatio, 0.0);
    EXPECT_LE(control->pivotRatio, 1.0);
  }
}

TEST_F(LdlEngineTest, SmallEdgeCases) {
  ownerSettings(0);
  {  // diag(2, -3, 5): 1x1 pivots, no update, ratio 0.4; three supernodes
    Csc a = cscFromEntries(3, {{{0, 0}, 2.0}, {{1, 1}, -3.0}, {{2, 2}, 5.0}});
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    ASSERT_EQ(nlpLDLAnalyze(3, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
    EXPECT_EQ(f->nSuper, 3);
    EXPECT_EQ(control->orderingMethod, 3);  // empty graph: identity
    for (int s = 0; s < 3; ++s) EXPECT_EQ(f->superParent[s], -1);
    ASSERT_EQ(nlpLDLFactor(0, 3, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
    EXPECT_EQ(control->nPositive, 2);
    EXPECT_EQ(control->nNonPositive, 1);
    EXPECT_DOUBLE_EQ(control->pivotRatio, 0.4);
    std::vector<double> x{2.0, 3.0, 10.0};
    EXPECT_EQ(nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p), 6);
    EXPECT_EQ(x, (std::vector<double>{1.0, -1.0, 2.0}));
    nlpLDLReleaseFactor(control, &f, &p);
  }
  // One 2x2 pivot with zero diagonal entries: inertia (1, 1), ratio 0 (for
  // [0 1; 1 0.5] no pivot magnitude reaches the minimum, which stays at 0).
  struct TwoByTwo {
    double c;
    std::vector<double> b, x;
  } pairs[] = {{0.0, {3.0, 4.0}, {4.0, 3.0}}, {0.5, {1.0, 1.5}, {1.0, 1.0}}};
  for (const auto& t : pairs) {
    SCOPED_TRACE(t.c);
    Csc a = t.c == 0.0 ? cscFromEntries(2, {{{1, 0}, 1.0}})
                       : cscFromEntries(2, {{{1, 0}, 1.0}, {{1, 1}, t.c}});
    auto run = analyzeFactorSolve(control, a, t.b);
    ASSERT_EQ(run.factor, 0);
    EXPECT_EQ(control->nPositive, 1);
    EXPECT_EQ(control->nNonPositive, 1);
    EXPECT_EQ(control->pivotRatio, 0.0);
    EXPECT_EQ(run.x, t.x);
  }
  {  // n = 1 with the defaults: the step count becomes 1
    Csc a = cscFromEntries(1, {{{0, 0}, 4.0}});
    auto run = analyzeFactorSolve(control, a, {2.0});
    EXPECT_EQ(run.x, (std::vector<double>{0.5}));
    int32_t steps = 0;
    nlpLDLGetParam(control, 16, &steps);
    EXPECT_EQ(steps, 1);
  }
  {  // n = 0
    Csc a;
    auto run = analyzeFactorSolve(control, a, {});
    EXPECT_EQ(run.analyze, 0);
    EXPECT_EQ(run.factor, 0);
    EXPECT_EQ(run.solve, 0);
  }
}

TEST_F(LdlEngineTest, AllZeroMatrixIsPerturbedNotSingular) {
  ownerSettings(0);
  Csc a = cscFromEntries(4, {{{0, 0}, 0.0}, {{1, 0}, 0.0}, {{2, 2}, 0.0}, {{3, 2}, 0.0}});
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(4, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  ASSERT_EQ(nlpLDLFactor(0, 4, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
  EXPECT_EQ(f->nPerturbed, 4);
  EXPECT_EQ(control->nPositive, 4);  // every pivot became +threshold
  nlpLDLReleaseFactor(control, &f, &p);
}

TEST_F(LdlEngineTest, PatternMismatchNonFiniteAndOverflow) {
  ownerSettings(0);
  Csc a = kktMatrix(5, 2, 6, 1e-8, 2);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  // One extra entry (both triangles) and one entry fewer: 2, nothing factored.
  Csc more = a, fewer = a;
  {
    auto d = toDense(a);
    std::map<std::pair<int, int>, double> e, e2;
    for (int j = 0; j < a.n; ++j)
      for (int i = j; i < a.n; ++i)
        if (d[i + size_t(j) * a.n] != 0.0) e[{i, j}] = e2[{i, j}] = d[i + size_t(j) * a.n];
    e[{a.n - 1, 0}] = 0.5;
    e2.erase(e2.begin()->first == std::make_pair(0, 0) ? std::next(e2.begin()) : e2.begin());
    more = cscFromEntries(a.n, e);
    fewer = cscFromEntries(a.n, e2);
  }
  EXPECT_EQ(nlpLDLFactor(0, a.n, more.colPtr.data(), more.rowInd.data(), more.values.data(), control, f, p), 2);
  EXPECT_EQ(nlpLDLFactor(0, a.n, fewer.colPtr.data(), fewer.rowInd.data(), fewer.values.data(), control, f, p), 2);
  std::vector<double> x(a.n, 1.0);
  EXPECT_EQ(nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p), 9)
      << "a failed factorization leaves nothing to solve with";
  // Same entry count, different positions: 2, never a write outside the structure.
  {
    Csc moved = more;
    // drop the (0, 0) diagonal so the count equals the analysed one again
    std::map<std::pair<int, int>, double> e;
    auto d = toDense(more);
    for (int j = 0; j < a.n; ++j)
      for (int i = j; i < a.n; ++i)
        if (d[i + size_t(j) * a.n] != 0.0 && !(i == 0 && j == 0)) e[{i, j}] = d[i + size_t(j) * a.n];
    moved = cscFromEntries(a.n, e);
    EXPECT_EQ(nlpLDLFactor(0, a.n, moved.colPtr.data(), moved.rowInd.data(), moved.values.data(), control, f, p), 2);
  }
  // Malformed column starts or another order: 2, nothing read outside the arrays.
  {
    Csc c = a;
    c.colPtr[1] = -3;
    EXPECT_EQ(nlpLDLFactor(0, a.n, c.colPtr.data(), c.rowInd.data(), c.values.data(), control, f, p), 2);
    c = a;
    c.colPtr[0] = 1;
    EXPECT_EQ(nlpLDLFactor(1, a.n, c.colPtr.data(), c.rowInd.data(), c.values.data(), control, f, p), 2);
    EXPECT_EQ(nlpLDLFactor(0, a.n - 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 2);
  }
  // A non-finite value: 8, and no inertia is reported as valid.
  for (double bad : {std::nan(""), HUGE_VAL}) {
    Csc c = a;
    c.values[3] = bad;  // whichever triangle it falls in
    EXPECT_EQ(nlpLDLFactor(0, a.n, c.colPtr.data(), c.rowInd.data(), c.values.data(), control, f, p), 8);
  }
  // Values that overflow inside the elimination: 8.
  {
    Csc c = cscFromEntries(2, {{{0, 0}, 1e308}, {{1, 0}, 1e308}, {{1, 1}, -1e308}});
    NlpLDLFactor* f2 = nullptr;
    NlpLDLPattern* p2 = nullptr;
    ASSERT_EQ(nlpLDLAnalyze(2, c.colPtr.data(), c.rowInd.data(), c.values.data(), control, &f2, &p2), 0);
    EXPECT_EQ(nlpLDLFactor(0, 2, c.colPtr.data(), c.rowInd.data(), c.values.data(), control, f2, p2), 8);
    nlpLDLReleaseFactor(control, &f2, &p2);
  }
  // Back to the analysed matrix: factors again; a right-hand side at the
  // overflow bound gives 8; NaN does not.
  ASSERT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
  {
    Csc d = cscFromEntries(2, {{{0, 0}, 1.0}, {{1, 1}, 1.0}});
    NlpLDLFactor* f2 = nullptr;
    NlpLDLPattern* p2 = nullptr;
    ASSERT_EQ(nlpLDLAnalyze(2, d.colPtr.data(), d.rowInd.data(), d.values.data(), control, &f2, &p2), 0);
    ASSERT_EQ(nlpLDLFactor(0, 2, d.colPtr.data(), d.rowInd.data(), d.values.data(), control, f2, p2), 0);
    std::vector<double> big{1.7976931348623158e304, 1.0};
    EXPECT_EQ(nlpLDLSolve(0, d.colPtr.data(), d.rowInd.data(), d.values.data(), big.data(), control, f2, p2), 8);
    std::vector<double> justBelow{1.7976931348623156e304, 1.0};
    EXPECT_NE(nlpLDLSolve(0, d.colPtr.data(), d.rowInd.data(), d.values.data(), justBelow.data(), control, f2, p2), 8);
    nlpLDLReleaseFactor(control, &f2, &p2);
  }
  nlpLDLReleaseFactor(control, &f, &p);
}

TEST_F(LdlEngineTest, NonFiniteSolutionIsNeverSuccess) {
  // A NaN right-hand side, or -DBL_MAX entries whose sums overflow into NaN,
  // passed every overflow test and came back as code 0 (7 with refinement)
  // with an all-NaN x.  Every refinement setting must end with 8.
  ownerSettings(0);
  const Csc a = kktMatrix(5, 2, 6, 1e-8, 2);
  const double nan = std::nan("");
  struct Rhs {
    const char* name;
    std::vector<double> b;
  };
  std::vector<Rhs> rhs = {{"NaN first", randomVector(a.n, 1)},
                          {"NaN last", randomVector(a.n, 2)},
                          {"all -DBL_MAX", std::vector<double>(a.n, -DBL_MAX)},
                          {"infinity", randomVector(a.n, 3)}};
  rhs[0].b[0] = nan;
  rhs[1].b[a.n - 1] = nan;
  rhs[3].b[a.n / 2] = HUGE_VAL;
  struct Refine {
    const char* name;
    int32_t gmres, steps;
  } refine[] = {{"none", 1, 0}, {"GMRES", 1, 64}, {"classical", 0, 2}};
  for (const Refine& r : refine) {
    ASSERT_EQ(nlpLDLSetParam(control, 15, r.gmres), 0);
    for (const Rhs& c : rhs) {
      ASSERT_EQ(nlpLDLSetParam(control, 16, r.steps), 0);
      auto run = analyzeFactorSolve(control, a, c.b);
      ASSERT_EQ(run.factor, 0);
      EXPECT_EQ(run.solve, 8) << c.name << ", refinement " << r.name;
    }
  }
}

TEST_F(LdlEngineTest, MalformedPatternsAreRejected) {
  ownerSettings(0);
  Csc good = cscFromEntries(3, {{{0, 0}, 1.0}, {{1, 0}, 2.0}, {{2, 2}, 3.0}});
  struct Case {
    const char* what;
    Csc a;
  };
  std::vector<Case> cases;
  Csc asym = good;  // drop (0, 1): only one triangle of the pair
  asym.rowInd = {0, 1, 2};
  asym.values = {1.0, 2.0, 3.0};
  asym.colPtr = {0, 2, 2, 3};
  cases.push_back({"asymmetric", asym});
  Csc range = good;
  range.rowInd[0] = 7;
  cases.push_back({"row out of range", range});
  Csc dup = good;
  dup.rowInd[1] = 0;
  cases.push_back({"repeated entry", dup});
  Csc starts = good;
  starts.colPtr[1] = 5;
  cases.push_back({"decreasing starts", starts});
  for (const auto& c : cases) {
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    EXPECT_EQ(nlpLDLAnalyze(3, c.a.colPtr.data(), c.a.rowInd.data(), c.a.values.data(), control, &f, &p), 9)
        << c.what;
    nlpLDLReleaseFactor(control, &f, &p);
  }
}

TEST_F(LdlEngineTest, RefinementParameters) {
  ownerSettings(0);
  Csc a = kktMatrix(8, 2, 20, 1e-4, 5);  // no pivot below the threshold
  auto b = randomVector(a.n, 9);
  // b = 0: backward error 0 by definition, 6 without a step, x = 0.
  {
    auto run = analyzeFactorSolve(control, a, std::vector<double>(a.n, 0.0));
    EXPECT_EQ(run.solve, 6);
    EXPECT_EQ(control->backwardError, 0.0);
    EXPECT_EQ(run.x, std::vector<double>(a.n, 0.0));
  }
  // Parameter 22 is the 1-norm of A.
  {
    analyzeFactorSolve(control, a, b);
    double norm = 0;
    for (int j = 0; j < a.n; ++j) {
      double s = 0;
      for (int p = a.colPtr[j]; p < a.colPtr[j + 1]; ++p) s += std::fabs(a.values[p]);
      norm = std::max(norm, s);
    }
    double got = 0;
    nlpLDLGetRealParam(control, 22, &got);
    EXPECT_EQ(got, norm);
  }
  // The three orthogonalisations and classical refinement reach the same x.
  std::vector<std::vector<double>> xs;
  for (int mode : {0, 1, 2}) {
    ASSERT_EQ(nlpLDLSetParam(control, 19, mode), 0);
    auto run = analyzeFactorSolve(control, a, b);
    EXPECT_TRUE(run.solve == 6 || run.solve == 7);
    EXPECT_LT(relResidual(a, run.x, b), 1e-13);
    xs.push_back(run.x);
  }
  ASSERT_EQ(nlpLDLSetParam(control, 15, 0), 0);
  auto classical = analyzeFactorSolve(control, a, b);
  EXPECT_EQ(classical.solve, 0);
  EXPECT_LT(relResidual(a, classical.x, b), 1e-13);
  for (const auto& x : xs)
    for (int i = 0; i < a.n; ++i) EXPECT_NEAR(x[i], classical.x[i], 1e-10 * (1 + std::fabs(x[i])));
  // Parameter 16 = 0 without perturbed pivots: one solve, code 0, stays 0.
  ASSERT_EQ(nlpLDLSetParam(control, 15, 1), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 16, 0), 0);
  auto plain = analyzeFactorSolve(control, a, b);
  EXPECT_EQ(plain.solve, 0);
  int32_t steps = -1;
  nlpLDLGetParam(control, 16, &steps);
  EXPECT_EQ(steps, 0);
  EXPECT_LT(relResidual(a, plain.x, b), 1e-10);
  // With perturbed pivots parameter 16 = 0 turns into 64 (capped by n).
  Csc z = cscFromEntries(3, {{{0, 0}, 0.0}, {{1, 1}, 1.0}, {{2, 2}, 2.0}});
  analyzeFactorSolve(control, z, {0.0, 1.0, 2.0});
  nlpLDLGetParam(control, 16, &steps);
  EXPECT_EQ(steps, 3);
}

TEST_F(LdlEngineTest, CancellationGives13AndLeavesNothingBehind) {
  ownerSettings(0);
  Csc a = kktMatrix(10, 2, 30, 1e-8, 1);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  task.stateWord = 1;
  EXPECT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 13);
  EXPECT_EQ(f->state, -1);
  std::vector<double> x(a.n, 1.0);
  EXPECT_EQ(nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p), 9);
  task.stateWord = 0;
  nlpLDLReleaseFactor(control, &f, &p);
  // A cancel during the analysis (the ordering polls the task): 13, the
  // records handed over are released, and the next analysis succeeds.
  task.stateWord = 1;
  EXPECT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 13);
  task.stateWord = 0;
  nlpLDLReleaseFactor(control, &f, &p);
  auto run = analyzeFactorSolve(control, a, randomVector(a.n, 1));
  EXPECT_EQ(run.factor, 0);
  EXPECT_LT(relResidual(a, run.x, randomVector(a.n, 1)), 1e-12);
  // TearDown checks that the pool holds no block.
}

TEST_F(LdlEngineTest, CancelFromAnotherThreadIsReadAtomically) {
  // The host stores the state word from another thread while the engine polls it;
  // the engine once read it plainly (a data race under ThreadSanitizer).  Whichever
  // comes first, the factorization ends with 0 or 13, and after 13 nothing is solved.
  ownerSettings(0);
  Csc a = kktMatrix(30, 2, 200, 1e-8, 3);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    __atomic_store_n(&task.stateWord, 0, __ATOMIC_RELAXED);
    ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
    std::atomic<bool> go{false};
    std::thread canceller([&] {
      while (!go.load()) std::this_thread::yield();
      for (int spin = 0; spin < round * 1000; ++spin) std::this_thread::yield();
      __atomic_store_n(&task.stateWord, 1, __ATOMIC_RELAXED);
    });
    go.store(true);
    int32_t code = 0;
    for (int k = 0; k < 50 && code == 0; ++k)
      code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p);
    canceller.join();
    EXPECT_TRUE(code == 0 || code == 13) << code;
    if (code == 13) {
      std::vector<double> x(a.n, 1.0);
      EXPECT_EQ(nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p), 9);
    }
    nlpLDLReleaseFactor(control, &f, &p);
  }
  __atomic_store_n(&task.stateWord, 0, __ATOMIC_RELAXED);
}

TEST_F(LdlEngineTest, EveryAllocationFailureIsReportedAndLeaksNothing) {
  ownerSettings(0);
  Csc a = kktMatrix(7, 2, 15, 1e-8, 4);
  auto b = randomVector(a.n, 2);
  int failures = 0;
  for (int k = 1; k < 40; ++k) {
    hostPoolFailAfter(k);
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    int32_t code = nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p);
    if (code == 0) code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p);
    std::vector<double> x = b;
    if (code == 0) code = nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p);
    hostPoolFailAfter(0);
    EXPECT_TRUE(code == 1 || code == 6 || code == 7) << "k=" << k << " code=" << code;
    if (code == 1) ++failures;
    nlpLDLReleaseFactor(control, &f, &p);
    EXPECT_EQ(hostPoolBlockCount(pool), 1) << "k=" << k;  // only the control record
  }
  EXPECT_GE(failures, 8);
}

TEST_F(LdlEngineTest, SizesThatCannotBeRepresentedFailWithMemoryCode) {
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  EXPECT_EQ(nlpLDLAllocFactor(control, 10, int64_t(1) << 62, &f, &p), 1);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(nlpLDLAllocFactor(control, 2147483647, INT64_MAX / 4, &f, &p), 1);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(hostPoolBlockCount(pool), 1);  // nothing was allocated but the control
}

// Thread and tile decisions from the work measures (c = superWork/nnzL, x =
// superWork/nnzU, W = superWork, b = colWork/nnzL).
TEST_F(LdlEngineTest, TuningTables) {
  struct Case {
    int32_t threads, type, ordered;
    double superWork, nnzL, colWork, x;
    int32_t parallel, factorThreads, solveThreads, tileSize;
  } cases[] = {
      {1, 2, 1, 3700.0 * 1e6, 1e6, 1e8, 1000, 0, 1, 1, 0},           // c = 3700: in line
      {1, 2, 1, 5000.0 * 1e6, 1e6, 1e8, 1000, 1, 1, 1, 384},         // c = 5000: tile, 384
      {4, 2, 1, 1000.0 * 1e6, 1e6, 1e8, 379.9, 0, 1, 1, 0},          // x below 380: in line
      {4, 2, 1, 1000.0 * 1e6, 1e6, 1e8, 380.0, 1, 4, 1, 80},         // 4 threads, b = 100
      {4, 2, 1, 1000.0 * 1e6, 1e6, 3e9, 380.0, 1, 4, 1, 200},        // b = 3000
      {16, 2, 1, 4000.0 * 1e6, 1e6, 1e8, 500.0, 1, 10, 5, 104},      // c > 3000: 10 threads
      {16, 2, 0, 600.0 * 1e6, 1e6, 1e8, 0.0, 1, 16, 1, 136},         // queued, c > 550
      {16, 2, 0, 100.0 * 1e6, 1e6, 1e8, 0.0, 0, 1, 1, 0},            // queued, small: in line
      {1, 3, 1, 9.6e8, 1e6, 1e8, 0.0, 1, 1, 1, 464},                 // type 3, one thread
      {8, 3, 0, 5e8, 1e6, 1e8, 0.0, 1, 8, 1, 136},                   // type 3 queued: 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T=" << c.threads << " type=" << c.type
                                    << " W=" << c.superWork << " x=" << c.x);
    control->threads = c.threads;
    control->matrixType = c.type;
    control->orderedFactor = c.ordered;
    NlpLDLFactor f{};
    f.superWork = c.superWork;
    f.nnzL = c.nnzL;
    f.colWork = c.colWork;
    f.orderedScheme = c.ordered;
    f.factorThreads = 1;
    f.solveThreads = 1;
    nlpLDLTuneFactorThreads(control, &f, 1, c.x);
    EXPECT_EQ(f.parallel, c.parallel);
    EXPECT_EQ(f.factorThreads, c.factorThreads);
    if (f.parallel) {
      nlpLDLTuneSolveThreads(control, &f, 1);
      nlpLDLChooseTileSize(&f, 1, c.type);
      EXPECT_EQ(f.solveThreads, c.solveThreads);
      EXPECT_EQ(f.tileSize, c.tileSize);
      EXPECT_EQ(f.orderedScheme, c.ordered || c.threads == 1 ? 1 : 0);
    }
  }
}

// A tridiagonal matrix: a chain of one-column fundamental supernodes that the
// relaxation merges; the layout still solves exactly.
TEST_F(LdlEngineTest, RelaxedSupernodesOfAChain) {
  ownerSettings(0);
  std::map<std::pair<int, int>, double> e;
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    e[{i, i}] = (i % 2) ? -3.0 : 4.0;
    if (i + 1 < n) e[{i + 1, i}] = 1.0;
  }
  Csc a = cscFromEntries(n, e);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  EXPECT_LT(f->nSuper, n);
  EXPECT_EQ(f->nnzL, n - 1.0);
  int64_t stored = 0;
  for (int s = 0; s < f->nSuper; ++s) {
    const int64_t r = f->rowStart[s + 1] - f->rowStart[s], c = f->superStart[s + 1] - f->superStart[s];
    EXPECT_GE(r, c);
    stored += r * c;
    for (int64_t k = 1; k < r; ++k)  // rows strictly increasing
      EXPECT_LT(f->rowIndex[f->rowStart[s] + k - 1], f->rowIndex[f->rowStart[s] + k]);
  }
  EXPECT_EQ(stored, f->nStored);
  ASSERT_EQ(nlpLDLFactor(0, n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
  auto ev = oracleEigenvalues(toDense(a), n);
  EXPECT_EQ(control->nNonPositive, std::count_if(ev.begin(), ev.end(), [](double l) { return l <= 0; }));
  std::vector<double> x(n, 1.0), b(n, 1.0);
  nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p);
  EXPECT_LT(relResidual(a, x, b), 1e-14);
  nlpLDLReleaseFactor(control, &f, &p);
}

// Tile regrouping, worked by hand.  Postordered supernodes: s0 (columns
// 0-9) and s1 (10-19) are leaves under s2 (20-24); s3 (25-64) is a leaf and
// s2, s3 hang under the root s4 (65-99); s5 (100-101) is a separate leaf
// root.  From s0 the walk reaches s2 (25 - 0 < 32) but not s4 (100 - 0):
// s0..s2 become one supernode of 25 columns (s1 swallowed with them) whose
// rows are its columns plus s2's 7 rows below.  s3 climbs nowhere (100 - 25),
// s4 is no leaf, s5 is a root.
TEST_F(LdlEngineTest, TileRegroupingMergesSmallLeafSubtrees) {
  std::vector<int32_t> fsStart = {0, 10, 20, 25, 65, 100, 102};
  std::vector<int32_t> ncols = {10, 10, 5, 40, 35, 2};
  std::vector<int32_t> rS = {14, 13, 12, 50, 35, 2};
  const std::vector<int32_t> sParent = {2, 2, 4, 4, -1, -1};
  std::vector<int32_t> desc(6);
  ASSERT_EQ(nlpLDLRegroupLeaves(6, fsStart.data(), ncols.data(), rS.data(), sParent.data(),
                                desc.data()),
            4);
  EXPECT_EQ(std::vector<int32_t>(fsStart.begin(), fsStart.begin() + 5),
            (std::vector<int32_t>{0, 25, 65, 100, 102}));
  EXPECT_EQ(std::vector<int32_t>(ncols.begin(), ncols.begin() + 4),
            (std::vector<int32_t>{25, 40, 35, 2}));
  EXPECT_EQ(std::vector<int32_t>(rS.begin(), rS.begin() + 4),
            (std::vector<int32_t>{32, 50, 35, 2}));
}

// Constraint diagonals below the threshold are perturbed; the refinement
// still brings the residual to rounding level and the inertia is kept.
TEST_F(LdlEngineTest, PerturbedPivotsAreRefinedAway) {
  ownerSettings(0);
  Csc a = kktMatrix(12, 2, 60, 1e-10, 8);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  // The ordering puts constraint rows (diagonal -1e-10) ahead of their
  // neighbours, so their pivots are perturbed (checked here).
  ASSERT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
  EXPECT_GT(f->nPerturbed, 0);
  EXPECT_EQ(control->nNonPositive, 60);
  auto b = randomVector(a.n, 4);
  auto x = b;
  const int32_t code = nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p);
  EXPECT_TRUE(code == 6 || code == 7) << code;
  EXPECT_LT(relResidual(a, x, b), 1e-12);
  nlpLDLReleaseFactor(control, &f, &p);
}

// A state whose analysis failed halfway is refused by the factorization and
// released completely.
TEST_F(LdlEngineTest, FailedAnalysisIsNeitherFactoredNorLeaked) {
  ownerSettings(0);
  Csc a = kktMatrix(6, 2, 10, 1e-8, 3);
  for (int k = 4; k < 12; ++k) {
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    hostPoolFailAfter(k);
    const int32_t code = nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p);
    hostPoolFailAfter(0);
    if (code == 0) {
      nlpLDLReleaseFactor(control, &f, &p);
      break;
    }
    EXPECT_EQ(code, 1);
    ASSERT_NE(f, nullptr);  // handed over although the analysis failed
    EXPECT_EQ(f->state, -1);
    EXPECT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 9);
    nlpLDLReleaseFactor(control, &f, &p);
    EXPECT_EQ(hostPoolBlockCount(pool), 1);
  }
}

// Analysis edge cases: n = 1 is one supernode; a dense pattern and an empty
// graph give the identity (3); the next analysis chooses afresh.
TEST_F(LdlEngineTest, AnalysisOrderingEdgeCases) {
  ownerSettings(0);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  Csc one = cscFromEntries(1, {{{0, 0}, 4.0}});
  ASSERT_EQ(nlpLDLAnalyze(1, one.colPtr.data(), one.rowInd.data(), one.values.data(), control, &f, &p), 0);
  EXPECT_EQ(f->nSuper, 1);
  EXPECT_EQ(f->superParent[0], -1);
  nlpLDLReleaseFactor(control, &f, &p);
  std::map<std::pair<int, int>, double> e;
  for (int j = 0; j < 12; ++j)
    for (int i = j; i < 12; ++i) e[{i, j}] = (i == j) ? 3.0 : 0.1;
  Csc dense = cscFromEntries(12, e);
  ASSERT_EQ(nlpLDLAnalyze(12, dense.colPtr.data(), dense.rowInd.data(), dense.values.data(), control, &f, &p), 0);
  EXPECT_EQ(control->orderingMethod, 3);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(f->perm[k], k);
  nlpLDLReleaseFactor(control, &f, &p);
  Csc a = kktMatrix(6, 2, 8, 1e-8, 2);
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  EXPECT_NE(control->orderingMethod, 3);  // not the identity written back before
  nlpLDLReleaseFactor(control, &f, &p);
}

TEST_F(LdlEngineTest, ExplicitOrderingRequestIsUsedByEveryAnalysis) {
  // The reset of the written-back method once reset every request: parameter 7 was
  // accepted and then discarded by the next analysis.
  ownerSettings(0);
  const Csc a = kktMatrix(12, 2, 30, 1e-8, 4);
  int32_t automatic = -2;
  {
    NlpLDLFactor* f = nullptr;
    NlpLDLPattern* p = nullptr;
    ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
    automatic = control->orderingMethod;
    nlpLDLReleaseFactor(control, &f, &p);
  }
  for (int32_t method : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    ASSERT_EQ(nlpLDLSetParam(control, 7, method), 0);
    for (int round = 0; round < 2; ++round) {  // the request outlives an analysis
      NlpLDLFactor* f = nullptr;
      NlpLDLPattern* p = nullptr;
      ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
      int32_t used = -2;
      nlpLDLGetParam(control, 7, &used);
      EXPECT_EQ(used, method) << "round " << round;
      ASSERT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
      EXPECT_EQ(control->nNonPositive, 30);
      nlpLDLReleaseFactor(control, &f, &p);
    }
  }
  // Back to the automatic choice.
  ASSERT_EQ(nlpLDLSetParam(control, 7, -1), 0);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  EXPECT_EQ(control->orderingMethod, automatic);
  nlpLDLReleaseFactor(control, &f, &p);
}

// Refinement edges: a breakdown at the first Arnoldi step returns 7 with x
// and the backward error of the direct solve kept; classical refinement with
// parameter 16 = 0 and perturbed pivots runs 2 steps.
TEST_F(LdlEngineTest, RefinementBreakdownAndClassicalSteps) {
  ownerSettings(0);
  // Diagonal: the factor is exact, so A z0 = v0 up to rounding and the
  // first Arnoldi vector has (almost) no new direction.
  Csc d = cscFromEntries(3, {{{0, 0}, 49.0}, {{1, 1}, 3.0}, {{2, 2}, 5.0}});  // 49 * (1/49) < 1
  control->gmresTolerance = 1e-300;  // no setter: the direct solve is never good enough
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(3, d.colPtr.data(), d.rowInd.data(), d.values.data(), control, &f, &p), 0);
  ASSERT_EQ(nlpLDLFactor(0, 3, d.colPtr.data(), d.rowInd.data(), d.values.data(), control, f, p), 0);
  std::vector<double> b{1.0, 1.0, 1.0};
  const std::vector<double> direct{1.0 / 49.0, 1.0 / 3.0, 1.0 / 5.0};
  std::vector<double> x = b;
  EXPECT_EQ(nlpLDLSolve(0, d.colPtr.data(), d.rowInd.data(), d.values.data(), x.data(), control, f, p), 7);
  EXPECT_EQ(x, direct);
  double berr = 0, r = 0;
  for (int i = 0; i < 3; ++i) r = std::max(r, std::fabs(b[i] - d.values[i] * direct[i]));
  nlpLDLGetRealParam(control, 21, &berr);
  EXPECT_EQ(berr, r / (direct[1] * 49.0 + 1.0));
  EXPECT_GT(berr, 0.0);
  nlpLDLReleaseFactor(control, &f, &p);
  control->gmresTolerance = 1e-16;
  // Classical: parameter 16 = 0 becomes 2 with a perturbed pivot.
  ASSERT_EQ(nlpLDLSetParam(control, 15, 0), 0);
  ASSERT_EQ(nlpLDLSetParam(control, 16, 0), 0);
  Csc z = cscFromEntries(3, {{{0, 0}, 0.0}, {{1, 1}, 1.0}, {{2, 2}, 2.0}, {{2, 1}, 0.5}});
  auto run = analyzeFactorSolve(control, z, {0.0, 1.0, 2.0});
  EXPECT_EQ(run.solve, 0);
  int32_t steps = -1;
  nlpLDLGetParam(control, 16, &steps);
  EXPECT_EQ(steps, 2);
}

namespace {

// A preconditioner that does nothing (flag 0: v1 is its own solution; flag 1:
// v2 likewise), counting its calls.
int32_t gIdentityCalls = 0;
int32_t identitySolve(int32_t, double*, NlpLDLControl*, NlpLDLFactor*, double*) {
  ++gIdentityCalls;
  return 0;
}

// Sparse identity of order n, both triangles (the diagonal only).
Csc diagonal(const std::vector<double>& d) {
  std::map<std::pair<int, int>, double> e;
  for (int i = 0; i < int(d.size()); ++i) e[{i, i}] = d[i];
  return cscFromEntries(int(d.size()), e);
}

}  // namespace

// Stagnation: with no preconditioning on a widely spread spectrum each
// Krylov dimension makes one good cycle (error below 0.3 of the last) and
// then stalls, so the dimensions run 4, 4, 8, 8, 16, 16 (56 inner solves)
// and the next doubling ends with 7; a restart length of 8 stops after 24.
TEST_F(LdlEngineTest, GmresStagnationDoublesTheDimensionUpToTheRestartLength) {
  const int n = 200;
  std::vector<double> d(n);
  for (int i = 0; i < n; ++i) d[i] = std::pow(10.0, 6.0 * i / (n - 1));
  Csc a = diagonal(d);
  std::vector<double> b(n, 1.0), sv(3 * 224);
  for (int restart : {16, 8}) {
    control->gmresRestart = restart;
    std::vector<double> x(n, 0.0), ws(size_t(restart) * (restart + 2 * n + 3));
    gIdentityCalls = 0;
    EXPECT_EQ(nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(), 0,
                                0, 0.3, control, nullptr, identitySolve, x.data(), sv.data(), ws.data()),
              7);
    EXPECT_EQ(gIdentityCalls, restart == 16 ? 2 * (4 + 8 + 16) : 2 * (4 + 8));
    double berr = 0;
    nlpLDLGetRealParam(control, 21, &berr);
    EXPECT_GT(berr, control->gmresTolerance);
  }
}

// Without a caller's workspace each cycle takes its Krylov blocks from the
// factor, grown only to the largest dimension a cycle reached: the same x,
// code and inner solves as with the whole kmax(kmax + 2n + 3) block, and the
// factor keeps k(k + 2n + 3) doubles for that k (the restart length only
// when the cycles got there); a block that cannot be allocated gives 1.
TEST_F(LdlEngineTest, GmresKrylovBlocksGrowWithTheDimensionReached) {
  const int n = 200;
  struct Case {
    const char* what;
    double spread;    // the diagonal runs from 1 to 10^spread
    int32_t restart;  // kmax
    int32_t reached;  // largest Krylov dimension of a cycle
  } cases[] = {{"stalls up to 16", 6.0, 16, 16}, {"stalls up to 8", 6.0, 8, 8},
               {"converges at the first dimension", 0.3, 16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) d[i] = std::pow(10.0, c.spread * i / (n - 1));
    Csc a = diagonal(d);
    control->gmresRestart = c.restart;
    std::vector<double> b(n, 1.0), sv(3 * 224);
    std::vector<double> ws(size_t(c.restart) * (c.restart + 2 * n + 3));
    std::vector<double> xWhole(n, 0.0), xGrown(n, 0.0);
    gIdentityCalls = 0;
    const int32_t whole =
        nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(), 0, 0,
                          0.3, control, nullptr, identitySolve, xWhole.data(), sv.data(), ws.data());
    const int32_t wholeCalls = gIdentityCalls;
    NlpLDLFactor f{};  // a tile-layout factor: no in-line workspace to borrow
    f.n = n;
    f.parallel = 1;
    gIdentityCalls = 0;
    const int32_t grown =
        nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(), 0, 0,
                          0.3, control, &f, identitySolve, xGrown.data(), sv.data(), nullptr);
    EXPECT_EQ(grown, whole);
    EXPECT_EQ(gIdentityCalls, wholeCalls);
    EXPECT_EQ(std::memcmp(xGrown.data(), xWhole.data(), n * sizeof(double)), 0);
    EXPECT_EQ(f.krylovWorkSize, int64_t{c.reached} * (c.reached + 2 * n + 3));
    nlpLDLRelease(control, &f.krylovWork);
    std::vector<double> x(n, 0.0);
    hostPoolFailAfter(1);
    EXPECT_EQ(nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(),
                                0, 0, 0.3, control, &f, identitySolve, x.data(), sv.data(), nullptr),
              1);
    hostPoolFailAfter(0);
    EXPECT_EQ(f.krylovWork, nullptr);
    // Neither a workspace nor a factor to keep one: 1, not a crash.
    EXPECT_EQ(nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(),
                                0, 0, 0.3, control, nullptr, identitySolve, x.data(), sv.data(),
                                nullptr),
              1);
  }
  control->gmresRestart = 16;
}

// ||r||_2 within tol (normA ||x||_2 + ||b||_2) while the normwise backward
// error is above tol: 6 without a single step, the error reported as it was.
TEST_F(LdlEngineTest, GmresResidualBelowTwoNormThresholdTakesNoStep) {
  const int n = 100;
  Csc a = diagonal(std::vector<double>(n, 1.0));
  std::vector<double> b(n, 1.0), x(n, 1.0), sv(3 * 128), ws(16 * (16 + 2 * n + 3));
  x[0] = 1.0 - 8.0 * 1.1102230246251565e-16;  // residual 8 ulp(1)/2 in one entry
  gIdentityCalls = 0;
  EXPECT_EQ(nlpLDLRefineGmres(n, 1, a.colPtr.data(), a.rowInd.data(), a.values.data(), b.data(), 0, 0,
                              0.3, control, nullptr, identitySolve, x.data(), sv.data(), ws.data()),
            6);
  EXPECT_EQ(gIdentityCalls, 0);
  double berr = 0;
  nlpLDLGetRealParam(control, 21, &berr);
  EXPECT_EQ(berr, (1.0 - x[0]) / 2.0);
  EXPECT_GT(berr, 1e-16);
}

namespace {

// Label mode (parameter 2) with nested dissection forced: the dissection's frame ordered by
// constrained minimum fill factors the KKT family and an indefinite grid with the inertia and
// residual of the in-line factor under the other orderings; the fill stays within a modest
// factor of nested dissection's own.
TEST_F(LdlEngineTest, LabelModeOrdersInsideTheDissectionFrame) {
  ownerSettings(0);
  struct Case {
    int g, dim, m;
  } cases[] = {{20, 2, 150}, {9, 3, 200}, {30, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "g=" << c.g << " dim=" << c.dim << " m=" << c.m);
    const Csc a = kktMatrix(c.g, c.dim, c.m, 1e-8, 5);
    const auto b = randomVector(a.n, 9);
    // nnz(L) of the analysis under each label setting.
    auto factorEntries = [&](int32_t labels) {
      EXPECT_EQ(nlpLDLSetParam(control, 2, labels), 0);
      NlpLDLFactor* f = nullptr;
      NlpLDLPattern* p = nullptr;
      EXPECT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f,
                              &p),
                0);
      const double nnzL = f ? f->nnzL : 0.0;
      nlpLDLReleaseFactor(control, &f, &p);
      return nnzL;
    };
    ASSERT_EQ(nlpLDLSetParam(control, 7, 2), 0);
    const double plainL = factorEntries(0);
    const double labelledL = factorEntries(1);
    EXPECT_GT(labelledL, 0.0);
    EXPECT_LE(labelledL, 1.5 * plainL);
    auto labelled = analyzeFactorSolve(control, a, b);
    ASSERT_EQ(labelled.analyze, 0);
    ASSERT_EQ(labelled.factor, 0);
    EXPECT_EQ(control->orderingMethod, 2);
    EXPECT_EQ(control->nPositive, a.n - c.m);
    EXPECT_EQ(control->nNonPositive, c.m);
    EXPECT_LT(relResidual(a, labelled.x, b), 1e-12);
    ASSERT_EQ(nlpLDLSetParam(control, 2, 0), 0);
    ASSERT_EQ(nlpLDLSetParam(control, 7, -1), 0);
  }
}

}  // namespace

// The GMRES scratch stays with the factor between solves: solves after other
// solves, after a new factorization of new values, and after a longer restart
// length (a larger scratch) must each still solve their own system.
TEST_F(LdlEngineTest, GmresScratchServesEverySolveOfAFactor) {
  ownerSettings(0);
  Csc a = kktMatrix(12, 2, 40, 1e-8, 7);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  struct Step {
    const char* what;
    double scale;         // the matrix values times this before the step (1: same factor)
    int32_t restart;      // GMRES restart length
  } steps[] = {{"first solve", 1.0, 16}, {"same factor", 1.0, 16}, {"new values", 3.0, 16},
               {"longer restart", 1.0, 40}, {"shorter restart", 1.0, 4}};
  uint32_t seed = 11;
  for (const Step& s : steps) {
    if (s.scale != 1.0 || f->factored == 0) {
      for (double& v : a.values) v *= s.scale;
      ASSERT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
    }
    ASSERT_EQ(nlpLDLSetParam(control, 18, s.restart), 0);
    for (int k = 0; k < 2; ++k) {
      const std::vector<double> b = randomVector(a.n, seed++);
      std::vector<double> x = b;
      const int32_t rc = nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(),
                                     control, f, p);
      EXPECT_TRUE(rc == 0 || rc == 6) << s.what << ": code " << rc;
      EXPECT_LT(relResidual(a, x, b), 1e-13) << s.what;
    }
  }
  nlpLDLReleaseFactor(control, &f, &p);
}
