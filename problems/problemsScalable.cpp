// problemsScalable.cpp - the optimal-control and hanging-chain problems of any size, and
// the pieces other scalable problems share.
#include "problems/problemsScalable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {
const double inf = kTestInf;
}  // namespace

TestProblem scalableFreeProblem(const char* base, bool registered, const char* description,
                                int32_t n, int32_t m) {
  TestProblem p;
  p.name = registered ? base : testProblemStoredName(std::string(base) + "_" + std::to_string(n));
  p.description = description;
  p.n = n;
  p.m = m;
  p.xl.assign(n, -inf);
  p.xu.assign(n, inf);
  return p;
}

int32_t scalableClampSize(int64_t v, int32_t lo) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, INT32_MAX / 4));
}

namespace {

// Solves the tridiagonal system (diagonal d[N], off-diagonals all equal to e) in place:
// rhs[N] becomes the solution.  d is overwritten.  The matrix must be nonsingular
// without pivoting (here: symmetric positive definite).
void solveTridiagonal(std::vector<double>& d, double e, std::vector<double>& rhs) {
  const size_t N = d.size();
  for (size_t i = 1; i < N; ++i) {  // eliminate the subdiagonal: rows 0..i-1 are upper
    const double l = e / d[i - 1];
    d[i] -= l * e;
    rhs[i] -= l * rhs[i - 1];
  }
  rhs[N - 1] /= d[N - 1];
  for (size_t i = N - 1; i-- > 0;) rhs[i] = (rhs[i] - e * rhs[i + 1]) / d[i];
}

}  // namespace

std::function<int32_t(const double*, double*, double*)> scalableTrackingObjective(
    int32_t N, double w, double alpha, std::shared_ptr<const std::vector<double>> yd) {
  return [N, w, alpha, yd](const double* x, double* f, double* g) {
    double sum = 0.0;
    for (int32_t i = 0; i < N; ++i) {
      const double r = x[i] - (*yd)[i], v = x[N + i];
      sum += 0.5 * w * r * r + 0.5 * alpha * w * v * v;
      if (g) {
        g[i] = w * r;
        g[N + i] = alpha * w * v;
      }
    }
    if (f) *f = sum;
    return 0;
  };
}

void scalableTrackingOptimum(TestProblem& p, const std::vector<double>& y,
                             const std::vector<double>& u, const std::vector<double>& jw,
                             double w, double alpha, std::vector<double>& yd) {
  const size_t N = y.size();
  double f = 0.0;
  for (size_t i = 0; i < N; ++i) {
    yd[i] = y[i] + alpha * jw[i];
    f += 0.5 * w * (alpha * jw[i]) * (alpha * jw[i]) + 0.5 * alpha * w * u[i] * u[i];
  }
  p.fStar = f;
  p.xStar = y;
  p.xStar.insert(p.xStar.end(), u.begin(), u.end());
}

TestProblem problemOptControl(int32_t N) {
  N = std::max<int32_t>(N, 2);
  const int32_t n = 2 * N;
  const double h = 1.0 / (N + 1), ih2 = 1.0 / (h * h), alpha = 0.01, umax = 1.0;
  TestProblem p = scalableFreeProblem(
      "optcontrol", N == 500,
      "semilinear elliptic optimal control, 1-D, n = 2N, control bounds (scalable)", n, N);
  std::fill(p.xl.begin() + N, p.xl.end(), -umax);
  std::fill(p.xu.begin() + N, p.xu.end(), umax);
  p.cl.assign(N, 0.0);
  p.cu.assign(N, 0.0);
  p.x0.assign(n, 0.0);

  // The optimal point: w gives the multipliers mu = alpha h w, the control is w cut to the
  // bounds, the state solves the equation for that control (Newton's method, whose
  // Jacobian A + 3 diag(y^2) is tridiagonal and positive definite).
  std::vector<double> w(N), u(N), y(N, 0.0);
  for (int32_t i = 0; i < N; ++i) {
    w[i] = 3.0 * std::sin(2.0 * M_PI * (i + 1) * h);
    u[i] = std::clamp(w[i], -umax, umax);
  }
  for (int iter = 0; iter < 50; ++iter) {
    std::vector<double> d(N), r(N);
    double stepMax = 0.0;
    for (int32_t i = 0; i < N; ++i) {
      const double ym = i > 0 ? y[i - 1] : 0.0, yp = i + 1 < N ? y[i + 1] : 0.0;
      r[i] = -((2.0 * y[i] - ym - yp) * ih2 + y[i] * y[i] * y[i] - u[i]);
      d[i] = 2.0 * ih2 + 3.0 * y[i] * y[i];
    }
    solveTridiagonal(d, -ih2, r);
    for (int32_t i = 0; i < N; ++i) {
      y[i] += r[i];
      stepMax = std::max(stepMax, std::fabs(r[i]));
    }
    if (stepMax <= 1e-15) break;
  }
  // Stationarity in y: h (y - yd) + J_y mu = 0 with J_y symmetric, so yd = y + alpha J_y w.
  auto yd = std::make_shared<std::vector<double>>(N);
  std::vector<double> jw(N);
  for (int32_t i = 0; i < N; ++i) {
    const double wm = i > 0 ? w[i - 1] : 0.0, wp = i + 1 < N ? w[i + 1] : 0.0;
    jw[i] = (2.0 * w[i] - wm - wp) * ih2 + 3.0 * y[i] * y[i] * w[i];
  }
  scalableTrackingOptimum(p, y, u, jw, h, alpha, *yd);

  // Row i: y_{i-1}, y_i, y_{i+1}, u_i.
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i < N; ++i) {
    if (i > 0) p.jacCol.push_back(i - 1);
    p.jacCol.push_back(i);
    if (i + 1 < N) p.jacCol.push_back(i + 1);
    p.jacCol.push_back(N + i);
    p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
  }
  testProblemDiagonalHessian(p);  // the Hessian of the Lagrangian is diagonal

  p.objective = scalableTrackingObjective(N, h, alpha, yd);
  p.constraints = [N, ih2](const double* x, double* c, double* jac) {
    int64_t k = 0;
    for (int32_t i = 0; i < N; ++i) {
      const double ym = i > 0 ? x[i - 1] : 0.0, yp = i + 1 < N ? x[i + 1] : 0.0;
      if (c) c[i] = (2.0 * x[i] - ym - yp) * ih2 + x[i] * x[i] * x[i] - x[N + i];
      if (!jac) continue;
      if (i > 0) jac[k++] = -ih2;
      jac[k++] = 2.0 * ih2 + 3.0 * x[i] * x[i];
      if (i + 1 < N) jac[k++] = -ih2;
      jac[k++] = -1.0;
    }
    return 0;
  };
  p.hessian = [N, h, alpha](const double* x, double s, const double* mu, double* hv) {
    for (int32_t i = 0; i < N; ++i) {
      hv[i] = s * h + 6.0 * x[i] * mu[i];
      hv[N + i] = s * alpha * h;
    }
    return 0;
  };
  p.sized = [](int64_t size) { return problemOptControl(scalableClampSize(size / 2, 2)); };
  return p;
}

TestProblem problemHangingChain(int32_t nh) {
  nh = std::max<int32_t>(nh, 2);
  const int32_t n = 2 * nh, m = nh + 1;
  const double a = 1.0, b = 3.0, L = 4.0, h = 1.0 / nh;
  TestProblem p = scalableFreeProblem(
      "chain", nh == 500,
      "hanging chain of length 4 (COPS), n = 2 nh, nh + 1 equalities (scalable)", n, m);
  // Rows 0..nh-1: the slope equations (end heights moved to the right-hand side); row nh: length.
  p.cl.assign(m, 0.0);
  p.cl[0] += a;
  p.cl[nh - 1] -= b;
  p.cl[nh] = L;
  p.cu = p.cl;
  // Positions: u_j at 2j (j < nh), u_nh at 2nh - 1, x_j at 2j - 1 (1 <= j < nh).
  auto iu = [nh](int32_t j) { return j < nh ? 2 * j : 2 * nh - 1; };
  auto ix = [](int32_t j) { return 2 * j - 1; };
  const double tmin = b > a ? 0.25 : 0.75, scale = 4.0 * std::fabs(b - a);
  p.x0.assign(n, 0.0);
  for (int32_t j = 0; j <= nh; ++j) {
    const double t = j * h;
    p.x0[iu(j)] = scale * (t - tmin);
    if (j > 0 && j < nh) p.x0[ix(j)] = scale * t * (0.5 * t - tmin) + a;
  }
  p.jacRowStart.assign(1, 0);
  for (int32_t j = 1; j <= nh; ++j) {  // x_{j-1}, u_{j-1}, x_j, u_j in increasing position
    if (j - 1 >= 1) p.jacCol.push_back(ix(j - 1));
    p.jacCol.push_back(iu(j - 1));
    if (j < nh) p.jacCol.push_back(ix(j));
    p.jacCol.push_back(iu(j));
    p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
  }
  for (int32_t j = 0; j <= nh; ++j) p.jacCol.push_back(iu(j));
  p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
  // Hessian: column u_j holds (x_j, u_j) and (u_j, u_j); the columns of x are empty.
  p.hessColStart.assign(1, 0);
  for (int32_t c = 0; c < n; ++c) {
    const bool isU = c % 2 == 0 || c == n - 1;
    if (isU) {
      const int32_t j = c == n - 1 ? nh : c / 2;
      if (j > 0 && j < nh) p.hessRow.push_back(ix(j));
      p.hessRow.push_back(c);
    }
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  // height_j: x_j, or the end heights; weight_j: the trapezoid weight times h.
  auto height = [nh, a, b, ix](const double* x, int32_t j) {
    return j == 0 ? a : j == nh ? b : x[ix(j)];
  };
  auto weight = [nh, h](int32_t j) { return j == 0 || j == nh ? 0.5 * h : h; };
  p.objective = [nh, iu, ix, height, weight](const double* x, double* f, double* g) {
    double sum = 0.0;
    for (int32_t j = 0; j <= nh; ++j) {
      const double u = x[iu(j)], s = std::sqrt(1.0 + u * u), X = height(x, j);
      sum += weight(j) * X * s;
      if (g) {
        g[iu(j)] = weight(j) * X * u / s;
        if (j > 0 && j < nh) g[ix(j)] = weight(j) * s;
      }
    }
    if (f) *f = sum;
    return 0;
  };
  p.constraints = [nh, h, iu, ix, weight](const double* x, double* c, double* jac) {
    int64_t k = 0;
    for (int32_t j = 1; j <= nh; ++j) {
      if (c) {
        const double xj = j < nh ? x[ix(j)] : 0.0, xm = j - 1 >= 1 ? x[ix(j - 1)] : 0.0;
        c[j - 1] = xj - xm - 0.5 * h * (x[iu(j)] + x[iu(j - 1)]);
      }
      if (!jac) continue;
      if (j - 1 >= 1) jac[k++] = -1.0;
      jac[k++] = -0.5 * h;
      if (j < nh) jac[k++] = 1.0;
      jac[k++] = -0.5 * h;
    }
    double len = 0.0;
    for (int32_t j = 0; j <= nh; ++j) {
      const double u = x[iu(j)], s = std::sqrt(1.0 + u * u);
      len += weight(j) * s;
      if (jac) jac[k++] = weight(j) * u / s;
    }
    if (c) c[nh] = len;
    return 0;
  };
  p.hessian = [nh, iu, height, weight](const double* x, double s, const double* y, double* hv) {
    int64_t k = 0;  // the pattern's order: by columns, u_j's column after x_j's empty one
    for (int32_t j = 0; j <= nh; ++j) {
      const double u = x[iu(j)], r = std::sqrt(1.0 + u * u), r3 = r * r * r;
      if (j > 0 && j < nh) hv[k++] = s * weight(j) * u / r;  // (x_j, u_j)
      hv[k++] = (s * height(x, j) + y[nh]) * weight(j) / r3;  // (u_j, u_j)
    }
    return 0;
  };
  p.fStar = std::numeric_limits<double>::quiet_NaN();
  p.sized = [](int64_t size) { return problemHangingChain(scalableClampSize(size / 2, 2)); };
  return p;
}
