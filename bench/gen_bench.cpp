// gen_bench - the algorithm codes over the generated problems (problems/problemsGen.h),
// many seeds and sizes, each result checked against the optimum and multipliers known by
// construction.
//
//   gen_bench [--families a,b] [--seeds N | A-B] [--sizes 5,20,...] [--algorithms 5,6,...]
//             [--hess 1,10,11] [--tol X] [--max-iter N] [--time-limit S] [--quiet]
//             [--maximize] [--infeasible | --unbounded]
//
// --maximize hands every problem over as the maximisation of -f (same optimum and row
// multipliers, objective reported as -f*).  --infeasible adds a copy of the first row with
// bounds disjoint from its own (ok: Infeasible or LocalInfeas; wrong: a success status);
// --unbounded adds a free variable x with the objective term -x (ok: Unbounded).
// Algorithm 4 runs the hybrid driver; codes 1, 2 and 3 run on the families without rows
// only (1 on the unconstrained family only).  A run is
//   ok     Optimal at the constructed optimum (value within 1e-6, relative), violation
//          within 1e-6 and returned row multipliers within max(1e-4, 10 sqrt(tol)) of the
//          constructed ones;
//   local  (nonconvex families) Optimal at another point that satisfies the first-order
//          conditions with the returned multipliers;
//   wrong  Optimal, but infeasible, away from the optimum of a convex problem, or with
//          multipliers that do not satisfy the conditions (the line says which);
//   failed any other status.
// Every run that is not ok is printed with its command line; the table at the end counts
// the outcomes per family, algorithm and Hessian kind.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostSolver.h"
#include "problems/problemsGen.h"

namespace {

struct Settings {
  std::vector<GenFamily> families;
  uint64_t seedLo = 1, seedHi = 3;
  std::vector<int32_t> sizes = {5, 20, 100};
  std::vector<int32_t> algorithms = {1, 2, 3, 4, 5, 6, 7, 9};
  std::vector<int32_t> hess = {1, 10, 11};
  double tol = 1e-8;
  int32_t maxIter = 3000;
  double timeLimit = 60.0;
  bool quiet = false;
  bool maximize = false;
  int mode = 0;  // 0 as built, 1 made infeasible, 2 made unbounded
};



// The problem maximising -f: the library still minimises f, so the optimum, the row
// multipliers and their signs must be those of the problem as built; the objective is
// reported as -f.
TestProblem negated(const TestProblem& t) {
  TestProblem q = t;
  const auto f = t.objective;
  const auto h = t.hessian;
  const int32_t n = t.n;
  q.objective = [f, n](const double* x, double* v, double* g) {
    const int32_t rc = f(x, v, g);
    if (v) *v = -*v;
    if (g)
      for (int32_t j = 0; j < n; ++j) g[j] = -g[j];
    return rc;
  };
  q.hessian = [h](const double* x, double s, const double* y, double* out) {
    return h(x, -s, y, out);
  };
  q.maximize = true;
  return q;
}

// How far v passes [l, u], relative to the bound passed.
double passed(double v, double l, double u) {
  if (v < l) return (l - v) / std::max(1.0, std::fabs(l));
  if (v > u) return (v - u) / std::max(1.0, std::fabs(u));
  return 0.0;
}

struct Check {
  double violation = 0.0;  // largest relative violation of a bound or row
  double stationarity = 0.0;  // largest stationarity residual over the gradient's scale
  double signError = 0.0;  // largest multiplier of the wrong sign or of an inactive row
  std::string worst;       // where the largest residual is
};

// The first-order conditions at x with the returned row multipliers conMult (README's
// convention: a greater-than row reports the negated Lagrange multiplier).  Bound
// multipliers are implied: the residual r = grad f + J' u must vanish on free variables
// and point inward on bounds.
Check checkPoint(const TestProblem& t, const std::vector<double>& x,
                 const std::vector<double>& conMult, double tol) {
  Check k;
  const int32_t n = t.n, m = t.m;
  std::vector<double> g(n), c(m), jac(t.jacCol.size());
  double f = 0.0;
  t.objective(x.data(), &f, g.data());
  if (m) t.constraints(x.data(), c.data(), jac.data());
  double scale = 1.0;
  for (double v : g) scale = std::max(scale, std::fabs(v));
  std::vector<double> r = g;
  for (int32_t i = 0; i < m; ++i) {
    const bool greater = t.cl[i] > -1e19 && t.cu[i] >= 1e19;
    const double ui = greater ? -conMult[i] : conMult[i];
    for (int32_t q = t.jacRowStart[i]; q < t.jacRowStart[i + 1]; ++q) r[t.jacCol[q]] += ui * jac[q];
    k.violation = std::max(k.violation, passed(c[i], t.cl[i], t.cu[i]));
    const double slackLo = c[i] - t.cl[i], slackHi = t.cu[i] - c[i];
    const double near = std::sqrt(tol) * std::max(1.0, std::fabs(c[i]));
    const bool atLo = t.cl[i] > -1e19 && slackLo <= near, atHi = t.cu[i] < 1e19 && slackHi <= near;
    double bad = 0.0;  // the part of u of the wrong sign for the row's state
    if (!(atLo && atHi)) {
      if (!atLo) bad = std::max(bad, -ui);  // may push only from above
      if (!atHi) bad = std::max(bad, ui);
    }
    if (bad / scale > k.signError) {
      k.signError = bad / scale;
      if (bad / scale > 1e-5) k.worst = "row " + std::to_string(i) + " multiplier " + std::to_string(conMult[i]);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    k.violation = std::max(k.violation, passed(x[j], t.xl[j], t.xu[j]));
    const double near = std::sqrt(tol) * std::max(1.0, std::fabs(x[j]));
    const bool atLo = t.xl[j] > -1e19 && x[j] - t.xl[j] <= near;
    const bool atHi = t.xu[j] < 1e19 && t.xu[j] - x[j] <= near;
    double res = std::fabs(r[j]);
    if (atLo && atHi) res = 0.0;
    else if (atLo) res = std::max(0.0, -r[j]);  // grad L must point inward (>= 0)
    else if (atHi) res = std::max(0.0, r[j]);
    if (res / scale > k.stationarity) {
      k.stationarity = res / scale;
      k.worst = "variable " + std::to_string(j) + " residual " + std::to_string(r[j]);
    }
  }
  return k;
}

struct Tally {
  int ok = 0, local = 0, wrong = 0, failed = 0;
};

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string v; std::getline(ss, v, ',');)
    if (!v.empty()) out.push_back(v);
  return out;
}

bool hasRows(GenFamily f) {
  return f != GenFamily::BoundQP && f != GenFamily::BoundNonlinear && f != GenFamily::Unconstrained;
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "gen_bench: %s\nusage: gen_bench [--families a,b] [--seeds N | A-B] [--sizes 5,20] "
               "[--algorithms 5,6] [--hess 1,10,11] [--tol X] [--max-iter N] [--time-limit S] "
               "[--quiet] [--maximize] [--infeasible | --unbounded]\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quiet" || a == "--maximize") {
      (a == "--quiet" ? s.quiet : s.maximize) = true;
      continue;
    }
    if (a == "--infeasible" || a == "--unbounded") {
      s.mode = a == "--infeasible" ? 1 : 2;
      continue;
    }
    if (i + 1 >= argc) return usage("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--families") {
      for (const auto& name : split(v)) {
        GenFamily f;
        if (!genFamilyFind(name, f)) return usage("unknown family " + name);
        s.families.push_back(f);
      }
    } else if (a == "--seeds") {
      const size_t dash = v.find('-');
      s.seedLo = dash == std::string::npos ? 1 : std::strtoull(v.c_str(), nullptr, 10);
      s.seedHi = std::strtoull(dash == std::string::npos ? v.c_str() : v.c_str() + dash + 1,
                               nullptr, 10);
    } else if (a == "--sizes" || a == "--algorithms" || a == "--hess") {
      std::vector<int32_t> list;
      for (const auto& e : split(v)) list.push_back(int32_t(std::strtol(e.c_str(), nullptr, 10)));
      (a == "--sizes" ? s.sizes : a == "--algorithms" ? s.algorithms : s.hess) = list;
    } else if (a == "--tol") {
      s.tol = std::strtod(v.c_str(), nullptr);
    } else if (a == "--max-iter") {
      s.maxIter = int32_t(std::strtol(v.c_str(), nullptr, 10));
    } else if (a == "--time-limit") {
      s.timeLimit = std::strtod(v.c_str(), nullptr);
    } else {
      return usage("unknown option " + a);
    }
  }
  if (s.families.empty())
    s.families = {GenFamily::ConvexQP,        GenFamily::DegenerateQP,
                  GenFamily::NonconvexQP,     GenFamily::ConvexNonlinear,
                  GenFamily::NonconvexNonlinear, GenFamily::BoundQP,
                  GenFamily::BoundNonlinear,  GenFamily::Unconstrained,
                  GenFamily::VertexQP,        GenFamily::ScaledNonlinear};

  std::map<std::string, Tally> table;
  for (GenFamily fam : s.families)
    for (int32_t size : s.sizes)
      for (uint64_t seed = s.seedLo; seed <= s.seedHi; ++seed) {
        const GenProblem gp = problemGenerated(fam, size, seed);
        if (s.mode == 1 && gp.problem.m == 0) continue;
        const TestProblem t = s.mode == 1   ? genMadeInfeasible(gp.problem)
                              : s.mode == 2 ? genMadeUnbounded(gp.problem)
                                            : gp.problem;
        for (int32_t alg : s.algorithms) {
          if (alg <= 3 && hasRows(fam)) continue;
          if (alg == 1 && fam != GenFamily::Unconstrained) continue;
          for (int32_t hess : s.hess) {
            HostSolveOptions o;
            o.options = hostDefaultOptions();
            o.options.algorithm = alg;
            o.options.hybrid = alg == 4;
            if (alg == 9) o.options.numContexts = 2;
            o.options.HESSTYPE = hess;
            o.options.optTol = o.options.feasTol = s.tol;
            o.options.maxIter = s.maxIter;
            o.options.timeLimit = s.timeLimit;
            o.options.printLevel = 0;
            o.options.ipLog = 0;
            o.callerName = "PROC_QUIRVANE";
            o.recordLog = false;
            const auto t0 = std::chrono::steady_clock::now();
            const HostSolveResult r =
                hostSolve(testProblemDescribe(s.maximize ? negated(t) : t), o);
            const double sec =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const std::string fname = genFamilyName(fam);
            char key[64];
            std::snprintf(key, sizeof key, "%-8s a%d%s h%-2d", fname.c_str(), alg,
                          alg == 4 ? "h" : " ", hess);
            Tally& tally = table[key];
            std::string outcome, why;
            if (s.mode != 0) {
              const bool right = s.mode == 1 ? r.status == 13 || r.status == 14 : r.status == 15;
              const bool success = r.status >= 10 && r.status <= 12;
              outcome = right ? "ok" : success ? "wrong" : "failed";
              why = r.error.empty() ? r.statusName : r.error;
              ++(right ? tally.ok : success ? tally.wrong : tally.failed);
            } else if (!r.error.empty() || r.statusName != "Optimal" || r.x.size() != size_t(t.n)) {
              outcome = "failed";
              why = r.error.empty() ? r.statusName : r.error;
              ++tally.failed;
            } else {
              const double reported = s.maximize ? -r.objective : r.objective;
              const double relErr = std::fabs(reported - t.fStar) / std::max(1.0, std::fabs(t.fStar));
              double multErr = 0.0;
              if (r.conMult.size() == size_t(t.m))
                for (int32_t i = 0; i < t.m; ++i)
                  multErr = std::max(multErr, std::fabs(r.conMult[i] - gp.conMult[i]) /
                                                  std::max(1.0, std::fabs(gp.conMult[i])));
              const Check k = checkPoint(t, r.x, r.conMult.size() == size_t(t.m)
                                                     ? r.conMult
                                                     : std::vector<double>(t.m, 0.0),
                                         s.tol);
              char buf[256];
              std::snprintf(buf, sizeof buf, "f err %.1e viol %.1e stat %.1e sign %.1e mult %.1e %s",
                            relErr, k.violation, k.stationarity, k.signError, multErr,
                            k.worst.c_str());
              why = buf;
              const bool kkt = k.violation <= 1e-6 && k.stationarity <= 1e-4 && k.signError <= 1e-4;
              // Interior methods get the multipliers of degenerate rows to about sqrt(tol).
              const double multTol = std::max(1e-4, 10.0 * std::sqrt(s.tol));
              if (relErr <= 1e-6 && k.violation <= 1e-6 && multErr <= multTol) {
                outcome = "ok";
                ++tally.ok;
              } else if (!gp.convex && kkt && relErr > 1e-6) {
                outcome = "local";
                ++tally.local;
              } else {
                outcome = "wrong";
                ++tally.wrong;
              }
            }
            if (outcome != "ok" && !(s.quiet && outcome == "local"))
              std::printf("%-6s %s_s%llu%s --size %d --algorithm %d%s --hess-type %d: %s "
                          "(f %.10g, f* %.10g, %d it, %.2fs)\n",
                          outcome.c_str(), fname.c_str(), (unsigned long long)seed,
                          s.mode == 1 ? "_inf" : s.mode == 2 ? "_unb" : "", gp.problem.n, alg,
                          alg == 4 ? " --hybrid" : "", hess, why.c_str(), r.objective, t.fStar,
                          r.iterations, sec);
            std::fflush(stdout);
          }
        }
      }
  std::printf("\n%-20s %6s %6s %6s %6s\n", "family alg hess", "ok", "local", "wrong", "failed");
  for (const auto& [key, v] : table)
    std::printf("%-20s %6d %6d %6d %6d\n", key.c_str(), v.ok, v.local, v.wrong, v.failed);
  return 0;
}
