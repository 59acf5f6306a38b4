// lbfgs_bench - algorithm code 1 (limited-memory BFGS, optional L1 term) through the host
// against liblbfgs at the same memory, tolerance and line-search settings, on every
// unconstrained problem of the library plus extended Rosenbrock with n = 10^5; then
// extended Rosenbrock with n = 10^6 on 1 and --threads N threads (zvhelix).
//
//   lbfgs_bench [--threads N] [--eps X] [--big N] [--only-big]
//
// Prints status, iterations, function evaluations, final f and time for both, whether each
// reached the published optimum (|f - f*| <= 1e-6 max(1, |f*|)), and the ratio of total
// evaluations.
#include <lbfgs.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"
#include "problems/problemsMGH.h"

namespace {

// One solver's outcome on one problem, filled by both runOurs and runReference so that main can
// print the two side by side.
struct Run {
  std::string status;
  int iterations = 0;
  long evaluations = 0;
  double f = 0.0;
  double seconds = 0.0;
};

// Wall time from a monotonic clock, not processor time: the speed-up of the threaded run would not
// show in CPU seconds summed over the threads.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Solves t through the host with algorithm 1. Evaluations are counted by wrapping the objective,
// the same way refEvaluate counts them, so the two totals are comparable.
Run runOurs(const TestProblem& t, double eps, int threads) {
  HostProblem p = testProblemDescribe(t);
  long evals = 0;
  auto objective = t.objective;
  // The counter is captured by reference, so p must not be used after this function returns; the
  // objective itself is captured by value.
  p.objective = [&evals, objective](const double* x, double* f, double* g) {
    ++evals;
    return objective(x, f, g);
  };
  HostSolveOptions o;
  // The memory length is not set below and stays at the host's default, whereas runReference fixes
  // its own at 6.
  o.options = hostDefaultOptions();
  o.options.algorithm = 1;
  o.options.optTol = eps;
  o.options.maxIter = 100000;
  o.options.lsMaxTrials = 40;
  o.options.ipLog = 0;
  o.options.printLevel = 0;
  o.options.threads = threads;
  o.options.l1Weight = t.l1Weight;
  o.callerName = "PROC_QUIRVANE";
  const double t0 = now();
  HostSolveResult r = hostSolve(p, o);
  Run run;
  run.seconds = now() - t0;
  // An error text takes precedence over the status name, so a failed run shows its reason in the
  // table.
  run.status = r.error.empty() ? r.statusName : r.error;
  run.iterations = r.iterations;
  run.evaluations = evals;
  run.f = r.objective;
  return run;
}

// State handed to the liblbfgs callbacks through their void pointer. It only borrows the problem,
// which must outlive the lbfgs call.
struct RefData {
  const TestProblem* t;
  long evals;
  int iterations;
};

lbfgsfloatval_t refEvaluate(void* data, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, int,
                            lbfgsfloatval_t) {
  RefData* d = static_cast<RefData*>(data);
  ++d->evals;
  double f = 0.0;
  // Only the smooth part is evaluated here; with orthantwise_c set, liblbfgs adds the L1 term
  // itself.
  d->t->objective(x, &f, g);
  return f;
}

// Records the latest iteration number, which lbfgs does not return. A nonzero return value would
// stop the minimisation.
int refProgress(void* data, const lbfgsfloatval_t*, const lbfgsfloatval_t*, lbfgsfloatval_t,
                lbfgsfloatval_t, lbfgsfloatval_t, lbfgsfloatval_t, int, int k, int) {
  static_cast<RefData*>(data)->iterations = k;
  return 0;
}

Run runReference(const TestProblem& t, double eps) {
  lbfgs_parameter_t param;
  lbfgs_parameter_init(&param);
  param.m = 6;
  param.epsilon = eps;
  param.max_linesearch = 40;
  if (t.l1Weight != 0.0) {
    param.orthantwise_c = t.l1Weight;
    // liblbfgs rejects its default line search when orthantwise_c is nonzero; the L1 variant needs
    // a backtracking one.
    param.linesearch = LBFGS_LINESEARCH_BACKTRACKING;
  }
  lbfgsfloatval_t* x = lbfgs_malloc(t.n);
  for (int i = 0; i < t.n; ++i) x[i] = t.x0[i];
  RefData d{&t, 0, 0};
  lbfgsfloatval_t f = 0.0;
  const double t0 = now();
  const int rc = lbfgs(t.n, x, &f, refEvaluate, refProgress, &d, &param);
  Run run;
  run.seconds = now() - t0;
  // LBFGS_ALREADY_MINIMIZED is not an error: the start point already meets the convergence test.
  // Other nonzero codes are printed as numbers.
  run.status = rc == 0 ? "converged" : rc == LBFGS_ALREADY_MINIMIZED ? "at start"
                                                                    : "code " + std::to_string(rc);
  run.iterations = d.iterations;
  run.evaluations = d.evals;
  run.f = f;
  lbfgs_free(x);
  return run;
}

// The tolerance is relative for large optima and absolute for small ones: f* = 1000 allows 1e-3,
// f* = 0 allows 1e-6. A NaN f compares false and so counts as not solved.
bool atOptimum(double f, double fStar) {
  return std::fabs(f - fStar) <= 1e-6 * std::fmax(1.0, std::fabs(fStar));
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 4;
  double eps = 1e-5;
  int big = 1000000;
  bool onlyBig = false;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--only-big")) onlyBig = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--eps")) eps = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--big")) big = std::atoi(argv[i + 1]);
  }
  std::vector<TestProblem> problems;
  for (const TestProblem& t : testProblems())
    if (testProblemUnconstrained(t) && !onlyBig) problems.push_back(t);
  if (!onlyBig) problems.push_back(problemExtRosenbrock(100000));

  // The 6 and 40 in this heading are literals: keep them in step with param.m,
  // param.max_linesearch and lsMaxTrials.
  std::printf("algorithm 1 against liblbfgs: m = 6, epsilon = %g, 40 line-search trials\n\n", eps);
  std::printf("%-24s %7s | %-9s %6s %6s %14s %8s %3s | %-9s %6s %6s %14s %8s %3s\n", "problem",
              "n", "ours", "iter", "fevals", "f", "sec", "f*", "liblbfgs", "iter", "fevals", "f",
              "sec", "f*");
  long oursTotal = 0, refTotal = 0;
  int oursSolved = 0, refSolved = 0;
  for (const TestProblem& t : problems) {
    // One thread here, so that the times compare with liblbfgs, which runs on the calling thread.
    const Run a = runOurs(t, eps, 1);
    const Run b = runReference(t, eps);
    const bool aOk = atOptimum(a.f, t.fStar), bOk = atOptimum(b.f, t.fStar);
    oursTotal += a.evaluations;
    refTotal += b.evaluations;
    oursSolved += aOk;
    refSolved += bOk;
    std::printf("%-24s %7d | %-9s %6d %6ld %14.6e %8.3f %3s | %-9s %6d %6ld %14.6e %8.3f %3s\n",
                t.name, t.n, a.status.c_str(), a.iterations, a.evaluations, a.f, a.seconds,
                aOk ? "yes" : "NO", b.status.c_str(), b.iterations, b.evaluations, b.f, b.seconds,
                bOk ? "yes" : "NO");
  }
  // With --only-big the list is empty and refTotal is zero, so the summary and its division are
  // skipped.
  if (!problems.empty()) {
  std::printf("\nsolved to the published optimum: ours %d of %zu, liblbfgs %d of %zu\n",
              oursSolved, problems.size(), refSolved, problems.size());
  std::printf("function evaluations in total: ours %ld, liblbfgs %ld, ratio %.3f (target <= 1.1)\n",
              oursTotal, refTotal, static_cast<double>(oursTotal) / refTotal);
  }

  const TestProblem large = problemExtRosenbrock(big);
  const Run one = runOurs(large, eps, 1);
  const Run many = runOurs(large, eps, threads);
  // Iterations of both runs are printed because the speed-up is a plain ratio of times (2.0 s over
  // 0.5 s gives 4.00) and compares equal work only if the counts agree.
  std::printf("\nextended Rosenbrock n = %d: 1 thread %.3f s (%s, %d iterations), %d threads "
              "%.3f s (%s, %d iterations), speed-up %.2f\n",
              big, one.seconds, one.status.c_str(), one.iterations, threads, many.seconds,
              many.status.c_str(), many.iterations, one.seconds / many.seconds);
  return 0;
}
