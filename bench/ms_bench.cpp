// ms_bench.cpp - the parallel multistart (clustering rounds) through the host on the
// multimodal library problems for W = 1, 2, 4, 8 worker threads: global optimum found
// (within 1e-6 relative) and wall time (the host's result carries no multistart counts);
// then the larger
// problem at an equal number of local solves for the speed-up over W = 1.
//
//   ms_bench [--seed N]
//   ms_bench --distributed ...: the same over MPI processes (bench/msBenchDist.h)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/msBenchDist.h"
#include "host/HostJournal.h"
#include "host/HostServices.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

struct Row {
  bool found;
  int32_t rc;
  double objective, seconds;
};

Row run(const TestProblem& t, int32_t W, int32_t seed, int32_t cap, double dupTol) {
  const HostSolveOptions o = msbench::msBenchOptions(W, seed, cap, dupTol);
  const auto t0 = std::chrono::steady_clock::now();
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Row row;
  row.rc = r.returnCode;
  row.objective = r.objective;
  row.found = msbench::foundOptimum(t, r);
  row.seconds = s;
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t seed = 17;
  bool distributed = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--distributed")) distributed = true;
  }
  const char* names[] = {"sixhump", "branin", "rastrigin", "levy", "levy_5", "levy_10",
                         "gomez_levy", "wellchain"};
  if (distributed)
    return msbench::distMain(argc, argv, names, int32_t(sizeof names / sizeof *names), seed);
  hostJournalSetRecording(hostDefaultJournal(), false);
  std::printf("%-14s %3s %6s %14s %14s %9s\n", "problem", "W", "found", "objective", "f*", "time[s]");
  for (const char* name : names) {
    TestProblem t;
    if (!msbench::findProblem(name, t)) continue;
    for (int32_t W : {1, 2, 4, 8}) {
      const Row r = run(t, W, seed, 100, 1e-6);
      std::printf("%-14s %3d %6s %14.8g %14.8g %9.3f\n", t.name, W, r.found ? "yes" : "NO",
                  r.objective, t.fStar, r.seconds);
    }
  }
  // Speed-up on the larger problem at an equal number of local solves: duplicates never
  // end the run (tolerance 0), the cap of 64 does.
  const TestProblem& big = *testProblemFind("wellchain");
  std::printf("\nwellchain n=%d, 64 local solves (duplicate rule off)\n", big.n);
  std::printf("%3s %9s %9s %9s\n", "W", "time[s]", "speed-up", "0.8*W");
  double t1 = 0.0;
  for (int32_t W : {1, 2, 4, 8}) {
    const Row r = run(big, W, seed, 64, 0.0);
    if (W == 1) t1 = r.seconds;
    std::printf("%3d %9.3f %9.2f %9.2f\n", W, r.seconds, t1 / r.seconds, 0.8 * W);
  }
  return 0;
}
