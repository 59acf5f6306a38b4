// nlp_bench - one algorithm code through the host over the problem library, side by
// side with Ipopt (default options, tol as given; the yardstick only) and, for the
// active-set code 6, with SciPy's SLSQP (Debian python3-scipy through
// bench/nlp_slsqp.py; the yardstick only, on the problems with n <= 1000).
//
//   nlp_bench [--algorithm N] [--problems a,b,...] [--size N] [--tol X] [--max-iter N]
//             [--time-limit S] [--hess-type H] [--no-ipopt] [--slsqp | --no-slsqp]
//             [--python PATH]
//   nlp_bench --serve NAME [--size N]     evaluation server of the SLSQP script
//
// --size sets the number of variables of the scalable problems (default 100000; 0 keeps
// their registered size); --problems picks problems by name (default: the whole library);
// --hess-type sets our HESSTYPE (1 problem Hessian, 10 dense and 11 limited-memory
// quasi-Newton; default the host's).
// Per problem and solver: status, iterations, objective and Hessian evaluations, final f,
// relative error |f - f*| / max(1, |f*|) to the published optimum, largest relative
// violation of a bound or a row at the returned point (computed here: the amount by which
// a bound b is passed, over max(1, |b|)), and wall time.  Where no optimum is
// published the reference is the lowest f (highest for a maximisation) either solver
// reached at a point violating nothing by more than 1e-6, and the error is marked "~".
// A problem counts as solved when the error and the violation are at most 1e-6; an
// infeasible or unbounded problem counts as solved when that outcome is reported.
// Totals: solved counts, the geometric mean of the time ratios (ours / Ipopt) and the
// median of the iteration ratios, both over the problems both solved; with SLSQP, the
// solved counts of both over the problems with n <= 1000.  SLSQP's f and violation are
// computed here at the point it returns; its time includes the pipe to the server.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZV_HAVE_IPOPT
#include <IpStdCInterface.h>
#endif

#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSolvedTol = 1e-6;

struct Settings {
  int32_t algorithm = 5;
  double tol = 1e-8;
  int32_t maxIter = 3000;
  double timeLimit = 0.0;  // 0 = none
  int32_t hessType = 0;    // 0 = the host's default
  int64_t size = 100000;
  bool ipopt = true;
  int slsqp = -1;  // -1: with code 6 only
  std::string python = "/usr/bin/python3";
};

// SLSQP is dense: it runs on the problems up to this size.
const int32_t kSlsqpMaxN = 1000;

struct Run {
  std::string status = "-";
  bool infeasible = false, unbounded = false;  // the outcome the solver reported
  bool evalError = false;  // the solver stopped because the functions could not be evaluated
  int iterations = 0;
  long fevals = 0, hevals = 0;
  double f = kNaN, violation = kNaN, seconds = 0.0;
  double relError = kNaN;
  bool solved = false;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How far v passes the bounds [l, u], relative to the bound passed.
double passed(double v, double l, double u) {
  if (v < l) return (l - v) / std::max(1.0, std::fabs(l));
  if (v > u) return (v - u) / std::max(1.0, std::fabs(u));
  return 0.0;
}

// The largest relative violation of a bound or a row at x (NaN when x is missing or
// a callback fails).
double violation(const TestProblem& t, const std::vector<double>& x) {
  if (x.size() != size_t(t.n)) return kNaN;
  double v = 0.0;
  for (int32_t j = 0; j < t.n; ++j) {
    if (!std::isfinite(x[j])) return kNaN;
    v = std::max(v, passed(x[j], t.xl[j], t.xu[j]));
  }
  if (t.m > 0) {
    std::vector<double> c(t.m);
    if (t.constraints(x.data(), c.data(), nullptr) != 0) return kNaN;
    for (int32_t i = 0; i < t.m; ++i) v = std::max(v, passed(c[i], t.cl[i], t.cu[i]));
  }
  return v;
}

Run runOurs(const TestProblem& t, const Settings& s) {
  HostProblem p = testProblemDescribe(t);
  Run run;
  auto objective = t.objective;
  auto hessian = t.hessian;
  p.objective = [&run, objective](const double* x, double* f, double* g) {
    ++run.fevals;
    return objective(x, f, g);
  };
  p.hessian = [&run, hessian](const double* x, double of, const double* y, double* h) {
    ++run.hevals;
    return hessian(x, of, y, h);
  };
  HostSolveOptions o;
  o.options = hostDefaultOptions();
  o.options.algorithm = s.algorithm;
  if (s.algorithm == 9) o.options.numContexts = 2;  // interior point against active set
  o.options.optTol = s.tol;
  o.options.feasTol = s.tol;
  o.options.maxIter = s.maxIter;
  if (s.timeLimit > 0) o.options.timeLimit = s.timeLimit;
  if (s.hessType > 0) o.options.HESSTYPE = s.hessType;
  o.options.ipLog = 0;
  o.options.printLevel = 0;
  o.callerName = "PROC_QUIRVANE";
  o.recordLog = false;
  const double t0 = now();
  const HostSolveResult r = hostSolve(p, o);
  run.seconds = now() - t0;
  run.status = r.error.empty() ? r.statusName : "NotRun";
  run.infeasible = r.statusName == "Infeasible" || r.statusName == "LocalInfeas";
  run.unbounded = r.statusName == "Unbounded";
  // A failure before the first iteration: the start could not be evaluated (no log is kept).
  run.evalError = r.status == NLP_STATUS_FAILURE && r.iterations == 0;
  run.iterations = r.iterations;
  if (r.valid && r.x.size() == size_t(t.n)) {
    run.f = r.objective;
    run.violation = violation(t, r.x);
  }
  return run;
}

#ifdef ZV_HAVE_IPOPT
// The problem and the counters the Ipopt callbacks reach through user_data.
struct IpoptUser {
  const TestProblem* t;
  Run* run;
  double sign;  // -1 for a maximisation: Ipopt minimises -f
};

Bool ipEvalF(Index, Number* x, Bool, Number* obj, UserDataPtr u) {
  auto* d = static_cast<IpoptUser*>(u);
  ++d->run->fevals;
  if (d->t->objective(x, obj, nullptr) != 0) return FALSE;
  *obj *= d->sign;
  return TRUE;
}
Bool ipEvalGradF(Index n, Number* x, Bool, Number* g, UserDataPtr u) {
  auto* d = static_cast<IpoptUser*>(u);
  if (d->t->objective(x, nullptr, g) != 0) return FALSE;
  for (Index j = 0; j < n; ++j) g[j] *= d->sign;
  return TRUE;
}
Bool ipEvalG(Index, Number* x, Bool, Index, Number* g, UserDataPtr u) {
  auto* d = static_cast<IpoptUser*>(u);
  return d->t->constraints(x, g, nullptr) == 0 ? TRUE : FALSE;
}
Bool ipEvalJac(Index, Number* x, Bool, Index m, Index, Index* iRow, Index* jCol, Number* values,
               UserDataPtr u) {
  auto* d = static_cast<IpoptUser*>(u);
  if (!values) {
    for (Index i = 0; i < m; ++i)
      for (Index k = d->t->jacRowStart[i]; k < d->t->jacRowStart[i + 1]; ++k) {
        iRow[k] = i;
        jCol[k] = d->t->jacCol[k];
      }
    return TRUE;
  }
  return d->t->constraints(x, nullptr, values) == 0 ? TRUE : FALSE;
}
// Ipopt takes the lower triangle: our upper-triangle entry (i, j) is its (j, i).
Bool ipEvalH(Index n, Number* x, Bool, Number objFactor, Index, Number* lambda, Bool, Index,
             Index* iRow, Index* jCol, Number* values, UserDataPtr u) {
  auto* d = static_cast<IpoptUser*>(u);
  if (!values) {
    for (Index j = 0; j < n; ++j)
      for (Index k = d->t->hessColStart[j]; k < d->t->hessColStart[j + 1]; ++k) {
        iRow[k] = j;
        jCol[k] = d->t->hessRow[k];
      }
    return TRUE;
  }
  ++d->run->hevals;
  return d->t->hessian(x, d->sign * objFactor, lambda, values) == 0 ? TRUE : FALSE;
}
Bool ipIntermediate(Index, Index iter, Number, Number, Number, Number, Number, Number, Number,
                    Number, Index, UserDataPtr u) {
  static_cast<IpoptUser*>(u)->run->iterations = iter;
  return TRUE;
}

const char* ipoptStatusName(int status) {
  switch (status) {
    case Solve_Succeeded: return "Succeeded";
    case Solved_To_Acceptable_Level: return "Acceptable";
    case Infeasible_Problem_Detected: return "Infeasible";
    case Search_Direction_Becomes_Too_Small: return "StepTooSmall";
    case Diverging_Iterates: return "Diverging";
    case User_Requested_Stop: return "UserStop";
    case Feasible_Point_Found: return "FeasibleFound";
    case Maximum_Iterations_Exceeded: return "IterLimit";
    case Restoration_Failed: return "RestoFailed";
    case Error_In_Step_Computation: return "StepError";
    case Maximum_CpuTime_Exceeded: return "TimeLimit";
    case Not_Enough_Degrees_Of_Freedom: return "TooFewDOF";
    case Invalid_Problem_Definition: return "InvalidProblem";
    case Invalid_Option: return "InvalidOption";
    case Invalid_Number_Detected: return "InvalidNumber";
    default: return "Error";
  }
}

Run runIpopt(const TestProblem& t, const Settings& s) {
  Run run;
  IpoptUser user{&t, &run, t.maximize ? -1.0 : 1.0};
  std::vector<double> xl = t.xl, xu = t.xu, cl = t.cl, cu = t.cu, x = t.x0;
  IpoptProblem ip = CreateIpoptProblem(
      t.n, xl.data(), xu.data(), t.m, cl.data(), cu.data(), Index(t.jacCol.size()),
      Index(t.hessRow.size()), 0, ipEvalF, ipEvalG, ipEvalGradF, ipEvalJac, ipEvalH);
  if (!ip) {
    run.status = "NotRun";
    return run;
  }
  AddIpoptNumOption(ip, const_cast<char*>("tol"), s.tol);
  AddIpoptIntOption(ip, const_cast<char*>("max_iter"), s.maxIter);
  AddIpoptIntOption(ip, const_cast<char*>("print_level"), 0);
  AddIpoptStrOption(ip, const_cast<char*>("sb"), const_cast<char*>("yes"));
  if (s.timeLimit > 0) AddIpoptNumOption(ip, const_cast<char*>("max_cpu_time"), s.timeLimit);
  SetIntermediateCallback(ip, ipIntermediate);
  double obj = kNaN;
  const double t0 = now();
  const int status = IpoptSolve(ip, x.data(), nullptr, &obj, nullptr, nullptr, nullptr, &user);
  run.seconds = now() - t0;
  FreeIpoptProblem(ip);
  run.status = ipoptStatusName(status);
  run.infeasible = status == Infeasible_Problem_Detected;
  run.unbounded = status == Diverging_Iterates;
  run.evalError = status == Invalid_Number_Detected;
  if (status > Invalid_Problem_Definition) {  // Ipopt's errors below -10 leave no point
    run.f = user.sign * obj;
    run.violation = violation(t, x);
  }
  return run;
}
#endif

// The value of "key" in a one-line JSON object (NaN or empty when absent).
double jsonNumber(const std::string& line, const char* key) {
  const std::string k = std::string("\"") + key + "\": ";
  const size_t at = line.find(k);
  return at == std::string::npos ? kNaN : std::strtod(line.c_str() + at + k.size(), nullptr);
}

// The numbers of the JSON array "key" (empty when absent).
std::vector<double> jsonArray(const std::string& line, const char* key) {
  const std::string k = std::string("\"") + key + "\": [";
  size_t at = line.find(k);
  std::vector<double> out;
  if (at == std::string::npos) return out;
  const char* p = line.c_str() + at + k.size();
  while (*p && *p != ']') {
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    if (end == p) break;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return out;
}

// SLSQP from x0 through bench/nlp_slsqp.py serving the problem from this program.
Run runSlsqp(const char* self, const TestProblem& t, const Settings& s) {
  Run run;
  char tol[32];
  std::snprintf(tol, sizeof tol, "%.3g", s.tol);
  const std::string cmd = s.python + " " + NLP_SLSQP_SCRIPT + " " + self + " " +
                          std::to_string(s.size) + " " + tol + " " + std::to_string(s.maxIter) +
                          " " + t.name;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    run.status = "NotRun";
    return run;
  }
  std::string line;
  char buf[1 << 16];
  while (std::fgets(buf, sizeof buf, p)) line += buf;
  pclose(p);
  if (line.find("\"problem\"") == std::string::npos) {
    run.status = "NotRun";
    return run;
  }
  const double status = jsonNumber(line, "status");
  run.status = line.find("\"success\": true") != std::string::npos ? "Success"
               : status == 9                                        ? "IterLimit"
               : std::isnan(status)                                 ? "Error"
                                        : "Failed(" + std::to_string(int(status)) + ")";
  run.iterations = std::isnan(jsonNumber(line, "nit")) ? 0 : int(jsonNumber(line, "nit"));
  run.fevals = std::isnan(jsonNumber(line, "nfev")) ? 0 : long(jsonNumber(line, "nfev"));
  run.seconds = jsonNumber(line, "time");
  const std::vector<double> x = jsonArray(line, "x");
  if (x.size() == size_t(t.n)) {
    double f = kNaN;
    if (t.objective(x.data(), &f, nullptr) == 0) run.f = f;
    run.violation = violation(t, x);
  }
  return run;
}

// Evaluation server of the SLSQP script: the problem on one line (n, m, maximize, x0,
// xl, xu, cl, cu), then "f x..." -> f and g, "c x..." -> c and the dense Jacobian.
int serve(const std::string& name, int64_t size) {
  TestProblem t;
  if (!testProblemFindSized(name, size, t)) return 2;
  const int32_t n = t.n, m = t.m;
  std::printf("%d %d %d", n, m, t.maximize ? 1 : 0);
  for (const auto* v : {&t.x0, &t.xl, &t.xu, &t.cl, &t.cu})
    for (double d : *v) std::printf(" %.17g", d);
  std::printf("\n");
  std::fflush(stdout);
  std::string line;
  std::vector<double> x(n), g(n), c(m), jac(t.jacCol.size()), dense(size_t(m) * n);
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    for (double& v : x) in >> v;
    if (kind == "f") {
      double f = kNaN;
      if (t.objective(x.data(), &f, g.data()) != 0) f = kNaN;
      std::printf("%.17g", f);
      for (double v : g) std::printf(" %.17g", v);
    } else {
      if (m > 0 && t.constraints(x.data(), c.data(), jac.data()) != 0)
        std::fill(c.begin(), c.end(), kNaN);
      std::fill(dense.begin(), dense.end(), 0.0);
      for (int32_t i = 0; i < m; ++i)
        for (int32_t k = t.jacRowStart[i]; k < t.jacRowStart[i + 1]; ++k)
          dense[size_t(i) * n + t.jacCol[k]] = jac[k];
      for (double v : c) std::printf(" %.17g", v);
      for (double v : dense) std::printf(" %.17g", v);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// Scores one run against the reference value (NaN when there is none).
void score(const TestProblem& t, double reference, Run& r) {
  switch (t.expect) {
    case TestExpect::Infeasible: r.solved = r.infeasible; return;
    case TestExpect::Unbounded: r.solved = r.unbounded; return;
    case TestExpect::EvalError: r.solved = r.evalError; return;
    case TestExpect::Optimal: break;
  }
  if (std::isnan(reference) || std::isnan(r.f)) return;
  r.relError = std::fabs(r.f - reference) / std::max(1.0, std::fabs(reference));
  r.solved = r.relError <= kSolvedTol && r.violation <= kSolvedTol;
}

// The reference of a problem without a published optimum: the best value reached at a
// point that violates nothing by more than the tolerance.
double bestFeasible(const TestProblem& t, const Run& a, const Run& b, const Run& c) {
  double best = kNaN;
  for (const Run* r : {&a, &b, &c}) {
    if (std::isnan(r->f) || !(r->violation <= kSolvedTol)) continue;
    if (std::isnan(best) || (t.maximize ? r->f > best : r->f < best)) best = r->f;
  }
  return best;
}

std::string cell(double v, const char* fmt) {
  if (std::isnan(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void printRun(const Run& r, bool approximate) {
  std::string err = cell(r.relError, "%.1e");
  if (approximate && err != "-") err = "~" + err;
  std::printf(" | %-12s %5d %6ld %5ld %16s %8s %8s %8.3f %3s", r.status.c_str(), r.iterations,
              r.fevals, r.hevals, cell(r.f, "%.9e").c_str(), err.c_str(),
              cell(r.violation, "%.1e").c_str(), r.seconds, r.solved ? "yes" : "no");
}

double median(std::vector<double> v) {
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  const size_t k = v.size() / 2;
  return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

int usage(const char* message) {
  std::fprintf(stderr,
               "nlp_bench: %s\nusage: nlp_bench [--algorithm N] [--problems a,b,...] [--size N] "
               "[--tol X] [--max-iter N] [--time-limit S] [--hess-type H] [--no-ipopt] [--slsqp | --no-slsqp] "
               "[--python PATH]\n       nlp_bench --serve NAME [--size N]\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::vector<std::string> names;
  std::string serveName;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-ipopt" || a == "--slsqp" || a == "--no-slsqp") {
      if (a == "--no-ipopt") s.ipopt = false;
      if (a == "--slsqp") s.slsqp = 1;
      if (a == "--no-slsqp") s.slsqp = 0;
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--algorithm") s.algorithm = int32_t(std::strtol(v, &end, 10));
    else if (a == "--size") s.size = std::strtoll(v, &end, 10);
    else if (a == "--tol") s.tol = std::strtod(v, &end);
    else if (a == "--max-iter") s.maxIter = int32_t(std::strtol(v, &end, 10));
    else if (a == "--time-limit") s.timeLimit = std::strtod(v, &end);
    else if (a == "--hess-type") s.hessType = int32_t(std::strtol(v, &end, 10));
    else if (a == "--python") {
      s.python = v;
      continue;
    } else if (a == "--serve") {
      serveName = v;
      continue;
    }
    else if (a == "--problems") {
      std::stringstream ss(v);
      for (std::string name; std::getline(ss, name, ',');)
        if (!name.empty()) names.push_back(name);
      continue;
    } else return usage(("unknown option " + a).c_str());
    if (!end || *end) return usage(("bad value for " + a).c_str());
  }
  if (!serveName.empty()) return serve(serveName, s.size);
#ifndef ZV_HAVE_IPOPT
  s.ipopt = false;
#endif
  const bool slsqp = s.slsqp == 1 || (s.slsqp == -1 && s.algorithm == 6);
  if (names.empty())
    for (const TestProblem& t : testProblems())
      if (!testProblemUnconstrained(t) || t.sized) names.push_back(t.name);

  std::printf("algorithm %d (HESSTYPE %s) against %s; tol %g, at most %d iterations; solved: "
              "error and violation <= %g\n\n",
              s.algorithm, s.hessType > 0 ? std::to_string(s.hessType).c_str() : "default",
              s.ipopt ? "Ipopt (default options)" : "nothing (no Ipopt)", s.tol,
              s.maxIter, kSolvedTol);
  std::printf("%-18s %7s | %-12s %5s %6s %5s %16s %8s %8s %8s %3s", "problem", "n", "ours", "iter",
              "fev", "hev", "f", "error", "viol", "sec", "ok");
  if (s.ipopt)
    std::printf(" | %-12s %5s %6s %5s %16s %8s %8s %8s %3s", "Ipopt", "iter", "fev", "hev", "f",
                "error", "viol", "sec", "ok");
  if (slsqp)
    std::printf(" | %-12s %5s %6s %5s %16s %8s %8s %8s %3s", "SLSQP", "iter", "fev", "hev", "f",
                "error", "viol", "sec", "ok");
  std::printf("\n");
  int oursSmall = 0, slsqpSmall = 0, ipoptSmall = 0, countSmall = 0;

  int oursSolved = 0, ipoptSolved = 0, count = 0;
  std::vector<double> logTimeRatios, iterRatios;
  for (const std::string& name : names) {
    TestProblem t;
    if (!testProblemFindSized(name, s.size, t)) {
      std::printf("%-18s unknown problem\n", name.c_str());
      continue;
    }
    ++count;
    Run ours = runOurs(t, s);
    Run ref, sq;
#ifdef ZV_HAVE_IPOPT
    if (s.ipopt) ref = runIpopt(t, s);
#endif
    const bool small = t.n <= kSlsqpMaxN;
    if (slsqp && small) sq = runSlsqp(argv[0], t, s);
    const bool published = testProblemHasOptimum(t);
    const double reference = published ? t.fStar : bestFeasible(t, ours, ref, sq);
    score(t, reference, ours);
    score(t, reference, ref);
    score(t, reference, sq);
    if (small) {
      ++countSmall;
      oursSmall += ours.solved;
      ipoptSmall += ref.solved;
      slsqpSmall += sq.solved;
    }
    oursSolved += ours.solved;
    ipoptSolved += ref.solved;
    std::printf("%-18s %7d", t.name, t.n);
    printRun(ours, !published);
    if (s.ipopt) printRun(ref, !published);
    if (slsqp) printRun(sq, !published);
    std::printf("\n");
    if (s.ipopt && ours.solved && ref.solved) {
      if (ours.seconds > 0 && ref.seconds > 0)
        logTimeRatios.push_back(std::log(ours.seconds / ref.seconds));
      if (ours.iterations > 0 && ref.iterations > 0)
        iterRatios.push_back(double(ours.iterations) / ref.iterations);
    }
    std::fflush(stdout);
  }
  std::printf("\nsolved: ours %d of %d", oursSolved, count);
  if (s.ipopt) {
    std::printf(", Ipopt %d of %d\n", ipoptSolved, count);
    double sum = 0.0;
    for (double v : logTimeRatios) sum += v;
    std::printf("over the %zu problems both solved: geometric-mean time ratio (ours / Ipopt) %s, "
                "median iteration ratio %s\n",
                logTimeRatios.size(),
                cell(logTimeRatios.empty() ? kNaN : std::exp(sum / logTimeRatios.size()), "%.3f")
                    .c_str(),
                cell(median(iterRatios), "%.3f").c_str());
  } else {
    std::printf("\n");
  }
  if (slsqp)
    std::printf("n <= %d: ours %d, SLSQP %d%s of %d\n", kSlsqpMaxN, oursSmall, slsqpSmall,
                s.ipopt ? (", Ipopt " + std::to_string(ipoptSmall)).c_str() : "", countSmall);
  return 0;
}
