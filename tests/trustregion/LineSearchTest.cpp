// Bound activity flags, the cubic-interpolation search and the bound-projected searches,
// on small functions whose minimisers along the step are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/CtxFixture.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRBoundFlags.h"

namespace {

// An objective given as a C++ function; fails (returns its code) where it says so.
struct Fn {
  std::function<int32_t(const double*, double*, double*)> body;
  int32_t calls = 0;
  std::vector<double> points;  // the first coordinate of every evaluated point
  static int32_t call(NlpEvalHandle* h, const double* x, double* f, double* g) {
    auto* fn = reinterpret_cast<Fn*>(h);
    ++fn->calls;
    fn->points.push_back(x[0]);
    return fn->body(x, f, g);
  }
};

// One line-search set-up over a problem of n variables at x0 along s.
struct LS {
  CtxFixture fx;
  Fn fn;
  NlpTRIterate it{};
  NlpTROptions opts{};
  NlpLineSearch ls{};
  std::vector<double> x, g, s;

  LS(std::function<int32_t(const double*, double*, double*)> body, std::vector<double> x0,
     std::vector<double> step, int32_t strict = 0)
      : x(std::move(x0)), g(x.size()), s(std::move(step)) {
    fn.body = std::move(body);
    it.n = static_cast<int32_t>(x.size());
    it.x = x.data();
    it.g = g.data();
    it.step = s.data();
    it.objFn = Fn::call;
    it.evalHandle = reinterpret_cast<NlpEvalHandle*>(&fn);
    it.evalFn = nlpTREvalCounted;
    opts.fLimit = 1e20;
    ls.strictFlag = strict;
    int32_t err = 0;
    EXPECT_EQ(nlpLSCreate(&fx.ctx, &it, &ls, &err), 0);
    EXPECT_EQ(it.evalFn(&it, it.x, &it.f, it.g), 0);
    it.fPrev = it.f;  // no previous decrease: the first step is 1
    gsUpdate();
    it.nEvals = 0;
    fn.calls = 0;
    fn.points.clear();
  }
  ~LS() { nlpLSFree(&fx.ctx, &ls); }
  void gsUpdate() {
    it.gs = 0.0;
    for (size_t i = 0; i < x.size(); ++i) it.gs += g[i] * s[i];
  }
};

// f = 4 (x - 1/2)^2 in one variable: along s = 1 from 0, f0 = 1, gs = -4.
int32_t parabola(const double* x, double* f, double* g) {
  *f = 4.0 * (x[0] - 0.5) * (x[0] - 0.5);
  g[0] = 8.0 * (x[0] - 0.5);
  return 0;
}

TEST(BoundFlags, Cases) {
  struct Case {
    const char* what;
    double l, u, x, g;
    int32_t want;
  };
  const Case cases[] = {
      {"on a finite lower bound, g >= 0", 0.0, 1e19, 0.0, 0.0, -1},
      {"one-sided lower, g just above -1e-12", 0.0, 1e19, 0.0, -0.9e-12, -1},
      {"one-sided lower, g below -1e-12", 0.0, 1e19, 0.0, -2e-12, 0},
      {"two-sided lower, g just above -1e-10", 0.0, 5.0, 0.0, -0.9e-10, -1},
      {"two-sided lower, g below -1e-10", 0.0, 5.0, 0.0, -2e-10, 0},
      {"two-sided upper, g <= 0", 0.0, 5.0, 5.0, -1.0, 1},
      {"upper only, at it, g <= 0", -1e19, 2.0, 2.0, -3.0, 1},
      {"upper only, at it, g > 0", -1e19, 2.0, 2.0, 3.0, 0},
      {"bounds 1e-11 apart: fixed whatever g", 1.0, 1.0 + 1e-11, 1.0, -7.0, 2},
      {"equal bounds", 3.0, 3.0, 3.0, 7.0, 2},
      {"interior", -1.0, 1.0, 0.0, 1.0, 0},
      {"-1e19 is infinite", -1e19, 1e19, -1e19, 1.0, 0},
      {"-9.99e18 is finite", -9.99e18, 1e19, -9.99e18, 1.0, -1},
      {"free variable", -1e20, 1e20, 0.0, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CtxFixture fx;
    NlpProjected b{};
    int32_t err = 0;
    ASSERT_EQ(nlpProjectionFromArrays(&fx.ctx, 1, 0, &c.l, &c.u, nullptr, nullptr, &b, &err), 0);
    int32_t flag = 99;
    nlpTRBoundActiveFlags(&b, &c.x, &c.g, &flag);
    EXPECT_EQ(flag, c.want);
    nlpProjectionFree(&fx.ctx, &b);
  }
  double v[4] = {1, 2, 3, 4};
  const int32_t flags[4] = {0, -1, 2, 0};
  nlpVecZeroFlagged(4, v, flags);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(v[3], 4.0);
}

TEST(LineSearchCubic, ExactCubicTrialOnParabola) {
  LS t(parabola, {0.0}, {1.0});
  EXPECT_EQ(t.it.gs, -4.0);
  EXPECT_EQ(nlpLSCubic(&t.fx.ctx, &t.opts, &t.it, &t.ls), 0);
  EXPECT_EQ(t.x[0], 0.5);
  EXPECT_EQ(t.it.alpha, 0.5);
  EXPECT_EQ(t.it.f, 0.0);
  EXPECT_EQ(t.it.nEvals, 2);  // t = 1, then the cubic minimiser
}

TEST(LineSearchCubic, UphillAndNoRoom) {
  LS up(parabola, {0.0}, {-1.0});
  EXPECT_EQ(nlpLSCubic(&up.fx.ctx, &up.opts, &up.it, &up.ls), 100);
  EXPECT_EQ(up.it.nEvals, 0);
  LS flat(parabola, {0.5}, {1.0});  // gs = 0
  EXPECT_EQ(nlpLSCubic(&flat.fx.ctx, &flat.opts, &flat.it, &flat.ls), 100);
  LS box(parabola, {0.0}, {1.0});
  box.ls.feasStep = 0.0;
  EXPECT_EQ(nlpLSCubic(&box.fx.ctx, &box.opts, &box.it, &box.ls), 0);
  EXPECT_EQ(box.x[0], 0.0);
  EXPECT_EQ(box.it.nEvals, 0);
}

TEST(LineSearchCubic, RunawayAfterHalvingRestoresStartValues) {
  // Undefined beyond 0.75; at 0.5 the gradient is 50 (> 41): a hard failure.  The start's
  // f and g must come back with x, not the trial's.
  LS t(
      [](const double* x, double* f, double* g) -> int32_t {
        if (x[0] > 0.75) return 7;
        *f = 1.0 - 2.0 * x[0] + 100.0 * x[0] * x[0] * x[0];
        g[0] = -2.0 + 300.0 * x[0] * x[0] - 25.0;
        if (x[0] == 0.0) g[0] = -2.0;
        return 0;
      },
      {0.0}, {1.0});
  ASSERT_EQ(t.it.f, 1.0);
  EXPECT_EQ(nlpLSCubic(&t.fx.ctx, &t.opts, &t.it, &t.ls), 200);
  EXPECT_EQ(t.x[0], 0.0);
  EXPECT_EQ(t.it.f, 1.0);
  EXPECT_EQ(t.g[0], -2.0);
  EXPECT_EQ(t.it.nEvals, 2);
}

TEST(LineSearchCubic, StopRequestReturnsAtOnce) {
  LS t(
      [](const double* x, double* f, double* g) -> int32_t {
        *f = 1.0 - x[0];
        g[0] = x[0] != 0.0 ? 5.0 : -1.0;
        return x[0] != 0.0 ? -2 : 0;
      },
      {0.0}, {1.0});
  EXPECT_EQ(nlpLSCubic(&t.fx.ctx, &t.opts, &t.it, &t.ls), -2);
  EXPECT_EQ(t.it.nEvals, 1);
  EXPECT_EQ(t.x[0], 0.0);
  // The start's values, not those the stopping call wrote.
  EXPECT_EQ(t.it.f, 1.0);
  EXPECT_EQ(t.g[0], -1.0);
}

TEST(LineSearchCubic, StrongWolfeOnRosenbrockAlongSteepestDescent) {
  // Independent check of the accepted point: both strong Wolfe conditions.
  auto rosen = [](const double* x, double* f, double* g) -> int32_t {
    const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
    *f = 100.0 * a * a + b * b;
    g[0] = -400.0 * a * x[0] - 2.0 * b;
    g[1] = 200.0 * a;
    return 0;
  };
  double f0, g0[2];
  const double x0[2] = {-1.2, 1.0};
  rosen(x0, &f0, g0);
  // A short step along -g (|g| is about 232): the search must extrapolate and section.
  LS t(rosen, {-1.2, 1.0}, {-g0[0] * 1e-5, -g0[1] * 1e-5});
  const double gs0 = t.it.gs;
  ASSERT_EQ(nlpLSCubic(&t.fx.ctx, &t.opts, &t.it, &t.ls), 0);
  EXPECT_LE(t.it.f - f0, 1e-4 * t.it.alpha * gs0);
  const double slope = t.g[0] * t.s[0] + t.g[1] * t.s[1];
  EXPECT_LE(std::fabs(slope), 0.9 * std::fabs(gs0));
  EXPECT_GT(t.it.alpha, 1.0);
  double fx, gx[2];
  rosen(t.x.data(), &fx, gx);
  EXPECT_EQ(fx, t.it.f);  // f belongs to x
  EXPECT_EQ(gx[0], t.g[0]);
}

// Bounds record of n variables over borrowed arrays.
struct Box {
  std::vector<double> l, u;
  NlpProjected p{};
  CtxFixture& fx;
  Box(CtxFixture& f, std::vector<double> lo, std::vector<double> up)
      : l(std::move(lo)), u(std::move(up)), fx(f) {
    int32_t err = 0;
    EXPECT_EQ(nlpProjectionFromArrays(&fx.ctx, static_cast<int32_t>(l.size()), 0, l.data(),
                                      u.data(), nullptr, nullptr, &p, &err),
              0);
  }
  ~Box() { nlpProjectionFree(&fx.ctx, &p); }
};

TEST(LineSearchProjected, FeasStepHalfOneTrialThenCubic) {
  // f = 10 (x - 0.1)^2 on [0, 0.5] from 0 along s = 1: the projected trial at h = 1 is 0.5
  // (f = 1.6 > f0 = 0.1), rejected; the next h = (1 + 0.5)/4 < 0.5 gives up; x is
  // re-evaluated and the cubic search (capped at feasStep 0.5) finds 0.1.
  LS t(
      [](const double* x, double* f, double* g) -> int32_t {
        *f = 10.0 * (x[0] - 0.1) * (x[0] - 0.1);
        g[0] = 20.0 * (x[0] - 0.1);
        return 0;
      },
      {0.0}, {1.0});
  Box box(t.fx, {0.0}, {0.5});
  t.ls.feasStep = 0.5;
  EXPECT_EQ(nlpLSProjected(&t.fx.ctx, &t.opts, &t.it, &t.ls, &box.p), 0);
  EXPECT_EQ(t.it.lsStatus, 0);
  EXPECT_NEAR(t.x[0], 0.1, 1e-12);
  EXPECT_EQ(t.ls.bounds, nullptr);
  // One projected trial, one re-evaluation, the cubic search's trials at 0.5 and 0.1.
  EXPECT_EQ(t.it.nEvals, 4);
}

TEST(LineSearchProjected, FeasStepTwoRunsOnlyTheCubicSearch) {
  LS t(parabola, {0.0}, {1.0});
  Box box(t.fx, {0.0}, {2.0});
  t.ls.feasStep = 2.0;
  EXPECT_EQ(nlpLSProjected(&t.fx.ctx, &t.opts, &t.it, &t.ls, &box.p), 0);
  EXPECT_EQ(t.x[0], 0.5);
  EXPECT_EQ(t.it.nEvals, 2);  // exactly the cubic search's trials
}

TEST(LineSearchProjected, BacktrackingLandsOnTheBound) {
  // f = -x on [0, 0.25] with s = 1: the projected trial at h = 1 is the bound itself and
  // decreases f; its gradient is zeroed there (held at the upper bound).
  LS t(
      [](const double* x, double* f, double* g) -> int32_t {
        *f = -x[0];
        g[0] = -1.0;
        return 0;
      },
      {0.0}, {1.0});
  Box box(t.fx, {0.0}, {0.25});
  t.ls.feasStep = 0.25;
  EXPECT_EQ(nlpLSProjected(&t.fx.ctx, &t.opts, &t.it, &t.ls, &box.p), 0);
  EXPECT_EQ(t.x[0], 0.25);
  EXPECT_EQ(t.it.f, -0.25);
  EXPECT_EQ(t.g[0], 0.0);
  EXPECT_EQ(t.it.alpha, 1.0);
  EXPECT_EQ(t.it.nEvals, 1);
}

TEST(LineSearchProjected, StrictSmallChangeAccepted) {
  // The objective rises by 1e-13 at the trial: the decrease test fails, the strict
  // small-change test accepts it.
  auto body = [](const double* x, double* f, double* g) -> int32_t {
    *f = x[0] > 0.0 ? 1e-13 : 0.0;
    g[0] = -1.0;
    return 0;
  };
  LS strict(body, {0.0}, {1.0}, 1);
  Box box(strict.fx, {0.0}, {0.1});
  strict.ls.feasStep = 0.1;
  EXPECT_EQ(strict.ls.c2, 1.01);
  EXPECT_EQ(nlpLSProjectedBacktrack(&strict.fx.ctx, &strict.opts, &strict.it, &strict.ls, &box.p),
            0);
  EXPECT_EQ(strict.x[0], 0.1);
  LS loose(body, {0.0}, {1.0}, 0);  // gradient not reduced: the loose test refuses
  Box box2(loose.fx, {0.0}, {0.1});
  loose.ls.feasStep = 0.1;
  EXPECT_EQ(nlpLSProjectedBacktrack(&loose.fx.ctx, &loose.opts, &loose.it, &loose.ls, &box2.p),
            200);
  EXPECT_EQ(loose.x[0], 0.0);
}

TEST(LineSearchProjected, UphillWithoutRoomRestoresAndFails) {
  LS t(parabola, {0.0}, {-1.0});
  Box box(t.fx, {-1e-9}, {1.0});
  t.ls.feasStep = 1e-9;
  t.x[0] = 0.0;
  EXPECT_EQ(nlpLSProjected(&t.fx.ctx, &t.opts, &t.it, &t.ls, &box.p), 200);
  EXPECT_EQ(t.it.lsStatus, 200);
  EXPECT_EQ(t.x[0], 0.0);
  EXPECT_EQ(t.it.f, 1.0);
  EXPECT_EQ(t.it.nEvals, 1);  // the re-evaluation only
}

// One search, run as written (every point evaluated when it is needed) and with
// reuseValues: both must end alike (code, x, f, g, alpha), and the second must evaluate
// the first's points in the same order, except the start itself and a point just
// evaluated.
struct ReuseCase {
  const char* name;
  std::function<int32_t(const double*, double*, double*)> body;
  double x0, s, lower, upper, feasStep;
  bool projected;  // nlpLSProjected within [lower, upper], else nlpLSCubic alone
  int32_t saved;   // evaluations the second run saves
};

TEST(LineSearchReuse, ValuesAtHandAreNotEvaluatedAgain) {
  const ReuseCase cases[] = {
      // The projected trial fails, x is restored, the cubic search finds 0.1.
      {"backtracking gives up", [](const double* x, double* f, double* g) -> int32_t {
         *f = 10.0 * (x[0] - 0.1) * (x[0] - 0.1);
         g[0] = 20.0 * (x[0] - 0.1);
         return 0;
       }, 0.0, 1.0, 0.0, 0.5, 0.5, true, 1},
      // Uphill with no room: x restored, 200.
      {"uphill without room", parabola, 0.0, -1.0, -1e-9, 1.0, 1e-9, true, 1},
      // A gradient that promises a decrease the values never show: no acceptable point;
      // the finish falls back to the start.
      {"cubic search falls back", [](const double*, double* f, double* g) -> int32_t {
         *f = 1.0;
         g[0] = -1.0;
         return 0;
       }, 0.0, 1.0, -1e19, 1e19, 1e6, true, 1},
      // Undefined beyond 0.75, a runaway gradient at 0.5: the cubic search fails hard and
      // the projected search restores x.
      {"cubic search fails", [](const double* x, double* f, double* g) -> int32_t {
         if (x[0] > 0.75) return 7;
         *f = 1.0 - 2.0 * x[0] + 100.0 * x[0] * x[0] * x[0];
         g[0] = x[0] == 0.0 ? -2.0 : -27.0 + 300.0 * x[0] * x[0];
         return 0;
       }, 0.0, 1.0, -1e19, 1e19, 1e6, true, 1},
      {"cubic search alone falls back", [](const double*, double* f, double* g) -> int32_t {
         *f = 1.0;
         g[0] = -1.0;
         return 0;
       }, 0.0, 1.0, -1e19, 1e19, 1e6, false, 1},
      // An accepted point: nothing to save.
      {"accepted", parabola, 0.0, 1.0, -1e19, 1e19, 1e6, true, 0},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t code[2];
    double x[2], f[2], g[2], alpha[2];
    std::vector<double> points[2];
    for (int reuse = 0; reuse < 2; ++reuse) {
      LS t(c.body, {c.x0}, {c.s});
      Box box(t.fx, {c.lower}, {c.upper});
      t.ls.feasStep = c.feasStep;
      t.ls.reuseValues = reuse;
      code[reuse] = c.projected ? nlpLSProjected(&t.fx.ctx, &t.opts, &t.it, &t.ls, &box.p)
                                : nlpLSCubic(&t.fx.ctx, &t.opts, &t.it, &t.ls);
      x[reuse] = t.x[0];
      f[reuse] = t.it.f;
      g[reuse] = t.g[0];
      alpha[reuse] = t.it.alpha;
      points[reuse] = t.fn.points;
    }
    EXPECT_EQ(code[1], code[0]);
    EXPECT_EQ(x[1], x[0]);
    EXPECT_EQ(f[1], f[0]);
    EXPECT_EQ(g[1], g[0]);
    EXPECT_EQ(alpha[1], alpha[0]);
    // The first run's points without the start and without a repeat of the point just
    // evaluated: the values at hand.
    std::vector<double> fresh;
    for (size_t k = 0; k < points[0].size(); ++k) {
      if (points[0][k] != c.x0 && (k == 0 || points[0][k] != points[0][k - 1]))
        fresh.push_back(points[0][k]);
    }
    EXPECT_EQ(points[1], fresh);
    EXPECT_EQ(points[1].size() + size_t(c.saved), points[0].size());
  }
}

}  // namespace
