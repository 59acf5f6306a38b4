// Algorithm 6 (Active Set) through the host: published optima of classic test problems with
// the exact Hessian and both quasi-Newton kinds, HS071's multipliers against Ipopt's, the
// limits and their messages, an interrupt, failing callbacks, the iteration reports and the
// problems of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/nlpCodes.h"
#include "e2e/E2EProblems.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

using namespace e2e;

namespace {

HostSolveOptions asOptions(int32_t hessType = NLP_HESS_EXACT) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = NLP_ALG_ACTIVE_SET;
  o.options.HESSTYPE = hessType;
  return o;
}

bool logHas(const HostSolveResult& r, const char* text) {
  return r.log.find(text) != std::string::npos;
}

// An Optimal end within the run's tolerances at the problem's published optimum.
void expectOptimalAtPublished(const HostSolveResult& r, const HostSolveOptions& o,
                              const TestProblem& t, const std::string& tag) {
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
  EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
  EXPECT_LE(r.optError, o.options.optTol) << tag;
  EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::max(1.0, std::fabs(t.fStar))) << tag;
}

}  // namespace

TEST(ActiveSetE2E, PublishedOptimaForEachHessianKind) {
  const std::vector<Case> cases = publishedCases();
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    for (const Case& c : cases) {
      HostSolveOptions o = asOptions(hessType);
      o.options.objLimit = c.objLimit;
      const HostSolveResult r = hostSolve(c.make(), o);
      const std::string tag = std::string(c.name) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, c.status) << tag << "\n" << r.log;
      if (c.status == 10) {
        EXPECT_EQ(r.returnCode, 0) << tag;
        EXPECT_NEAR(r.objective, c.objective, 1e-5 * std::max(1.0, std::fabs(c.objective)))
            << tag;
        EXPECT_LE(r.infeasibility, 1e-6) << tag;
        EXPECT_LE(r.optError, o.options.optTol) << tag;
        for (size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-3) << tag;
      }
      if (c.status == 15) {
        EXPECT_LT(r.objective, -1e6) << tag;
      }
    }
  }
}

TEST(ActiveSetE2E, InfeasibleLibraryProblemEndsAtTheViolationsStationaryPoint) {
  // x1^2 + x2^2 <= 1 and x1 + x2 >= 3: the squared violation (2t^2 - 1)^2 + (3 - 2t)^2 on
  // x1 = x2 = t is stationary where t^3 = 3/4.  With the default options the penalty is cut
  // to its floor long before any feasibility phase: the test must fire there as well.
  const double t = std::cbrt(0.75);
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveResult r = hostSolve(library("infeasible"), asOptions(hessType));
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 14) << tag << "\n" << r.log;
    EXPECT_LT(r.iterations, 500) << tag;
    EXPECT_NEAR(r.infeasibility, 3.0 - 2.0 * t, 1e-4) << tag;
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_NEAR(r.x[0], t, 1e-3) << tag;
    EXPECT_NEAR(r.x[1], t, 1e-3) << tag;
  }
}

TEST(ActiveSetE2E, DegenerateLPWhoseOnlyErrorIsInTheMultipliersEndsOptimal) {
  // min sum x, x_j + x_(j+1) >= 1, 0 <= x <= 1: every row active at x_j = 1/2, the even
  // rows with zero multipliers.  At 1000 variables the iterate is optimal after some 45
  // iterations and only the multipliers are off; their step must be taken although the
  // x, s part of the direction vanishes.
  for (int32_t n : {1000, 1001, 3000}) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized("lp_path_cover", n, t));
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN}) {
      const HostSolveResult r = hostSolve(testProblemDescribe(t), asOptions(hessType));
      const std::string tag = std::to_string(n) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << tag;
      EXPECT_LT(r.iterations, 500) << tag;
      EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::fabs(t.fStar)) << tag;
      EXPECT_LE(r.infeasibility, 1e-6) << tag;
    }
  }
}

TEST(ActiveSetE2E, DegenerateLPAtTightTolerancesKeepsItsMultipliersDetermined) {
  // The path-cover LP at the tolerances 1e-8: at x_j = 1/2 more rows and bounds are active
  // than there are free variables, so the KJt system's multiplier part is not determined.
  // Its solution carried multiplier steps of 1e10 (rounding in the null space); taken whole
  // they threw the optimality error from 8e-6 to 3e7 and the iterate drifted to a
  // violation of 1 until the iteration limit.
  for (int32_t n : {1000, 1002, 3000}) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized("lp_path_cover", n, t));
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN}) {
      HostSolveOptions o = asOptions(hessType);
      o.options.optTol = o.options.feasTol = 1e-8;
      const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
      const std::string tag = std::to_string(n) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << tag;
      EXPECT_LT(r.iterations, 100) << tag;
      EXPECT_NEAR(r.objective, t.fStar, 1e-8 * std::fabs(t.fStar)) << tag;
      EXPECT_LE(r.infeasibility, 1e-8) << tag;
      EXPECT_LE(r.optError, 1e-8) << tag;
      ASSERT_EQ(r.conMult.size(), size_t(n - 1)) << tag;
      ASSERT_EQ(r.x.size(), size_t(n)) << tag;
      // The LP's optimality conditions at the point returned: 1 = y_(j-1) + y_j + z_j with
      // z_j >= 0 at x_j = 0, z_j <= 0 at x_j = 1 and z_j = 0 between; y_i >= 0, and 0 where
      // the row x_i + x_(i+1) >= 1 is inactive.
      for (int32_t j = 0; j < n; ++j) {
        const double yl = j > 0 ? r.conMult[size_t(j - 1)] : 0.0;
        const double yr = j + 1 < n ? r.conMult[size_t(j)] : 0.0;
        const double z = 1.0 - yl - yr, xj = r.x[size_t(j)];
        if (xj > 1e-6) {
          EXPECT_LE(z, 1e-6) << tag << " x" << j;
        }
        if (xj < 1.0 - 1e-6) {
          EXPECT_GE(z, -1e-6) << tag << " x" << j;
        }
      }
      for (int32_t i = 0; i + 1 < n; ++i) {
        const double y = r.conMult[size_t(i)];
        EXPECT_GE(y, -1e-6) << tag << " row " << i;
        if (r.x[size_t(i)] + r.x[size_t(i + 1)] > 1.0 + 1e-6) {
          EXPECT_LE(std::fabs(y), 1e-6) << tag << " row " << i;
        }
      }
    }
  }
}

TEST(ActiveSetE2E, LimitedMemoryModelOfAnLPClosesItsLastViolation) {
  // The path-cover LP with the limited-memory model: the iterate reaches the optimum with a
  // violation of 1.1e-6 (feasTol 1e-6) at the penalty floor, where the step that closes it
  // is itself below 1e-6.  Judged negligible, it was dropped at every iteration until the
  // limit.
  for (int32_t n : {1000, 1001}) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized("lp_path_cover", n, t));
    const HostSolveResult r = hostSolve(testProblemDescribe(t), asOptions(NLP_HESS_LIMITED));
    const std::string tag = std::to_string(n);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << tag;
    EXPECT_LT(r.iterations, 1500) << tag;
    EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::fabs(t.fStar)) << tag;
    EXPECT_LE(r.infeasibility, 1e-6) << tag;
  }
}

TEST(ActiveSetE2E, Hs071MultipliersMatchIpoptAfterTheSignMapping) {
  // Ipopt (L = f + lambda'g) gives lambda = (-0.55229366, 0.16146856) for the rows
  // x1 x2 x3 x4 >= 25 and sum x^2 = 40; a G row reports -lambda.
  HostSolveOptions o = asOptions();
  o.options.optTol = 1e-8;
  const HostSolveResult r = hostSolve(library("hs071"), o);
  ASSERT_EQ(r.status, 10) << r.log;
  ASSERT_EQ(r.conMult.size(), 2u);
  EXPECT_NEAR(r.conMult[0], 0.55229366, 1e-4);
  EXPECT_NEAR(r.conMult[1], 0.16146856, 1e-4);
}

TEST(ActiveSetE2E, IterationLimits) {
  for (int32_t maxIter : {0, 1, 3}) {
    HostSolveOptions o = asOptions();
    o.options.maxIter = maxIter;
    const HostSolveResult r = hostSolve(library("hs071"), o);
    EXPECT_EQ(r.status, 17) << maxIter << r.log;
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_LE(r.iterations, std::max(maxIter, 1));
    EXPECT_TRUE(logHas(r, "The maximum number of iterations was reached.")) << r.log;
    EXPECT_TRUE(std::isfinite(r.objective));
  }
}

TEST(ActiveSetE2E, OptimalStartIsOptimal) {
  HostProblem p = library("hs035");
  p.x0 = {4.0 / 3, 7.0 / 9, 4.0 / 9};
  HostSolveOptions o = asOptions();
  const HostSolveResult r = hostSolve(p, o);
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_LE(r.iterations, 1);
  EXPECT_TRUE(logHas(r, "Optimal solution found.")) << r.log;
  EXPECT_NEAR(r.objective, 1.0 / 9, 1e-8);
}

TEST(ActiveSetE2E, StationaryStartsAreLeftWhenTheyAreNoMinimum) {
  // A zero gradient at the start: a strict local maximum on the bounds' inside
  // (ed_start_max, f = 2 there; also with the inactive row x1 + x2 <= 10), a
  // saddle whose curvatures +2 and -2 cancel along (1, 1) and (1, -1), and
  // Rosenbrock's minimum, which must stay where it is.
  struct StationaryCase {
    const char* name;
    std::vector<double> x0;
    double fStar;
    bool row;  // add the row x1 + x2 <= 10
  };
  const std::vector<StationaryCase> cases = {{"ed_start_max", {0.0, 0.0}, 1.0, false},
                                             {"ed_start_max", {0.0, 0.0}, 1.0, true},
                                             {"saddle", {0.0, 0.0}, -1.0, false},
                                             {"hs001", {1.0, 1.0}, 0.0, false}};
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    for (const StationaryCase& c : cases) {
      HostProblem p = library(c.name);
      p.x0 = c.x0;
      if (c.row) {
        p.m = 1;
        p.cl = {-kInf};
        p.cu = {10.0};
        p.jacRowStart = {0, 2};
        p.jacCol = {0, 1};
        p.constraints = [](const double* x, double* cv, double* jac) {
          if (cv) cv[0] = x[0] + x[1];
          if (jac) jac[0] = jac[1] = 1.0;
          return 0;
        };
      }
      HostSolveOptions o = asOptions(hessType);
      o.options.optTol = 1e-8;
      o.options.feasTol = 1e-8;
      const HostSolveResult r = hostSolve(p, o);
      const std::string tag = std::string(c.name) + (c.row ? " with a row" : "") + " HESSTYPE " +
                              std::to_string(hessType);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
      EXPECT_NEAR(r.objective, c.fStar, 1e-7) << tag;
      if (c.fStar == 0.0) {
        EXPECT_LE(r.iterations, 1) << tag;
        EXPECT_EQ(r.x, c.x0) << tag;
      }
    }
  }
}

TEST(ActiveSetE2E, InterruptEndsWithStatus19) {
  for (int32_t mild : {0, 1}) {
    HostSolveOptions o = asOptions();
    o.options.interruptMsg = mild;
    int calls = 0;
    o.interrupt = [&] { return ++calls > 5; };
    const HostSolveResult r = hostSolve(library("hs071"), o);
    EXPECT_EQ(r.status, 19) << r.log;
    EXPECT_TRUE(logHas(r, mild ? "stopped at the user's re" : "The optimization was interrupted."))
        << r.log;
  }
}

TEST(ActiveSetE2E, CallbackFailures) {
  // At the start: status 20, an evaluation-failure return code, the start message.
  HostProblem p = library("hs071");
  p.objective = [](const double*, double*, double*) { return 1; };
  HostSolveResult r = hostSolve(p, asOptions());
  EXPECT_EQ(r.status, 20) << r.log;
  EXPECT_EQ(r.statusName, "FunEvalError");
  EXPECT_TRUE(logHas(r, "could not be evaluated at the starting point")) << r.log;
  // Later, after a few successful calls: a failure, never a limit or an optimum.
  for (int32_t maxIter : {3000}) {
    HostProblem q = library("hs071");
    auto inner = q.constraints;
    int calls = 0;
    q.constraints = [inner, &calls](const double* x, double* c, double* j) {
      if (++calls > 8) return 3;  // for good
      return inner(x, c, j);
    };
    HostSolveOptions o = asOptions();
    o.options.maxIter = maxIter;
    r = hostSolve(q, o);
    EXPECT_EQ(r.status, 20) << maxIter << r.log;
  }
}

TEST(ActiveSetE2E, ReportsEveryIpLogIterationsAndTheLast) {
  HostSolveOptions o = asOptions();
  o.options.ipLog = 5;
  const HostSolveResult r = hostSolve(library("hs071"), o);
  ASSERT_EQ(r.status, 10);
  std::vector<int32_t> rows;
  size_t at = 0;
  while ((at = r.log.find('\n', at)) != std::string::npos) {
    ++at;
    int32_t k = -1;
    double v = 0;
    if (std::sscanf(r.log.c_str() + at, "%5d %lf", &k, &v) == 2 && r.log[at + 5] == ' ')
      rows.push_back(k);
  }
  ASSERT_GE(rows.size(), 3u) << r.log;
  EXPECT_EQ(rows[0], 0);
  for (size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i], 5 * static_cast<int32_t>(i));
  EXPECT_EQ(rows.back(), r.iterations);
  EXPECT_TRUE(logHas(r, "Iter")) << r.log;
}

TEST(ActiveSetE2E, StartOutsideTheBoundsIsMovedInside) {
  HostProblem p = library("hs035");  // convex: one minimum, 1/9
  p.x0 = {-3, -1, -2};
  const HostSolveResult r = hostSolve(p, asOptions());
  EXPECT_EQ(r.status, 10) << r.log;
  EXPECT_NEAR(r.objective, 1.0 / 9, 1e-6);
  EXPECT_TRUE(logHas(r, "The starting point was moved into its bounds.")) << r.log;
}

TEST(ActiveSetE2E, StartEntriesThatAreNotNumbersStartAtAFiniteBoundOrZero) {
  // Such an entry was clamped to the infinite bound, and the run started at 1e20 (status
  // 20 at f = 1e82 after 28 iterations on Rosenbrock).  A free one starts at 0, a bounded
  // one at its finite bound.
  const double inf = INFINITY, nan = NAN;
  struct Case {
    const char* name;
    std::vector<double> x0;
    double objective;
  } cases[] = {{"rosenbrock", {inf, 1.0}, 0.0},
               {"rosenbrock", {nan, 1.0}, 0.0},
               {"rosenbrock", {-1.2, -inf}, 0.0},
               {"hs035", {nan, 0.5, inf}, 1.0 / 9}};
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN}) {
    for (const Case& c : cases) {
      HostProblem p = library(c.name);
      p.x0 = c.x0;
      const HostSolveResult r = hostSolve(p, asOptions(hessType));
      const std::string tag = std::string(c.name) + " x0 " + std::to_string(c.x0[0]) + " " +
                              std::to_string(c.x0[1]) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_EQ(r.status, 10) << tag << "\n" << r.log;
      EXPECT_NEAR(r.objective, c.objective, 1e-6) << tag;
      for (double xj : r.x) EXPECT_TRUE(std::isfinite(xj)) << tag;
    }
  }
}

TEST(ActiveSetE2E, EveryLibraryProblemIsSolved) {
  // Nonconvex problems whose default start leads to another local optimum (HS2 from (-2, 1)
  // ends on its bound at x1 = -1.221, f = 4.941): never below the published value.  The
  // stationary starts (the saddle; HS25, whose exponentials underflow at (100, 12.5, 3):
  // gradient 2e-8) are left for the published optimum.
  // HS20 from (-2, 1) ends on x1 = -0.5 at f = 40.199, HS55 on the other vertex x1 = 1 at
  // f = 20/3.
  // Wood's function in units of 1e-4 (hs038_u1em4) has gradient entries 1e-4 of the
  // original's: its saddle at f = 7.877 is stationary to the tolerance.
  const std::set<std::string> localOptima = {"hs108", "hs002", "hs033", "hs044",
                                             "hs020", "hs055", "hs038_u1em4"};
  // HS116 (membrane separation) ends at 97.5910 with the default tolerances (published
  // 97.5875; tested on its own below).  HS13 (no constraint qualification at its cusp) ends
  // at f = 0.983 on a row violation of 7e-7; HS54 keeps x3 at its start, where the gradient
  // of its badly scaled Gaussian is 4e-8 (f = -0.9036); HS57 follows the valley x2 -> inf to
  // f = 0.030646, as Ipopt does; HS72 ends at 727.667, below the published 727.679 on a
  // violation of 3e-7 of rows of size 0.04.
  // dg_cq_cubic (min x1, x2 <= x1^3, x2 >= 0) has no multipliers at its optimum 0, and a
  // violation e of its row lets x1 reach -e^(1/3): its value at the tolerance is -1e-2.
  // Not yet solved: HS76 with its rows times 1e8 (hs076_r1e8) ends "Optimal" at f = -2.698
  // (published -4.682) with the exact Hessian; HS110 with its objective times 1e6
  // (hs110_f1e6) ends Failed at the optimum with a measure of 5e-3.
  // Rows and variables of very different sizes:
  // hs106_u_mixed and hs106_f1em8 end at the iteration limit, hs118_r_mixed and
  // hs071_mixed locally infeasible, hs106_f1em8_mixed 50% above its
  // optimum.
  const std::set<std::string> unsolved = {
      "hs116",       "hs013",         "hs054",         "hs057",         "hs072",
      "dg_cq_cubic", "hs076_r1e8",    "hs110_f1e6", "hs106_u_mixed",
      "hs106_f1em8", "hs071_mixed",   "hs106_f1em8_mixed", "hs118_r_mixed"};
  for (const TestProblem& t : testProblems()) {
    if (t.l1Weight != 0.0 || t.sized || unsolved.count(t.name)) continue;
    HostSolveOptions o = asOptions();
    if (t.expect == TestExpect::Unbounded) o.options.objLimit = 1e6;
    expectLibraryOutcome(t, hostSolve(testProblemDescribe(t), o), 1e-5, localOptima);
  }
}

TEST(ActiveSetE2E, BadlyScaledInequalityRowsAreScaledDown) {
  // HS106 (heat exchanger): three bilinear inequality rows with gradients of norm 1e3 to
  // 1e4 against an objective gradient of 1.  Unscaled, their penalty term ruled the merit
  // gradient, the multiplier and penalty update never fired and the run crawled to the
  // iteration limit at f = 5532.6, violation 0.41.
  const TestProblem* found = testProblemFind("hs106");
  ASSERT_NE(found, nullptr);
  const TestProblem& t = *found;
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveResult r = hostSolve(testProblemDescribe(t), asOptions(hessType));
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << tag;
    EXPECT_LT(r.iterations, 1500) << tag;
    EXPECT_NEAR(r.objective, t.fStar, 1e-6 * t.fStar) << tag;
    EXPECT_LE(r.infeasibility, 1e-6) << tag;
    ASSERT_EQ(r.x.size(), 8u);
    for (int32_t j = 0; j < 8; ++j) EXPECT_NEAR(r.x[j], t.xStar[j], 1e-3 * t.xStar[j]) << tag << j;
  }
}

TEST(ActiveSetE2E, FeasibleProblemsAreNotReportedLocallyInfeasible) {
  // The stall half of the local-infeasibility test holds the violation's gradient against
  // the violation.  Held against 1 (in the feasibility phase) it took the path-cover LP at
  // tolerance 1e-8 for infeasible at a violation of 4e-6; held against the unscaled
  // violation it took HS116 for infeasible once its rows were scaled down.
  const TestProblem* hs116 = testProblemFind("hs116");
  ASSERT_NE(hs116, nullptr);
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    for (double tol : {1e-6, 1e-8}) {
      HostSolveOptions o = asOptions(hessType);
      o.options.optTol = o.options.feasTol = tol;
      const HostSolveResult r = hostSolve(testProblemDescribe(*hs116), o);
      const std::string tag = "HESSTYPE " + std::to_string(hessType) + " tol " + std::to_string(tol);
      ASSERT_TRUE(r.error.empty()) << r.error;
      EXPECT_EQ(r.status, 10) << tag;
      // 97.5910 is a nearby point some runs end at.
      EXPECT_NEAR(r.objective, hs116->fStar, 1e-4 * hs116->fStar) << tag;
      EXPECT_LE(r.infeasibility, 1e-6) << tag;
    }
  }
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("lp_path_cover", 1000, t));
  HostSolveOptions o = asOptions();
  o.options.optTol = o.options.feasTol = 1e-8;
  o.options.maxIter = 300;  // the false report came at iteration 84
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_NE(r.status, 14) << r.log;
}

TEST(ActiveSetE2E, UnboundedWithTheDefaultObjectiveLimit) {
  // min x1 + x2 with x1 = x2, and the LP min -x1 - x2 with x1 - x2 <= 1, x2 - x1 <= 4, x >= 0,
  // under the host's default limit 1e20: the iterates cannot reach -1e20 (the quasi-Newton
  // models move by steps of a fixed length), so the test tries the ray through the iterate
  // from an earlier feasible point and reports the feasible point it finds.  With the dense
  // model the LP once ended Optimal at -2.9e8, its multipliers of 1.8e6 making a gradient
  // of 1 look small; the plain problem overflowed.
  for (const char* name : {"unbounded", "lp_unbounded"}) {
    for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
      const HostSolveResult r = hostSolve(library(name), asOptions(hessType));
      const std::string tag = std::string(name) + " HESSTYPE " + std::to_string(hessType);
      ASSERT_EQ(r.status, 15) << tag << "\n" << r.log;
      EXPECT_LT(r.objective, -1e20) << tag;
      EXPECT_LT(r.iterations, 200) << tag;
      ASSERT_EQ(r.x.size(), 2u);
      EXPECT_TRUE(logHas(r, "unbounded")) << tag << "\n" << r.log;
      if (std::string(name) == "unbounded") {
        EXPECT_EQ(r.x[0], r.x[1]) << tag;  // the row x1 - x2 = 0 holds at the point reported
        EXPECT_NEAR(r.objective, r.x[0] + r.x[1], 1e-12 * std::fabs(r.objective)) << tag;
      } else {
        EXPECT_GE(r.x[0], 0.0) << tag;
        EXPECT_GE(r.x[1], 0.0) << tag;
        EXPECT_LE(r.x[0] - r.x[1], 1.0) << tag;
        EXPECT_LE(r.x[1] - r.x[0], 4.0) << tag;
        EXPECT_NEAR(r.objective, -(r.x[0] + r.x[1]), 1e-12 * std::fabs(r.objective)) << tag;
      }
    }
  }
}

TEST(ActiveSetE2E, AStartWhereStepsAreBelowThePointsRoundingIsNotOptimal) {
  // The LP min -x1 - x2 (x1 - x2 <= 1, x2 - x1 <= 4, x >= 0) started at x1 = x2 = 2.48e19, as
  // a multistart sample was: a step of size one is below the spacing of doubles there, so
  // no step moves the point and the run ends frozen.  Its gradient of size one was measured
  // as the projected step |x - P(x - g)|, which rounding made 0: the run ended Optimal at
  // f = -4.97e19.
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    HostProblem p = library("lp_unbounded");
    p.x0 = {2.4841776000080404e19, 2.4841776000080404e19};
    const HostSolveResult r = hostSolve(p, asOptions(hessType));
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(r.status, 10) << tag << "\n" << r.log;
    EXPECT_NE(r.status, NLP_STATUS_COND_OPTIMAL) << tag << "\n" << r.log;
  }
}

TEST(ActiveSetE2E, ShortLastStepsAndInactiveMultipliersUnderEachHessianKind) {
  // Each case failed one way: HS17 (exact) needs a last step of 5.6e-7 against a curvature
  // of 200 and stalled at an optimality error of 3.7e-5; HS41, HS11, HS63, HS77, HS78
  // (limited memory) kept a violation of 2e-6..2e-5 that only a step below 1e-6 removes;
  // HS64, HS34, HS36 (limited memory) ended "optimal" with the slack of an inactive row on
  // its bound and a large multiplier (HS64 at 6456.77, a convex problem); HS65 (dense
  // quasi-Newton) ended locally infeasible after a search left a slack below its bound.
  struct Row {
    const char* name;
    int32_t hessType;
  };
  const std::vector<Row> rows = {
      {"hs017", NLP_HESS_EXACT},   {"hs064", NLP_HESS_LIMITED}, {"hs034", NLP_HESS_LIMITED},
      {"hs036", NLP_HESS_LIMITED}, {"hs011", NLP_HESS_LIMITED}, {"hs041", NLP_HESS_LIMITED},
      {"hs063", NLP_HESS_LIMITED}, {"hs077", NLP_HESS_LIMITED}, {"hs078", NLP_HESS_LIMITED},
      {"hs065", NLP_HESS_DENSE_QN}, {"hs081", NLP_HESS_DENSE_QN}};
  for (const Row& row : rows) {
    const TestProblem* found = testProblemFind(row.name);
    ASSERT_NE(found, nullptr) << row.name;
    const TestProblem& t = *found;
    const HostSolveOptions o = asOptions(row.hessType);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = std::string(row.name) + " HESSTYPE " + std::to_string(row.hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
    EXPECT_NEAR(r.objective, t.fStar, 1e-5 * std::max(1.0, std::fabs(t.fStar))) << tag;
    EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
    EXPECT_LE(r.optError, o.options.optTol) << tag;
  }
}

TEST(ActiveSetE2E, ObjectivesWithTinyDerivativesAreSolvedNotStoppedEarly) {
  // A discretized integral carries the mesh width in every derivative: at 10^5 variables
  // the optimal-control problem's gradient is 3e-5, and the absolute optimality test passed
  // at the start point once multipliers took up what was left (f = 0.3697 reported Optimal,
  // optimum 0.3550).  The same problems with their objective made small (the control problem
  // at 2000 variables times 0.01 has that gradient) show it at a small size: neither the
  // optimum nor the verdict may change with the objective's units.
  struct Row {
    const char* name;
    int64_t n;
    double s;
  };
  for (const Row& row :
       {Row{"hs071", 0, 1e-5}, Row{"hs104", 0, 1e-5}, Row{"optcontrol", 2000, 0.01}}) {
    const double s = row.s;
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(row.name, row.n, t)) << row.name;
    const int32_t n = t.n;
    auto obj = t.objective;
    auto hess = t.hessian;
    t.objective = [obj, n, s](const double* x, double* f, double* g) {
      const int32_t rc = obj(x, f, g);
      if (f) *f *= s;
      for (int32_t j = 0; g && j < n; ++j) g[j] *= s;
      return rc;
    };
    t.hessian = [hess, s](const double* x, double objFactor, const double* mult, double* v) {
      return hess(x, s * objFactor, mult, v);
    };
    const HostSolveResult r = hostSolve(testProblemDescribe(t), asOptions());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << row.name << "\n" << r.log;
    EXPECT_NEAR(r.objective / s, t.fStar, 1e-5 * std::max(1.0, std::fabs(t.fStar))) << row.name;
    EXPECT_LE(r.infeasibility, 1e-6) << row.name;
  }
}

TEST(ActiveSetE2E, RejectedStepsAndStallRestartsReachTheOptimum) {
  // Each case failed one way: HS77 (dense quasi-Newton) jumped to a violation of 6e8 when a
  // rejected full step went back to a start overwritten by the penalty floor; with the start
  // kept, HS27 (exact Hessian) and the 200-variable chain (dense quasi-Newton) rejected the
  // same full step for ever under a penalty that the floor raised back each time; misra1a
  // (limited memory) restarted from its optimum with x2 = 5.5e-4 moved by one unit, where
  // the exponentials overflow, and ended Failed.
  // The chain's optimum at 100 intervals is the published COPS value 5.06978.
  struct Row {
    const char* name;
    int64_t n;
    int32_t hessType;
    double fRef;  // NaN: the problem's published optimum
  };
  const double known = std::nan("");
  const std::vector<Row> rows = {{"hs077", 0, NLP_HESS_DENSE_QN, known},
                                 {"hs027", 0, NLP_HESS_EXACT, known},
                                 {"hs027", 0, NLP_HESS_DENSE_QN, known},
                                 {"chain", 200, NLP_HESS_DENSE_QN, 5.06978},
                                 {"misra1a", 0, NLP_HESS_LIMITED, known}};
  for (const Row& row : rows) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(row.name, row.n, t)) << row.name;
    const double fRef = std::isnan(row.fRef) ? t.fStar : row.fRef;
    ASSERT_FALSE(std::isnan(fRef)) << row.name;
    const HostSolveOptions o = asOptions(row.hessType);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = std::string(row.name) + " HESSTYPE " + std::to_string(row.hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
    EXPECT_NEAR(r.objective, fRef, 1e-5 * std::max(1.0, std::fabs(fRef))) << tag;
    EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
    EXPECT_LE(r.optError, o.options.optTol) << tag;
  }
}

TEST(ActiveSetE2E, StalledRunsEndPromptlyAndOnlyOptimaAreReportedOptimal) {
  // Each case failed one way.  brown_dennis and meyer (badly scaled least squares, no rows):
  // near the optimum the decrease a quasi-Newton step promises is below the rounding of f,
  // every search failed, the model was never updated, and after the one restart the solve
  // repeated the same failed iteration to the limit (3000); such a run must end early,
  // conditionally optimal only within 100 times the tolerance (and then at the optimum),
  // else failed.  The rest must end Optimal at the published optimum: HS84 (limited
  // memory) sat at its optimum from iteration 400 to the limit, the test rejecting it for
  // the multiplier of a row held at a slack bound with the row inside, which the step's
  // convergence check did not count; HS111 (dense) crawled to the limit at 7e-6 once every
  // stalled step had cut the penalty of a point already feasible, down to 1e-9; HS9
  // (dense) ended Optimal at f = 0.49999, next to a constrained maximum of its periodic
  // objective, where a gradient residual of 1.2e-3 was divided by the point's size (5e4).
  // Every minimum of HS9 has f = -0.5, every maximum 0.5.  HS99 (dense; objective gradient
  // 1e8, multipliers of its size) sat at its optimum to the limit: its residual, 1e-11 of
  // the gradient, was measured against multipliers capped at 1e3.  The generated degenerate
  // QPs (limited memory, tolerances 1e-8) sat at their optimum from iteration ~100 to the
  // limit: a failed step, then the full update that clears the stall count, then a step
  // that moves nothing, a cycle the frozen-point count did not see; and a multiplier of a
  // row 1e-8 short of its bound counted whole in the measure once the penalty was small.
  // They end early and at least conditionally optimal: the multipliers that drifted over
  // the null steps of gen_dqp_s3 measured 1.6e-6 there, least-squares ones 1.3e-8.
  struct Row {
    const char* name;
    int32_t hessType;
    bool optimal;  // must end Optimal; else may end CondOptimal or Failed, but early
    int64_t size = 0;
    double tol = 0.0;      // both tolerances when positive
    bool atLeast = false;  // must end Optimal or CondOptimal (early)
  };
  const std::vector<Row> rows = {{"brown_dennis", NLP_HESS_DENSE_QN, false},
                                 {"meyer", NLP_HESS_DENSE_QN, false},
                                 {"meyer", NLP_HESS_LIMITED, false},
                                 {"hs084", NLP_HESS_LIMITED, true},
                                 {"hs111", NLP_HESS_DENSE_QN, true},
                                 {"hs009", NLP_HESS_DENSE_QN, true},
                                 {"hs099", NLP_HESS_DENSE_QN, true},
                                 {"gen_dqp_s2", NLP_HESS_LIMITED, false, 100, 1e-8, true},
                                 {"gen_dqp_s3", NLP_HESS_LIMITED, false, 20, 1e-8, true}};
  for (const Row& row : rows) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(row.name, row.size, t)) << row.name;
    HostSolveOptions o = asOptions(row.hessType);
    if (row.tol > 0.0) o.options.optTol = o.options.feasTol = row.tol;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = std::string(row.name) + " HESSTYPE " + std::to_string(row.hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    if (row.optimal) {
      EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
      EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
      EXPECT_LE(r.optError, o.options.optTol) << tag;
    } else {
      EXPECT_LT(r.iterations, o.options.maxIter / 2) << tag;
      EXPECT_TRUE(r.status == 10 || r.status == 11 || r.status == 20) << tag << "\n" << r.log;
      if (row.atLeast) {
        EXPECT_TRUE(r.status == 10 || r.status == 11) << tag << "\n" << r.log;
      }
    }
    if (r.status == 11) {
      EXPECT_TRUE(logHas(r, "Conditionally optimal solution found.")) << tag;
      EXPECT_LE(r.optError, 100.0 * o.options.optTol) << tag;
    }
    if (r.status == 10 || r.status == 11) {
      EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::max(1.0, std::fabs(t.fStar))) << tag;
    }
  }
}

TEST(ActiveSetE2E, RowsOfHugeNormAreNotPassedOptimalOnTinyMultipliers) {
  // HS76 with its three inequality rows (and their bounds) multiplied by 1e8.  At a point
  // where every row was inactive, multipliers of 5e-9 balanced the objective gradient of
  // size 1 through the rows' gradients of 1e8 and, being below the tolerance themselves,
  // passed as zero: Optimal at f = -2.698 (published -4.6818182) after 3 iterations.
  constexpr double kRowScale = 1e8;
  const TestProblem* found = testProblemFind("hs076");
  ASSERT_NE(found, nullptr);
  TestProblem t = *found;
  for (int32_t i = 0; i < t.m; ++i) {
    if (std::fabs(t.cl[i]) < NLP_INFINITY) t.cl[i] *= kRowScale;
    if (std::fabs(t.cu[i]) < NLP_INFINITY) t.cu[i] *= kRowScale;
  }
  const auto con = found->constraints;
  const int32_t m = t.m;
  const size_t nnz = t.jacCol.size();
  t.constraints = [con, m, nnz](const double* x, double* c, double* jac) {
    const int32_t rc = con(x, c, jac);
    for (int32_t i = 0; c && i < m; ++i) c[i] *= kRowScale;
    for (size_t k = 0; jac && k < nnz; ++k) jac[k] *= kRowScale;
    return rc;
  };
  const auto hess = found->hessian;
  t.hessian = [hess, m](const double* x, double s, const double* mult, double* values) {
    std::vector<double> scaled(mult ? m : 0);
    for (size_t i = 0; i < scaled.size(); ++i) scaled[i] = kRowScale * mult[i];
    return hess(x, s, mult ? scaled.data() : nullptr, values);
  };
  for (int32_t hessType : {NLP_HESS_EXACT, NLP_HESS_DENSE_QN, NLP_HESS_LIMITED}) {
    const HostSolveOptions o = asOptions(hessType);
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = "HESSTYPE " + std::to_string(hessType);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 10) << tag << "\n" << r.log;
    EXPECT_NEAR(r.objective, t.fStar, 1e-6 * std::fabs(t.fStar)) << tag;
    EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
  }
}

TEST(ActiveSetE2E, AStepThatMultipliesTheViolationRaisesThePenalty) {
  // HS40 (quartic objective, three equality rows) with the limited-memory kind: under a
  // penalty of 1 the objective falls faster along the steps than the penalised violation
  // rises, every search accepted its step, and the violation grew from 0.5 to 6e19 with
  // f = -7.8e36 at the iteration limit.  With the tolerances at 1e-8 the violation climbed
  // by less than tenfold per step (0.04, 0.5, 1.1, 2.2, ... 13, 490), the penalty was
  // raised only at 490, and the run ended locally infeasible after 1099 iterations.  It
  // must end Optimal at the published optimum.
  TestProblem t;
  ASSERT_TRUE(testProblemFindSized("hs040", 0, t));
  for (double tol : {1e-6, 1e-8}) {
    HostSolveOptions o = asOptions(NLP_HESS_LIMITED);
    o.options.optTol = tol;
    o.options.feasTol = tol;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    expectOptimalAtPublished(r, o, t, "tolerances " + std::to_string(tol));
  }
}

TEST(ActiveSetE2E, QuasiNewtonKindsReachTolerancesBelowTheSubproblemsOwn) {
  // The trust-region subproblem takes no step from a gradient of norm 1e-7 or less.  With
  // the tolerances at 1e-8 the quasi-Newton kinds reached each of these optima to within a
  // merit gradient of 2e-8..1e-7 and then took zero steps, the test rejecting the point
  // every time, to the iteration limit (HS21: 3000 iterations on 20 evaluations).
  struct Row {
    const char* name;
    int32_t hessType;
  };
  const std::vector<Row> rows = {{"hs021", NLP_HESS_LIMITED},   {"hs035", NLP_HESS_LIMITED},
                                 {"lp_small", NLP_HESS_LIMITED}, {"hs028", NLP_HESS_LIMITED},
                                 {"hs065", NLP_HESS_LIMITED},   {"hd_tangent", NLP_HESS_LIMITED}};
  for (const Row& row : rows) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(row.name, 0, t)) << row.name;
    HostSolveOptions o = asOptions(row.hessType);
    o.options.optTol = 1e-8;
    o.options.feasTol = 1e-8;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = std::string(row.name) + " HESSTYPE " + std::to_string(row.hessType);
    expectOptimalAtPublished(r, o, t, tag);
    EXPECT_LT(r.iterations, 500) << tag;
  }
}

TEST(ActiveSetE2E, RowsInSmallUnitsDoNotHideTheLagrangianGradient) {
  // Generated convex problems whose rows are scaled by 1e-3 to 1e3: a row in small units
  // has a multiplier about a thousand times its term in the Lagrangian gradient.  Counted
  // at its own size in the optimality scale it let gen_snl_s10 (n = 12) end Optimal with a
  // Lagrangian gradient of 1.8e-5 against an objective gradient of 3, 2.3e-5 above its
  // optimum.  At an Optimal end, every variable off its bounds must be stationary in the
  // problem's own units, to the tolerance relative to the objective gradient.
  struct Case {
    const char* name;
    int64_t n;
    double objTol;  // relative error allowed in the objective, 0 when not checked
  } cases[] = {{"gen_snl_s10", 12, 1e-6}, {"gen_snl_s8", 12, 0.0},   {"gen_snl_s1", 20, 0.0},
               {"gen_snl_s4", 20, 0.0},    {"gen_snl_s5", 100, 0.0},  {"gen_snl_s4", 100, 0.0},
               {"gen_snl_s7", 200, 0.0}};
  for (const Case& c : cases) {
    TestProblem t;
    ASSERT_TRUE(testProblemFindSized(c.name, c.n, t)) << c.name;
    HostSolveOptions o = asOptions(NLP_HESS_EXACT);
    const double tol = o.options.optTol;
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    const std::string tag = std::string(c.name) + " n " + std::to_string(c.n);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.status, 10) << tag;
    EXPECT_LE(r.infeasibility, o.options.feasTol) << tag;
    if (c.objTol > 0.0) {
      EXPECT_NEAR(r.objective, t.fStar, c.objTol * std::fabs(t.fStar)) << tag;
    }
    ASSERT_EQ(r.x.size(), size_t(t.n));
    ASSERT_EQ(r.conMult.size(), size_t(t.m));
    // grad f + J'u, u the Lagrange multiplier (a greater-than row reports its negation).
    std::vector<double> g(t.n), cv(t.m), jac(t.jacCol.size());
    double f = 0.0;
    ASSERT_EQ(t.objective(r.x.data(), &f, g.data()), 0);
    ASSERT_EQ(t.constraints(r.x.data(), cv.data(), jac.data()), 0);
    double scale = 1.0;
    for (double v : g) scale = std::max(scale, std::fabs(v));
    std::vector<double> res = g;
    for (int32_t i = 0; i < t.m; ++i) {
      const bool greater = t.cl[i] > -1e19 && t.cu[i] >= 1e19;
      const double u = greater ? -r.conMult[i] : r.conMult[i];
      for (int32_t q = t.jacRowStart[i]; q < t.jacRowStart[i + 1]; ++q) res[t.jacCol[q]] += u * jac[q];
    }
    for (int32_t j = 0; j < t.n; ++j) {
      const double near = 1e-6 * std::max(1.0, std::fabs(r.x[j]));
      if (r.x[j] - t.xl[j] <= near || t.xu[j] - r.x[j] <= near) continue;
      EXPECT_LE(std::fabs(res[j]), tol * scale) << tag << " variable " << j;
    }
  }
}
