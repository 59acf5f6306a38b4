// MSRunFixture.h - a parallel multistart instance for unit tests: a lattice function of
// two variables in [-4, 4]^2 (local minima near the integer points, the global one near
// the origin), fake local solves that snap to the nearest integer point (Optimal) or raise
// a host exception when gRaise is set, and the instance, options, result and contexts of
// a run on W worker threads.
#pragma once

#include <cfloat>
#include <cmath>
#include <vector>

#include "host/HostPool.h"
#include "host/HostServices.h"
#include "host/HostTask.h"
#include "core/nlpCore.h"
#include "solve/nlpSolvePaths.h"

namespace {

// f(x) = sum (x_i - 0.3)^2 + 2 sin^2(pi x_i): local minima near the integers, the global
// one near 0.
double lattice(int32_t n, const double* x) {
  double f = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double s = std::sin(M_PI * x[i]);
    f += (x[i] - 0.3) * (x[i] - 0.3) + 2 * s * s;
  }
  return f;
}
int32_t latticeObj(NlpEvalHandle*, const double* x, double* f, double*) {
  *f = lattice(2, x);
  return 0;
}

// Fake local solves: the nearest integer point, Optimal.  A switch makes them raise a
// host exception instead (trapped by the worker's frame); another makes every solve end at
// the same point (1, 1), so that every solve after the first is a duplicate.
bool gRaise = false;
bool gSamePoint = false;
int32_t fakeCreate(NlpContext*) { return 0; }
void fakeFree(NlpContext*) {}
int32_t fakeRun(NlpContext* ctx, const double* x0) {
  if (gRaise) {
    NlpHostTask* t = hostCurrentTask();
    t->raise(t, 0xC0000005u);
  }
  NlpResult* r = ctx->result;
  const int32_t n = ctx->problem->n;
  for (int32_t i = 0; i < n; ++i) r->x[i] = gSamePoint ? 1.0 : std::round(x0[i]);
  r->objective = lattice(n, r->x);
  r->soln_status = NLP_STATUS_OPTIMAL;
  r->valid = 1;
  r->optError = 0.0;
  r->infeas = 0.0;
  r->iterations = 1;
  return 0;
}

struct MSRun {
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpInstance inst{};
  NlpSolveRoutes routes{};
  std::vector<NlpContext> ctx;
  std::vector<NlpContext*> ctxp;
  double xl[2] = {-4, -4}, xu[2] = {4, 4}, x0[2] = {2.2, -1.7}, x[2], boundMult[2];
  int32_t W;

  explicit MSRun(int32_t workers, int32_t technique = 1) : ctx(workers), ctxp(workers), W(workers) {
    nlpHostServices = hostServices();
    problem.n = 2;
    problem.xl = xl;
    problem.xu = xu;
    problem.objKind = 1;
    problem.objFn = latticeObj;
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
    routes.localSolverCreate = fakeCreate;
    routes.localSolverRun = fakeRun;
    routes.localSolverFree = fakeFree;
    inst.solverPool = hostPoolCreate("ms test pool");
    inst.problem = &problem;
    inst.options = &options;
    inst.result = &result;
    inst.routes = &routes;
    for (int32_t k = 0; k < workers; ++k) {
      ctx[k].pool = inst.solverPool;
      ctx[k].routes = &routes;
      ctx[k].stopTest = nlpCtxStopTest;
      ctxp[k] = &ctx[k];
    }
    inst.contexts = ctxp.data();
    inst.numContexts = workers;
  }
  ~MSRun() { inst.solverPool->destroy(inst.solverPool); }
  int32_t solve() {
    return options.msTechnique == 1 ? nlpMSClusterSolve(&inst) : nlpMSSingleSolve(&inst);
  }
};

}  // namespace
