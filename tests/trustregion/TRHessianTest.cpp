// Hessian and preconditioner stores of the trust-region family: the sparse copy of the
// user's triangle (checked against the dense matrix it stands for), pattern validation,
// host products, finite-difference products, the dense quasi-Newton format and its guards.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/nlpCodes.h"
#include "quasinewton/NlpDenseQN.h"
#include "support/CtxFixture.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRHessian.h"

namespace {

// H = [4 1 0; 1 3 2; 0 2 5] (dense oracle), f = x'Hx/2.
const double kH[3][3] = {{4, 1, 0}, {1, 3, 2}, {0, 2, 5}};

// Compressed columns: column j holds entries starts[j] up to, but not including, starts[j + 1],
// and rows gives the row of each. In upperPattern, column 1 has entries 1 and 2, which are rows 0
// and 1.
struct Pattern {
  std::vector<int32_t> starts, rows;
};
Pattern upperPattern() { return {{0, 1, 3, 5}, {0, 0, 1, 1, 2}}; }
Pattern lowerPattern() { return {{0, 2, 4, 5}, {0, 1, 1, 2, 2}}; }

// Values of H at a pattern, in pattern order.
Pattern* gPattern = nullptr;
// The callback finds its pattern through gPattern, so that pointer must be set, and its Pattern
// alive, before values are requested. The point is ignored because H is constant.
int32_t hessValues(NlpEvalHandle*, const double*, double factor, const double*, double* v) {
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t k = gPattern->starts[j]; k < gPattern->starts[j + 1]; ++k)
      v[k] = factor * kH[gPattern->rows[k]][j];
  return 0;
}
// out must not overlap v: out[i] is cleared and built up while v is still being read.
int32_t hessVec(NlpEvalHandle*, const double*, double, const double*, const double* v, double* out) {
  for (int i = 0; i < 3; ++i) {
    out[i] = 0;
    for (int j = 0; j < 3; ++j) out[i] += kH[i][j] * v[j];
  }
  return 0;
}
// With no linear term the gradient is Hx, so f follows as x'g/2. At the rig's start (1, -2, 0.5),
// g = (2, -4, -1.5) and f = 4.625.
int32_t objective(NlpEvalHandle*, const double* x, double* f, double* g) {
  hessVec(nullptr, x, 1, nullptr, x, g);
  *f = 0.5 * (x[0] * g[0] + x[1] * g[1] + x[2] * g[2]);
  return 0;
}

// The iterate and problem hold raw pointers into this object's own members, so a rig must stay
// where it was built. Constructing a second one redirects gPattern, so the tests keep one alive at
// a time.
struct HessRig {
  CtxFixture fx;
  Pattern pat;
  NlpProblem prob{};
  NlpOptions hostOpts{};
  NlpTRIterate it{};
  NlpTROptions opts{};
  std::vector<double> x{1.0, -2.0, 0.5}, g{0, 0, 0};
  int32_t err = 0;

  HessRig(int32_t hessFormat, int32_t precFormat, Pattern p = upperPattern()) : pat(std::move(p)) {
    // Points at the member, since the parameter p has been moved from.
    gPattern = &pat;
    prob.n = 3;
    // The count comes from rows, not from the last start, so a test can make the two disagree.
    prob.hessNnz = static_cast<int32_t>(pat.rows.size());
    prob.hessPattern.colStart = pat.starts.data();
    prob.hessPattern.rowInd = pat.rows.data();
    prob.hessFn = hessValues;
    prob.hessVecFn = hessVec;
    prob.objFn = objective;
    it.problem = &prob;
    it.hostOptions = &hostOpts;
    it.n = 3;
    it.x = x.data();
    it.g = g.data();
    it.objFn = objective;
    it.evalFn = nlpTREvalCounted;
    // Fills f and g at x before any store is set up. This call goes through the counter too, so
    // tests compare nEvals with a saved value.
    it.evalFn(&it, it.x, &it.f, it.g);
    opts.hessFormat = hessFormat;
    opts.precFormat = precFormat;
    opts.fdStep = 1e-7;
  }
  ~HessRig() {
    // Runs after refused setups as well, so the release must cope with a store that was never
    // made.
    nlpTRHessianRelease(&fx.ctx, &opts, &it);
    EXPECT_EQ(fx.blocks(), 0);
  }
  std::vector<double> product(const std::vector<double>& v) {
    std::vector<double> out(3);
    EXPECT_EQ(it.hessVec(&fx.ctx, it.hess, v.data(), out.data()), 0);
    return out;
  }
};

// For this v the exact product is (0.2, 1.3, 8). A tol of 0 demands equality with the dense sum.
void expectProduct(HessRig& s, double tol) {
  const std::vector<double> v{0.3, -1.0, 2.0};
  const std::vector<double> Hv = s.product(v);
  for (int i = 0; i < 3; ++i) {
    double want = 0;
    for (int j = 0; j < 3; ++j) want += kH[i][j] * v[j];
    EXPECT_NEAR(Hv[i], want, tol) << i;
  }
}

TEST(TRHessian, SparseCopyOfEitherTriangleHoldsTheWholeMatrix) {
  // Each pattern lists 5 entries while H has 7 nonzeros, so the product is right only if the
  // off-diagonal entries are mirrored.
  for (const Pattern& p : {upperPattern(), lowerPattern()}) {
    HessRig s(NLP_TR_HESS_SPARSE, NLP_TR_PREC_DIAGONAL, p);
    ASSERT_EQ(nlpTRHessianSetup(&s.fx.ctx, &s.opts, &s.it, &s.err), 0);
    ASSERT_EQ(nlpTRRefreshHessian(&s.fx.ctx, &s.opts, &s.it), 0);
    expectProduct(s, 0.0);
    // Refreshing again rewrites the values in place (no accumulation).
    ASSERT_EQ(nlpTRRefreshHessian(&s.fx.ctx, &s.opts, &s.it), 0);
    expectProduct(s, 0.0);
    // The diagonal preconditioner starts as the identity.
    std::vector<double> v{1, 2, 3}, Mv(3);
    ASSERT_EQ(s.it.precApply(&s.fx.ctx, s.it.prec, v.data(), Mv.data()), 0);
    EXPECT_EQ(Mv, v);
  }
}

TEST(TRHessian, BadPatternsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    Pattern p;
    const char* text;
  };
  const Case cases[] = {
      {"starts never reach the count", {{0, 1, 3, 4}, {0, 0, 1, 1, 2}}, "entry count"},
      {"decreasing starts", {{0, 3, 1, 5}, {0, 0, 1, 1, 2}}, "decrease"},
      {"row out of range", {{0, 1, 3, 5}, {0, 0, 1, 1, 3}}, "out of range"},
      {"negative row", {{0, 1, 3, 5}, {0, -1, 1, 1, 2}}, "out of range"},
      {"both triangles", {{0, 2, 4, 5}, {0, 1, 0, 1, 2}}, "both triangles"},
      {"first start not 0", {{1, 1, 3, 5}, {0, 0, 1, 1, 2}}, "not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HessRig s(NLP_TR_HESS_SPARSE, NLP_TR_PREC_IDENTITY, c.p);
    EXPECT_EQ(nlpTRHessianSetup(&s.fx.ctx, &s.opts, &s.it, &s.err), NLP_TR_HESS_BAD_PATTERN);
    // The text check shows that the intended test refused the pattern, because every case returns
    // the same code.
    EXPECT_NE(s.fx.text().find(c.text), std::string::npos) << s.fx.text();
    EXPECT_EQ(s.it.hess, nullptr);
  }
}

TEST(TRHessian, HostProductsMakeNoStore) {
  HessRig s(NLP_TR_HESS_HOST_VEC, NLP_TR_PREC_IDENTITY);
  const int64_t before = s.fx.blocks();
  ASSERT_EQ(nlpTRHessianSetup(&s.fx.ctx, &s.opts, &s.it, &s.err), 0);
  // The iterate itself serves as the product's data, and no refresh is needed before the first
  // product.
  EXPECT_EQ(s.it.hess, &s.it);
  EXPECT_EQ(s.fx.blocks(), before + 1);  // the identity record only
  expectProduct(s, 0.0);
}

// Few variables: the differences are held dense, n counted gradients at each new point,
// and the products cost none.
TEST(TRHessian, FiniteDifferencesOfFewVariablesAreHeldDense) {
  HessRig s(NLP_TR_HESS_FD, NLP_TR_PREC_IDENTITY);
  ASSERT_EQ(nlpTRHessianSetup(&s.fx.ctx, &s.opts, &s.it, &s.err), 0);
  const int32_t before = s.it.nEvals;
  ASSERT_EQ(nlpTRRefreshHessian(&s.fx.ctx, &s.opts, &s.it), 0);
  EXPECT_EQ(s.it.nEvals, before + 3);  // one forward difference per column
  // The gradient is linear, so forward differences have no truncation error; the tolerance covers
  // rounding divided by the small step.
  expectProduct(s, 1e-5);
  expectProduct(s, 1e-5);
  EXPECT_EQ(s.it.nEvals, before + 3);
}

TEST(TRHessian, DenseQuasiNewtonKindAndFirstIteration) {
  for (int32_t hessType : {NLP_HESS_DENSE_QN, NLP_HESS_SR1}) {
    HessRig s(NLP_TR_HESS_DENSE_QN, NLP_TR_PREC_IDENTITY);
    s.hostOpts.HESSTYPE = hessType;
    ASSERT_EQ(nlpTRHessianSetup(&s.fx.ctx, &s.opts, &s.it, &s.err), 0);
    auto* q = static_cast<NlpDenseQN*>(s.it.hess);
    ASSERT_EQ(nlpDenseQNStart(&s.fx.ctx, q, s.it.x, s.it.g), 0);
    EXPECT_EQ(q->updateType, hessType == NLP_HESS_SR1 ? 4 : 2);
    ASSERT_EQ(nlpDenseQNInitDiagonal(&s.fx.ctx, q), 0);
    s.it.iter = 1;
    s.x[0] += 0.5;  // a new point: no update on the first iteration
    s.it.evalFn(&s.it, s.it.x, &s.it.f, s.it.g);
    ASSERT_EQ(nlpTRRefreshHessian(&s.fx.ctx, &s.opts, &s.it), 0);
    // The move gives s = (0.5, 0, 0) and y = (2, 0.5, 0), so s'y = 1. The points do differ, and
    // the zero count therefore comes from the first-iteration rule.
    EXPECT_EQ(q->pairCount, 0);
  }
}

TEST(TRHessian, DenseQuasiNewtonTooLargeIsOutOfMemory) {
  CtxFixture fx;
  NlpTRIterate it{};
  NlpOptions ho{};
  ho.HESSTYPE = NLP_HESS_DENSE_QN;
  it.hostOptions = &ho;
  // That count exceeds the int32 maximum of 2147483647, so the size must be computed in a wider
  // type to be refused properly. x and g stay null here, so setup has to fail without reading
  // them.
  it.n = 50000;  // n^2 = 2.5e9 entries
  NlpTROptions o{};
  o.hessFormat = NLP_TR_HESS_DENSE_QN;
  o.precFormat = NLP_TR_PREC_IDENTITY;
  int32_t err = 0;
  EXPECT_EQ(nlpTRHessianSetup(&fx.ctx, &o, &it, &err), NLP_ERR_NO_MEMORY);
  EXPECT_EQ(err, 1);
  nlpTRHessianRelease(&fx.ctx, &o, &it);
  EXPECT_EQ(fx.blocks(), 0);
}

}  // namespace
