// Bound classification, the projected problem, the measures, push-inside and
// the index-set kernels with the reduced-function wrapper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "solve/NlpProjected.h"
#include "solve/NlpReducedFn.h"
#include "support/CtxFixture.h"

namespace {
// Checks the bound projection code against values worked out by hand. Bounds are classified into
// codes, the codes become index sets and scale slices in one projection record, and the measures,
// push-inside and gather/scatter kernels are tested on small inputs. Where a test allocates
// through CtxFixture, it compares the pool's block count with zero after the free, so a leak fails
// the test. Allocation failure is a switch set by hostPoolFailAfter and put back to 0 before the
// test goes on. NaN serves both as an absent bound and as a marker that spoils a result when it is
// read.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Projection, ClassificationCodes) {
  struct Case {
    double lo, up;
    int32_t code;
  };
  // Codes: 1 upper bound only, 2 lower only, 3 both, 4 free. The limit itself counts as infinite,
  // so -1e19 is no bound while -9.9e18 is one. A NaN bound counts as absent, and equal bounds (2,
  // 2) get no code of their own.
  const Case cases[] = {
      {-1e19, 1e19, 4},   {-1e20, 1e20, 4},  {-9.9e18, 1e19, 2}, {-1e19, 9.9e18, 1},
      {kNaN, 5.0, 1},     {0.0, kNaN, 2},    {kNaN, kNaN, 4},    {2.0, 2.0, 3},
      {-1.0, 1.0, 3},
  };
  for (const Case& c : cases) {
    // ns starts at 7 so that the expected 0 proves the call writes it.
    int32_t code = 0, nl, nu, ns = 7, nt;
    nlpClassifyBounds(1, 1e19, &c.lo, &c.up, &code, &nl, &nu, &ns, &nt);
    EXPECT_EQ(code, c.code) << c.lo << " " << c.up;
    // The counts overlap: a two-sided entry adds one to nl, nu and nt.
    EXPECT_EQ(nl, (c.code == 2 || c.code == 3) ? 1 : 0);
    EXPECT_EQ(nu, (c.code == 1 || c.code == 3) ? 1 : 0);
    EXPECT_EQ(nt, c.code == 3 ? 1 : 0);
    EXPECT_EQ(ns, 0);
  }
}

TEST(Projection, BuildSetsAndFree) {
  CtxFixture f;
  const double xl[4] = {0, -1e19, 1, -1e20}, xu[4] = {1e19, 3, 1, 1e20};
  const double cl[3] = {0, -1e19, -2}, cu[3] = {0, 5, 1e19};
  NlpProjected p{};
  int32_t err = 0;
  ASSERT_EQ(nlpProjectionFromArrays(&f.ctx, 4, 3, xl, xu, cl, cu, &p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::vector<int32_t>(p.varCode, p.varCode + 4), (std::vector<int32_t>{2, 1, 3, 4}));
  EXPECT_EQ(std::vector<int32_t>(p.conCode, p.conCode + 3), (std::vector<int32_t>{3, 1, 2}));
  // Lower variables {0, 2}, upper variables {1, 2}, lower rows {0, 2} and upper rows {0, 1}: a
  // two-sided member counts once for each side.
  EXPECT_EQ(p.nBounds, 2 + 2 + 2 + 2);
  EXPECT_EQ(p.total, 4 + 3 * 8);
  // One scale per bound, then one for each two-sided variable and row: 10 in all. The two-sided
  // row's slice therefore starts at offset 9, as checked below.
  EXPECT_EQ(p.setScalesLen, 8 + 1 + 1);
  ASSERT_EQ(p.lowerVars->count, 2);
  EXPECT_EQ(p.lowerVars->indices[0], 0);
  EXPECT_EQ(p.lowerVars->indices[1], 2);
  EXPECT_EQ(p.upperVars->indices[0], 1);
  EXPECT_EQ(p.twoSidedVars->indices[0], 2);
  EXPECT_EQ(p.twoSidedCons->indices[0], 0);
  EXPECT_EQ(p.lowerCons->dim, 3);
  EXPECT_EQ(p.extraVars->count, 0);
  EXPECT_EQ(p.extraVars->dim, 4);
  EXPECT_EQ(p.scTwoSidedCons, p.setScales + 9);
  EXPECT_EQ(p.twoSidedVars->scales, p.scTwoSidedVars);
  // No measure has run yet, so the violation still holds its large starting value.
  EXPECT_EQ(p.maxVarViolation, 1e20);
  // Spoil one scale and one mark, so the reset has something to restore.
  p.setScales[3] = 5.0;
  p.marks[1] = 2;
  nlpProjResetScales(&f.ctx, &p);
  EXPECT_EQ(p.setScales[3], 1.0);
  EXPECT_EQ(p.marks[1], 0);
  nlpProjectionFree(&f.ctx, &p);
  EXPECT_EQ(f.blocks(), 0);
}

TEST(Projection, NoConstraintsAndAllocationFailures) {
  CtxFixture f;
  const double xl[2] = {0, 0}, xu[2] = {1, 1};
  NlpProjected p{};
  int32_t err = 0;
  ASSERT_EQ(nlpProjectionFromArrays(&f.ctx, 2, 0, xl, xu, nullptr, nullptr, &p, &err), 0);
  EXPECT_EQ(p.conCode, nullptr);
  // Reading the counts through the pointers also shows that the three row sets exist when there
  // are no rows.
  EXPECT_EQ(p.lowerCons->count + p.upperCons->count + p.twoSidedCons->count, 0);
  nlpProjectionFree(&f.ctx, &p);
  EXPECT_EQ(f.blocks(), 0);
  // Each k lets the build get one allocation further before it is refused, so every partly built
  // state up to the first success is tried.
  for (int k = 1; k <= 12; ++k) {
    NlpProjected q{};
    int32_t e = 0;
    hostPoolFailAfter(k);
    const int32_t rc = nlpProjectionFromArrays(&f.ctx, 2, 0, xl, xu, nullptr, nullptr, &q, &e);
    hostPoolFailAfter(0);
    if (rc == 0) break;  // past the last allocation
    EXPECT_EQ(rc, -100);
    EXPECT_NE(e, 0);
    // After a failed build the caller still frees the record, so the free must accept members that
    // were never allocated.
    nlpProjectionFree(&f.ctx, &q);
    EXPECT_EQ(f.blocks(), 0) << k;
  }
}

TEST(Projection, ViolationAndOptimalityMeasures) {
  CtxFixture f;
  const double xl[2] = {0, -1e19}, xu[2] = {4, 2}, cl[1] = {1}, cu[1] = {1e19};
  NlpProjected p{};
  int32_t err = 0;
  ASSERT_EQ(nlpProjectionFromArrays(&f.ctx, 2, 1, xl, xu, cl, cu, &p, &err), 0);
  double vv, cv, mv;
  // -50 violates nothing, because the second variable has no lower bound.
  const double xin[2] = {1, -50}, cin[1] = {3};
  nlpProjMaxBoundViolation(&f.ctx, &p, xin, cin, &vv, &cv, &mv);
  EXPECT_EQ(vv, 0.0);
  EXPECT_EQ(cv, 0.0);
  EXPECT_EQ(mv, 0.0);
  // The variables miss by 0.5 and 0.25, so vv is 0.5. The row is 2 below its bound of 1, so cv is
  // 2, and mv is the larger of the two.
  const double xout[2] = {-0.5, 2.25}, cout[1] = {-1};
  nlpProjMaxBoundViolation(&f.ctx, &p, xout, cout, &vv, &cv, &mv);
  EXPECT_EQ(vv, 0.5);
  EXPECT_EQ(cv, 2.0);
  EXPECT_EQ(mv, 2.0);
  EXPECT_EQ(p.maxConViolation, 2.0);
  nlpProjectionFree(&f.ctx, &p);

  // Midpoint uses the lower-bound form; free, upper-only and upper-half forms.
  const double lo[4] = {0, -1e19, -1e19, 0}, up[4] = {4, 1e19, 1, 4};
  const double x[4] = {2, 7, 0, 3}, g[4] = {-1.5, -0.25, 2, 0.5};
  // Each value is |g| * distance to the nearer bound + |g|, or just |g| when free. The fourth
  // point is 1 from its upper bound: 1 * 0.5 + 0.5 = 1. Over all four the measure is the largest,
  // 4.5.
  const double want[4] = {2 * 1.5 + 1.5, 0.25, 1 * 2 + 2, 1 * 0.5 + 0.5};
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(nlpProjOptimalityMeasure(1, lo + i, x + i, up + i, g + i), want[i]) << i;
  EXPECT_DOUBLE_EQ(nlpProjOptimalityMeasure(4, lo, x, up, g), 4.5);
}

TEST(Projection, PushInsideBounds) {
  struct Case {
    double lo, up;
    int32_t code;
    double x, want;
    int32_t moved;
  };
  // A point moves when it is closer to a bound than the margin, even if it is feasible: 502 is 2
  // above 500, but the margin is 5.
  const Case cases[] = {
      {0, 0.001, 3, 0, 1e-5, 1},      // the range rule wins over 0.01
      {500, 1e20, 2, 502, 505, 1},    // 1% of the bound
      {0, 10, 3, 5, 5, 0},            // inside: stays
      {0, 10, 3, 10, 9.9, 1},         // min(1% of 10, 1% of the range)
      {-1e20, -200, 1, -199, -202, 1},
      {0, 10, 3, kNaN, kNaN, 0},      // never moved
      {-1e20, 1e20, 4, 1e30, 1e30, 0},
  };
  for (const Case& c : cases) {
    double x = c.x;
    EXPECT_EQ(nlpPushInsideBounds(1, &x, &c.lo, &c.up, &c.code), c.moved) << c.x;
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(x));
    } else {
      EXPECT_DOUBLE_EQ(x, c.want) << c.x;
    }
  }
}

TEST(IdxSet, KernelsAndFastPaths) {
  int32_t idx[2] = {3, 0};
  double sc[2] = {2.0, 2.0};
  const NlpIdxSet set = {2, 5, idx, sc};
  // The NaNs sit exactly at the member positions 3 and 0. Even 0 * NaN would spoil y, so a kernel
  // that reads before testing the factor fails.
  const double full[5] = {kNaN, 0, 0, kNaN, 0};
  double y[2] = {1.5, -2.0};
  nlpIdxGatherAxpy(0.0, &set, full, y);  // no read at all
  EXPECT_EQ(y[0], 1.5);
  EXPECT_EQ(y[1], -2.0);
  const double v[2] = {1.0, 3.0};
  double out[5] = {0, 0, 0, 0, 0};
  // The scale enters squared: -1 * 2 * 2 * 1 = -4 at position 3 and -1 * 4 * 3 = -12 at position
  // 0.
  nlpIdxScatterAxpySq(-1.0, &set, v, out);
  EXPECT_EQ(out[3], -4.0);
  EXPECT_EQ(out[0], -12.0);
  nlpIdxScatterAxpy(0.5, &set, v, out);
  EXPECT_EQ(out[3], -3.0);
  const double w[5] = {1, 2, 3, 4, 5};
  double r[2] = {0, 0};
  nlpIdxGatherAxpy(-1.0, &set, w, r);
  EXPECT_EQ(r[0], -8.0);
  EXPECT_EQ(r[1], -2.0);
  // The result is added to what r holds: -8 + 3 * 2 * 4 = 16.
  nlpIdxGatherAxpy(3.0, &set, w, r);
  EXPECT_EQ(r[0], 16.0);
}

TEST(IdxSet, IdentityAndReducedFunction) {
  CtxFixture f;
  NlpIdxSet empty;
  int32_t err = 0;
  // This set is never freed, so the zero block count below also shows that an empty set takes no
  // pool memory.
  EXPECT_EQ(nlpIdxSetCreateIdentity(&f.ctx, 0, &empty, &err), 0);
  EXPECT_EQ(empty.count, 0);
  NlpIdxSet id;
  ASSERT_EQ(nlpIdxSetCreateIdentity(&f.ctx, 4, &id, &err), 0);
  EXPECT_EQ(id.indices[3], 3);
  EXPECT_EQ(id.scales[2], 1.0);
  nlpIdxSetFree(&f.ctx, &id);
  EXPECT_EQ(f.blocks(), 0);

  // F = a dense 5 x 5 operator; the wrapper over members {1, 3} with scales
  // (2, -1) acts as S A([1,3],[1,3]) S.
  static double A[25];
  for (int i = 0; i < 25; ++i) A[i] = i * 0.5 - 3;
  int32_t idx[2] = {1, 3};
  double sc[2] = {2.0, -1.0};
  NlpIdxSet set = {2, 5, idx, sc};
  NlpReducedFn fn;
  auto apply = [](NlpContext*, void* data, const double* in, double* out) -> int32_t {
    const double* M = static_cast<const double*>(data);
    for (int i = 0; i < 5; ++i) {
      out[i] = 0;
      for (int j = 0; j < 5; ++j) out[i] += M[i + 5 * j] * in[j];
    }
    // An unusual return value, to show that the wrapper passes F's status through.
    return 42;
  };
  ASSERT_EQ(nlpReducedFnCreate(&f.ctx, &fn, 5, apply, A, &set, &err), 0);
  const double xr[2] = {0.5, 4.0};
  // The 9s must be overwritten, not added to.
  double yr[2] = {9, 9};
  EXPECT_EQ(nlpReducedFnEval(&f.ctx, &fn, xr, yr), 42);
  for (int p = 0; p < 2; ++p) {
    double s = 0;
    for (int q = 0; q < 2; ++q) s += sc[p] * A[idx[p] + 5 * idx[q]] * sc[q] * xr[q];
    EXPECT_DOUBLE_EQ(yr[p], s);
  }
  // A set whose dim grew past the creation dim once overran the work array: refused,
  // F not called, yr zeroed.
  NlpIdxSet grown = {2, 9, idx, sc};
  fn.set = &grown;
  // Static, because a lambda used as a plain function pointer cannot capture a local.
  static int calls;
  calls = 0;
  // The copy shares fn's work array, so only fn is freed.
  NlpReducedFn counting = fn;
  counting.apply = [](NlpContext*, void*, const double*, double*) -> int32_t { return ++calls; };
  yr[0] = yr[1] = 9;
  EXPECT_EQ(nlpReducedFnEval(&f.ctx, &counting, xr, yr), 20);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(yr[0], 0.0);
  EXPECT_EQ(yr[1], 0.0);
  nlpReducedFnFree(&f.ctx, &fn);
  EXPECT_EQ(fn.work, nullptr);
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpReducedFnCreate(&f.ctx, &fn, 5, apply, A, &set, &err), -100);
  hostPoolFailAfter(0);
  EXPECT_NE(err, 0);
}
