// MSLattice.h - a whole parallel multistart on worker threads with a fake local solver, for
// the multistart frame tests: the lattice function
//   f(x) = sum (x_i - 0.3)^2 + 2 sin^2(pi x_i)
// has its local minima near the integers and the global one near the origin (f = 0.18 at
// the origin, at least 0.49 at every other integer point); the fake local solve snaps the
// start point to the nearest integer point and reports it Optimal.
#pragma once

#include <cfloat>
#include <cmath>
#include <vector>

#include "host/HostPool.h"
#include "host/HostServices.h"
#include "core/nlpCore.h"
#include "solve/nlpSolvePaths.h"

inline double msLattice(int32_t n, const double* x) {
  double f = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double s = std::sin(M_PI * x[i]);
    f += (x[i] - 0.3) * (x[i] - 0.3) + 2 * s * s;
  }
  return f;
}

inline int32_t msLatticeObj(NlpEvalHandle*, const double* x, double* f, double*) {
  *f = msLattice(2, x);
  return 0;
}

inline int32_t msLatticeCreate(NlpContext*) { return 0; }
inline void msLatticeFree(NlpContext*) {}

// The fake local solve: the nearest integer point, Optimal, one iteration.
inline int32_t msLatticeSnap(NlpContext* ctx, const double* x0) {
  NlpResult* r = ctx->result;
  const int32_t n = ctx->problem->n;
  for (int32_t i = 0; i < n; ++i) r->x[i] = std::round(x0[i]);
  r->objective = msLattice(n, r->x);
  r->soln_status = NLP_STATUS_OPTIMAL;
  r->valid = 1;
  r->optError = 0.0;
  r->infeas = 0.0;
  r->iterations = 1;
  return 0;
}

// One multistart over [-4, 4]^2 from (2.2, -1.7) with `workers` contexts, technique 1 or 2,
// seed 7, cap 30, the local solves through `run`.  Owns its solver pool.
struct MSLatticeRun {
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpInstance inst{};
  NlpSolveRoutes routes{};
  std::vector<NlpContext> ctx;
  std::vector<NlpContext*> ctxp;
  double xl[2] = {-4, -4}, xu[2] = {4, 4}, x0[2] = {2.2, -1.7}, x[2] = {0, 0}, boundMult[2];
  int32_t W;

  explicit MSLatticeRun(int32_t workers, int32_t technique = 1,
                        int32_t (*run)(NlpContext*, const double*) = msLatticeSnap)
      : ctx(size_t(workers)), ctxp(size_t(workers)), W(workers) {
    nlpHostServices = hostServices();
    problem.n = 2;
    problem.xl = xl;
    problem.xu = xu;
    problem.objKind = 1;
    problem.objFn = msLatticeObj;
    options.algorithm = NLP_ALG_IPM;
    options.feasTol = 1e-6;
    options.optTol = 1e-6;
    options.objLimit = 1e20;
    options.timeLimit = DBL_MAX;
    options.msTimeLimit = DBL_MAX;
    options.msDupTol = 1e-6;
    options.msMaxLocal = 30;
    options.seed = 7;
    options.realTime = 1;
    options.numContexts = workers;
    options.multistart = 1;
    options.msParallel = 1;
    options.msTechnique = technique;
    result.startX = x0;
    result.x = x;
    result.boundMult = boundMult;
    routes.localSolverCreate = msLatticeCreate;
    routes.localSolverRun = run;
    routes.localSolverFree = msLatticeFree;
    inst.solverPool = hostPoolCreate("ms test pool");
    inst.problem = &problem;
    inst.options = &options;
    inst.result = &result;
    inst.routes = &routes;
    for (int32_t k = 0; k < workers; ++k) {
      ctx[size_t(k)].pool = inst.solverPool;
      ctx[size_t(k)].routes = &routes;
      ctx[size_t(k)].stopTest = nlpCtxStopTest;
      ctxp[size_t(k)] = &ctx[size_t(k)];
    }
    inst.contexts = ctxp.data();
    inst.numContexts = workers;
  }
  ~MSLatticeRun() { inst.solverPool->destroy(inst.solverPool); }
  MSLatticeRun(const MSLatticeRun&) = delete;
  MSLatticeRun& operator=(const MSLatticeRun&) = delete;
  int32_t solve() {
    return options.msTechnique == 1 ? nlpMSClusterSolve(&inst) : nlpMSSingleSolve(&inst);
  }
};
