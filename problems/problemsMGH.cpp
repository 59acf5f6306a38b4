// problemsMGH.cpp - More-Garbow-Hillstrom unconstrained problems and an L1-regularised
// quadratic, with analytic gradients and Hessians (upper triangle by columns).
#include "problems/problemsMGH.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "problems/problemsScalable.h"

namespace {

// Builds test problems one function at a time: each returns a TestProblem holding a start, a known
// optimum and closures for value, gradient and Hessian. A builder takes a skeleton, then adds the
// objective, the Hessian's column starts and row indices, and a closure that fills the Hessian
// values in exactly that order, so pattern and closure must change together. Objective closures
// write value and gradient only through non-null pointers, and Hessian closures multiply by the
// factor s. A closure that depends on the size captures n by value, so it stays usable after its
// builder has returned.
const double inf = kTestInf;

// The dense upper-triangle pattern of order n, and a block-diagonal one of 2 x 2 blocks.
void denseUpper(TestProblem& p) {
  // Reads p.n, so n has to be set first, and replaces any earlier pattern. Entry (i, j) with i <=
  // j lands at position j (j + 1) / 2 + i: n = 3 gives column starts {0, 1, 3, 6} and rows {0, 0,
  // 1, 0, 1, 2}.
  p.hessColStart.assign(1, 0);
  p.hessRow.clear();
  for (int32_t j = 0; j < p.n; ++j) {
    for (int32_t i = 0; i <= j; ++i) p.hessRow.push_back(i);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
}

// Fills the parts that do not depend on the formula. The caller still has to supply the objective,
// the Hessian closure and the Hessian pattern.
TestProblem unconstrained(const char* name, const char* description, int32_t n,
                          std::vector<double> x0, double fStar, std::vector<double> xStar) {
  TestProblem p;
  p.name = name;
  p.description = description;
  p.n = n;
  p.m = 0;
  p.xl.assign(n, -inf);
  p.xu.assign(n, inf);
  p.x0 = std::move(x0);
  p.jacRowStart = {0};
  p.fStar = fStar;
  p.xStar = std::move(xStar);
  return p;
}

// Names of the variable-size problems live as long as the registry.
const char* stored(const std::string& s) {
  static std::vector<std::string>* names = new std::vector<std::string>();
  for (const auto& t : *names)
    if (t == s) return t.c_str();
  names->push_back(s);
  return names->back().c_str();
}

}  // namespace

// The function splits into uncoupled pairs of neighbouring variables, and the loops step by two. n
// must be even: an odd last variable would get neither a gradient entry nor a Hessian column.
TestProblem problemExtRosenbrock(int32_t n) {
  std::vector<double> x0(n);
  for (int32_t i = 0; i < n; ++i) x0[i] = i % 2 == 0 ? -1.2 : 1.0;
  TestProblem p = unconstrained(n == 10 ? "ext_rosenbrock" : stored("ext_rosenbrock_" + std::to_string(n)),
                                "Extended Rosenbrock (More-Garbow-Hillstrom 21)", n, x0, 0.0,
                                std::vector<double>(n, 1.0));
  p.objective = [n](const double* x, double* f, double* g) {
    double sum = 0.0;
    for (int32_t i = 0; i + 1 < n; i += 2) {
      // At the start pair (-1.2, 1), a = 1 - 1.44 = -0.44 and b = 2.2, so the pair adds 19.36 +
      // 4.84 = 24.2 and its gradient is (-215.6, -88).
      const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
      sum += 100.0 * a * a + b * b;
      if (g) {
        g[i] = -400.0 * x[i] * a - 2.0 * b;
        g[i + 1] = 200.0 * a;
      }
    }
    if (f) *f = sum;
    return 0;
  };
  // Column i (even): (i, i); column i + 1: (i, i + 1), (i + 1, i + 1).
  p.hessColStart.assign(1, 0);
  for (int32_t i = 0; i + 1 < n; i += 2) {
    p.hessRow.push_back(i);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
    p.hessRow.push_back(i);
    p.hessRow.push_back(i + 1);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    // k moves three places per pair, in step with the pattern above. The start pair gives 1728 -
    // 400 + 2 = 1330, then 480 and 200, before scaling by s.
    for (int32_t i = 0, k = 0; i + 1 < n; i += 2, k += 3) {
      h[k] = s * (1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0);
      h[k + 1] = s * (-400.0 * x[i]);
      h[k + 2] = s * 200.0;
    }
    return 0;
  };
  return p;
}

TestProblem problemPowellSingular() {
  TestProblem p = unconstrained("powell_singular", "Powell singular (More-Garbow-Hillstrom 13)",
                                4, {3.0, -1.0, 0.0, 1.0}, 0.0, {0.0, 0.0, 0.0, 0.0});
  p.objective = [](const double* x, double* f, double* g) {
    const double a = x[0] + 10.0 * x[1], b = x[2] - x[3], c = x[1] - 2.0 * x[2],
                 d = x[0] - x[3];
    if (f) *f = a * a + 5.0 * b * b + c * c * c * c + 10.0 * d * d * d * d;
    if (g) {
      g[0] = 2.0 * a + 40.0 * d * d * d;
      g[1] = 20.0 * a + 4.0 * c * c * c;
      g[2] = 10.0 * b - 8.0 * c * c * c;
      g[3] = -10.0 * b - 40.0 * d * d * d;
    }
    return 0;
  };
  denseUpper(p);
  p.hessian = [](const double* x, double s, const double*, double* h) {
    const double c = x[1] - 2.0 * x[2], d = x[0] - x[3];
    // Second derivatives of c^4 and 10 d^4 with respect to c and d. The coefficients 1 and -2
    // inside c turn c2 into the entries c2, -2 c2 and 4 c2. Both vanish at the solution, which
    // leaves a matrix of rank two.
    const double c2 = 12.0 * c * c, d2 = 120.0 * d * d;
    // (0,0) (0,1) (1,1) (0,2) (1,2) (2,2) (0,3) (1,3) (2,3) (3,3)
    const double v[10] = {2.0 + d2, 20.0,       200.0 + c2, 0.0,  -2.0 * c2,
                          10.0 + 4.0 * c2, -d2, 0.0,        -10.0, 10.0 + d2};
    for (int k = 0; k < 10; ++k) h[k] = s * v[k];
    return 0;
  };
  return p;
}

TestProblem problemExtPowellSingular(int32_t nAsked) {
  // Integer division rounds down to a multiple of four, and the lower limit covers small requests:
  // 10 becomes 8, 3 becomes 4. The loops below rely on this to step through whole blocks.
  const int32_t n = std::max<int32_t>(4, nAsked / 4 * 4);
  TestProblem p = scalableFreeProblem("ext_powell", n == kExtPowellN,
                                      "extended Powell singular (More-Garbow-Hillstrom 22)", n, 0);
  p.jacRowStart = {0};
  p.fStar = 0.0;
  p.xStar.assign(n, 0.0);
  p.x0.resize(n);
  const double start[4] = {3.0, -1.0, 0.0, 1.0};
  for (int32_t j = 0; j < n; ++j) p.x0[j] = start[j % 4];
  p.objective = [n](const double* x, double* f, double* g) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; i += 4) {
      const double a = x[i] + 10.0 * x[i + 1], b = x[i + 2] - x[i + 3],
                   c = x[i + 1] - 2.0 * x[i + 2], d = x[i] - x[i + 3];
      sum += a * a + 5.0 * b * b + c * c * c * c + 10.0 * d * d * d * d;
      if (g) {
        g[i] = 2.0 * a + 40.0 * d * d * d;
        g[i + 1] = 20.0 * a + 4.0 * c * c * c;
        g[i + 2] = 10.0 * b - 8.0 * c * c * c;
        g[i + 3] = -10.0 * b - 40.0 * d * d * d;
      }
    }
    if (f) *f = sum;
    return 0;
  };
  // Dense 4 x 4 blocks: column i + k holds rows i .. i + k.
  p.hessColStart.assign(1, 0);
  for (int32_t i = 0; i < n; i += 4)
    for (int32_t k = 0; k < 4; ++k) {
      for (int32_t r = 0; r <= k; ++r) p.hessRow.push_back(i + r);
      p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
    }
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    for (int32_t i = 0; i < n; i += 4) {
      const double c = x[i + 1] - 2.0 * x[i + 2], d = x[i] - x[i + 3];
      const double c2 = 12.0 * c * c, d2 = 120.0 * d * d;
      // (0,0) (0,1) (1,1) (0,2) (1,2) (2,2) (0,3) (1,3) (2,3) (3,3) of the block
      const double v[10] = {2.0 + d2, 20.0,       200.0 + c2, 0.0,  -2.0 * c2,
                            10.0 + 4.0 * c2, -d2, 0.0,        -10.0, 10.0 + d2};
      // Each block owns ten consecutive values, so the block at i = 4 writes h[10] to h[19].
      for (int k = 0; k < 10; ++k) h[(i / 4) * 10 + k] = s * v[k];
    }
    return 0;
  };
  // Builds a fresh problem instead of resizing this one, because the pattern, the start and the
  // captured n all depend on the size.
  p.sized = [](int64_t size) { return problemExtPowellSingular(scalableClampSize(size, 4)); };
  return p;
}

TestProblem problemBeale() {
  TestProblem p = unconstrained("beale", "Beale (More-Garbow-Hillstrom 5)", 2, {1.0, 1.0}, 0.0,
                                {3.0, 0.5});
  static const double yv[3] = {1.5, 2.25, 2.625};
  p.objective = [](const double* x, double* f, double* g) {
    double sum = 0.0, g0 = 0.0, g1 = 0.0;
    for (int i = 1; i <= 3; ++i) {
      const double t = std::pow(x[1], i);
      // The minimizer (3, 0.5) cancels all three residuals: 3 * 0.5 = 1.5, 3 * 0.75 = 2.25, 3 *
      // 0.875 = 2.625. At the start t = 1, so the residuals equal the table and f = 14.203125.
      const double r = yv[i - 1] - x[0] * (1.0 - t);
      sum += r * r;
      g0 += 2.0 * r * (-(1.0 - t));
      g1 += 2.0 * r * (x[0] * i * std::pow(x[1], i - 1));
    }
    if (f) *f = sum;
    if (g) {
      g[0] = g0;
      g[1] = g1;
    }
    return 0;
  };
  denseUpper(p);
  p.hessian = [](const double* x, double s, const double*, double* h) {
    double h00 = 0.0, h01 = 0.0, h11 = 0.0;
    for (int i = 1; i <= 3; ++i) {
      const double t = std::pow(x[1], i);
      const double r = yv[i - 1] - x[0] * (1.0 - t);
      const double r0 = -(1.0 - t);                        // dr/dx0
      const double r1 = x[0] * i * std::pow(x[1], i - 1);  // dr/dx1
      // For i = 1 the residual is linear in x[1], so the term is zero. The test also avoids
      // pow(x[1], -1), which is infinite at x[1] = 0 and would give NaN when multiplied by i - 1 =
      // 0.
      const double r11 = i > 1 ? x[0] * i * (i - 1) * std::pow(x[1], i - 2) : 0.0;
      const double r01 = i * std::pow(x[1], i - 1);
      h00 += 2.0 * r0 * r0;
      h01 += 2.0 * (r0 * r1 + r * r01);
      h11 += 2.0 * (r1 * r1 + r * r11);
    }
    h[0] = s * h00;
    h[1] = s * h01;
    h[2] = s * h11;
    return 0;
  };
  return p;
}

TestProblem problemHelicalValley() {
  TestProblem p = unconstrained("helical_valley", "Helical valley (More-Garbow-Hillstrom 7)", 3,
                                {-1.0, 0.0, 0.0}, 0.0, {1.0, 0.0, 0.0});
  // theta = atan(x2/x1)/(2 pi) (+ 1/2 for x1 < 0); r = |(x1, x2)|.
  struct Parts {
    double a, b, t1, t2, t11, t12, t22, r;
  };
  static auto parts = [](const double* x) {
    const double pi = 3.14159265358979323846;
    Parts q;
    const double r2 = x[0] * x[0] + x[1] * x[1];
    q.r = std::sqrt(r2);
    // The added half makes theta continuous where x[0] changes sign with x[1] > 0, at 0.25 from
    // both sides. The start (-1, 0, 0) gives theta = 0.5, a = -5, b = 0 and f = 2500. The
    // derivatives below divide by r2, so x[0] and x[1] must not both be zero.
    const double theta = std::atan(x[1] / x[0]) / (2.0 * pi) + (x[0] < 0.0 ? 0.5 : 0.0);
    q.a = x[2] - 10.0 * theta;
    q.b = q.r - 1.0;
    q.t1 = -x[1] / (2.0 * pi * r2);
    q.t2 = x[0] / (2.0 * pi * r2);
    q.t11 = x[0] * x[1] / (pi * r2 * r2);
    // theta is harmonic, so its two pure second derivatives add up to zero; t11 has to be computed
    // first.
    q.t22 = -q.t11;
    q.t12 = (x[1] * x[1] - x[0] * x[0]) / (2.0 * pi * r2 * r2);
    return q;
  };
  p.objective = [](const double* x, double* f, double* g) {
    const Parts q = parts(x);
    if (f) *f = 100.0 * (q.a * q.a + q.b * q.b) + x[2] * x[2];
    if (g) {
      g[0] = 200.0 * (q.a * (-10.0 * q.t1) + q.b * x[0] / q.r);
      g[1] = 200.0 * (q.a * (-10.0 * q.t2) + q.b * x[1] / q.r);
      g[2] = 200.0 * q.a + 2.0 * x[2];
    }
    return 0;
  };
  denseUpper(p);
  p.hessian = [](const double* x, double s, const double*, double* h) {
    const Parts q = parts(x);
    const double a[3] = {-10.0 * q.t1, -10.0 * q.t2, 1.0};
    const double aa[3][3] = {{-10.0 * q.t11, -10.0 * q.t12, 0.0},
                             {-10.0 * q.t12, -10.0 * q.t22, 0.0},
                             {0.0, 0.0, 0.0}};
    const double r3 = q.r * q.r * q.r;
    const double b[3] = {x[0] / q.r, x[1] / q.r, 0.0};
    const double bb[3][3] = {{x[1] * x[1] / r3, -x[0] * x[1] / r3, 0.0},
                             {-x[0] * x[1] / r3, x[0] * x[0] / r3, 0.0},
                             {0.0, 0.0, 0.0}};
    int k = 0;
    // The factor 200 comes from differentiating 100 (a^2 + b^2) twice, and the entries are packed
    // column by column as denseUpper lists them. The separate x[2]^2 term adds 2 at (2, 2) alone.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i <= j; ++i)
        h[k++] = s * (200.0 * (a[i] * a[j] + q.a * aa[i][j] + b[i] * b[j] + q.b * bb[i][j]) +
                      (i == 2 && j == 2 ? 2.0 : 0.0));
    return 0;
  };
  return p;
}

TestProblem problemBrownBadlyScaled() {
  TestProblem p = unconstrained("brown_badly_scaled",
                                "Brown badly scaled (More-Garbow-Hillstrom 4)", 2, {1.0, 1.0},
                                0.0, {1e6, 2e-6});
  p.objective = [](const double* x, double* f, double* g) {
    const double a = x[0] - 1e6, b = x[1] - 2e-6, c = x[0] * x[1] - 2.0;
    if (f) *f = a * a + b * b + c * c;
    if (g) {
      g[0] = 2.0 * a + 2.0 * c * x[1];
      g[1] = 2.0 * b + 2.0 * c * x[0];
    }
    return 0;
  };
  denseUpper(p);
  p.hessian = [](const double* x, double s, const double*, double* h) {
    h[0] = s * (2.0 + 2.0 * x[1] * x[1]);
    // This is 2 (x[0] x[1] + c) with c = x[0] x[1] - 2; at the optimum the product is 2 and the
    // entry 4. The diagonal there is about 2 and 2e12, which shows the bad scaling.
    h[1] = s * (4.0 * x[0] * x[1] - 4.0);
    h[2] = s * (2.0 + 2.0 * x[0] * x[0]);
    return 0;
  };
  return p;
}

TestProblem problemTrigonometric(int32_t n) {
  TestProblem p = unconstrained(n == kTrigonometricN ? "trigonometric"
                                                     : stored("trigonometric_" + std::to_string(n)),
                                "Trigonometric (More-Garbow-Hillstrom 26)", n,
                                std::vector<double>(n, 1.0 / n), 0.0, std::vector<double>(n, 0.0));
  // f_i = n - sum_j cos x_j + i (1 - cos x_i) - sin x_i (i = 1..n); f = sum f_i^2.
  auto residuals = [n](const double* x, std::vector<double>& r) {
    double sc = 0.0;
    for (int32_t j = 0; j < n; ++j) sc += std::cos(x[j]);
    r.resize(n);
    for (int32_t i = 0; i < n; ++i)
      r[i] = n - sc + (i + 1) * (1.0 - std::cos(x[i])) - std::sin(x[i]);
  };
  p.objective = [n, residuals](const double* x, double* f, double* g) {
    std::vector<double> r;
    residuals(x, r);
    double sum = 0.0, rs = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      sum += r[i] * r[i];
      // Each residual contains all the cosines, so the gradient also needs the plain sum of the
      // residuals; with it one pass over j replaces a full Jacobian product.
      rs += r[i];
    }
    if (f) *f = sum;
    if (g)  // df_i/dx_j = sin x_j + delta_ij ((i+1) sin x_i - cos x_i)
      for (int32_t j = 0; j < n; ++j)
        g[j] = 2.0 * (rs * std::sin(x[j]) + r[j] * ((j + 1) * std::sin(x[j]) - std::cos(x[j])));
    return 0;
  };
  denseUpper(p);
  p.hessian = [n, residuals](const double* x, double s, const double*, double* h) {
    std::vector<double> r;
    residuals(x, r);
    double rs = 0.0;
    for (double v : r) rs += v;
    // J_ij = sin x_j + delta_ij c_i, c_i = (i+1) sin x_i - cos x_i; H = 2 (J'J + sum r_i Hess r_i),
    // Hess r_i = diag(cos x_j) + e_i e_i' ((i+1) cos x_i + sin x_i).
    std::vector<double> c(n);
    for (int32_t i = 0; i < n; ++i) c[i] = (i + 1) * std::sin(x[i]) - std::cos(x[i]);
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i <= j; ++i) {
        const double si = std::sin(x[i]), sj = std::sin(x[j]);
        // Summing the products of columns i and j of J over its n rows leaves n sin x_i sin x_j
        // and two cross terms with c, plus c_i^2 on the diagonal.
        double jtj = n * si * sj + c[i] * sj + c[j] * si;
        double second = 0.0;
        if (i == j) {
          jtj += c[i] * c[i];
          second = rs * std::cos(x[i]) + r[i] * ((i + 1) * std::cos(x[i]) + std::sin(x[i]));
        }
        h[k++] = s * 2.0 * (jtj + second);
      }
    return 0;
  };
  return p;
}

TestProblem problemVariablyDimensioned(int32_t n) {
  std::vector<double> x0(n);
  for (int32_t j = 0; j < n; ++j) x0[j] = 1.0 - static_cast<double>(j + 1) / n;
  TestProblem p = unconstrained(n == 10 ? "variably_dimensioned"
                                        : stored("variably_dimensioned_" + std::to_string(n)),
                                "Variably dimensioned (More-Garbow-Hillstrom 25)", n, x0, 0.0,
                                std::vector<double>(n, 1.0));
  // f = sum (x_j - 1)^2 + t^2 + t^4, t = sum j (x_j - 1).
  p.objective = [n](const double* x, double* f, double* g) {
    double sq = 0.0, t = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      sq += (x[j] - 1.0) * (x[j] - 1.0);
      t += (j + 1) * (x[j] - 1.0);
    }
    if (f) *f = sq + t * t + t * t * t * t;
    if (g)
      for (int32_t j = 0; j < n; ++j)
        g[j] = 2.0 * (x[j] - 1.0) + (2.0 * t + 4.0 * t * t * t) * (j + 1);
    return 0;
  };
  denseUpper(p);
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    double t = 0.0;
    for (int32_t j = 0; j < n; ++j) t += (j + 1) * (x[j] - 1.0);
    const double w = 2.0 + 12.0 * t * t;
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i <= j; ++i)
        h[k++] = s * ((i == j ? 2.0 : 0.0) + w * (i + 1) * (j + 1));
    return 0;
  };
  return p;
}

TestProblem problemL1Quadratic() {
  TestProblem p = unconstrained("l1_quadratic",
                                "1/2 |x - a|^2 + |x|_1, a = (3, -0.5, 1.5, -4) (algorithm 1)", 4,
                                {0.0, 0.0, 0.0, 0.0}, 7.125, {2.0, 0.0, 0.5, -3.0});
  // The objective closure covers the quadratic only, and this weight stands for the L1 term; fStar
  // counts both, 1.625 + 5.5 = 7.125 at x*.
  p.l1Weight = 1.0;
  // Moving each entry toward zero by the weight 1 gives x*: 3 becomes 2, 1.5 becomes 0.5, -4
  // becomes -3, and -0.5 stops at 0 because it is smaller than the weight.
  static const double a[4] = {3.0, -0.5, 1.5, -4.0};
  p.objective = [](const double* x, double* f, double* g) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      sum += 0.5 * (x[i] - a[i]) * (x[i] - a[i]);
      if (g) g[i] = x[i] - a[i];
    }
    if (f) *f = sum;
    return 0;
  };
  p.hessColStart = {0, 1, 2, 3, 4};
  p.hessRow = {0, 1, 2, 3};
  p.hessian = [](const double*, double s, const double*, double* h) {
    for (int i = 0; i < 4; ++i) h[i] = s;
    return 0;
  };
  return p;
}
