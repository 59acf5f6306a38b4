// problemsBounded.cpp - unconstrained and bound-constrained problems with analytic first
// and second derivatives.  Hock-Schittkowski problems, start points and optima from
// W. Hock and K. Schittkowski, "Test Examples for Nonlinear Programming Codes", Lecture
// Notes in Economics and Mathematical Systems 187 (1981); 1-based numbering as in the book.
#include "problems/problemsBounded.h"

#include <cmath>
#include <memory>
#include <string>

#include "problems/problemsDense.h"

namespace {

// Supplies smooth minimisation problems that have bounds at most, with hand-derived gradients and
// Hessians. For the fixed-size ones a builder hands bounds, start, callbacks and known optimum to
// problemDense; the callbacks read x and write second derivatives through 1-based accessors, while
// g stays 0-based. Objective callbacks fill f and g separately, as either pointer may be null.
// Hessian callbacks scale by s, write only the upper triangle and ignore the multipliers, there
// being no rows. The scalable chain builds its own sparse pattern, and its Hessian callback must
// fill values in exactly that order.
const double inf = kTestInf;

// ---- Rosenbrock's function in x1, x2 (HS1, HS2) ------------------------------------------------
void rosenObj(const Dense& d, double* f, double* g) {
  const double a = d.X(2) - d.X(1) * d.X(1), b = 1.0 - d.X(1);
  if (f) *f = 100.0 * a * a + b * b;
  if (g) {
    g[0] = -400.0 * d.X(1) * a - 2.0 * b;
    g[1] = 200.0 * a;
  }
}
void rosenHess(const Dense& d, double s, const double*) {
  d.H(1, 1) = s * (1200.0 * d.X(1) * d.X(1) - 400.0 * d.X(2) + 2.0);
  d.H(1, 2) = s * (-400.0 * d.X(1));
  d.H(2, 2) = s * 200.0;
}

// ---- HS3 -------------------------------------------------------------------------------------
void hs3Obj(const Dense& d, double* f, double* g) {
  const double a = d.X(2) - d.X(1);
  if (f) *f = d.X(2) + 1e-5 * a * a;
  if (g) {
    g[0] = -2e-5 * a;
    g[1] = 1.0 + 2e-5 * a;
  }
}
void hs3Hess(const Dense& d, double s, const double*) {
  d.H(1, 1) = s * 2e-5;
  d.H(1, 2) = -s * 2e-5;
  d.H(2, 2) = s * 2e-5;
}

// ---- HS4 -------------------------------------------------------------------------------------
void hs4Obj(const Dense& d, double* f, double* g) {
  const double a = d.X(1) + 1.0;
  if (f) *f = a * a * a / 3.0 + d.X(2);
  if (g) {
    g[0] = a * a;
    g[1] = 1.0;
  }
}
// x2 enters linearly, so (1, 1) is the sole nonzero entry; the others are not written and have to
// be zero already.
void hs4Hess(const Dense& d, double s, const double*) { d.H(1, 1) = s * 2.0 * (d.X(1) + 1.0); }

// ---- HS5 -------------------------------------------------------------------------------------
void hs5Obj(const Dense& d, double* f, double* g) {
  const double t = d.X(1) + d.X(2), u = d.X(1) - d.X(2);
  if (f) *f = std::sin(t) + u * u - 1.5 * d.X(1) + 2.5 * d.X(2) + 1.0;
  if (g) {
    g[0] = std::cos(t) + 2.0 * u - 1.5;
    g[1] = std::cos(t) - 2.0 * u + 2.5;
  }
}
void hs5Hess(const Dense& d, double s, const double*) {
  const double sn = std::sin(d.X(1) + d.X(2));
  d.H(1, 1) = s * (2.0 - sn);
  d.H(1, 2) = s * (-2.0 - sn);
  d.H(2, 2) = s * (2.0 - sn);
}

// ---- HS38 (Wood) -----------------------------------------------------------------------------
void hs38Obj(const Dense& d, double* f, double* g) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4);
  const double a = x2 - x1 * x1, c = x4 - x3 * x3;
  if (f) *f = 100.0 * a * a + (1 - x1) * (1 - x1) + 90.0 * c * c + (1 - x3) * (1 - x3) +
       10.1 * ((x2 - 1) * (x2 - 1) + (x4 - 1) * (x4 - 1)) + 19.8 * (x2 - 1) * (x4 - 1);
  if (g) {
    g[0] = -400.0 * x1 * a - 2.0 * (1 - x1);
    g[1] = 200.0 * a + 20.2 * (x2 - 1) + 19.8 * (x4 - 1);
    g[2] = -360.0 * x3 * c - 2.0 * (1 - x3);
    g[3] = 180.0 * c + 20.2 * (x4 - 1) + 19.8 * (x2 - 1);
  }
}
void hs38Hess(const Dense& d, double s, const double*) {
  d.H(1, 1) = s * (1200.0 * d.X(1) * d.X(1) - 400.0 * d.X(2) + 2.0);
  d.H(1, 2) = s * (-400.0 * d.X(1));
  // 200 from 100 (x2 - x1^2)^2 plus 20.2 from 10.1 (x2 - 1)^2; likewise (4, 4) is 180 + 20.2.
  // Pairs (1, 3), (1, 4) and (2, 3) share no term and stay unwritten.
  d.H(2, 2) = s * 220.2;
  d.H(2, 4) = s * 19.8;
  d.H(3, 3) = s * (1080.0 * d.X(3) * d.X(3) - 360.0 * d.X(4) + 2.0);
  d.H(3, 4) = s * (-360.0 * d.X(3));
  d.H(4, 4) = s * 200.2;
}

// ---- HS45 ------------------------------------------------------------------------------------
// The product of x_k over k = 1..5 except i and j (1-based; j = 0 excludes only i).
double productExcept(const Dense& d, int i, int j) {
  // Multiplying the remaining factors, rather than dividing the full product by x_i, keeps the
  // derivatives finite when a variable is at its lower bound 0.
  double p = 1.0;
  for (int k = 1; k <= 5; ++k)
    if (k != i && k != j) p *= d.X(k);
  return p;
}
void hs45Obj(const Dense& d, double* f, double* g) {
  if (f) *f = 2.0 - productExcept(d, 0, 0) / 120.0;
  if (g)
    for (int i = 1; i <= 5; ++i) g[i - 1] = -productExcept(d, i, 0) / 120.0;
}
// f is linear in each single variable, so the diagonal is zero; at the start, all 2, each pair
// gives -s * 8 / 120.
void hs45Hess(const Dense& d, double s, const double*) {
  for (int j = 2; j <= 5; ++j)
    for (int i = 1; i < j; ++i) d.H(i, j) = -s * productExcept(d, i, j) / 120.0;
}

// ---- HS110 -----------------------------------------------------------------------------------
void hs110Obj(const Dense& d, double* f, double* g) {
  double sum = 0.0, prod = 1.0;
  for (int i = 1; i <= 10; ++i) {
    // Both logarithms need 2 < x_i < 10; the bounds 2.001 and 9.999 stay inside that interval, but
    // a trial point outside it gives no finite value.
    const double a = std::log(d.X(i) - 2.0), b = std::log(10.0 - d.X(i));
    sum += a * a + b * b;
    prod *= d.X(i);
  }
  // dq/dx_i = 0.2 q / x_i, so the derivatives reuse q and need no products with a variable left
  // out.
  const double q = std::pow(prod, 0.2);
  if (f) *f = sum - q;
  if (g)
    for (int i = 1; i <= 10; ++i) {
      const double a = std::log(d.X(i) - 2.0), b = std::log(10.0 - d.X(i));
      g[i - 1] = 2.0 * a / (d.X(i) - 2.0) - 2.0 * b / (10.0 - d.X(i)) - 0.2 * q / d.X(i);
    }
}
void hs110Hess(const Dense& d, double s, const double*) {
  double prod = 1.0;
  for (int i = 1; i <= 10; ++i) prod *= d.X(i);
  const double q = std::pow(prod, 0.2);
  for (int j = 1; j <= 10; ++j) {
    for (int i = 1; i < j; ++i) d.H(i, j) = -s * 0.04 * q / (d.X(i) * d.X(j));
    const double x = d.X(j), a = std::log(x - 2.0), b = std::log(10.0 - x);
    // Differentiating q twice by x_j gives the factor 0.2 (0.2 - 1) = -0.16, positive here because
    // f subtracts q. The terms 1 - a and 1 - b come from differentiating log(u) / u.
    d.H(j, j) = s * (2.0 * (1.0 - a) / ((x - 2.0) * (x - 2.0)) +
                     2.0 * (1.0 - b) / ((10.0 - x) * (10.0 - x)) + 0.16 * q / (x * x));
  }
}

// ---- the saddle ------------------------------------------------------------------------------
void saddleObj(const Dense& d, double* f, double* g) {
  const double x = d.X(1), y = d.X(2);
  if (f) *f = x * x - y * y + 0.25 * y * y * y * y;
  if (g) {
    g[0] = 2.0 * x;
    g[1] = -2.0 * y + y * y * y;
  }
}
void saddleHess(const Dense& d, double s, const double*) {
  d.H(1, 1) = s * 2.0;
  d.H(2, 2) = s * (-2.0 + 3.0 * d.X(2) * d.X(2));
}

}  // namespace

TestProblem problemHs001() {
  return problemDense("hs001", "Hock-Schittkowski 1, Rosenbrock with x2 >= -1.5", 2, 0,
                      {-inf, -1.5}, {inf, inf}, {}, {}, {-2.0, 1.0}, rosenObj, nullptr,
                      rosenHess, 0.0, {1.0, 1.0});
}

// The start has x2 = 1, below its bound 1.5, so it is infeasible. With x2 = 1.5 the gradient in x1
// vanishes where 400 x1^3 - 598 x1 - 2 = 0, at x1 = 1.22437.
TestProblem problemHs002() {
  return problemDense("hs002", "Hock-Schittkowski 2, Rosenbrock with x2 >= 1.5 (active)", 2, 0,
                      {-inf, 1.5}, {inf, inf}, {}, {}, {-2.0, 1.0}, rosenObj, nullptr,
                      rosenHess, 0.0504261879, {1.2243707487, 1.5});
}

TestProblem problemHs003() {
  return problemDense("hs003", "Hock-Schittkowski 3, n = 2, x2 >= 0", 2, 0, {-inf, 0.0},
                      {inf, inf}, {}, {}, {10.0, 1.0}, hs3Obj, nullptr, hs3Hess, 0.0,
                      {0.0, 0.0});
}

TestProblem problemHs004() {
  return problemDense("hs004", "Hock-Schittkowski 4, n = 2, x1 >= 1, x2 >= 0", 2, 0, {1.0, 0.0},
                      {inf, inf}, {}, {}, {1.125, 0.125}, hs4Obj, nullptr, hs4Hess, 8.0 / 3.0,
                      {1.0, 0.0});
}

TestProblem problemHs005() {
  const double pi = 3.14159265358979323846;
  // The optimum is inside the box: x1 - x2 = 1 and x1 + x2 = -2 pi/3, whose cosine is -0.5, so the
  // gradient is -0.5 + 2 - 1.5 = 0 and -0.5 - 2 + 2.5 = 0.
  return problemDense("hs005", "Hock-Schittkowski 5, n = 2, a box", 2, 0, {-1.5, -3.0},
                      {4.0, 3.0}, {}, {}, {0.0, 0.0}, hs5Obj, nullptr, hs5Hess,
                      -0.5 * std::sqrt(3.0) - pi / 3.0, {0.5 - pi / 3.0, -0.5 - pi / 3.0});
}

TestProblem problemHs038() {
  return problemDense("hs038", "Hock-Schittkowski 38, Wood's function in the box [-10, 10]^4",
                      4, 0, std::vector<double>(4, -10.0), std::vector<double>(4, 10.0), {}, {},
                      {-3.0, -1.0, -3.0, -1.0}, hs38Obj, nullptr, hs38Hess, 0.0,
                      {1.0, 1.0, 1.0, 1.0});
}

// The start has x1 = 2, above its bound 1, so it is infeasible. f falls as the product grows, so
// every upper bound is active at the optimum: 2 - 120/120 = 1.
TestProblem problemHs045() {
  return problemDense("hs045", "Hock-Schittkowski 45, n = 5, 0 <= xi <= i", 5, 0,
                      std::vector<double>(5, 0.0), {1.0, 2.0, 3.0, 4.0, 5.0}, {}, {},
                      std::vector<double>(5, 2.0), hs45Obj, nullptr, hs45Hess, 1.0,
                      {1.0, 2.0, 3.0, 4.0, 5.0});
}

TestProblem problemHs110() {
  return problemDense("hs110", "Hock-Schittkowski 110, n = 10, the box [2.001, 9.999]^10", 10, 0,
                      std::vector<double>(10, 2.001), std::vector<double>(10, 9.999), {}, {},
                      std::vector<double>(10, 9.0), hs110Obj, nullptr, hs110Hess, -45.77846971,
                      std::vector<double>(10, 9.35025655));
}

// The gradient is exactly zero at the start, so a first-order test alone would stop there; only
// the curvature -2 in y shows the descent. xStar holds one of the two symmetric minima.
TestProblem problemSaddle() {
  return problemDense("saddle", "x^2 - y^2 + y^4/4 from its saddle point (0, 0)", 2, 0,
                      {-inf, -inf}, {inf, inf}, {}, {}, {0.0, 0.0}, saddleObj, nullptr,
                      saddleHess, -1.0, {0.0, std::sqrt(2.0)});
}

TestProblem problemBoundedChain(int32_t n) {
  n = std::max<int32_t>(n, 2);
  TestProblem p;
  p.name = n == kBoundedChainN ? "bnd_chain" : testProblemStoredName("bnd_chain_" + std::to_string(n));
  p.description = "sum (x_i - 2)^2 + sum (x_i - x_{i+1})^2 on [0, 1]^n, scalable";
  p.n = n;
  p.m = 0;
  p.xl.assign(n, 0.0);
  p.xu.assign(n, 1.0);
  p.jacRowStart.assign(1, 0);
  p.x0.resize(n);
  for (int32_t i = 0; i < n; ++i) p.x0[i] = 0.25 * (i % 3);
  p.hessColStart.assign(1, 0);
  // Column j of the upper triangle holds row j - 1, then j; column 0 has its diagonal alone. For n
  // = 3 the starts are 0, 1, 3, 5 and the rows 0, 0, 1, 1, 2.
  for (int32_t j = 0; j < n; ++j) {
    if (j > 0) p.hessRow.push_back(j - 1);
    p.hessRow.push_back(j);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.objective = [n](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      s += (x[i] - 2.0) * (x[i] - 2.0);
      // Assigned here and adjusted by the coupling loop below, so this loop must finish first; g
      // then needs no clearing by the caller.
      if (g) g[i] = 2.0 * (x[i] - 2.0);
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      const double d = x[i] - x[i + 1];
      s += d * d;
      if (g) {
        g[i] += 2.0 * d;
        g[i + 1] -= 2.0 * d;
      }
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [n](const double*, double s, const double*, double* h) {
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (j > 0) h[k++] = -2.0 * s;
      // An end variable is in one coupling and an inner one in two, so the diagonal is 4 s or 6 s.
      const double couplings = (j > 0 ? 1.0 : 0.0) + (j + 1 < n ? 1.0 : 0.0);
      h[k++] = s * (2.0 + 2.0 * couplings);
    }
    return 0;
  };
  // At x = 1 each (x_i - 2)^2 is 1 and the couplings vanish. Every gradient entry is -2, pushing
  // against the upper bounds.
  p.fStar = n;
  p.xStar.assign(n, 1.0);
  p.sized = [](int64_t size) {
    // The clamp runs in 64 bits before the narrowing cast, and its cap keeps the 2n - 1 Hessian
    // entries within int32_t.
    return problemBoundedChain(static_cast<int32_t>(std::clamp<int64_t>(size, 2, INT32_MAX / 4)));
  };
  return p;
}
