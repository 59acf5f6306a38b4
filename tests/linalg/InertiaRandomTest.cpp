// Randomized inertia and residual checks of the sparse LDL^T engine against
// LAPACK dsyev eigenvalue counts: small random sparse indefinite matrices,
// zero-diagonal (2x2-pivot heavy) ones, KKT matrices with and without
// dependent rows, low-rank (singular) sums and patterns dense enough to form
// supernodes wider than one 96-column panel.  Fixed seeds.
//
// An eigenvalue within 1e-6 max(1, |A|) of zero may legitimately land on
// either side (static pivot perturbation, rounding); every other eigenvalue
// must be counted on its own side, and the counts always add up to n.
#include "support/lapack.h"
#include "support/ldl_saddle_pairs.h"
#include "linalg/ldl_fixture.h"

namespace {

using Entries = std::map<std::pair<int, int>, double>;  // (i, j), i >= j

void put(Entries& e, int i, int j, double v) { e[{std::max(i, j), std::min(i, j)}] = v; }

// Random symmetric pattern with about deg off-diagonal entries per column.
// diagKind: 0 no diagonal stored, 1 diagonal of size 1e-3, 2 of size 1,
// 3 every other diagonal stored as an exact 0.
Csc randomIndefinite(int n, int deg, int diagKind, std::mt19937& g) {
  std::uniform_int_distribution<int> row(0, n - 1);
  std::uniform_real_distribution<double> u(-1, 1);
  Entries e;
  for (int j = 0; j < n; ++j) {
    if (diagKind == 1) put(e, j, j, 1e-3 * u(g));
    if (diagKind == 2) put(e, j, j, u(g));
    if (diagKind == 3) put(e, j, j, (j % 2) ? 0.0 : u(g));
    for (int t = 0; t < deg; ++t) {
      const int i = row(g);
      if (i != j) put(e, i, j, u(g));
    }
  }
  return cscFromEntries(n, e);
}

// [H A'; A -D]: H (n1) sparse, definite (diagonally dominant) or indefinite;
// A (m x n1) three entries a row; D = delta I.  dependent: the last row of A
// repeats the first (singular when delta = 0) and row 1 of A is empty.
Csc kkt(int n1, int m, bool definite, double delta, bool dependent, std::mt19937& g) {
  std::uniform_int_distribution<int> col(0, n1 - 1);
  std::uniform_real_distribution<double> u(-1, 1);
  Entries e;
  for (int j = 0; j < n1; ++j) {
    put(e, j, j, definite ? 8.0 + u(g) : u(g));
    for (int t = 0; t < 2; ++t) {
      const int i = col(g);
      if (i != j) put(e, i, j, u(g));
    }
  }
  std::vector<Entries> rows(m);
  for (int r = 0; r < m; ++r) {
    if (dependent && r == 1) continue;
    for (int t = 0; t < 3; ++t) rows[r][{col(g), 0}] = u(g);
    if (dependent && r == m - 1) rows[r] = rows[0];
  }
  for (int r = 0; r < m; ++r) {
    for (const auto& [jc, v] : rows[r]) put(e, n1 + r, jc.first, v);
    if (delta != 0.0) put(e, n1 + r, n1 + r, -delta);
  }
  return cscFromEntries(n1 + m, e);
}

// Sum of rank sparse rank-one terms +-v v' (each v with k nonzeros): singular
// of rank at most `rank`; columns no term reaches have no entry at all.
Csc lowRank(int n, int rank, int k, std::mt19937& g) {
  std::uniform_int_distribution<int> row(0, n - 1);
  std::uniform_real_distribution<double> u(-1, 1);
  Entries e;
  for (int t = 0; t < rank; ++t) {
    std::vector<std::pair<int, double>> v;
    for (int q = 0; q < k; ++q) v.push_back({row(g), u(g)});
    const double s = (t % 2) ? -1.0 : 1.0;
    Entries add;
    for (const auto& [i, a] : v)
      for (const auto& [j, b] : v)
        if (i >= j) add[{i, j}] += (i == j ? 1.0 : 0.5) * s * a * b;  // pairs (i,j),(j,i) meet twice
    for (const auto& [ij, val] : add) e[ij] += val;
  }
  return cscFromEntries(n, e);
}

// 2-D grid Laplacian (g x g) minus shift I: indefinite, with fill and wide
// supernodes under the fill-reducing ordering.
Csc shiftedGrid(int gsz, double shift) {
  Entries e;
  for (int y = 0; y < gsz; ++y)
    for (int x = 0; x < gsz; ++x) {
      const int i = x + gsz * y;
      put(e, i, i, 4.0 - shift);
      if (x + 1 < gsz) put(e, i + 1, i, -1.0);
      if (y + 1 < gsz) put(e, i + gsz, i, -1.0);
    }
  return cscFromEntries(gsz * gsz, e);
}

std::vector<double> matVec(const Csc& a, const std::vector<double>& x) {
  std::vector<double> y(a.n, 0.0);
  for (int j = 0; j < a.n; ++j)
    for (int p = a.colPtr[j]; p < a.colPtr[j + 1]; ++p) y[a.rowInd[p]] += a.values[p] * x[j];
  return y;
}

struct Spectrum {
  int pos = 0, neg = 0, zero = 0;  // zero: within the ambiguity band
  double cond = 0.0;               // min |lambda| / max |lambda|
};

Spectrum spectrum(const Csc& a) {
  const auto ev = oracleEigenvalues(toDense(a), a.n);
  double amax = 0.0, amin = HUGE_VAL;
  for (double l : ev) {
    amax = std::max(amax, std::fabs(l));
    amin = std::min(amin, std::fabs(l));
  }
  Spectrum s;
  const double band = 1e-6 * std::max(1.0, amax);
  for (double l : ev) {
    if (std::fabs(l) <= band) ++s.zero;
    else if (l > 0) ++s.pos;
    else ++s.neg;
  }
  s.cond = amax > 0 ? amin / amax : 0.0;
  return s;
}

// What the checks exercised, so that the test proves its own reach.
struct Reach {
  int trials = 0, exact = 0, singular = 0, twoByTwo = 0, perturbed = 0, multiColumn = 0,
      multiPanel = 0, solved = 0;
};

}  // namespace

// Factors `a` with the state (f, p) already analysed for its pattern, checks
// the inertia against the spectrum and the solve residual; records the reach.
static void checkFactor(NlpLDLControl* control, NlpLDLFactor* f, NlpLDLPattern* p, const Csc& a,
                        std::mt19937& g, Reach& reach) {
  const Spectrum sp = spectrum(a);
  ASSERT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, f, p), 0);
  ++reach.trials;
  EXPECT_EQ(control->nPositive + control->nNonPositive, a.n);
  EXPECT_GE(control->nPositive, sp.pos);
  EXPECT_LE(control->nPositive, sp.pos + sp.zero);
  EXPECT_GE(control->nNonPositive, sp.neg);
  EXPECT_LE(control->nNonPositive, sp.neg + sp.zero);
  EXPECT_GE(control->pivotRatio, 0.0);
  EXPECT_LE(control->pivotRatio, 1.0);
  if (sp.zero == 0) ++reach.exact;
  else ++reach.singular;
  if (f->nPerturbed > 0) ++reach.perturbed;
  for (int j = 0; j < a.n; ++j)
    if (f->pivotMarks[j] < 0) {
      ++reach.twoByTwo;
      break;
    }
  int32_t widest = 0;
  for (int s = 0; s < f->nSuper; ++s)
    widest = std::max(widest, f->superStart[s + 1] - f->superStart[s]);
  if (widest > 1) ++reach.multiColumn;
  if (widest > 96) ++reach.multiPanel;

  // Solve: a random right-hand side when the matrix is well conditioned, a
  // consistent one (b = A x*) when it is singular.
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> b(a.n);
  if (sp.zero == 0) {
    for (auto& v : b) v = u(g);
  } else {
    std::vector<double> xs(a.n);
    for (auto& v : xs) v = u(g);
    b = matVec(a, xs);
  }
  std::vector<double> x = b;
  const int32_t code =
      nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), control, f, p);
  EXPECT_TRUE(code == 0 || code == 6 || code == 7) << code;
  if (sp.zero == 0 && sp.cond > 1e-6) {
    EXPECT_LT(relResidual(a, x, b), 1e-12);
    ++reach.solved;
  }
}

static void analyzeAndCheck(NlpLDLControl* control, const Csc& a, std::mt19937& g, Reach& reach) {
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control, &f, &p), 0);
  checkFactor(control, f, p, a, g, reach);
  nlpLDLReleaseFactor(control, &f, &p);
}

TEST_F(LdlEngineTest, RandomInertiaMatchesEigenvalueCounts) {
  ownerSettings(0);
  std::mt19937 g(20261217);
  Reach reach;
  for (int t = 0; t < 120; ++t) {
    SCOPED_TRACE(testing::Message() << "trial " << t);
    std::uniform_int_distribution<int> size(2, 60);
    const int n = size(g);
    Csc a;
    switch (t % 6) {
      case 0: a = randomIndefinite(n, 1 + t % 4, 2, g); break;
      case 1: a = randomIndefinite(n, 1 + t % 3, 0, g); break;   // no diagonal: 2x2 pivots
      case 2: a = randomIndefinite(n, 2, (t % 12 < 6) ? 1 : 3, g); break;
      case 3: a = kkt(n, 1 + n / 3, t % 4 < 2, (t % 3 == 0) ? 0.0 : 1e-3, false, g); break;
      case 4: a = kkt(n, 2 + n / 4, true, 0.0, true, g); break;   // dependent rows: singular
      default: a = lowRank(n, 1 + n / 5, 3, g); break;            // rank deficient
    }
    analyzeAndCheck(control, a, g, reach);
  }
  // Wide supernodes: dense-enough patterns (identity ordering, one or few
  // supernodes across several panels) and shifted grids under the ordering.
  for (int t = 0; t < 6; ++t) {
    SCOPED_TRACE(testing::Message() << "wide " << t);
    const int n = 100 + 40 * t;
    analyzeAndCheck(control, randomIndefinite(n, n / 3, t % 2 ? 0 : 1, g), g, reach);
    analyzeAndCheck(control, shiftedGrid(10 + t, 0.5 + 0.77 * t), g, reach);
  }
  analyzeAndCheck(control, kkt(150, 60, false, 0.0, true, g), g, reach);
  EXPECT_GT(reach.exact, 60);
  EXPECT_GT(reach.singular, 20);
  EXPECT_GT(reach.twoByTwo, 40);
  EXPECT_GT(reach.perturbed, 10);
  EXPECT_GT(reach.multiColumn, 40);
  EXPECT_GE(reach.multiPanel, 3);
  EXPECT_GT(reach.solved, 40);
}

// One analysis, many factorizations with new values of the same pattern,
// interleaved with failed ones (non-finite value, pattern mismatch, cancel):
// every successful factorization is as good as a fresh one.
TEST_F(LdlEngineTest, RepeatedFactorizationsWithChangingValues) {
  ownerSettings(0);
  std::mt19937 g(77);
  Reach reach;
  const Csc base = kkt(70, 25, false, 1e-3, false, g);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  ASSERT_EQ(nlpLDLAnalyze(base.n, base.colPtr.data(), base.rowInd.data(), base.values.data(),
                          control, &f, &p), 0);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int cycle = 0; cycle < 30; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    Csc a = base;
    // New symmetric values: every (i, j) and (j, i) pair gets one value;
    // some cycles zero the whole diagonal.
    auto d = toDense(a);
    for (int j = 0; j < a.n; ++j)
      for (int i = j; i < a.n; ++i)
        if (d[i + size_t(j) * a.n] != 0.0 || i == j) {
          const double v = (i == j && cycle % 3 == 0) ? 0.0 : u(g);
          d[i + size_t(j) * a.n] = v;
          d[j + size_t(i) * a.n] = v;
        }
    for (int j = 0; j < a.n; ++j)
      for (int q = a.colPtr[j]; q < a.colPtr[j + 1]; ++q) a.values[q] = d[a.rowInd[q] + size_t(j) * a.n];
    switch (cycle % 5) {
      case 1: {  // a NaN value: 8, then the state still serves
        Csc bad = a;
        bad.values[bad.values.size() / 2] = std::nan("");
        EXPECT_EQ(nlpLDLFactor(0, a.n, bad.colPtr.data(), bad.rowInd.data(), bad.values.data(),
                               control, f, p), 8);
        break;
      }
      case 2: {  // cancelled
        task.stateWord = 1;
        EXPECT_EQ(nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), control,
                               f, p), 13);
        task.stateWord = 0;
        break;
      }
      case 3: {  // the diagonal entry of column 0 left out: 2
        Csc shortA = a;
        const auto at = std::find(shortA.rowInd.begin(), shortA.rowInd.begin() + shortA.colPtr[1], 0);
        ASSERT_NE(at, shortA.rowInd.begin() + shortA.colPtr[1]);
        shortA.values.erase(shortA.values.begin() + (at - shortA.rowInd.begin()));
        shortA.rowInd.erase(at);
        for (int j = 1; j <= a.n; ++j) --shortA.colPtr[j];
        EXPECT_EQ(nlpLDLFactor(0, a.n, shortA.colPtr.data(), shortA.rowInd.data(),
                               shortA.values.data(), control, f, p), 2);
        break;
      }
      default: break;
    }
    checkFactor(control, f, p, a, g, reach);
  }
  nlpLDLReleaseFactor(control, &f, &p);
  EXPECT_EQ(reach.trials, 30);
  EXPECT_GT(reach.twoByTwo, 5);
}

// Backward error of x as the refinement defines it: max|b - A x| /
// (max|x| normA + max|b|), normA the largest column sum of |A|.
static double backwardErrorOf(const Csc& a, const std::vector<double>& x, const std::vector<double>& b) {
  const auto r = matVec(a, x);
  double rmax = 0, xmax = 0, bmax = 0, normA = 0;
  for (int i = 0; i < a.n; ++i) {
    rmax = std::max(rmax, std::fabs(b[i] - r[i]));
    xmax = std::max(xmax, std::fabs(x[i]));
    bmax = std::max(bmax, std::fabs(b[i]));
    double col = 0;
    for (int p = a.colPtr[i]; p < a.colPtr[i + 1]; ++p) col += std::fabs(a.values[p]);
    normA = std::max(normA, col);
  }
  return rmax / (xmax * normA + bmax);
}

// Saddle pairs [0 b; b 0] with tiny couplings: well conditioned, inertia
// (n/2, n/2), every pivot a 2 x 2 block.  The engine's refinement may stop
// with code 7 and a large backward error on some of them; whatever it returns,
// the backward error it reports must be that of the x it hands back, and code
// 6 must mean converged.  The wrapper turns the large ones into failures
// (see LDLSystemTest); a factor whose solves it accepts has the exact inertia.
TEST_F(LdlEngineTest, SaddlePairsReportTheBackwardErrorOfTheirSolution) {
  ownerSettings(0);
  const double kLimit = 1.4901161193847656e-08;  // what the LDL system wrapper accepts
  std::mt19937 g(4242);
  int large = 0, stopped = 0, wrongInertia = 0;
  for (int t = 0; t < 300; ++t) {
    SCOPED_TRACE(testing::Message() << "trial " << t);
    const int n = 2 * std::uniform_int_distribution<int>(2, 100)(g);
    Entries e;
    ldlSaddlePairs(n, 1, 1e-3, g, [&](int i, int j, double v) { e[{i, j}] += v; });
    const Csc a = cscFromEntries(n, e);
    std::vector<double> b(n);
    for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
    auto run = analyzeFactorSolve(control, a, b);
    ASSERT_EQ(run.factor, 0);
    ASSERT_TRUE(run.solve == 0 || run.solve == 6 || run.solve == 7) << run.solve;
    const double berr = backwardErrorOf(a, run.x, b);
    const bool accepted = run.solve != 7 || control->backwardError <= kLimit;
    EXPECT_EQ(control->nPositive + control->nNonPositive, n);
    if (accepted) {  // a factor whose solves are accepted has the exact inertia
      EXPECT_EQ(control->nPositive, n / 2);
      EXPECT_EQ(control->nNonPositive, n / 2);
    } else {
      wrongInertia += control->nPositive != n / 2;
    }
    if (run.solve == 6) {
      EXPECT_LT(berr, 1e-15);
    }
    if (run.solve == 6 || run.solve == 7) {
      EXPECT_NEAR(control->backwardError, berr, 1e-6 * berr + 1e-17);
    }
    stopped += run.solve == 7;
    large += !accepted;
  }
  std::printf("saddle pairs: %d of 300 stopped (code 7), %d of them with backward error above "
              "2^-26 (%d of those with a wrong inertia)\n", stopped, large, wrongInertia);
}
