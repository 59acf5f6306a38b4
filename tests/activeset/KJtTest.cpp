// The active-set KJt systems against dense oracles: the preconditioner inverts the merit
// Hessian model on the free components, the least-squares multipliers match LAPACK's
// dgelsd, and the regularization corrections of both factorizations follow their
// sequences up to the first matrix whose inertia (from LAPACK's eigenvalues) is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "activeset/ASFixture.h"
#include "activeset/NlpASKJt.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASTest.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "support/lapack.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRSubproblem.h"

namespace {

// The dense KJt matrix of the workspace's current Hessian store and Jacobian, built here
// from the stores: [H + reg I, A; A', D], A = [J~' | e_j for flagged j], D = -a on the
// first m diagonal entries.  Column-major, order n + 2m + nf.
std::vector<double> denseKJt(const NlpASWork& w, const int32_t* flags, double a, double reg,
                             int32_t* orderOut) {
  const int32_t n = w.n, m = w.m, nxs = n + m;
  std::vector<int32_t> flagged;
  for (int32_t j = 0; j < nxs; ++j)
    if (flags[j] != 0) flagged.push_back(j);
  const int32_t order = nxs + m + static_cast<int32_t>(flagged.size());
  *orderOut = order;
  std::vector<double> K(size_t(order) * order, 0.0);
  auto at = [&](int32_t r, int32_t c) -> double& { return K[size_t(c) * order + r]; };
  const NlpSpMat& H = w.eval->hess;
  for (int32_t j = 0; j < std::min(n, H.nCols); ++j)
    for (int32_t p = H.colPtr[j]; p < H.colPtr[j + 1]; ++p) {
      const int32_t i = H.rowInd[p];
      at(i, j) = H.values[p];
      at(j, i) = H.values[p];
    }
  for (int32_t j = 0; j < nxs; ++j) at(j, j) += m > 0 ? reg : 0.0;
  const NlpSpMat& J = *w.jac;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = nxs + i;
    for (int32_t p = J.colPtr[i]; p < J.colPtr[i + 1]; ++p) {
      at(J.rowInd[p], c) = J.values[p];
      at(c, J.rowInd[p]) = J.values[p];
    }
    at(n + i, c) = at(c, n + i) = -1.0;
    at(c, c) = -a;
  }
  for (size_t k = 0; k < flagged.size(); ++k) {
    const int32_t c = nxs + m + static_cast<int32_t>(k);
    at(flagged[k], c) = at(c, flagged[k]) = 1.0;
  }
  return K;
}

// Whether the KJt matrix with regularization reg has the inertia the factorizations
// accept (at least n + m positive eigenvalues, none zero); *clear is false when an
// eigenvalue lies too near zero for the answer to be trusted.
bool inertiaRight(const NlpASWork& w, const int32_t* flags, double a, double reg, bool* clear) {
  int32_t order = 0;
  std::vector<double> K = denseKJt(w, flags, a, reg, &order);
  const std::vector<double> ev = oracleEigenvalues(std::move(K), order);
  double big = 0.0;
  for (double e : ev) big = std::max(big, std::fabs(e));
  int32_t pos = 0, zero = 0;
  *clear = true;
  for (double e : ev) {
    if (std::fabs(e) <= 1e-9 * big) *clear = false;
    if (e > 1e-12 * big) {
      ++pos;
    } else if (std::fabs(e) <= 1e-12 * big) {
      ++zero;
    }
  }
  return pos >= w.n + w.m && zero == 0;
}

// The index of the first regularization of seq[0..count) whose KJt (D = -a) has the
// right inertia by the oracle, count when none; *clear as in inertiaRight.
size_t firstRight(const NlpASWork& w, double a, const std::vector<double>& seq, size_t count,
                  bool* clear) {
  *clear = true;
  for (size_t k = 0; k < count; ++k) {
    bool c = true;
    const bool right = inertiaRight(w, w.sub->flags, a, seq[k], &c);
    *clear = *clear && c;
    if (right) return k;
  }
  return count;
}

// The workspace evaluated at its point with the multipliers y; the stored Hessian
// evaluated with hessMult = -y; flags as given.
void prepare(ASFixture& t, const std::vector<double>& y, const std::vector<int32_t>& flags) {
  NlpASWork& w = t.w;
  for (int32_t i = 0; i < w.m; ++i) w.y[i] = y[i];
  ASSERT_EQ(nlpASReevaluate(&t.f.ctx, &w), 0);
  for (int32_t i = 0; i < w.m; ++i) w.hessMult[i] = -y[i];
  ASSERT_EQ(nlpEvalHessian(&t.f.ctx, w.x, w.hessMult, w.eval), 0);
  for (int32_t k = 0; k < w.nAll; ++k) w.sub->flags[k] = flags[k];
  w.trSet->iterate->step = w.sub->stepFull;
}

// A started fixture workspace with mu 0.5 outside the restoration passes, the objective
// scaled by hs, evaluated with the multipliers (0.3, 0.2), no flags.
void prepareScaled(ASFixture& t, double hs) {
  ASSERT_EQ(t.startRc, 0);
  t.w.mu = 0.5;
  t.w.restoreMode = 0;
  asHessScale = hs;
  prepare(t, {0.3, 0.2}, std::vector<int32_t>(7, 0));
}

}  // namespace

TEST(ASKJt, OperatorInvertsTheMeritHessianOnTheFreeComponents) {
  // Flags over (x0, x1, x2, s0, s1, y0, y1): none; x2 at its lower bound; the fixed
  // slack of the equality row; both.
  const std::vector<std::vector<int32_t>> flagCases = {{0, 0, 0, 0, 0, 0, 0},
                                                       {0, 0, -1, 0, 0, 0, 0},
                                                       {0, 0, 0, 0, 2, 0, 0},
                                                       {0, 0, -1, 0, 2, 0, 0}};
  for (const auto& flags : flagCases) {
    for (double mu : {1.0, 0.05}) {
      ASFixture t;
      ASSERT_EQ(t.startRc, 0);
      NlpASWork& w = t.w;
      w.mu = mu;
      w.kjtReg = 0.02;
      prepare(t, {0.7, -0.4}, flags);
      ASSERT_EQ(nlpASFormKJt(&t.f.ctx, w.kjt, &w, w.jac, w.sub->flags, w.mu), 0);
      int32_t nonpos = 0, pos = 0;
      ASSERT_EQ(nlpKKTFactor(&t.f.ctx, w.kjt->kkt, &nonpos, &pos), 0);
      const double base[7] = {0.3, -1.2, 0.8, 0.5, -0.7, 1.1, -0.25};
      std::vector<double> p(7), q(7), r(7);
      for (int32_t k = 0; k < 7; ++k) p[k] = flags[k] != 0 ? 0.0 : base[k];
      ASSERT_EQ(nlpASMeritHessProduct(&t.f.ctx, &w, p.data(), q.data()), 0);
      ASSERT_EQ(nlpASKJOperator(&t.f.ctx, &w, q.data(), r.data()), 0);
      for (int32_t k = 0; k < 7; ++k)
        EXPECT_NEAR(r[k], p[k], 1e-10 * (1 + std::fabs(p[k])))
            << "component " << k << " mu " << mu << " flags " << flags[2] << flags[4];
    }
  }
}

TEST(ASKJt, MultiplierSolveIsTheLeastSquaresFitOfTheGradient) {
  const std::vector<std::vector<int32_t>> flagCases = {{0, 0, 0, 0, 0, 0, 0},
                                                       {0, 0, -1, 0, 0, 0, 0},
                                                       {0, 0, 0, -1, 0, 0, 0},
                                                       {0, 0, -1, 0, 2, 0, 0}};
  for (const auto& flags : flagCases) {
    ASFixture t({0.9, 0.6, 0.0});
    ASSERT_EQ(t.startRc, 0);
    NlpASWork& w = t.w;
    prepare(t, {0.0, 0.0}, flags);
    ASSERT_EQ(nlpASMultiplierSolve(&t.f.ctx, &w), 0);
    // min || [g; 0] - [J~' | e_j] z || over the n + m rows of (x, s).
    const int32_t n = w.n, m = w.m, nxs = n + m;
    std::vector<int32_t> flagged;
    for (int32_t j = 0; j < nxs; ++j)
      if (flags[j] != 0) flagged.push_back(j);
    const int32_t cols = m + static_cast<int32_t>(flagged.size());
    std::vector<double> A(size_t(nxs) * cols, 0.0), b(nxs, 0.0);
    const NlpSpMat& J = *w.jac;
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t p = J.colPtr[i]; p < J.colPtr[i + 1]; ++p)
        A[size_t(i) * nxs + J.rowInd[p]] = J.values[p];
      A[size_t(i) * nxs + n + i] = -1.0;
    }
    for (size_t k = 0; k < flagged.size(); ++k) A[(m + k) * nxs + flagged[k]] = 1.0;
    for (int32_t j = 0; j < n; ++j) b[j] = w.eval->gScaled[j];
    const std::vector<double> z = oracleLeastSquares(nxs, cols, A, b);
    ASSERT_EQ(z.size(), size_t(cols));
    for (int32_t i = 0; i < m; ++i) {
      EXPECT_NEAR(w.y[i], z[i], 1e-9 * (1 + std::fabs(z[i]))) << "row " << i;
      EXPECT_EQ(w.ye[i], w.y[i]);
    }
  }
}

TEST(ASKJt, SqpFactorizationCorrectionSequence) {
  // From each start the corrections are 10x below 0.001 (at least 1e-6), 1.5x below 1,
  // 2x below 10, 4x beyond, never above 1e6; five at most, then 20.
  const std::vector<std::vector<double>> sequences = {
      {0.0, 1e-6, 1e-5, 1e-4, 1e-3, 1.5e-3},
      {5.0, 10.0, 40.0, 160.0, 640.0, 2560.0},
      {0.5, 0.75, 1.125, 2.25, 4.5, 9.0},
      {3e5, 1e6, 1e6, 1e6, 1e6, 1e6},
  };
  std::vector<int32_t> acceptedAt(7, 0);
  for (const auto& seq : sequences) {
    for (int32_t e = -8; e <= 12; ++e) {
      const double hs = -std::pow(10.0, e / 2.0);
      ASFixture t;
      prepareScaled(t, hs);
      NlpASWork& w = t.w;
      // The first matrix of the sequence with the right inertia, by the oracle.
      bool clear = true;
      const size_t expect = firstRight(w, 0.0, seq, 6, &clear);
      if (!clear) continue;  // an eigenvalue too near zero to decide
      w.kjtReg = seq[0];
      const int32_t rc = nlpASFactorKJt(&t.f.ctx, &w, w.trSet->iterate);
      if (expect < 6) {
        EXPECT_EQ(rc, 0) << "hs " << hs << " start " << seq[0];
        EXPECT_EQ(w.kjtReg, seq[expect]) << "hs " << hs << " start " << seq[0];
      } else {
        EXPECT_EQ(rc, 20) << "hs " << hs << " start " << seq[0];
        EXPECT_EQ(w.kjtReg, seq[5]) << "hs " << hs << " start " << seq[0];
      }
      ++acceptedAt[expect];
    }
  }
  // The grid reaches acceptance at the start, in the last correction and never.
  EXPECT_GT(acceptedAt[0], 0);
  EXPECT_GT(acceptedAt[5], 0);
  EXPECT_GT(acceptedAt[6], 0);
}

TEST(ASKJt, EqualityModeCorrectionSequence) {
  // regLast 0: the first correction is regFirst (1e-4), then hundredfold; regLast 3:
  // max(1e-20, 0.3333 x 3), then eightfold; a correction reaching regCap (1e8) is not
  // made and the step comes from the last factorization.
  struct Case {
    double regLast;
    std::vector<double> seq;  // the regularizations tried, the last one at the cap
  };
  const Case cases[] = {
      {0.0, {0.0, 1e-4, 1e-2, 1.0, 1e2, 1e4, 1e6, 1e8}},
      {3.0,
       {0.0, 0.9999, 7.9992, 63.9936, 511.9488, 4095.5904, 32764.7232, 262117.7856,
        2096942.2848, 16775538.2784, 134204306.2272}},
  };
  int32_t capped = 0, corrected = 0;
  for (const Case& c : cases) {
    for (int32_t e = -8; e <= 16; ++e) {
      const double hs = -std::pow(10.0, e / 2.0);
      ASFixture t;
      prepareScaled(t, hs);
      NlpASWork& w = t.w;
      NlpASStepStats* st = w.stepStats;
      st->regFirst = 1e-4;
      st->regCap = 1e8;
      st->regGrow = 8.0;
      st->regShrink = 0.3333;
      st->regLast = c.regLast;
      const size_t last = c.seq.size() - 1;
      bool clear = true;
      const size_t expect = firstRight(w, w.mu, c.seq, last, &clear);
      if (!clear) continue;
      (void)nlpASFactorKJtAlt(&t.f.ctx, &w, w.trSet->iterate);
      EXPECT_NEAR(w.kjtReg, c.seq[expect], 1e-9 * c.seq[expect])
          << "hs " << hs << " regLast " << c.regLast;
      EXPECT_EQ(st->regLast, w.kjtReg);
      capped += expect == last;
      corrected += expect > 0 && expect < last;
    }
  }
  EXPECT_GT(capped, 0);
  EXPECT_GT(corrected, 0);
}
