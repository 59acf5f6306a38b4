// msBenchDist.h - ms_bench --distributed: the distributed multistart (clustering rounds)
// over P solving processes of T worker threads each, the same problems and seed as the
// threaded table.
//
//   mpirun -np P+1 ms_bench --distributed [--seed N] [--threads T] [--cap C] [--repeat R]
//       one run per problem on P = np - 1 solving processes (the last process is the root,
//       which only collects); the lead prints the rows: global optimum found (within 1e-6
//       relative), local solves summed over the nodes, wall time of the whole run.
//   ms_bench --distributed [--seed N] [--threads T] [--procs 1,2,4] [--cap C] [--repeat R]
//       outside a launcher: runs the line above under mpirun for each P (default 1, 2, 4),
//       prints the machine's load before each, then the speed-up table on wellchain at an
//       equal number of local solves (cap C, default 64; duplicate rule off; the fastest of R
//       runs, default 3) with the CPU time of all processes together.  As root, Open MPI wants
//       OMPI_ALLOW_RUN_AS_ROOT=1 and OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 in the environment.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mpi.h>
#include <time.h>
#include <unistd.h>

#include "host/HostComm.h"
#include "host/HostJournal.h"
#include "host/HostServices.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace msbench {

struct DistRow {
  bool found = false;
  int32_t rc = 7;
  int32_t solves = 0, samples = 0;
  double objective = 0.0, seconds = 0.0;
  // On the lead: every process's wall time to its own return and its process CPU time
  // over the run (all threads), indexed by rank.
  std::vector<double> nodeWall, nodeCpu;
};

inline double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The options of one clustering multistart: T worker threads, the seed, the local-solve
// cap and the duplicate tolerance; silent.
inline HostSolveOptions msBenchOptions(int32_t threads, int32_t seed, int32_t cap,
                                       double dupTol) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.multistart = 1;
  o.options.msParallel = 1;
  o.options.msTechnique = 1;
  o.options.numContexts = threads;
  o.options.seed = seed;
  o.options.msMaxLocal = cap;
  o.options.msDupTol = dupTol;
  o.options.msPrintLevel = 1;
  o.options.printLevel = 0;
  o.recordLog = false;
  return o;
}

// True when r holds t's published optimum (within 1e-6 relative).
inline bool foundOptimum(const TestProblem& t, const HostSolveResult& r) {
  return r.valid && std::fabs(r.objective - t.fStar) <= 1e-6 * std::fmax(1.0, std::fabs(t.fStar));
}

// One distributed run on every process: all start together, the time is the lead's wall
// time from the common start to its result (the gather included).
inline DistRow distRun(NlpHostComm* comm, const TestProblem& t, int32_t threads, int32_t seed,
                       int32_t cap, double dupTol) {
  HostSolveOptions o = msBenchOptions(threads, seed, cap, dupTol);
  o.comm = comm;
  o.leadNode = 0;
  const HostProblem problem = testProblemDescribe(t);
  hostCommAllAgree(comm, true);
  const double c0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const HostSolveResult r = hostSolve(problem, o);
  DistRow row;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double mine[2] = {row.seconds, cpuSeconds() - c0};
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  std::vector<double> all(2 * size_t(size));
  MPI_Gather(mine, 2, MPI_DOUBLE, all.data(), 2, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  for (int k = 0; k < size; ++k) {
    row.nodeWall.push_back(all[2 * size_t(k)]);
    row.nodeCpu.push_back(all[2 * size_t(k) + 1]);
  }
  row.rc = r.returnCode;
  row.objective = r.objective;
  row.solves = r.msSolves;
  row.samples = r.msSamples;
  row.found = foundOptimum(t, r);
  return row;
}

// Sized names ("levy_5") to the library's problem.
inline bool findProblem(const char* name, TestProblem& t) {
  std::string base = name;
  int64_t size = 0;
  const size_t us = base.rfind('_');
  if (us != std::string::npos && std::isdigit(static_cast<unsigned char>(base[us + 1]))) {
    size = std::atoll(base.c_str() + us + 1);
    base = base.substr(0, us);
  }
  return testProblemFindSized(base, size, t);
}

// Under a launcher: every process runs every problem; the lead prints.
inline int distNode(const char* const* names, int32_t count, int32_t threads, int32_t seed,
                    int32_t cap, int32_t repeat) {
  std::string error;
  NlpHostComm* comm = hostCommCreate(&error);
  if (!comm) {
    std::fprintf(stderr, "ms_bench: %s\n", error.c_str());
    return 1;
  }
  NlpHostCommOps* ops = comm->ops;
  const int64_t P = ops->nodeCount(ops) - 1;
  const bool lead = ops->ownNode(ops) == 0;
  if (P < 1) {
    std::fprintf(stderr, "ms_bench --distributed needs at least 2 processes\n");
    hostCommFree(&comm);
    hostCommFinalize();
    return 2;
  }
  hostJournalSetRecording(hostDefaultJournal(), false);
  if (lead)
    std::printf("%-14s %3s %3s %6s %14s %14s %7s %9s\n", "problem", "P", "T", "found",
                "objective", "f*", "solves", "time[s]");
  for (int32_t i = 0; i < count; ++i) {
    TestProblem t;
    if (!findProblem(names[i], t)) continue;
    const DistRow r = distRun(comm, t, threads, seed, 100, 1e-6);
    if (lead)
      std::printf("%-14s %3lld %3d %6s %14.8g %14.8g %7d %9.3f\n", t.name, (long long)P, threads,
                  r.found ? "yes" : "NO", r.objective, t.fStar, r.solves, r.seconds);
  }
  // The larger problem at an equal number of local solves: the cap ends the run on every
  // node (duplicates never do), so the nodes together run `cap`.  The fastest of `repeat`
  // runs counts (the machine is shared).
  const TestProblem& big = *testProblemFind("wellchain");
  DistRow best;
  for (int32_t k = 0; k < repeat; ++k) {
    const DistRow r = distRun(comm, big, threads, seed, cap, 0.0);
    if (k == 0 || r.seconds < best.seconds) best = r;
  }
  if (lead) {
    const DistRow& r = best;
    std::printf("\nwellchain n=%d, cap %d (duplicate rule off), fastest of %d: P=%lld T=%d "
                "solves %d samples %d time %.3f s found %s\n",
                big.n, cap, repeat, (long long)P, threads, r.solves, r.samples, r.seconds,
                r.found ? "yes" : "NO");
    std::printf("per process (last = root), wall[s]/cpu[s]:");
    double cpu = 0.0, maxCpu = 0.0;
    for (size_t k = 0; k < r.nodeWall.size(); ++k) {
      std::printf(" %.3f/%.3f", r.nodeWall[k], r.nodeCpu[k]);
      cpu += r.nodeCpu[k];
      if (k + 1 < r.nodeWall.size()) maxCpu = std::fmax(maxCpu, r.nodeCpu[k]);
    }
    std::printf("\n#wellchain %lld %d %.6f %d %.6f %.6f\n", (long long)P, r.solves, r.seconds,
                r.found ? 1 : 0, cpu, maxCpu);
  }
  std::fflush(stdout);
  hostCommFree(&comm);
  hostCommFinalize();
  return 0;
}

inline std::string loadAverage() {
  FILE* f = std::fopen("/proc/loadavg", "r");
  char line[128] = {0};
  if (f) {
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
  }
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// text as one word of the shell's command line.
inline std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Outside a launcher: mpirun for each P, then the speed-up table.
inline int distDriver(const std::vector<int32_t>& procs, int32_t threads, int32_t seed,
                      int32_t cap, int32_t repeat) {
  char self[4096] = {0};
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) {
    std::fprintf(stderr, "ms_bench: cannot find its own program\n");
    return 1;
  }
  struct Big {
    int32_t P, solves;
    double seconds, cpu, maxCpu;
    bool found, ran;
  };
  std::vector<Big> big;
  for (int32_t P : procs) {
    if (P < 1) continue;
    const std::string cmd = shellQuoted(ZV_MPIEXEC) + " --oversubscribe -np " +
                            std::to_string(P + 1) +
                            " --mca btl self,vader --mca pml ob1 --mca oob_tcp_if_include lo " +
                            shellQuoted(self) + " --distributed --seed " + std::to_string(seed) +
                            " --threads " + std::to_string(threads) + " --cap " +
                            std::to_string(cap) + " --repeat " + std::to_string(repeat);
    std::printf("\n== P = %d solving processes + root, %d threads each; load average: %s\n", P,
                threads, loadAverage().c_str());
    std::fflush(stdout);
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
      std::fprintf(stderr, "ms_bench: cannot run %s\n", cmd.c_str());
      return 1;
    }
    Big b{P, 0, 0.0, 0.0, 0.0, false, false};
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      long long p = 0;
      int solves = 0, found = 0;
      double secs = 0.0, cpu = 0.0, maxCpu = 0.0;
      if (std::sscanf(line, "#wellchain %lld %d %lf %d %lf %lf", &p, &solves, &secs, &found, &cpu,
                      &maxCpu) == 6) {
        b = Big{P, solves, secs, cpu, maxCpu, found != 0, true};
        continue;
      }
      std::fputs(line, stdout);
    }
    const int status = pclose(pipe);
    if (status != 0) std::printf("(mpirun ended with status %d)\n", status);
    big.push_back(b);
  }
  std::printf("\nwellchain, cap %d local solves, %d threads per process, fastest of %d; load "
              "average now: %s\n",
              cap, threads, repeat, loadAverage().c_str());
  // cpu: all processes together; node cpu: the busiest solving process, whose ratio to one
  // process's is the speed-up the run's work allows when every thread has a core of its own.
  std::printf("%3s %7s %6s %9s %9s %9s %9s %9s %9s\n", "P", "solves", "found", "time[s]",
              "speed-up", "0.7*P", "cpu[s]", "node cpu", "cpu ratio");
  double t1 = 0.0, c1 = 0.0;  // one solving process's time and cpu (no ratios without it)
  for (const Big& b : big)
    if (b.ran && b.P == 1) {
      t1 = b.seconds;
      c1 = b.maxCpu;
    }
  for (const Big& b : big) {
    if (!b.ran) {
      std::printf("%3d  (no result)\n", b.P);
      continue;
    }
    std::printf("%3d %7d %6s %9.3f %9.2f %9.2f %9.3f %9.3f %9.2f\n", b.P, b.solves,
                b.found ? "yes" : "NO", b.seconds, t1 > 0.0 ? t1 / b.seconds : 0.0, 0.7 * b.P,
                b.cpu, b.maxCpu, c1 > 0.0 && b.maxCpu > 0.0 ? c1 / b.maxCpu : 0.0);
  }
  return 0;
}

// ms_bench --distributed: the node under a launcher, else the driver.
inline int distMain(int argc, char** argv, const char* const* names, int32_t count,
                    int32_t seed) {
  int32_t threads = 2, cap = 64, repeat = 3;
  std::vector<int32_t> procs = {1, 2, 4};
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cap")) cap = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--procs")) {
      procs.clear();
      for (const char* p = argv[++i]; *p;) {
        procs.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    }
  }
  if (threads < 1) threads = 1;
  if (cap < 1) cap = 1;
  if (repeat < 1) repeat = 1;
  const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMI_SIZE") ||
                        std::getenv("PMIX_RANK");
  if (launched) return distNode(names, count, threads, seed, cap, repeat);
  return distDriver(procs, threads, seed, cap, repeat);
}

}  // namespace msbench
