// problemsGen.cpp - seeded random problems built around a chosen optimum (see problemsGen.h).
#include "problems/problemsGen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>

namespace {

const double inf = kTestInf;

// Uniform numbers from the standard's fixed 64-bit Mersenne twister (the library's
// distributions differ between implementations; these do not).
struct Uniform {
  std::mt19937_64 engine;
  explicit Uniform(uint64_t seed) : engine(seed) {}
  double operator()() { return double(engine() >> 11) * 0x1.0p-53; }
  double in(double lo, double hi) { return lo + (hi - lo) * (*this)(); }
  int32_t below(int32_t k) { return int32_t(engine() % uint64_t(k)); }
  bool chance(double p) { return (*this)() < p; }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }
};

// The data of one generated problem (the formulas of problemsGen.h).
struct GenData {
  int32_t n = 0, m = 0;
  std::vector<double> d, b, g, l, s;     // [n]; l_j != 0 only where s_j is finite
  std::vector<int32_t> pa, pb;           // pairs (pa < pb)
  std::vector<double> w;                 // pair weights
  std::vector<int32_t> rowStart, col;    // rows in compressed form, columns increasing
  std::vector<double> a, q;              // per row entry
  std::vector<int32_t> expCol;           // [m] the column of the row's exp term, -1 when none
  std::vector<double> e;                 // [m]
  // Hessian pattern positions: the diagonal entry of each column and each pair's entry.
  std::vector<int32_t> diagAt, pairAt;
};

// f and its gradient; 1 where a value is not finite or x leaves a log's domain.
int32_t genObjective(const GenData& D, const double* x, double* f, double* grad) {
  double sum = 0.0;
  if (grad) std::fill(grad, grad + D.n, 0.0);
  for (int32_t j = 0; j < D.n; ++j) {
    double v = 0.5 * D.d[j] * x[j] * x[j] + D.b[j] * x[j], dv = D.d[j] * x[j] + D.b[j];
    if (D.g[j] != 0.0) {
      const double ex = std::exp(x[j]);
      v += D.g[j] * ex;
      dv += D.g[j] * ex;
    }
    if (D.l[j] != 0.0) {
      const double t = x[j] - D.s[j];
      if (!(t > 0.0)) return 1;
      v -= D.l[j] * std::log(t);
      dv -= D.l[j] / t;
    }
    sum += v;
    if (grad) grad[j] += dv;
  }
  for (size_t p = 0; p < D.w.size(); ++p) {
    const double r = x[D.pa[p]] - x[D.pb[p]];
    sum += 0.5 * D.w[p] * r * r;
    if (grad) {
      grad[D.pa[p]] += D.w[p] * r;
      grad[D.pb[p]] -= D.w[p] * r;
    }
  }
  if (f) *f = sum;
  if (!std::isfinite(sum)) return 1;
  if (grad)
    for (int32_t j = 0; j < D.n; ++j)
      if (!std::isfinite(grad[j])) return 1;
  return 0;
}

int32_t genConstraints(const GenData& D, const double* x, double* c, double* jac) {
  bool finite = true;
  for (int32_t i = 0; i < D.m; ++i) {
    double v = 0.0;
    for (int32_t k = D.rowStart[i]; k < D.rowStart[i + 1]; ++k) {
      const double xk = x[D.col[k]];
      v += D.a[k] * xk + 0.5 * D.q[k] * xk * xk;
      if (jac) jac[k] = D.a[k] + D.q[k] * xk;
      if (D.col[k] == D.expCol[i]) {
        const double ex = std::exp(xk);
        v += D.e[i] * ex;
        if (jac) jac[k] += D.e[i] * ex;
      }
      if (jac) finite = finite && std::isfinite(jac[k]);
    }
    if (c) c[i] = v;
    finite = finite && std::isfinite(v);
  }
  return finite ? 0 : 1;
}

int32_t genHessian(const GenData& D, const double* x, double s, const double* y, double* h) {
  const size_t nnz = D.diagAt.empty() ? 0 : size_t(D.diagAt.back()) + 1;
  std::fill(h, h + nnz, 0.0);
  for (int32_t j = 0; j < D.n; ++j) {
    double v = D.d[j];
    if (D.g[j] != 0.0) v += D.g[j] * std::exp(x[j]);
    if (D.l[j] != 0.0) {
      const double t = x[j] - D.s[j];
      if (!(t > 0.0)) return 1;
      v += D.l[j] / (t * t);
    }
    h[D.diagAt[j]] += s * v;
  }
  for (size_t p = 0; p < D.w.size(); ++p) {
    h[D.diagAt[D.pa[p]]] += s * D.w[p];
    h[D.diagAt[D.pb[p]]] += s * D.w[p];
    h[D.pairAt[p]] -= s * D.w[p];
  }
  for (int32_t i = 0; y && i < D.m; ++i) {
    for (int32_t k = D.rowStart[i]; k < D.rowStart[i + 1]; ++k) {
      double v = D.q[k];
      if (D.col[k] == D.expCol[i]) v += D.e[i] * std::exp(x[D.col[k]]);
      h[D.diagAt[D.col[k]]] += y[i] * v;
    }
  }
  for (size_t k = 0; k < nnz; ++k)
    if (!std::isfinite(h[k])) return 1;
  return 0;
}

enum class RowKind { Equal, Less, Greater, Range };

const char* genFamilyDescription(GenFamily f) {
  switch (f) {
    case GenFamily::ConvexQP: return "generated convex QP, optimum known by construction";
    case GenFamily::DegenerateQP:
      return "generated convex QP, active rows and bounds with zero multipliers";
    case GenFamily::NonconvexQP: return "generated nonconvex QP, a constructed strict local minimum";
    case GenFamily::ConvexNonlinear:
      return "generated convex problem, exp/log terms, quadratic and exp rows";
    case GenFamily::NonconvexNonlinear:
      return "generated nonconvex problem, quadratic equality rows, a strict local minimum";
    case GenFamily::BoundQP: return "generated convex QP over bounds only";
    case GenFamily::BoundNonlinear: return "generated nonconvex exp/log problem over a box";
    case GenFamily::Unconstrained: return "generated convex problem with exp terms, unconstrained";
    case GenFamily::VertexQP:
      return "generated convex QP, optimum at a vertex, degenerate rows and bounds";
    case GenFamily::ScaledNonlinear:
      return "generated convex nonlinear problem, rows scaled by 1e-3 to 1e3";
  }
  return "";
}

}  // namespace

const char* genFamilyName(GenFamily f) {
  switch (f) {
    case GenFamily::ConvexQP: return "gen_cqp";
    case GenFamily::DegenerateQP: return "gen_dqp";
    case GenFamily::NonconvexQP: return "gen_nqp";
    case GenFamily::ConvexNonlinear: return "gen_cnl";
    case GenFamily::NonconvexNonlinear: return "gen_nnl";
    case GenFamily::BoundQP: return "gen_bqp";
    case GenFamily::BoundNonlinear: return "gen_bnl";
    case GenFamily::Unconstrained: return "gen_unc";
    case GenFamily::VertexQP: return "gen_vqp";
    case GenFamily::ScaledNonlinear: return "gen_snl";
  }
  return "gen";
}

bool genFamilyFind(const std::string& name, GenFamily& out) {
  for (GenFamily f : {GenFamily::ConvexQP, GenFamily::DegenerateQP, GenFamily::NonconvexQP,
                      GenFamily::ConvexNonlinear, GenFamily::NonconvexNonlinear,
                      GenFamily::BoundQP, GenFamily::BoundNonlinear, GenFamily::Unconstrained,
                      GenFamily::VertexQP, GenFamily::ScaledNonlinear})
    if (name == genFamilyName(f)) {
      out = f;
      return true;
    }
  return false;
}

GenProblem problemGenerated(GenFamily family, int32_t nAsked, uint64_t seed) {
  const int32_t n = std::max(nAsked, 5);
  const bool convex = family == GenFamily::ConvexQP || family == GenFamily::DegenerateQP ||
                      family == GenFamily::ConvexNonlinear || family == GenFamily::BoundQP ||
                      family == GenFamily::Unconstrained || family == GenFamily::VertexQP ||
                      family == GenFamily::ScaledNonlinear;
  const bool unconstrained = family == GenFamily::Unconstrained;
  const bool nonlinear = family == GenFamily::ConvexNonlinear ||
                         family == GenFamily::NonconvexNonlinear ||
                         family == GenFamily::BoundNonlinear || unconstrained ||
                         family == GenFamily::ScaledNonlinear;
  const bool rows =
      family != GenFamily::BoundQP && family != GenFamily::BoundNonlinear && !unconstrained;
  const bool vertex = family == GenFamily::VertexQP;
  const bool scaled = family == GenFamily::ScaledNonlinear;
  const double degenerate =
      family == GenFamily::DegenerateQP || vertex ? 1.0 / 3.0 : 0.0;
  Uniform u(seed * 0x9E3779B97F4A7C15ull + uint64_t(family) * 1000003ull + uint64_t(n));

  auto D = std::make_shared<GenData>();
  D->n = n;
  const int32_t m = !rows ? 0 : vertex ? n + n / 2 : std::max(2, n / 2);
  D->m = m;
  // Variables: the first mA of a random order are the pivots of the active rows (inside
  // their bounds, each in no other active row, so the active gradients are independent),
  // the next nb sit on a bound, the rest are inside.
  const int32_t nb = unconstrained ? 0 : std::max(1, n / 5);
  const int32_t mA =
      !rows ? 0 : vertex ? n - nb : std::min(std::max(1, (3 * m) / 5), n - nb - 1);
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  for (int32_t k = n - 1; k > 0; --k) std::swap(order[k], order[u.below(k + 1)]);
  std::vector<bool> pivot(n, false);
  for (int32_t k = 0; k < mA; ++k) pivot[order[k]] = true;
  std::vector<int32_t> others;  // every variable that is not a pivot
  for (int32_t k = mA; k < n; ++k) others.push_back(order[k]);

  GenProblem out;
  out.convex = convex;
  TestProblem& p = out.problem;
  p.n = n;
  p.m = m;
  p.xl.assign(n, -inf);
  p.xu.assign(n, inf);
  std::vector<double> xs(n), nu(n, 0.0);  // the optimum and its bound multipliers
  out.atBound.assign(n, false);
  // Curvature of the Lagrangian wanted along each variable at the optimum.
  std::vector<double> curv(n);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = order[k];
    xs[j] = u.in(-2.0, 2.0);
    curv[j] = u.in(0.2, 2.0);
    const bool boxed = !convex || (!unconstrained && u.chance(0.25));
    if (k >= mA && k < mA + nb) {  // on a bound
      out.atBound[j] = true;
      const bool lower = u.chance(0.5);
      const double mult = u.chance(degenerate) ? 0.0 : u.in(0.3, 3.0);
      if (lower) {
        p.xl[j] = xs[j];
        if (boxed) p.xu[j] = xs[j] + u.in(0.5, 3.0);
        nu[j] = -mult;
      } else {
        p.xu[j] = xs[j];
        if (boxed) p.xl[j] = xs[j] - u.in(0.5, 3.0);
        nu[j] = mult;
      }
      // Negative curvature is allowed where a positive multiplier holds the variable.
      if (!convex && mult > 0.0) curv[j] = u.in(-3.0, 0.5);
    } else {
      const double r = unconstrained ? 1.0 : u();  // r = 1: free
      if (boxed || r < 0.25) {
        p.xl[j] = xs[j] - u.in(0.3, 2.0);
        p.xu[j] = xs[j] + u.in(0.3, 2.0);
      } else if (r < 0.5) {
        p.xl[j] = xs[j] - u.in(0.3, 2.0);
      } else if (r < 0.75) {
        p.xu[j] = xs[j] + u.in(0.3, 2.0);
      }
    }
  }

  // Objective terms.
  D->d.assign(n, 0.0);
  D->b.assign(n, 0.0);
  D->g.assign(n, 0.0);
  D->l.assign(n, 0.0);
  D->s.assign(n, -inf);
  for (int32_t j = 0; j < n; ++j) {
    if (!nonlinear) continue;
    if (u.chance(0.3)) D->g[j] = convex ? u.in(0.1, 1.0) : u.sign() * u.in(0.1, 1.0);
    if (p.xl[j] > -inf && u.chance(0.4)) {
      D->s[j] = p.xl[j] - 1.0;  // log(x - s) >= 0 on the box
      D->l[j] = convex ? u.in(0.2, 2.0) : u.sign() * u.in(0.2, 2.0);
    }
  }
  for (int32_t k = 0; k < n; ++k) {  // about one pair per variable
    int32_t a = u.below(n), c = u.below(n);
    if (a == c) continue;
    D->pa.push_back(std::min(a, c));
    D->pb.push_back(std::max(a, c));
    D->w.push_back(u.in(0.1, 1.0));
  }

  // Rows: the first mA active (with their pivots), the rest inactive.
  std::vector<RowKind> kind(m);
  std::vector<double> mu(m, 0.0);  // Lagrange multipliers: grad f + sum mu_i grad c_i + nu = 0
  std::vector<int> side(m, 0);     // range rows: +1 active at the upper side, -1 lower, 0 none
  D->rowStart.assign(1, 0);
  D->expCol.assign(m, -1);
  D->e.assign(m, 0.0);
  for (int32_t i = 0; i < m; ++i) {
    const bool active = i < mA;
    const double r = u();
    kind[i] = r < 0.3 ? RowKind::Equal : r < 0.55 ? RowKind::Less : r < 0.8 ? RowKind::Greater
                                                                           : RowKind::Range;
    if (!active && kind[i] == RowKind::Equal) kind[i] = RowKind::Range;
    // Columns: the pivot and up to three other variables.
    std::vector<int32_t> cols;
    if (active) cols.push_back(order[i]);
    const int32_t extra = std::min<int32_t>(3, int32_t(others.size()));
    for (int32_t t = 0; t < extra; ++t) cols.push_back(others[u.below(int32_t(others.size()))]);
    if (!active) cols.push_back(u.below(n));  // inactive rows may hold pivots too
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    // The sign a row's curvature may take in the convex families (a less-than row convex,
    // a greater-than row concave, the others linear).
    const double convexSign = kind[i] == RowKind::Less ? 1.0 : kind[i] == RowKind::Greater ? -1.0 : 0.0;
    // Badly scaled rows: the row times 10^(-3..3), its multiplier divided by the same.
    const double rowScale = scaled ? std::pow(10.0, u.in(-3.0, 3.0)) : 1.0;
    for (int32_t c : cols) {
      D->col.push_back(c);
      D->a.push_back(rowScale * u.sign() * u.in(0.5, 2.0));
      double q = 0.0;
      if (nonlinear && u.chance(0.5)) q = (convex ? convexSign : u.sign()) * u.in(0.2, 1.0);
      D->q.push_back(rowScale * q);
    }
    D->rowStart.push_back(int32_t(D->col.size()));
    if (nonlinear && u.chance(0.3) && (!convex || convexSign != 0.0)) {
      D->expCol[i] = cols[u.below(int32_t(cols.size()))];
      D->e[i] = rowScale * (convex ? convexSign : u.sign()) * u.in(0.1, 0.5);
    }
    if (!active) continue;
    const double size = u.chance(degenerate) ? 0.0 : u.in(0.3, 3.0);
    switch (kind[i]) {
      case RowKind::Equal: mu[i] = u.sign() * u.in(0.3, 3.0); break;
      case RowKind::Less: mu[i] = size; break;
      case RowKind::Greater: mu[i] = -size; break;
      case RowKind::Range:
        side[i] = u.chance(0.5) ? 1 : -1;
        mu[i] = side[i] * size;
        break;
    }
    mu[i] /= rowScale;
  }

  // Curvature: d_j makes the Lagrangian's curvature along x_j the chosen one (convex
  // families: d_j itself the chosen one, the other terms only add).
  std::vector<double> extraCurv(n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (D->g[j] != 0.0) extraCurv[j] += D->g[j] * std::exp(xs[j]);
    if (D->l[j] != 0.0) extraCurv[j] += D->l[j] / ((xs[j] - D->s[j]) * (xs[j] - D->s[j]));
  }
  for (int32_t i = 0; i < m; ++i)
    for (int32_t k = D->rowStart[i]; k < D->rowStart[i + 1]; ++k) {
      double v = D->q[k];
      if (D->col[k] == D->expCol[i]) v += D->e[i] * std::exp(xs[D->col[k]]);
      extraCurv[D->col[k]] += mu[i] * v;
    }
  for (int32_t j = 0; j < n; ++j) D->d[j] = convex ? curv[j] : curv[j] - extraCurv[j];

  // Row bounds from the row values at the optimum.
  std::vector<double> cs(m), jac(D->col.size());
  genConstraints(*D, xs.data(), cs.data(), jac.data());
  p.cl.assign(m, -inf);
  p.cu.assign(m, inf);
  for (int32_t i = 0; i < m; ++i) {
    const bool active = i < mA;
    const double gap = active ? 0.0 : u.in(0.2, 2.0), width = u.in(0.5, 3.0);
    switch (kind[i]) {
      case RowKind::Equal: p.cl[i] = p.cu[i] = cs[i]; break;
      case RowKind::Less: p.cu[i] = cs[i] + gap; break;
      case RowKind::Greater: p.cl[i] = cs[i] - gap; break;
      case RowKind::Range:
        if (side[i] > 0) {
          p.cu[i] = cs[i];
          p.cl[i] = cs[i] - width;
        } else if (side[i] < 0) {
          p.cl[i] = cs[i];
          p.cu[i] = cs[i] + width;
        } else {
          p.cl[i] = cs[i] - gap;
          p.cu[i] = cs[i] + u.in(0.2, 2.0);
        }
        break;
    }
  }

  // Stationarity fixes the linear term: b = -(the rest of grad f) - J' mu - nu.
  std::vector<double> grad(n);
  genObjective(*D, xs.data(), nullptr, grad.data());  // b is still zero
  for (int32_t j = 0; j < n; ++j) D->b[j] = -grad[j] - nu[j];
  for (int32_t i = 0; i < m; ++i)
    for (int32_t k = D->rowStart[i]; k < D->rowStart[i + 1]; ++k) D->b[D->col[k]] -= mu[i] * jac[k];

  // Hessian pattern: per column the rows of its pairs above the diagonal, then the diagonal.
  std::vector<std::vector<int32_t>> above(n);
  for (size_t k = 0; k < D->w.size(); ++k) above[D->pb[k]].push_back(D->pa[k]);
  p.hessColStart.assign(1, 0);
  D->diagAt.resize(n);
  for (int32_t j = 0; j < n; ++j) {
    auto& rows = above[j];
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int32_t r : rows) p.hessRow.push_back(r);
    D->diagAt[j] = int32_t(p.hessRow.size());
    p.hessRow.push_back(j);
    p.hessColStart.push_back(int32_t(p.hessRow.size()));
  }
  D->pairAt.resize(D->w.size());
  for (size_t k = 0; k < D->w.size(); ++k) {
    const int32_t j = D->pb[k];
    const auto first = p.hessRow.begin() + p.hessColStart[j];
    D->pairAt[k] = int32_t(std::lower_bound(first, p.hessRow.begin() + D->diagAt[j], D->pa[k]) -
                           p.hessRow.begin());
  }

  p.name = testProblemStoredName(std::string(genFamilyName(family)) + "_s" +
                                 std::to_string(seed) + "_" + std::to_string(n));
  p.description = genFamilyDescription(family);
  p.jacRowStart = D->rowStart;
  p.jacCol = D->col;
  p.objective = [D](const double* x, double* f, double* g) { return genObjective(*D, x, f, g); };
  if (m > 0)
    p.constraints = [D](const double* x, double* c, double* j) {
      return genConstraints(*D, x, c, j);
    };
  p.hessian = [D](const double* x, double s, const double* y, double* h) {
    return genHessian(*D, x, s, y, h);
  };
  p.xStar = xs;
  genObjective(*D, xs.data(), &p.fStar, nullptr);
  // Not multimodal in the library's sense: fStar is the constructed minimum (near the start),
  // not a global one that every lower value must respect.
  p.multimodal = false;
  p.linearRows.assign(m, false);
  for (int32_t i = 0; i < m; ++i) {
    bool linear = D->expCol[i] < 0;
    for (int32_t k = D->rowStart[i]; k < D->rowStart[i + 1]; ++k) linear = linear && D->q[k] == 0.0;
    p.linearRows[i] = linear;
  }
  // The start: convex families anywhere near, the others close to the constructed minimum;
  // inside the bounds either way.
  const double spread = convex ? 2.0 : 0.3;
  p.x0.resize(n);
  for (int32_t j = 0; j < n; ++j)
    p.x0[j] = std::clamp(xs[j] + u.in(-spread, spread), p.xl[j], p.xu[j]);
  out.conMult.resize(m);
  for (int32_t i = 0; i < m; ++i) out.conMult[i] = kind[i] == RowKind::Greater ? -mu[i] : mu[i];
  return out;
}

bool problemGeneratedFind(const std::string& fullName, int64_t n, TestProblem& out) {
  std::string name = fullName;
  int variant = 0;  // 1 made infeasible, 2 made unbounded
  for (const char* suffix : {"_inf", "_unb"}) {
    const std::string sx = suffix;
    if (name.size() > sx.size() && name.compare(name.size() - sx.size(), sx.size(), sx) == 0) {
      variant = sx == "_inf" ? 1 : 2;
      name.resize(name.size() - sx.size());
    }
  }
  const size_t at = name.rfind("_s");
  if (at == std::string::npos || at + 2 >= name.size()) return false;
  GenFamily family;
  if (!genFamilyFind(name.substr(0, at), family)) return false;
  const std::string digits = name.substr(at + 2);
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const uint64_t seed = std::strtoull(digits.c_str(), nullptr, 10);
  const int32_t size = n <= 0 ? 20 : int32_t(std::min<int64_t>(n, 1 << 24));
  out = problemGenerated(family, size, seed).problem;
  if (variant == 1 && out.m == 0) return false;
  if (variant == 1) out = genMadeInfeasible(out);
  if (variant == 2) out = genMadeUnbounded(out);
  return true;
}

// The problem with a copy of its first row whose bounds leave no room beside the
// original's: infeasible whatever the rest.
TestProblem genMadeInfeasible(const TestProblem& t) {
  TestProblem q = t;
  const int32_t m = t.m, nnz = int32_t(t.jacCol.size());
  const int32_t len = t.jacRowStart[1] - t.jacRowStart[0];
  q.m = m + 1;
  for (int32_t k = 0; k < len; ++k) q.jacCol.push_back(t.jacCol[k]);
  q.jacRowStart.push_back(nnz + len);
  if (t.cu[0] < 1e19) {
    q.cl.push_back(t.cu[0] + 1.0);
    q.cu.push_back(kTestInf);
  } else {
    q.cl.push_back(-kTestInf);
    q.cu.push_back(t.cl[0] - 1.0);
  }
  q.linearRows.push_back(t.linearRows.empty() ? false : bool(t.linearRows[0]));
  const auto con = t.constraints;
  const auto hess = t.hessian;
  q.constraints = [con, m, nnz, len](const double* x, double* c, double* jac) {
    const int32_t rc = con(x, c, jac);
    if (c) c[m] = c[0];
    if (jac)
      for (int32_t k = 0; k < len; ++k) jac[nnz + k] = jac[k];
    return rc;
  };
  q.hessian = [hess, m](const double* x, double s, const double* y, double* out) {
    std::vector<double> y2(y, y + m);
    y2[0] += y[m];
    return hess(x, s, y2.data(), out);
  };
  q.fStar = std::nan("");
  q.xStar.clear();
  q.expect = TestExpect::Infeasible;
  q.name = testProblemStoredName(std::string(t.name) + "_inf");
  return q;
}

// The problem with one more variable, free, entering the objective as -x: unbounded.
TestProblem genMadeUnbounded(const TestProblem& t) {
  TestProblem q = t;
  const int32_t n = t.n;
  q.n = n + 1;
  q.xl.push_back(-kTestInf);
  q.xu.push_back(kTestInf);
  q.x0.push_back(0.0);
  q.hessColStart.push_back(q.hessColStart.back());
  q.multimodal = false;
  const auto f = t.objective;
  q.objective = [f, n](const double* x, double* v, double* g) {
    const int32_t rc = f(x, v, g);
    if (v) *v -= x[n];
    if (g) g[n] = -1.0;
    return rc;
  };
  q.fStar = std::nan("");
  q.xStar.clear();
  q.expect = TestExpect::Unbounded;
  q.name = testProblemStoredName(std::string(t.name) + "_unb");
  return q;
}

std::vector<TestProblem> problemsGenerated() {
  std::vector<TestProblem> all;
  const struct {
    GenFamily family;
    int32_t n;
    uint64_t seed;
  } registered[] = {{GenFamily::ConvexQP, 12, 1},
                    {GenFamily::DegenerateQP, 15, 2},
                    {GenFamily::NonconvexQP, 10, 3},
                    {GenFamily::ConvexNonlinear, 12, 4},
                    {GenFamily::NonconvexNonlinear, 10, 5},
                    {GenFamily::BoundQP, 12, 6},
                    {GenFamily::BoundNonlinear, 10, 7},
                    {GenFamily::Unconstrained, 10, 8},
                    {GenFamily::VertexQP, 10, 9},
                    {GenFamily::ScaledNonlinear, 12, 1}};
  for (const auto& r : registered) {
    TestProblem p = problemGenerated(r.family, r.n, r.seed).problem;
    p.name = genFamilyName(r.family);
    all.push_back(p);
  }
  return all;
}
