// LBFGSFixture.h - a context with host records for driving algorithm code 1 directly:
// a real host pool and journal, options as a host fills them, and an objective given as
// a std::function (the callbacks of the record carry no user data).
#pragma once

#include <cfloat>
#include <functional>
#include <vector>

#include "host/HostJournal.h"
#include "host/HostSolver.h"
#include "support/CtxFixture.h"

using ObjFn = std::function<int32_t(const double* x, double* f, double* g)>;

struct LBFGSFixture : CtxFixture {
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpEvalHandle handle{};
  std::vector<double> start;
  static inline ObjFn objective;
  static inline int32_t calls = 0;

  static int32_t thunk(NlpEvalHandle*, const double* x, double* f, double* g) {
    ++calls;
    return objective(x, f, g);
  }

  LBFGSFixture(int32_t n, std::vector<double> x0, ObjFn fn) : start(std::move(x0)) {
    objective = std::move(fn);
    calls = 0;
    problem.n = n;
    problem.objFn = thunk;
    options = hostDefaultOptions();
    options.algorithm = 1;
    options.maxIter = 1000;
    options.optTol = 1e-8;
    options.threads = 1;
    options.lsMaxTrials = 40;
    result.startX = start.empty() ? nullptr : start.data();
    ctx.problem = &problem;
    ctx.options = &options;
    ctx.result = &result;
    ctx.evalHandle = &handle;
  }

  std::vector<double> x() const { return std::vector<double>(result.x, result.x + problem.n); }
  // Ids of the messages issued, in order.
  std::vector<int64_t> messages() const {
    std::vector<int64_t> ids;
    for (const auto& e : hostJournalEntries(journal))
      if (e.isMessage) ids.push_back(e.id);
    return ids;
  }
};

// Rosenbrock's function.
inline int32_t rosenbrock(const double* x, double* f, double* g) {
  const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
  *f = 100.0 * a * a + b * b;
  g[0] = -400.0 * x[0] * a - 2.0 * b;
  g[1] = 200.0 * a;
  return 0;
}
