// problemsLarge.cpp - the obstacle, Bratu control, Broyden least-squares, portfolio and
// many-rows problems of any size, with their sparse derivatives written out.
#include "problems/problemsLarge.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "problems/problemsScalable.h"

namespace {

const double inf = kTestInf;

// out = A v for the 5-point Laplacian on an nx-by-nx grid (point k = i nx + j, zero values
// outside the grid): 4 v_k minus the four neighbours.
void gridLaplace(int32_t nx, const double* v, double* out) {
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int64_t k = int64_t(i) * nx + j;
      double s = 4.0 * v[k];
      if (i > 0) s -= v[k - nx];
      if (j > 0) s -= v[k - 1];
      if (j + 1 < nx) s -= v[k + 1];
      if (i + 1 < nx) s -= v[k + nx];
      out[k] = s;
    }
}

// The upper triangle of the 5-point Laplacian's pattern in compressed columns for the
// first nx^2 variables (column k: rows k - nx, k - 1, k), appended to colStart / row;
// colStart must hold the start of column 0 already.
void gridLaplacePattern(int32_t nx, std::vector<int32_t>& colStart, std::vector<int32_t>& row) {
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int32_t k = i * nx + j;
      if (i > 0) row.push_back(k - nx);
      if (j > 0) row.push_back(k - 1);
      row.push_back(k);
      colStart.push_back(static_cast<int32_t>(row.size()));
    }
}

// Scatters s A into values laid out as gridLaplacePattern lays out the pattern.
void gridLaplaceValues(int32_t nx, double s, double* values) {
  int64_t q = 0;
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      if (i > 0) values[q++] = -s;
      if (j > 0) values[q++] = -s;
      values[q++] = 4.0 * s;
    }
}

// Solves the tridiagonal system with subdiagonal a (a[0] unused), diagonal d and
// superdiagonal c (c[N-1] unused) in place: rhs becomes the solution, d is overwritten.
// No pivoting: the matrix must be diagonally dominant.
void solveTridiagonal(const std::vector<double>& a, std::vector<double>& d,
                      const std::vector<double>& c, std::vector<double>& rhs) {
  const size_t N = d.size();
  for (size_t i = 1; i < N; ++i) {  // rows 0..i-1 are upper triangular
    const double l = a[i] / d[i - 1];
    d[i] -= l * c[i - 1];
    rhs[i] -= l * rhs[i - 1];
  }
  rhs[N - 1] /= d[N - 1];
  for (size_t i = N - 1; i-- > 0;) rhs[i] = (rhs[i] - c[i] * rhs[i + 1]) / d[i];
}

// Solves (A / h2 - diag(e)) z = r by conjugate gradients (the matrix must be positive
// definite); z starts at zero and ends within a relative residual of 1e-15.
std::vector<double> gridSolve(int32_t nx, double h2, const std::vector<double>& e,
                              const std::vector<double>& r) {
  const size_t N = r.size();
  std::vector<double> z(N, 0.0), res = r, dir = r, ad(N);
  auto dot = [N](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t k = 0; k < N; ++k) s += a[k] * b[k];
    return s;
  };
  double rr = dot(res, res);
  const double stop = 1e-30 * rr;
  for (size_t it = 0; it < 20 * N + 100 && rr > stop; ++it) {
    gridLaplace(nx, dir.data(), ad.data());
    for (size_t k = 0; k < N; ++k) ad[k] = ad[k] / h2 - e[k] * dir[k];
    const double alpha = rr / dot(dir, ad);
    for (size_t k = 0; k < N; ++k) {
      z[k] += alpha * dir[k];
      res[k] -= alpha * ad[k];
    }
    const double rrNew = dot(res, res);
    for (size_t k = 0; k < N; ++k) dir[k] = res[k] + rrNew / rr * dir[k];
    rr = rrNew;
  }
  return z;
}

}  // namespace

TestProblem problemObstacle(int32_t nx) {
  nx = std::max<int32_t>(nx, 2);
  const int32_t n = nx * nx;
  const double h = 1.0 / (nx + 1);
  TestProblem p = scalableFreeProblem(
      "obstacle", nx == kObstacleNx,
      "obstacle (torsion type) QP on an nx-by-nx grid, |v| <= distance to the boundary", n, 0);
  std::vector<double> w(n), xs(n);
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int32_t k = i * nx + j;
      const double px = (j + 1) * h, py = (i + 1) * h;
      const double d = std::min({px, 1.0 - px, py, 1.0 - py});
      p.xl[k] = -d;
      p.xu[k] = d;
      w[k] = 0.8 * std::sin(2.0 * M_PI * px) * std::sin(M_PI * py);
      xs[k] = std::clamp(w[k], -d, d);
    }
  // b = A v* on the free points; on a clamped one the gradient A v* - b takes the sign
  // that the bound's multiplier asks for.
  auto b = std::make_shared<std::vector<double>>(n);
  gridLaplace(nx, xs.data(), b->data());
  double f = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double z = h * h * (0.5 + std::fabs(w[k]) - p.xu[k]);
    if (w[k] > p.xu[k]) (*b)[k] += z;
    if (w[k] < p.xl[k]) (*b)[k] -= z;
  }
  std::vector<double> av(n);
  gridLaplace(nx, xs.data(), av.data());
  for (int32_t k = 0; k < n; ++k) f += 0.5 * xs[k] * av[k] - (*b)[k] * xs[k];
  p.fStar = f;
  p.xStar = xs;
  p.x0.assign(n, 0.0);
  p.jacRowStart.assign(1, 0);
  p.hessColStart.assign(1, 0);
  gridLaplacePattern(nx, p.hessColStart, p.hessRow);
  p.objective = [nx, n, b](const double* x, double* f, double* g) {
    std::vector<double> ax(n);
    gridLaplace(nx, x, ax.data());
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      s += 0.5 * x[k] * ax[k] - (*b)[k] * x[k];
      if (g) g[k] = ax[k] - (*b)[k];
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [nx](const double*, double s, const double*, double* hv) {
    gridLaplaceValues(nx, s, hv);
    return 0;
  };
  p.sized = [](int64_t size) {
    return problemObstacle(scalableClampSize(int64_t(std::ceil(std::sqrt(double(size)))), 2));
  };
  return p;
}

TestProblem problemBratuControl(int32_t nx) {
  nx = std::max<int32_t>(nx, 2);
  const int32_t N = nx * nx, n = 2 * N;
  const double h = 1.0 / (nx + 1), h2 = h * h, alpha = 0.01;
  TestProblem p = scalableFreeProblem(
      "bratu_ctl", nx == kBratuControlNx,
      "control of a 2-D Bratu-type equation, n = 2 nx^2, nx^2 equalities, control bounds", n, N);
  std::fill(p.xl.begin() + N, p.xl.end(), -1.0);
  std::fill(p.xu.begin() + N, p.xu.end(), 1.0);
  p.cl.assign(N, 0.0);
  p.cu.assign(N, 0.0);
  p.x0.assign(n, 0.0);

  // The control w cut to its bounds; the state solves the equation for it (Newton's
  // method, each step by conjugate gradients on A / h^2 - diag(exp(y)), positive definite
  // for the small states met here).
  std::vector<double> w(N), u(N), y(N, 0.0), ey(N), F(N);
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int32_t k = i * nx + j;
      w[k] = 3.0 * std::sin(2.0 * M_PI * (j + 1) * h) * std::sin(M_PI * (i + 1) * h);
      u[k] = std::clamp(w[k], -1.0, 1.0);
    }
  for (int iter = 0; iter < 30; ++iter) {
    gridLaplace(nx, y.data(), F.data());
    double res = 0.0;
    for (int32_t k = 0; k < N; ++k) {
      ey[k] = std::exp(y[k]);
      F[k] = -(F[k] / h2 - ey[k] - u[k]);
      res = std::max(res, std::fabs(F[k]));
    }
    if (res <= 1e-11) break;
    const std::vector<double> step = gridSolve(nx, h2, ey, F);
    for (int32_t k = 0; k < N; ++k) y[k] += step[k];
  }
  // Stationarity in y: h^2 (y - yd) + J_y mu = 0 with mu = alpha h^2 w and J_y symmetric.
  auto yd = std::make_shared<std::vector<double>>(N);
  std::vector<double> aw(N);
  gridLaplace(nx, w.data(), aw.data());
  for (int32_t k = 0; k < N; ++k) aw[k] = aw[k] / h2 - std::exp(y[k]) * w[k];
  scalableTrackingOptimum(p, y, u, aw, h2, alpha, *yd);

  // Row k: the state's neighbours and itself in increasing position, then its control.
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int32_t k = i * nx + j;
      if (i > 0) p.jacCol.push_back(k - nx);
      if (j > 0) p.jacCol.push_back(k - 1);
      p.jacCol.push_back(k);
      if (j + 1 < nx) p.jacCol.push_back(k + 1);
      if (i + 1 < nx) p.jacCol.push_back(k + nx);
      p.jacCol.push_back(N + k);
      p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
    }
  testProblemDiagonalHessian(p);

  p.objective = scalableTrackingObjective(N, h2, alpha, yd);
  p.constraints = [nx, N, h2](const double* x, double* c, double* jac) {
    if (c) {
      gridLaplace(nx, x, c);
      for (int32_t k = 0; k < N; ++k) c[k] = c[k] / h2 - std::exp(x[k]) - x[N + k];
    }
    if (!jac) return 0;
    int64_t q = 0;
    for (int32_t i = 0; i < nx; ++i)
      for (int32_t j = 0; j < nx; ++j) {
        const int32_t k = i * nx + j;
        if (i > 0) jac[q++] = -1.0 / h2;
        if (j > 0) jac[q++] = -1.0 / h2;
        jac[q++] = 4.0 / h2 - std::exp(x[k]);
        if (j + 1 < nx) jac[q++] = -1.0 / h2;
        if (i + 1 < nx) jac[q++] = -1.0 / h2;
        jac[q++] = -1.0;
      }
    return 0;
  };
  p.hessian = [N, h2, alpha](const double* x, double s, const double* mu, double* hv) {
    for (int32_t k = 0; k < N; ++k) {
      hv[k] = s * h2 - (mu ? mu[k] : 0.0) * std::exp(x[k]);
      hv[N + k] = s * alpha * h2;
    }
    return 0;
  };
  p.sized = [](int64_t size) {
    return problemBratuControl(
        scalableClampSize(int64_t(std::ceil(std::sqrt(double(size) / 2.0))), 2));
  };
  return p;
}

TestProblem problemBroydenLeastSquares(int32_t n) {
  n = std::max<int32_t>(n, 2);
  TestProblem p = scalableFreeProblem(
      "broyden_ls", n == kBroydenLsN,
      "Broyden tridiagonal residuals as least squares (MGH 30), zero residual", n, 0);
  p.x0.assign(n, -1.0);
  // r and its Jacobian's three diagonals (sub, main, super) at x.
  auto residuals = [n](const double* x, double* r, double* dmain) {
    for (int32_t i = 0; i < n; ++i) {
      const double xm = i > 0 ? x[i - 1] : 0.0, xp = i + 1 < n ? x[i + 1] : 0.0;
      if (r) r[i] = (3.0 - 2.0 * x[i]) * x[i] - xm - 2.0 * xp + 1.0;
      if (dmain) dmain[i] = 3.0 - 4.0 * x[i];
    }
  };
  // The root of r by Newton's method from the start (the Jacobian stays diagonally
  // dominant along the way).
  std::vector<double> xs = p.x0, r(n), d(n), sub(n, -1.0), sup(n, -2.0);
  for (int iter = 0; iter < 50; ++iter) {
    residuals(xs.data(), r.data(), d.data());
    double res = 0.0;
    for (double v : r) res = std::max(res, std::fabs(v));
    if (res <= 1e-15) break;
    for (double& v : r) v = -v;
    solveTridiagonal(sub, d, sup, r);
    for (int32_t i = 0; i < n; ++i) xs[i] += r[i];
  }
  p.fStar = 0.0;
  p.xStar = xs;
  p.numTerms = n;
  p.termJacRowStart.assign(1, 0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) p.termJacCol.push_back(j);
    p.termJacRowStart.push_back(static_cast<int32_t>(p.termJacCol.size()));
  }
  p.jacRowStart.assign(1, 0);
  // J'J is pentadiagonal: column k holds rows max(0, k - 2)..k.
  p.hessColStart.assign(1, 0);
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t i = std::max(0, k - 2); i <= k; ++i) p.hessRow.push_back(i);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.terms = [n, residuals](const double* x, double* rv, double* jac) {
    std::vector<double> dm(n);
    residuals(x, rv, dm.data());
    if (!jac) return 0;
    int64_t q = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) jac[q++] = -1.0;
      jac[q++] = dm[i];
      if (i + 1 < n) jac[q++] = -2.0;
    }
    return 0;
  };
  p.objective = [n, residuals](const double* x, double* f, double* g) {
    std::vector<double> rv(n), dm(n);
    residuals(x, rv.data(), dm.data());
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += 0.5 * rv[i] * rv[i];
    if (f) *f = s;
    if (g) {  // g = J'r
      for (int32_t j = 0; j < n; ++j) {
        double v = dm[j] * rv[j];
        if (j > 0) v += -2.0 * rv[j - 1];
        if (j + 1 < n) v += -1.0 * rv[j + 1];
        g[j] = v;
      }
    }
    return 0;
  };
  p.hessian = [n, residuals](const double* x, double s, const double*, double* hv) {
    std::vector<double> rv(n), dm(n);
    residuals(x, rv.data(), dm.data());
    const int64_t nnz = 3 * int64_t(n) - 3;
    std::fill(hv, hv + nnz, 0.0);
    // Entry (a, b), a <= b <= a + 2, sits at the start of column b plus a - max(0, b - 2).
    auto at = [](int32_t a, int32_t b) {
      const int64_t start = b == 0 ? 0 : b == 1 ? 1 : 3 * int64_t(b) - 3;
      return start + a - std::max(0, b - 2);
    };
    for (int32_t i = 0; i < n; ++i) {  // row i of J: columns i - 1, i, i + 1
      const int32_t cols[3] = {i - 1, i, i + 1};
      const double vals[3] = {-1.0, dm[i], -2.0};
      for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
          if (cols[a] < 0 || cols[b] >= n) continue;
          hv[at(cols[a], cols[b])] += s * vals[a] * vals[b];
        }
      hv[at(i, i)] += s * rv[i] * -4.0;  // r_i's own curvature
    }
    return 0;
  };
  p.sized = [](int64_t size) { return problemBroydenLeastSquares(scalableClampSize(size, 2)); };
  return p;
}

TestProblem problemPortfolio(int32_t n) {
  n = std::max<int32_t>(n, 8);
  TestProblem p = scalableFreeProblem(
      "portfolio", n == kPortfolioN,
      "portfolio QP: tridiagonal covariance, budget row sum x = 1, 0 <= x <= 2/n", n, 1);
  const double cap = 2.0 / n, e = 0.3, lambda = 1.0 / n;
  p.xl.assign(n, 0.0);
  p.xu.assign(n, cap);
  p.cl = {1.0};
  p.cu = {1.0};
  p.linearRows = {true};
  p.x0.assign(n, 1.0 / n);
  auto q = std::make_shared<std::vector<double>>(n);
  for (int32_t i = 0; i < n; ++i) (*q)[i] = 1.0 + 0.05 * ((int64_t(i) * 37) % 11);
  // The minimizer: i % 4 == 0 at zero, i % 4 == 1 at the cap, the rest free with weights
  // scaled so that the budget holds (each below 1.5 / n < cap).
  std::vector<double> xs(n, 0.0);
  double capped = 0.0, freeSum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 4 == 1) {
      xs[i] = cap;
      capped += cap;
    } else if (i % 4 >= 2) {
      xs[i] = 1.0 + 0.5 * std::sin(double(i));
      freeSum += xs[i];
    }
  }
  for (int32_t i = 0; i < n; ++i)
    if (i % 4 >= 2) xs[i] *= (1.0 - capped) / freeSum;
  // r from stationarity: Q x* - r + lambda 1 - zl + zu = 0.
  auto r = std::make_shared<std::vector<double>>(n);
  double f = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double qx = (*q)[i] * xs[i];
    if (i > 0) qx -= e * xs[i - 1];
    if (i + 1 < n) qx -= e * xs[i + 1];
    const double z = (0.5 + 0.1 * (i % 3)) / n;
    (*r)[i] = qx + lambda + (i % 4 == 0 ? -z : i % 4 == 1 ? z : 0.0);
    f += 0.5 * xs[i] * qx - (*r)[i] * xs[i];
  }
  p.fStar = f;
  p.xStar = xs;
  p.jacRowStart = {0, n};
  for (int32_t j = 0; j < n; ++j) p.jacCol.push_back(j);
  p.hessColStart.assign(1, 0);
  for (int32_t k = 0; k < n; ++k) {
    if (k > 0) p.hessRow.push_back(k - 1);
    p.hessRow.push_back(k);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.objective = [n, e, q, r](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      double qx = (*q)[i] * x[i];
      if (i > 0) qx -= e * x[i - 1];
      if (i + 1 < n) qx -= e * x[i + 1];
      s += 0.5 * x[i] * qx - (*r)[i] * x[i];
      if (g) g[i] = qx - (*r)[i];
    }
    if (f) *f = s;
    return 0;
  };
  p.constraints = [n](const double* x, double* c, double* jac) {
    if (c) {
      double s = 0.0;
      for (int32_t j = 0; j < n; ++j) s += x[j];
      c[0] = s;
    }
    if (jac) std::fill(jac, jac + n, 1.0);
    return 0;
  };
  p.hessian = [n, e, q](const double*, double s, const double*, double* hv) {
    int64_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (j > 0) hv[k++] = -e * s;
      hv[k++] = (*q)[j] * s;
    }
    return 0;
  };
  p.sized = [](int64_t size) { return problemPortfolio(scalableClampSize(size, 8)); };
  return p;
}

TestProblem problemManyRows(int32_t n) {
  n = std::max<int32_t>(n, 8);
  const int32_t m = 5 * n;
  TestProblem p = scalableFreeProblem(
      "manyrows", n == kManyRowsN,
      "strictly convex objective, m = 5n two-entry linear inequality rows, n/2 active", n, m);
  p.x0.assign(n, 0.0);
  p.linearRows.assign(m, true);
  std::vector<double> xs(n);
  for (int32_t i = 0; i < n; ++i) xs[i] = std::sin(0.3 * i) + 0.5 * std::cos(double(i));
  // Row k of block b = k / n holds columns j = k % n and (j + 1 + b) % n, coefficients
  // 1 and +-(0.5 + 0.1 b); blocks 0, 2, 4 are upper-bounded rows, 1 and 3 lower-bounded.
  std::vector<double> jacVal;
  std::vector<double> y(m, 0.0);
  p.jacRowStart.assign(1, 0);
  p.cl.assign(m, -inf);
  p.cu.assign(m, inf);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t b = k / n, j = k % n, j2 = (j + 1 + b) % n;
    const double a2 = (b % 2 ? -1.0 : 1.0) * (0.5 + 0.1 * b);
    if (j < j2) {
      p.jacCol.insert(p.jacCol.end(), {j, j2});
      jacVal.insert(jacVal.end(), {1.0, a2});
    } else {
      p.jacCol.insert(p.jacCol.end(), {j2, j});
      jacVal.insert(jacVal.end(), {a2, 1.0});
    }
    p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
    const double ax = xs[j] + a2 * xs[j2];
    // Active: block 0, even j, j + 1 < n (disjoint column pairs, independent gradients).
    const bool active = b == 0 && j % 2 == 0 && j + 1 < n;
    const double slack = active ? 0.0 : 0.1 + 0.05 * (k % 7);
    if (b % 2 == 0) {
      p.cu[k] = ax + slack;
      if (active) y[k] = 0.5 + 0.25 * ((j / 2) % 3);
    } else {
      p.cl[k] = ax - slack;
    }
  }
  // t from stationarity: 2 (x* - t) + grad of the quartic + A' y = 0.
  auto t = std::make_shared<std::vector<double>>(xs);
  std::vector<double> g4(n, 0.0);
  double quartic = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double d = xs[i] - xs[i + 1];
    quartic += 0.1 * d * d * d * d;
    g4[i] += 0.4 * d * d * d;
    g4[i + 1] -= 0.4 * d * d * d;
  }
  for (int32_t k = 0; k < m; ++k)
    for (int32_t q = p.jacRowStart[k]; q < p.jacRowStart[k + 1]; ++q) g4[p.jacCol[q]] += y[k] * jacVal[q];
  double f = quartic;
  for (int32_t i = 0; i < n; ++i) {
    (*t)[i] += 0.5 * g4[i];
    f += (xs[i] - (*t)[i]) * (xs[i] - (*t)[i]);
  }
  p.fStar = f;
  p.xStar = xs;
  p.hessColStart.assign(1, 0);
  for (int32_t k = 0; k < n; ++k) {
    if (k > 0) p.hessRow.push_back(k - 1);
    p.hessRow.push_back(k);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.objective = [n, t](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      s += (x[i] - (*t)[i]) * (x[i] - (*t)[i]);
      if (g) g[i] = 2.0 * (x[i] - (*t)[i]);
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      const double d = x[i] - x[i + 1];
      s += 0.1 * d * d * d * d;
      if (g) {
        g[i] += 0.4 * d * d * d;
        g[i + 1] -= 0.4 * d * d * d;
      }
    }
    if (f) *f = s;
    return 0;
  };
  auto vals = std::make_shared<std::vector<double>>(jacVal);
  auto cols = std::make_shared<std::vector<int32_t>>(p.jacCol);
  auto starts = std::make_shared<std::vector<int32_t>>(p.jacRowStart);
  p.constraints = [m, vals, cols, starts](const double* x, double* c, double* jac) {
    for (int32_t k = 0; k < m; ++k) {
      double s = 0.0;
      for (int32_t q = (*starts)[k]; q < (*starts)[k + 1]; ++q) s += (*vals)[q] * x[(*cols)[q]];
      if (c) c[k] = s;
    }
    if (jac) std::copy(vals->begin(), vals->end(), jac);
    return 0;
  };
  p.hessian = [n](const double* x, double s, const double*, double* hv) {
    // Column k: (k - 1, k) then (k, k).
    int64_t q = 0;
    for (int32_t k = 0; k < n; ++k) {
      double diag = 2.0;
      if (k > 0) {
        const double d = x[k - 1] - x[k];
        hv[q++] = -1.2 * d * d * s;
        diag += 1.2 * d * d;
      }
      if (k + 1 < n) {
        const double d = x[k] - x[k + 1];
        diag += 1.2 * d * d;
      }
      hv[q++] = diag * s;
    }
    return 0;
  };
  p.sized = [](int64_t size) { return problemManyRows(scalableClampSize(size, 8)); };
  return p;
}

TestProblem problemSolidFuel(int32_t nx) {
  nx = std::max<int32_t>(nx, 2);
  const int32_t n = nx * nx;
  const double h = 1.0 / (nx + 1), h2 = h * h, lambda = 5.0;
  TestProblem p = scalableFreeProblem(
      "solid_fuel", nx == kSolidFuelNx,
      "2-D Bratu energy (solid fuel ignition, lambda 5) with a source, n = nx^2", n, 0);
  p.x0.assign(n, 0.0);
  std::vector<double> u(n), au(n);
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < nx; ++j)
      u[int64_t(i) * nx + j] = std::sin(M_PI * (i + 1) * h) * std::sin(M_PI * (j + 1) * h);
  gridLaplace(nx, u.data(), au.data());
  // The source, times h^2: the gradient A u - h^2 (lambda exp(u) + s) vanishes at u*.
  auto hs = std::make_shared<std::vector<double>>(n);
  for (int32_t k = 0; k < n; ++k) (*hs)[k] = au[k] - h2 * lambda * std::exp(u[k]);
  p.xStar = u;
  p.jacRowStart.assign(1, 0);
  p.hessColStart.assign(1, 0);
  gridLaplacePattern(nx, p.hessColStart, p.hessRow);
  const double c = lambda * h2;
  p.objective = [nx, n, c, hs](const double* x, double* f, double* g) {
    std::vector<double> ax(n);
    gridLaplace(nx, x, ax.data());
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      const double e = std::exp(x[k]);
      sum += 0.5 * x[k] * ax[k] - c * e - (*hs)[k] * x[k];
      if (g) g[k] = ax[k] - c * e - (*hs)[k];
    }
    if (f) *f = sum;
    return std::isfinite(sum) ? 0 : 1;
  };
  p.hessian = [nx, c](const double* x, double s, const double*, double* hv) {
    gridLaplaceValues(nx, s, hv);
    // The diagonal is the last entry of each column.
    int64_t q = 0;
    for (int32_t i = 0; i < nx; ++i)
      for (int32_t j = 0; j < nx; ++j) {
        q += (i > 0) + (j > 0);
        hv[q++] -= s * c * std::exp(x[int64_t(i) * nx + j]);
      }
    return 0;
  };
  p.objective(u.data(), &p.fStar, nullptr);
  p.sized = [](int64_t size) {
    return problemSolidFuel(scalableClampSize(int64_t(std::ceil(std::sqrt(double(size)))), 2));
  };
  return p;
}
