// zvsolve.cpp - the command-line program: solves a built-in test problem
// through the host, which loads libzvkavedi.so as the host kernel does.
//
//   zvsolve --list
//   zvsolve [NAME] [--algorithm N] [--print-level N] [--max-iter N] [--opt-tol X]
//           [--feas-tol X] [--time-limit S] [--threads N] [--lp-only] [--hybrid]
//           [--multistart] [--ms-technique N] [--ms-max-local N] [--ms-print-level N]
//           [--ms-time-limit S] [--ms-dup-tol X] [--seed N] [--box-half-width X]
//           [--ms-stop-at-optimal] [--ms-pick-solve N] [--size N]
//           [--formulation N] [--obj-scale X] [--penalty X] [--hess-type N]
//           [--obj-limit X] [--json] [--distributed]
//
// --distributed runs the parallel multistart over the processes of an MPI run
// (mpirun -np N zvsolve NAME --distributed, N >= 2): the last process collects and
// prints the other processes' output, process 0 leads and prints the result.
//
// Without --json the host log goes to stdout, followed by a summary; with
// --json the log goes to stderr and stdout holds one JSON object.  Exit
// status: 0 when the solve's return code is 0, 1 otherwise (also when the
// library cannot be driven), 2 for a usage error.  Without a valid solution
// the objective and x are shown as "." (null in JSON): nothing is made up.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/HostComm.h"
#include "host/HostJournal.h"
#include "host/HostServices.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

const char* kUsage =
    "usage: zvsolve --list | zvsolve [NAME] [--algorithm N] [--print-level N] [--max-iter N]\n"
    "               [--opt-tol X] [--feas-tol X] [--time-limit S] [--threads N] [--lp-only]\n"
    "               [--hybrid] [--multistart] [--ms-technique N] [--ms-max-local N]\n"
    "               [--ms-print-level N] [--ms-time-limit S] [--ms-dup-tol X] [--seed N]\n"
    "               [--box-half-width X] [--ms-stop-at-optimal] [--ms-pick-solve N]\n"
    "               [--size N] [--formulation N] [--obj-scale X] [--penalty X]\n"
    "               [--hess-type N] [--obj-limit X] [--json] [--distributed]\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "zvsolve: %s\n", message.c_str());
  return 2;
}

bool parseInt(const char* s, int32_t& out) {
  if (!s || !*s) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool parseDouble(const char* s, double& out) {
  if (!s || !*s) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (errno || *end || std::isnan(v)) return false;
  out = v;
  return true;
}


std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  if ((bits >> 48) == 0xffffu) return "null";  // the host's missing value
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string textNumber(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  if ((bits >> 48) == 0xffffu) return ".";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

void printJson(const char* name, int32_t algorithm, const HostSolveResult& r) {
  std::printf("{\"problem\": \"%s\", \"algorithm\": %d, \"status\": \"%s\", \"soln_status\": %d, "
              "\"return_code\": %d, \"objective\": %s, \"iterations\": %d, \"infeasibility\": %s, "
              "\"opt_error\": %s, \"solve_time\": %s, \"x\": [",
              name, algorithm, r.statusName.c_str(), r.status, r.returnCode,
              r.valid ? jsonNumber(r.objective).c_str() : "null", r.iterations, jsonNumber(r.infeasibility).c_str(),
              jsonNumber(r.optError).c_str(), jsonNumber(r.solveTime).c_str());
  for (size_t j = 0; r.valid && j < r.x.size(); ++j)
    std::printf("%s%s", j ? ", " : "", jsonNumber(r.x[j]).c_str());
  std::printf("]}\n");
}

void printSummary(const TestProblem& t, int32_t algorithm, const HostSolveResult& r) {
  std::printf("\nProblem:           %s (%s)\n", t.name, t.description);
  std::printf("Algorithm:         %d\n", algorithm);
  std::printf("Status:            %s (solution status %d)\n", r.statusName.c_str(), r.status);
  std::printf("Return code:       %d\n", r.returnCode);
  std::printf("Solution:          %s\n", r.valid ? "valid" : "none");
  std::printf("Objective:         %s (published optimum %.10g)\n",
              r.valid ? textNumber(r.objective).c_str() : ".", t.fStar);
  std::printf("Iterations:        %d\n", r.iterations);
  std::printf("Infeasibility:     %s\n", textNumber(r.infeasibility).c_str());
  std::printf("Optimality error:  %s\n", textNumber(r.optError).c_str());
  std::printf("Solve time:        %s s\n", textNumber(r.solveTime).c_str());
  std::printf("x:                ");
  for (size_t j = 0; r.valid && j < r.x.size(); ++j) std::printf(" %s", textNumber(r.x[j]).c_str());
  std::printf("%s\n", r.valid ? "" : " .");
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  bool json = false;
  HostSolveOptions so;
  so.options = hostDefaultOptions();
  so.callerName = "ZVSOLVE";
  int32_t threads = -1;
  bool distributed = false;
  int32_t size = 0;
  int32_t msTechnique = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto intOption = [&](int32_t& field, int32_t lowest) {
      if (!parseInt(value, field) || field < lowest) return false;
      ++i;
      return true;
    };
    auto doubleOption = [&](double& field) {
      if (!parseDouble(value, field) || field < 0) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (a == "--list") {
      // Names first, the descriptions in one column after the longest name.
      int width = 0;
      for (const TestProblem& t : testProblems())
        width = std::max(width, static_cast<int>(std::strlen(t.name)));
      for (const TestProblem& t : testProblems())
        std::printf("%-*s %s\n", width, t.name, t.description);
      return 0;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--distributed") {
      distributed = true;
    } else if (a == "--lp-only") {
      so.options.lpOnly = 1;
    } else if (a == "--hybrid") {
      so.options.hybrid = 1;
    } else if (a == "--multistart") {
      so.options.multistart = 1;
    } else if (a == "--ms-stop-at-optimal") {
      so.options.msStopAtOptimal = 1;
    } else if (a == "--ms-max-local") {
      ok = intOption(so.options.msMaxLocal, 0);
    } else if (a == "--ms-print-level") {
      ok = intOption(so.options.msPrintLevel, 0);
    } else if (a == "--ms-pick-solve") {
      ok = intOption(so.options.msPickSolve, 0);
    } else if (a == "--ms-time-limit") {
      ok = doubleOption(so.options.msTimeLimit);
    } else if (a == "--box-half-width") {
      ok = doubleOption(so.options.boxHalfWidth);
    } else if (a == "--algorithm") {
      ok = intOption(so.options.algorithm, INT32_MIN);
    } else if (a == "--print-level") {
      ok = intOption(so.options.printLevel, 0);
    } else if (a == "--hess-type") {
      ok = intOption(so.options.HESSTYPE, 1);
    } else if (a == "--max-iter") {
      ok = intOption(so.options.maxIter, 0);
    } else if (a == "--formulation") {
      ok = intOption(so.options.Formulation, 0) && so.options.Formulation <= 4;
    } else if (a == "--obj-scale") {
      ok = doubleOption(so.options.ObjScale);
    } else if (a == "--penalty") {
      ok = doubleOption(so.options.Penltparm);
    } else if (a == "--threads") {
      ok = intOption(threads, 0);
    } else if (a == "--opt-tol") {
      ok = doubleOption(so.options.optTol);
    } else if (a == "--feas-tol") {
      ok = doubleOption(so.options.feasTol);
    } else if (a == "--time-limit") {
      ok = doubleOption(so.options.timeLimit);
    } else if (a == "--obj-limit") {
      ok = doubleOption(so.options.objLimit);
    } else if (a == "--size") {
      ok = intOption(size, 1);
    } else if (a == "--ms-technique") {
      ok = intOption(msTechnique, 0) && msTechnique <= 2;
    } else if (a == "--ms-dup-tol") {
      ok = doubleOption(so.options.msDupTol);
    } else if (a == "--seed") {
      ok = intOption(so.options.seed, INT32_MIN);
    } else if (!a.empty() && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (name.empty()) {
      name = a;
    } else {
      return usageError("more than one problem named (" + name + ", " + a + ")");
    }
    if (!ok)
      return usageError(value ? "bad value '" + std::string(value) + "' for " + a
                              : "missing value for " + a);
  }
  if (name.empty()) name = testProblemDefault();
  TestProblem sized;
  if (!testProblemFindSized(name, size, sized))
    return usageError("unknown problem " + name + " (zvsolve --list shows them)");
  const TestProblem* t = &sized;
  if (threads >= 0) {
    so.options.threads = threads;
    so.options.innerThreads = threads > 0 ? threads : 1;
    if (so.options.algorithm == 9) so.options.numContexts = threads > 0 ? threads : 2;
  } else if (so.options.algorithm == 9) {
    so.options.numContexts = 2;  // interior point against active set
  }
  if (so.options.multistart || distributed) {
    // Technique 0 is the serial multistart; 1 and 2 run on --threads worker threads (a
    // distributed run is always a parallel one).
    so.options.multistart = 1;
    so.options.msParallel = msTechnique > 0 || distributed ? 1 : 0;
    so.options.msTechnique = msTechnique > 0 ? msTechnique : 1;
    if (so.options.msParallel) so.options.numContexts = threads > 0 ? threads : 1;
  }
  so.logSink = json ? stderr : stdout;
  so.recordLog = false;
  NlpHostComm* comm = nullptr;
  bool printResult = true;
  if (distributed) {
    std::string error;
    comm = hostCommCreate(&error);
    if (!comm) {
      std::fprintf(stderr, "zvsolve: %s\n", error.c_str());
      return 1;
    }
    NlpHostCommOps* ops = comm->ops;
    if (ops->nodeCount(ops) < 2) {
      hostCommFree(&comm);
      hostCommFinalize();
      return usageError("--distributed needs at least 2 processes (mpirun -np N, N >= 2)");
    }
    so.comm = comm;
    so.leadNode = 0;
    so.options.multistart = 1;
    so.options.msParallel = 1;
    // The root prints what the nodes send, the lead its own log and the result; the other
    // nodes stay quiet.
    const int64_t own = ops->ownNode(ops);
    printResult = own == so.leadNode;
    if (own != so.leadNode && own != ops->rootNode(ops)) so.logSink = nullptr;
  }
  hostJournalSetSink(hostDefaultJournal(), so.logSink);  // messages outside a solve context
  hostJournalSetRecording(hostDefaultJournal(), false);
  so.options.l1Weight = t->l1Weight;  // the problem's own L1 term (read by algorithm 1 only)

  HostSolveResult r = hostSolve(testProblemDescribe(*t), so);
  int status = r.returnCode == 0 ? 0 : 1;
  if (!r.error.empty()) {
    std::fprintf(stderr, "zvsolve: %s\n", r.error.c_str());
    status = 1;
  } else if (printResult) {
    if (json) printJson(t->name, so.options.algorithm, r);
    else printSummary(*t, so.options.algorithm, r);
  }
  // Everything is out before MPI ends: a launcher stops the other processes as soon as
  // one has exited with a nonzero status.
  std::fflush(stdout);
  std::fflush(stderr);
  if (comm) {
    hostCommFree(&comm);
    hostCommFinalize();
  }
  return status;
}
