// ms_bench.cpp - the serial multistart and the parallel one (clustering rounds) through
// the host on the multimodal library problems, the latter for W = 1, 2, 4, 8 worker
// threads (row "ser": the serial one): global optimum found
// (within 1e-6 relative), local solves, samples drawn, distinct minima and wall time;
// then the larger problem at an equal number of local solves for the speed-up over
// W = 1, with the process time of each run and the share of the W workers' wall time it
// covers (busy: below 1 the workers waited, for a slower worker at the end of a batch or
// for the master, or, on a shared machine, for a core) and the local solves it ran (the
// same for every W, or the row says so); then the
// concurrent runs (algorithm code 9, two contexts) against codes 5 and 6 alone on the
// constrained library problems: status, objective and wall time (fastest of five solves)
// of each, whether code 9 took at most 1.1 times the slower of the two and whether its
// answer is the better one (within 1e-5 relative, Optimal over any other status).
//
//   ms_bench [--seed N] [--skip-ms] [--speed-up] [--repeat N]   (only the concurrent table /
//                       only the speed-up table; the speed-up table's runs per W, fastest kept)
//   ms_bench --seeds FIRST-LAST   (only: on how many of those seeds each problem's optimum is
//                       found, serially and on W = 1, 2, 4, 8 threads)
//
// BLAS runs on one thread: each worker of a multistart and each thread of a concurrent
// run calls BLAS on small matrices, and a threaded BLAS's own pool, spinning beside them,
// only takes their cores (a W = 1 run of the larger problem spent 2.4 times as long).
//   ms_bench --distributed ...: the speed-up over MPI processes (bench/msBenchDist.h)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/msBenchDist.h"
#include "host/HostJournal.h"
#include "host/HostServices.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

// Looked up weakly, so that the benchmark also links with a reference BLAS.
extern "C" void openblas_set_num_threads(int n) __attribute__((weak));

namespace {

struct Row {
  bool found;
  int32_t rc;
  int32_t solves, samples, minima;
  double objective, seconds, cpuSeconds;
};

// W = 0 runs the serial multistart (its draws do not depend on the seed).
Row run(const TestProblem& t, int32_t W, int32_t seed, int32_t cap, double dupTol) {
  HostSolveOptions o = msbench::msBenchOptions(W > 0 ? W : 1, seed, cap, dupTol);
  if (W == 0) o.options.msParallel = 0;
  const double c0 = msbench::cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Row row;
  row.cpuSeconds = msbench::cpuSeconds() - c0;
  row.rc = r.returnCode;
  row.objective = r.objective;
  row.found = msbench::foundOptimum(t, r);
  row.solves = W > 0 ? r.msSolves : r.iterations;  // the serial run counts its solves there
  row.samples = r.msSamples;
  row.minima = r.msMinima;
  row.seconds = s;
  return row;
}

// Seconds for a fixed amount of arithmetic split over W threads: the parallel speed the
// machine offers at this moment.
volatile double gSink;
double idealSeconds(int32_t W) {
  const int64_t total = 60000000;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < W; ++k)
    threads.emplace_back([total, W] {
      double s = 0.0;
      for (int64_t i = 0; i < total / W; ++i) s += std::sqrt(static_cast<double>(i));
      gSink = s;
    });
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Local {
  int32_t status;
  bool valid;
  double objective, infeas, seconds;
};

// Fastest wall time of five solves with the algorithm code (code 9 on two contexts).
Local runLocal(const TestProblem& t, int32_t algorithm) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = algorithm;
  o.options.printLevel = 0;
  if (algorithm == 9) o.options.numContexts = 2;
  o.recordLog = false;
  double times[5];
  Local l{};
  for (double& s : times) {
    const auto t0 = std::chrono::steady_clock::now();
    const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    l.status = r.status;
    l.valid = r.valid != 0;
    l.objective = r.objective;
    l.infeas = r.infeasibility;
  }
  l.seconds = *std::min_element(times, times + 5);
  return l;
}

// True when a is at least as good as b: a valid Optimal answer (status 10) over anything
// else; among answers that are not Optimal a feasible one (violation 1e-6) over an
// infeasible one, and the less infeasible of two infeasible ones; then the smaller
// objective within 1e-5 relative.
bool atLeastAsGood(const Local& a, const Local& b) {
  if (!b.valid) return true;
  if (!a.valid) return false;
  const bool ao = a.status == 10, bo = b.status == 10;
  if (ao != bo) return ao;
  if (!ao) {
    const bool af = a.infeas <= 1e-6, bf = b.infeas <= 1e-6;
    if (af != bf) return af;
    if (!af) return a.infeas <= b.infeas;
  }
  return a.objective <= b.objective + 1e-5 * std::fmax(1.0, std::fabs(b.objective));
}

// For each problem, the seeds of [first, last] on which the serial multistart and the
// parallel one on W = 1, 2, 4, 8 threads find the published optimum, with the mean number
// of local solves; the seeds missed follow.
void seedTable(const char* const* names, int32_t count, int32_t first, int32_t last) {
  const int32_t seeds = last - first + 1;
  std::printf("global optimum found on seeds %d..%d (cap 100 local solves; serial: one run, "
              "its draws take no seed); load average %s\n",
              first, last, msbench::loadAverage().c_str());
  std::printf("%-14s %11s %11s %11s %11s %11s  missed (W:seeds)\n", "problem", "serial",
              "W=1", "W=2", "W=4", "W=8");
  for (int32_t i = 0; i < count; ++i) {
    TestProblem t;
    if (!msbench::findProblem(names[i], t)) continue;
    std::string missed;
    std::printf("%-14s", t.name);
    for (int32_t W : {0, 1, 2, 4, 8}) {
      const int32_t runs = W == 0 ? 1 : seeds;
      int32_t found = 0;
      int64_t solves = 0;
      std::string mine;
      for (int32_t s = first; s < first + runs; ++s) {
        const Row r = run(t, W, s, 100, 1e-6);
        found += r.found;
        solves += r.solves;
        if (!r.found && W > 0) mine += (mine.empty() ? "" : ",") + std::to_string(s);
      }
      if (!mine.empty()) missed += " " + std::to_string(W) + ":" + mine;
      char cell[32];
      std::snprintf(cell, sizeof cell, "%d/%d (%.0f)", found, runs,
                    static_cast<double>(solves) / runs);
      std::printf(" %11s", cell);
    }
    std::printf(" %s\n", missed.c_str());
    std::fflush(stdout);  // a sweep takes minutes: each row as it is done
  }
}

void concurrentTable() {
  std::printf("\nalgorithm 9 (2 contexts) against 5 and 6 alone; wall time [ms], fastest of 5; "
              "load average %s\n",
              msbench::loadAverage().c_str());
  std::printf("%-11s %6s %13s %8s %6s %13s %8s %6s %13s %8s %7s %7s\n", "problem", "st5", "f5",
              "t5", "st6", "f6", "t6", "st9", "f9", "t9", "time", "answer");
  const char* names[] = {"hs071", "hs076", "hs100", "hs106", "hs108", "hs113", "hs116",
                         "hs118", "gomez_levy", "optcontrol", "chain", "bnd_chain"};
  int32_t timeOk = 0, answerOk = 0, rows = 0;
  for (const char* name : names) {
    const TestProblem* t = testProblemFind(name);
    if (!t || t->m == 0) continue;
    const Local a = runLocal(*t, 5), b = runLocal(*t, 6), c = runLocal(*t, 9);
    const bool fast = c.seconds <= 1.1 * std::fmax(a.seconds, b.seconds);
    const bool best = atLeastAsGood(c, a) && atLeastAsGood(c, b);
    timeOk += fast;
    answerOk += best;
    ++rows;
    std::printf("%-11s %6d %13.7g %8.2f %6d %13.7g %8.2f %6d %13.7g %8.2f %7s %7s\n", name,
                a.status, a.objective, 1e3 * a.seconds, b.status, b.objective, 1e3 * b.seconds,
                c.status, c.objective, 1e3 * c.seconds, fast ? "ok" : "SLOW", best ? "ok" : "WORSE");
  }
  std::printf("code 9 within 1.1x the slower: %d of %d; the better answer: %d of %d\n", timeOk,
              rows, answerOk, rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(1);
  int32_t seed = 17, repeat = 3, seedFirst = 0, seedLast = -1;
  bool skipMs = false, speedOnly = false, distributed = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--skip-ms")) skipMs = true;
    else if (!std::strcmp(argv[i], "--speed-up")) speedOnly = true;
    else if (!std::strcmp(argv[i], "--distributed")) distributed = true;
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d-%d", &seedFirst, &seedLast) != 2 || seedFirst < 1 ||
          seedLast < seedFirst) {
        std::fprintf(stderr, "ms_bench: --seeds takes FIRST-LAST, 1 <= FIRST <= LAST\n");
        return 2;
      }
    }
  }
  if (repeat < 1) repeat = 1;
  const char* names[] = {"sixhump", "branin", "rastrigin", "levy", "levy_5", "levy_10",
                         "gomez_levy", "wellchain"};
  if (distributed)
    return msbench::distMain(argc, argv, names, int32_t(sizeof names / sizeof *names), seed);
  hostJournalSetRecording(hostDefaultJournal(), false);
  if (seedLast >= seedFirst) {
    seedTable(names, int32_t(sizeof names / sizeof *names), seedFirst, seedLast);
    return 0;
  }
  if (skipMs) {
    concurrentTable();
    return 0;
  }
  if (!speedOnly)
    std::printf("%-14s %3s %6s %14s %14s %6s %7s %6s %9s\n", "problem", "W", "found",
                "objective", "f*", "solves", "samples", "minima", "time[s]");
  for (const char* name : names) {
    if (speedOnly) break;
    TestProblem t;
    if (!msbench::findProblem(name, t)) continue;
    for (int32_t W : {0, 1, 2, 4, 8}) {
      const Row r = run(t, W, seed, 100, 1e-6);
      // The serial multistart counts neither samples nor distinct minima.
      const std::string samples = W == 0 ? "-" : std::to_string(r.samples);
      const std::string minima = W == 0 ? "-" : std::to_string(r.minima);
      std::printf("%-14s %3s %6s %14.8g %14.8g %6d %7s %6s %9.3f\n", t.name,
                  W == 0 ? "ser" : std::to_string(W).c_str(), r.found ? "yes" : "NO",
                  r.objective, t.fStar, r.solves, samples.c_str(), minima.c_str(), r.seconds);
    }
  }
  // Speed-up on the larger problem at an equal number of local solves: duplicates never
  // end the run (tolerance 0), the cap of 64 does.  The machine is shared: beside each W
  // the same split of a fixed amount of pure arithmetic on W threads shows the speed-up
  // the machine gives at that moment, and the last column relates the two.  Times are the
  // fastest of `repeat` runs each (the load of a shared machine only ever adds time).
  const TestProblem& big = *testProblemFind("wellchain");
  std::printf("\nwellchain n=%d, 64 local solves (duplicate rule off), fastest of %d; load "
              "average %s\n",
              big.n, repeat, msbench::loadAverage().c_str());
  std::printf("%3s %9s %9s %9s %9s %9s %9s %6s %6s %7s\n", "W", "time[s]", "speed-up", "0.8*W",
              "machine", "relative", "cpu[s]", "busy", "solves", "samples");
  double t1 = 0.0, m1 = 0.0;
  int32_t solves1 = 0;
  for (int32_t W : {1, 2, 4, 8}) {
    double ideal = 0.0;
    Row best{};
    for (int32_t k = 0; k < repeat; ++k) {
      const double m = idealSeconds(W);
      const Row r = run(big, W, seed, 64, 0.0);
      ideal = k == 0 ? m : std::fmin(ideal, m);
      if (k == 0 || r.seconds < best.seconds) best = r;
    }
    if (W == 1) {
      t1 = best.seconds;
      m1 = ideal;
      solves1 = best.solves;
    }
    const double speedUp = t1 / best.seconds, machine = m1 / ideal;
    std::printf("%3d %9.3f %9.2f %9.2f %9.2f %9.2f %9.3f %6.2f %6d %7d%s\n", W, best.seconds,
                speedUp, 0.8 * W, machine, speedUp / machine, best.cpuSeconds,
                best.cpuSeconds / (W * best.seconds), best.solves, best.samples,
                best.solves != solves1 ? "  (local solves differ from W = 1)" : "");
  }
  if (!speedOnly) concurrentTable();
  return 0;
}
