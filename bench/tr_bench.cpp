// tr_bench - algorithm codes 2 (More-Sorensen) and 3 (MCG) through the host on the
// unconstrained and bound-constrained problems of the library, beside SciPy's trust-exact
// (for code 2) and trust-krylov (for code 3) on the unconstrained ones and L-BFGS-B on the
// bounded ones (Debian python3-scipy through bench/tr_scipy.py; an oracle only).
//
//   tr_bench [--opt-tol X] [--python PATH]     the table
//   tr_bench --serve NAME                      evaluation server of the SciPy script
//
// Per problem and code: status, iterations, function / gradient / Hessian evaluations,
// final f and its relative error to the published optimum, time; then SciPy's run of the
// pairing.  At the end, per pairing (each code beside its SciPy method without bounds, and
// beside L-BFGS-B with bounds), the total evaluations (function + gradient + Hessian) over
// the problems both solve, and their ratio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

struct Run {
  std::string status;
  int iterations = 0;
  long fevals = 0, gevals = 0, hevals = 0;
  double f = NAN;
  double seconds = 0.0;
  bool solved = false;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double relErr(double f, double fStar) { return std::fabs(f - fStar) / std::fmax(1.0, std::fabs(fStar)); }

bool bounded(const TestProblem& t) {
  for (int32_t i = 0; i < t.n; ++i)
    if (t.xl[i] > -1e19 || t.xu[i] < 1e19) return true;
  return false;
}

std::vector<const TestProblem*> benchProblems() {
  std::vector<const TestProblem*> out;
  for (const TestProblem& t : testProblems())
    if (t.m == 0 && t.l1Weight == 0.0 && !std::isnan(t.fStar) && t.hessian) out.push_back(&t);
  return out;
}

Run runOurs(const TestProblem& t, int algorithm, double tol) {
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = algorithm;
  o.options.HESSTYPE = 1;
  o.options.optTol = tol;
  o.options.maxIter = 3000;
  o.options.printLevel = 0;
  o.callerName = "PROC_QUIRVANE";
  const double t0 = now();
  const HostSolveResult r = hostSolve(testProblemDescribe(t), o);
  Run run;
  run.seconds = now() - t0;
  run.status = r.statusName;
  run.iterations = r.iterations;
  run.fevals = r.functionEvaluations;
  run.gevals = r.gradientEvaluations;
  run.hevals = r.hessianEvaluations;
  run.f = r.objective;
  run.solved = relErr(r.objective, t.fStar) <= 1e-6;
  return run;
}

// The value of "key": in a one-line JSON object (NaN / empty when absent).
double jsonNumber(const std::string& line, const char* key) {
  const std::string k = std::string("\"") + key + "\": ";
  const size_t at = line.find(k);
  return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + k.size(), nullptr);
}
std::string jsonString(const std::string& line, const char* key) {
  const std::string k = std::string("\"") + key + "\": \"";
  const size_t at = line.find(k);
  if (at == std::string::npos) return "";
  const size_t end = line.find('"', at + k.size());
  return line.substr(at + k.size(), end - at - k.size());
}

struct SciPyRun {
  std::string problem, method;
  Run run;
};

std::vector<SciPyRun> runSciPy(const char* self, const std::string& python,
                               const std::vector<const TestProblem*>& problems) {
  std::string cmd = python + " " + TR_SCIPY_SCRIPT + " " + self;
  for (const TestProblem* t : problems) cmd += std::string(" ") + t->name;
  std::vector<SciPyRun> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    const std::string line = buf;
    SciPyRun s;
    s.problem = jsonString(line, "problem");
    s.method = jsonString(line, "method");
    s.run.status = line.find("\"success\": true") != std::string::npos ? "success" : "failure";
    s.run.iterations = static_cast<int>(jsonNumber(line, "nit"));
    s.run.fevals = static_cast<long>(jsonNumber(line, "nfev"));
    s.run.gevals = static_cast<long>(jsonNumber(line, "njev"));
    s.run.hevals = static_cast<long>(jsonNumber(line, "nhev"));
    s.run.f = jsonNumber(line, "fun");
    s.run.seconds = jsonNumber(line, "time");
    const TestProblem* t = testProblemFind(s.problem.c_str());
    s.run.solved = t && relErr(s.run.f, t->fStar) <= 1e-6;
    out.push_back(s);
  }
  pclose(p);
  return out;
}

// Evaluation server: the problem on one line, then "f x..." and "h x..." requests.
int serve(const char* name) {
  const TestProblem* t = testProblemFind(name);
  if (!t) return 2;
  const int32_t n = t->n;
  std::printf("%d", n);
  for (const auto* v : {&t->x0, &t->xl, &t->xu})
    for (double d : *v) std::printf(" %.17g", d);
  std::printf("\n");
  std::fflush(stdout);
  std::string line;
  std::vector<double> x(n), g(n), h(t->hessRow.size()), H(size_t(n) * n);
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    for (double& v : x) in >> v;
    if (kind == "f") {
      double f = NAN;
      if (t->objective(x.data(), &f, g.data()) != 0) f = NAN;
      std::printf("%.17g", f);
      for (double v : g) std::printf(" %.17g", v);
    } else {
      t->hessian(x.data(), 1.0, nullptr, h.data());
      std::fill(H.begin(), H.end(), 0.0);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t k = t->hessColStart[j]; k < t->hessColStart[j + 1]; ++k) {
          const int32_t i = t->hessRow[k];
          H[size_t(i) * n + j] = h[k];
          H[size_t(j) * n + i] = h[k];
        }
      for (double v : H) std::printf(" %.17g", v);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
  double tol = 1e-6;
  std::string python = "/usr/bin/python3";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--opt-tol") == 0) tol = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--python") == 0) python = argv[i + 1];
  }
  const std::vector<const TestProblem*> problems = benchProblems();
  const std::vector<SciPyRun> scipy = runSciPy(argv[0], python, problems);
  std::printf("%-12s %-5s %-12s %6s %7s %7s %7s %22s %9s %9s\n", "problem", "who", "status",
              "iter", "f-eval", "g-eval", "H-eval", "final f", "rel.err", "time[s]");
  // Totals per pairing: code 2 / 3 beside trust-exact / trust-krylov (no bounds) and
  // beside L-BFGS-B (bounds); index 2 * (code - 2) + bounded.
  long ours[4] = {0, 0, 0, 0}, theirs[4] = {0, 0, 0, 0};
  int solved[2] = {0, 0}, both[4] = {0, 0, 0, 0}, total = 0;
  for (const TestProblem* t : problems) {
    ++total;
    for (int a = 0; a < 2; ++a) {
      const int algorithm = 2 + a;
      const Run r = runOurs(*t, algorithm, tol);
      const char* method = bounded(*t) ? "L-BFGS-B" : (a == 0 ? "trust-exact" : "trust-krylov");
      const SciPyRun* s = nullptr;
      for (const SciPyRun& c : scipy)
        if (c.problem == t->name && c.method == method) s = &c;
      std::printf("%-12s code%d %-12s %6d %7ld %7ld %7ld %22.12g %9.2e %9.4f\n", t->name,
                  algorithm, r.status.c_str(), r.iterations, r.fevals, r.gevals, r.hevals, r.f,
                  relErr(r.f, t->fStar), r.seconds);
      if (s)
        std::printf("%-12s %-5s %-12s %6d %7ld %7ld %7ld %22.12g %9.2e %9.4f  (%s)\n", "",
                    "scipy", s->run.status.c_str(), s->run.iterations, s->run.fevals,
                    s->run.gevals, s->run.hevals, s->run.f, relErr(s->run.f, t->fStar),
                    s->run.seconds, method);
      solved[a] += r.solved;
      const int pairing = 2 * a + (bounded(*t) ? 1 : 0);
      if (s && r.solved && s->run.solved) {
        ++both[pairing];
        ours[pairing] += r.fevals + r.gevals + r.hevals;
        theirs[pairing] += s->run.fevals + s->run.gevals + s->run.hevals;
      }
    }
  }
  for (int a = 0; a < 2; ++a) {
    std::printf("code %d: %d of %d problems at the published optimum (1e-6)\n", 2 + a, solved[a],
                total);
    for (int b = 0; b < 2; ++b) {
      const int k = 2 * a + b;
      std::printf("  beside %-12s over the %2d both solve: evaluations %5ld against SciPy's "
                  "%5ld (ratio %.2f)\n",
                  b ? "L-BFGS-B" : (a == 0 ? "trust-exact" : "trust-krylov"), both[k], ours[k],
                  theirs[k], theirs[k] ? double(ours[k]) / theirs[k] : NAN);
    }
  }
  return 0;
}
