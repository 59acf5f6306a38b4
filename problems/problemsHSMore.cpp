// problemsHSMore.cpp - further small Hock-Schittkowski problems, written once as formulas
// over a second-order forward-mode number; the gradients, Jacobians and Hessians are
// exact (to rounding) derivatives of those formulas.  Problems, starts and optima from
// W. Hock and K. Schittkowski, "Test Examples for Nonlinear Programming Codes" (1981).
#include "problems/problemsHSMore.h"
#include "problems/problemsDense.h"

#include <cmath>

namespace {

const double inf = kTestInf;

// A value with two first-order directions a, b and the mixed second-order part ab.
struct HD {
  double v = 0, a = 0, b = 0, ab = 0;
  HD() = default;
  HD(double x) : v(x) {}  // NOLINT: constants mix freely into the formulas
  HD(double v_, double a_, double b_, double ab_) : v(v_), a(a_), b(b_), ab(ab_) {}
};
HD operator+(HD x, HD y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
HD operator-(HD x, HD y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
HD operator-(HD x) { return {-x.v, -x.a, -x.b, -x.ab}; }
HD operator*(HD x, HD y) {
  return {x.v * y.v, x.a * y.v + x.v * y.a, x.b * y.v + x.v * y.b,
          x.ab * y.v + x.a * y.b + x.b * y.a + x.v * y.ab};
}
// f(x) through f, f', f''.
HD chain(HD x, double f, double d1, double d2) {
  return {f, d1 * x.a, d1 * x.b, d1 * x.ab + d2 * x.a * x.b};
}
HD inv(HD x) { return chain(x, 1 / x.v, -1 / (x.v * x.v), 2 / (x.v * x.v * x.v)); }
HD operator/(HD x, HD y) { return x * inv(y); }
HD exp(HD x) {
  double e = std::exp(x.v);
  return chain(x, e, e, e);
}
HD sin(HD x) { return chain(x, std::sin(x.v), std::cos(x.v), -std::sin(x.v)); }
HD pw(HD x, int k) {
  return chain(x, std::pow(x.v, k), k * std::pow(x.v, k - 1), k * (k - 1) * std::pow(x.v, k - 2));
}

using ObjFn = HD (*)(const HD* x);
using ConFn = void (*)(const HD* x, HD* c);

// Builds a dense problem over formulas f and c (c may be null when m = 0).
TestProblem adProblem(const char* name, const char* description, int32_t n, int32_t m,
                      std::vector<double> xl, std::vector<double> xu, std::vector<double> cl,
                      std::vector<double> cu, std::vector<double> x0, ObjFn f, ConFn c,
                      double fStar, std::vector<double> xStar) {
  TestProblem p =
      problemDenseShell(name, description, n, m, std::move(xl), std::move(xu), std::move(cl),
                        std::move(cu), std::move(x0), fStar, std::move(xStar));
  auto seed = [n](const double* x, int i, int j) {
    std::vector<HD> h(n);
    for (int k = 0; k < n; ++k) h[k] = HD(x[k]);
    if (i >= 0) h[i].a = 1;
    if (j >= 0) h[j].b = 1;
    return h;
  };
  p.objective = [f, n, seed](const double* x, double* fv, double* g) {
    HD r = f(seed(x, -1, -1).data());
    if (!std::isfinite(r.v)) return 1;
    if (fv) *fv = r.v;
    if (g)
      for (int k = 0; k < n; ++k) g[k] = f(seed(x, k, -1).data()).a;
    return 0;
  };
  if (m > 0)
    p.constraints = [c, n, m, seed](const double* x, double* cv, double* jac) {
      std::vector<HD> r(m);
      c(seed(x, -1, -1).data(), r.data());
      for (int i = 0; i < m; ++i)
        if (!std::isfinite(r[i].v)) return 1;
      if (cv)
        for (int i = 0; i < m; ++i) cv[i] = r[i].v;
      if (jac)
        for (int k = 0; k < n; ++k) {
          c(seed(x, k, -1).data(), r.data());
          for (int i = 0; i < m; ++i) jac[int64_t(i) * n + k] = r[i].a;
        }
      return 0;
    };
  p.hessian = [f, c, n, m, seed](const double* x, double s, const double* y, double* h) {
    std::vector<HD> r(m > 0 ? m : 1);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= j; ++i) {
        auto xs = seed(x, i, j);
        double v = s * f(xs.data()).ab;
        if (m > 0 && y) {
          c(xs.data(), r.data());
          for (int k = 0; k < m; ++k) v += y[k] * r[k].ab;
        }
        h[j * (j + 1) / 2 + i] = v;
      }
    return 0;
  };
  return p;
}

#define X(k) x[(k)-1]
const double r2 = std::sqrt(2.0);

HD f10(const HD* x) { return X(1) - X(2); }
void c10(const HD* x, HD* c) { c[0] = -3.0 * X(1) * X(1) + 2.0 * X(1) * X(2) - X(2) * X(2) + 1.0; }
HD f11(const HD* x) { return pw(X(1) - 5.0, 2) + X(2) * X(2) - 25.0; }
void c11(const HD* x, HD* c) { c[0] = -X(1) * X(1) + X(2); }
HD f12(const HD* x) {
  return 0.5 * X(1) * X(1) + X(2) * X(2) - X(1) * X(2) - 7.0 * X(1) - 7.0 * X(2);
}
void c12(const HD* x, HD* c) { c[0] = 25.0 - 4.0 * X(1) * X(1) - X(2) * X(2); }
HD fRos(const HD* x) { return 100.0 * pw(X(2) - X(1) * X(1), 2) + pw(1.0 - X(1), 2); }
void c15(const HD* x, HD* c) {
  c[0] = X(1) * X(2) - 1.0;
  c[1] = X(1) + X(2) * X(2);
}
void c16(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2);
  c[1] = X(1) * X(1) + X(2);
}
void c17(const HD* x, HD* c) {
  c[0] = X(2) * X(2) - X(1);
  c[1] = X(1) * X(1) - X(2);
}
HD f18(const HD* x) { return 0.01 * X(1) * X(1) + X(2) * X(2); }
void c18(const HD* x, HD* c) {
  c[0] = X(1) * X(2) - 25.0;
  c[1] = X(1) * X(1) + X(2) * X(2) - 25.0;
}
HD f19(const HD* x) { return pw(X(1) - 10.0, 3) + pw(X(2) - 20.0, 3); }
void c19(const HD* x, HD* c) {
  c[0] = pw(X(1) - 5.0, 2) + pw(X(2) - 5.0, 2) - 100.0;
  c[1] = -pw(X(2) - 5.0, 2) - pw(X(1) - 6.0, 2) + 82.81;
}
HD f22(const HD* x) { return pw(X(1) - 2.0, 2) + pw(X(2) - 1.0, 2); }
void c22(const HD* x, HD* c) {
  c[0] = -X(1) - X(2) + 2.0;
  c[1] = -X(1) * X(1) + X(2);
}
HD f23(const HD* x) { return X(1) * X(1) + X(2) * X(2); }
void c23(const HD* x, HD* c) {
  c[0] = X(1) + X(2) - 1.0;
  c[1] = X(1) * X(1) + X(2) * X(2) - 1.0;
  c[2] = 9.0 * X(1) * X(1) + X(2) * X(2) - 9.0;
  c[3] = X(1) * X(1) - X(2);
  c[4] = X(2) * X(2) - X(1);
}
HD f26(const HD* x) { return pw(X(1) - X(2), 2) + pw(X(2) - X(3), 4); }
void c26(const HD* x, HD* c) { c[0] = (1.0 + X(2) * X(2)) * X(1) + pw(X(3), 4) - 3.0; }
HD f27(const HD* x) { return 0.01 * pw(X(1) - 1.0, 2) + pw(X(2) - X(1) * X(1), 2); }
void c27(const HD* x, HD* c) { c[0] = X(1) + X(3) * X(3) + 1.0; }
HD f28(const HD* x) { return pw(X(1) + X(2), 2) + pw(X(2) + X(3), 2); }
void c28(const HD* x, HD* c) { c[0] = X(1) + 2.0 * X(2) + 3.0 * X(3) - 1.0; }
HD f29(const HD* x) { return -X(1) * X(2) * X(3); }
void c29(const HD* x, HD* c) { c[0] = -X(1) * X(1) - 2.0 * X(2) * X(2) - 4.0 * X(3) * X(3) + 48.0; }
HD f30(const HD* x) { return X(1) * X(1) + X(2) * X(2) + X(3) * X(3); }
void c30(const HD* x, HD* c) { c[0] = X(1) * X(1) + X(2) * X(2) - 1.0; }
HD f31(const HD* x) { return 9.0 * X(1) * X(1) + X(2) * X(2) + 9.0 * X(3) * X(3); }
void c31(const HD* x, HD* c) { c[0] = X(1) * X(2) - 1.0; }
HD f32(const HD* x) { return pw(X(1) + 3.0 * X(2) + X(3), 2) + 4.0 * pw(X(1) - X(2), 2); }
void c32(const HD* x, HD* c) {
  c[0] = 6.0 * X(2) + 4.0 * X(3) - pw(X(1), 3) - 3.0;
  c[1] = 1.0 - X(1) - X(2) - X(3);
}
HD f33(const HD* x) { return (X(1) - 1.0) * (X(1) - 2.0) * (X(1) - 3.0) + X(3); }
void c33(const HD* x, HD* c) {
  c[0] = X(3) * X(3) - X(1) * X(1) - X(2) * X(2);
  c[1] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) - 4.0;
}
HD f34(const HD* x) { return -X(1); }
void c34(const HD* x, HD* c) {
  c[0] = X(2) - exp(X(1));
  c[1] = X(3) - exp(X(2));
}
HD f36(const HD* x) { return -X(1) * X(2) * X(3); }
void c36(const HD* x, HD* c) { c[0] = 72.0 - X(1) - 2.0 * X(2) - 2.0 * X(3); }
void c37(const HD* x, HD* c) {
  c[0] = 72.0 - X(1) - 2.0 * X(2) - 2.0 * X(3);
  c[1] = X(1) + 2.0 * X(2) + 2.0 * X(3);
}
HD f41(const HD* x) { return 2.0 - X(1) * X(2) * X(3); }
void c41(const HD* x, HD* c) { c[0] = X(1) + 2.0 * X(2) + 2.0 * X(3) - X(4); }
HD f42(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(2) - 2.0, 2) + pw(X(3) - 3.0, 2) + pw(X(4) - 4.0, 2);
}
void c42(const HD* x, HD* c) {
  c[0] = X(1) - 2.0;
  c[1] = X(3) * X(3) + X(4) * X(4) - 2.0;
}
HD f44(const HD* x) {
  return X(1) - X(2) - X(3) - X(1) * X(3) + X(1) * X(4) + X(2) * X(3) - X(2) * X(4);
}
void c44(const HD* x, HD* c) {
  c[0] = 8.0 - X(1) - 2.0 * X(2);
  c[1] = 12.0 - 4.0 * X(1) - X(2);
  c[2] = 12.0 - 3.0 * X(1) - 4.0 * X(2);
  c[3] = 8.0 - 2.0 * X(3) - X(4);
  c[4] = 8.0 - X(3) - 2.0 * X(4);
  c[5] = 5.0 - X(3) - X(4);
}
HD f46(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(3) - 1.0, 2) + pw(X(4) - 1.0, 4) + pw(X(5) - 1.0, 6);
}
void c46(const HD* x, HD* c) {
  c[0] = X(1) * X(1) * X(4) + sin(X(4) - X(5)) - 1.0;
  c[1] = X(2) + pw(X(3), 4) * X(4) * X(4) - 2.0;
}
HD f48(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(2) - X(3), 2) + pw(X(4) - X(5), 2); }
void c48(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3) + X(4) + X(5) - 5.0;
  c[1] = X(3) - 2.0 * (X(4) + X(5)) + 3.0;
}
void c49(const HD* x, HD* c) {
  c[0] = X(1) + X(2) + X(3) + 4.0 * X(4) - 7.0;
  c[1] = X(3) + 5.0 * X(5) - 6.0;
}
HD f50(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(2) - X(3), 2) + pw(X(3) - X(4), 4) + pw(X(4) - X(5), 2);
}
void c50(const HD* x, HD* c) {
  c[0] = X(1) + 2.0 * X(2) + 3.0 * X(3) - 6.0;
  c[1] = X(2) + 2.0 * X(3) + 3.0 * X(4) - 6.0;
  c[2] = X(3) + 2.0 * X(4) + 3.0 * X(5) - 6.0;
}
HD f56(const HD* x) { return -X(1) * X(2) * X(3); }
void c56(const HD* x, HD* c) {
  c[0] = X(1) - 4.2 * pw(sin(X(4)), 2);
  c[1] = X(2) - 4.2 * pw(sin(X(5)), 2);
  c[2] = X(3) - 4.2 * pw(sin(X(6)), 2);
  c[3] = X(1) + 2.0 * X(2) + 2.0 * X(3) - 7.2 * pw(sin(X(7)), 2);
}
HD f60(const HD* x) { return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(2) - X(3), 4); }
void c60(const HD* x, HD* c) { c[0] = X(1) * (1.0 + X(2) * X(2)) + pw(X(3), 4) - 4.0 - 3.0 * r2; }
HD f61(const HD* x) {
  return 4.0 * X(1) * X(1) + 2.0 * X(2) * X(2) + 2.0 * X(3) * X(3) - 33.0 * X(1) + 16.0 * X(2) -
         24.0 * X(3);
}
void c61(const HD* x, HD* c) {
  c[0] = 3.0 * X(1) - 2.0 * X(2) * X(2) - 7.0;
  c[1] = 4.0 * X(1) - X(3) * X(3) - 11.0;
}
HD f63(const HD* x) {
  return 1000.0 - X(1) * X(1) - 2.0 * X(2) * X(2) - X(3) * X(3) - X(1) * X(2) - X(1) * X(3);
}
void c63(const HD* x, HD* c) {
  c[0] = 8.0 * X(1) + 14.0 * X(2) + 7.0 * X(3) - 56.0;
  c[1] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) - 25.0;
}
HD f64(const HD* x) {
  return 5.0 * X(1) + 50000.0 / X(1) + 20.0 * X(2) + 72000.0 / X(2) + 10.0 * X(3) + 144000.0 / X(3);
}
void c64(const HD* x, HD* c) { c[0] = 1.0 - 4.0 / X(1) - 32.0 / X(2) - 120.0 / X(3); }
HD f65(const HD* x) {
  return pw(X(1) - X(2), 2) + pw(X(1) + X(2) - 10.0, 2) / 9.0 + pw(X(3) - 5.0, 2);
}
void c65(const HD* x, HD* c) { c[0] = 48.0 - X(1) * X(1) - X(2) * X(2) - X(3) * X(3); }
HD f66(const HD* x) { return 0.2 * X(3) - 0.8 * X(1); }
HD f77(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(3) - 1.0, 2) + pw(X(4) - 1.0, 4) +
         pw(X(5) - 1.0, 6);
}
void c77(const HD* x, HD* c) {
  c[0] = X(1) * X(1) * X(4) + sin(X(4) - X(5)) - 2.0 * r2;
  c[1] = X(2) + pw(X(3), 4) * X(4) * X(4) - 8.0 - r2;
}
HD f78(const HD* x) { return X(1) * X(2) * X(3) * X(4) * X(5); }
void c78(const HD* x, HD* c) {
  c[0] = X(1) * X(1) + X(2) * X(2) + X(3) * X(3) + X(4) * X(4) + X(5) * X(5) - 10.0;
  c[1] = X(2) * X(3) - 5.0 * X(4) * X(5);
  c[2] = pw(X(1), 3) + pw(X(2), 3) + 1.0;
}
HD f79(const HD* x) {
  return pw(X(1) - 1.0, 2) + pw(X(1) - X(2), 2) + pw(X(2) - X(3), 2) + pw(X(3) - X(4), 4) +
         pw(X(4) - X(5), 4);
}
void c79(const HD* x, HD* c) {
  c[0] = X(1) + X(2) * X(2) + pw(X(3), 3) - 2.0 - 3.0 * r2;
  c[1] = X(2) - X(3) * X(3) + X(4) + 2.0 - 2.0 * r2;
  c[2] = X(1) * X(5) - 2.0;
}
HD f80(const HD* x) { return exp(X(1) * X(2) * X(3) * X(4) * X(5)); }
HD f81(const HD* x) {
  return exp(X(1) * X(2) * X(3) * X(4) * X(5)) - 0.5 * pw(pw(X(1), 3) + pw(X(2), 3) + 1.0, 2);
}
#undef X

std::vector<double> all(int n, double v) { return std::vector<double>(n, v); }

}  // namespace

std::vector<TestProblem> problemsHSMore() {
  const double a56 = std::asin(std::sqrt(1 / 4.2)), b56 = std::asin(std::sqrt(5 / 7.2));
  return {
      adProblem("hs010", "Hock-Schittkowski 10, n = 2, linear objective, one quadratic inequality",
                2, 1, all(2, -inf), all(2, inf), {0}, {inf}, {-10, 10}, f10, c10, -1, {0, 1}),
      adProblem("hs011", "Hock-Schittkowski 11, n = 2, one quadratic inequality", 2, 1,
                all(2, -inf), all(2, inf), {0}, {inf}, {4.9, 0.1}, f11, c11, -8.498464254,
                {1.23477282749, 1.5246639255}),
      adProblem("hs012", "Hock-Schittkowski 12, n = 2, an ellipse", 2, 1, all(2, -inf), all(2, inf),
                {0}, {inf}, {0, 0}, f12, c12, -30, {2, 3}),
      adProblem("hs015", "Hock-Schittkowski 15, n = 2, Rosenbrock with two inequalities, x1 <= 0.5",
                2, 2, {-inf, -inf}, {0.5, inf}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c15, 306.5,
                {0.5, 2}),
      adProblem(
          "hs016",
          "Hock-Schittkowski 16, n = 2, Rosenbrock with two inequalities, bounds (local optima)", 2,
          2, {-0.5, -inf}, {0.5, 1}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c16, 0.25, {0.5, 0.25}),
      adProblem("hs017", "Hock-Schittkowski 17, n = 2, Rosenbrock with two inequalities, bounds", 2,
                2, {-0.5, -inf}, {0.5, 1}, {0, 0}, {inf, inf}, {-2, 1}, fRos, c17, 1, {0, 0}),
      adProblem("hs018", "Hock-Schittkowski 18, n = 2, two quadratic inequalities, bounds", 2, 2,
                {2, 0}, {50, 50}, {0, 0}, {inf, inf}, {2, 2}, f18, c18, 5,
                {std::sqrt(250.0), std::sqrt(2.5)}),
      adProblem("hs019", "Hock-Schittkowski 19, n = 2, cubic objective, two circles, bounds", 2, 2,
                {13, 0}, {100, 100}, {0, 0}, {inf, inf}, {20.1, 5.84}, f19, c19, -6961.81381,
                {14.095, 0.84296079}),
      adProblem("hs022", "Hock-Schittkowski 22, n = 2, a linear and a quadratic inequality", 2, 2,
                all(2, -inf), all(2, inf), {0, 0}, {inf, inf}, {2, 2}, f22, c22, 1, {1, 1}),
      adProblem("hs023", "Hock-Schittkowski 23, n = 2, five quadratic inequalities, bounds", 2, 5,
                all(2, -50), all(2, 50), all(5, 0), all(5, inf), {3, 1}, f23, c23, 2, {1, 1}),
      adProblem("hs026", "Hock-Schittkowski 26, n = 3, one nonlinear equality", 3, 1, all(3, -inf),
                all(3, inf), {0}, {0}, {-2.6, 2, 2}, f26, c26, 0, {1, 1, 1}),
      adProblem("hs027", "Hock-Schittkowski 27, n = 3, one nonlinear equality", 3, 1, all(3, -inf),
                all(3, inf), {0}, {0}, {2, 2, 2}, f27, c27, 0.04, {-1, 1, 0}),
      adProblem("hs028", "Hock-Schittkowski 28, n = 3, convex quadratic, one linear equality", 3, 1,
                all(3, -inf), all(3, inf), {0}, {0}, {-4, 1, 1}, f28, c28, 0, {0.5, -0.5, 0.5}),
      adProblem("hs029", "Hock-Schittkowski 29, n = 3, trilinear objective, an ellipsoid", 3, 1,
                all(3, -inf), all(3, inf), {0}, {inf}, {1, 1, 1}, f29, c29, -16 * r2,
                {4, 2 * r2, 2}),
      adProblem("hs030", "Hock-Schittkowski 30, n = 3, one quadratic inequality, bounds", 3, 1,
                {1, -10, -10}, all(3, 10), {0}, {inf}, {1, 1, 1}, f30, c30, 1, {1, 0, 0}),
      adProblem("hs031", "Hock-Schittkowski 31, n = 3, one bilinear inequality, bounds", 3, 1,
                {-10, 1, -10}, {10, 10, 1}, {0}, {inf}, {1, 1, 1}, f31, c31, 6,
                {1 / std::sqrt(3.0), std::sqrt(3.0), 0}),
      adProblem("hs032",
                "Hock-Schittkowski 32, n = 3, a cubic inequality, a linear equality, x >= 0", 3, 2,
                all(3, 0), all(3, inf), {0, 0}, {inf, 0}, {0.1, 0.7, 0.2}, f32, c32, 1, {0, 0, 1}),
      adProblem(
          "hs033",
          "Hock-Schittkowski 33, n = 3, two quadratic inequalities, bounds (several KKT points)", 3,
          2, all(3, 0), {inf, inf, 5}, {0, 0}, {inf, inf}, {0, 0, 3}, f33, c33, r2 - 6,
          {0, r2, r2}),
      adProblem("hs034", "Hock-Schittkowski 34, n = 3, two exponential inequalities, bounds", 3, 2,
                all(3, 0), {100, 100, 10}, {0, 0}, {inf, inf}, {0, 1.05, 2.9}, f34, c34,
                -std::log(std::log(10.0)), {std::log(std::log(10.0)), std::log(10.0), 10}),
      adProblem("hs036",
                "Hock-Schittkowski 36, n = 3, trilinear objective, one linear inequality, bounds",
                3, 1, all(3, 0), {20, 11, 42}, {0}, {inf}, {10, 10, 10}, f36, c36, -3300,
                {20, 11, 15}),
      adProblem("hs037",
                "Hock-Schittkowski 37, n = 3, trilinear objective, two linear inequalities, bounds",
                3, 2, all(3, 0), all(3, 42), {0, 0}, {inf, inf}, {10, 10, 10}, f36, c37, -3456,
                {24, 12, 12}),
      adProblem("hs041",
                "Hock-Schittkowski 41, n = 4, one linear equality, bounds, start outside them", 4,
                1, all(4, 0), {1, 1, 1, 2}, {0}, {0}, {2, 2, 2, 2}, f41, c41, 52.0 / 27.0,
                {2.0 / 3, 1.0 / 3, 1.0 / 3, 2}),
      adProblem("hs042", "Hock-Schittkowski 42, n = 4, a linear and a quadratic equality", 4, 2,
                all(4, -inf), all(4, inf), {0, 0}, {0, 0}, {1, 1, 1, 1}, f42, c42, 28 - 10 * r2,
                {2, 2, 0.6 * r2, 0.8 * r2}),
      adProblem("hs044",
                "Hock-Schittkowski 44, n = 4, indefinite quadratic, six linear inequalities, x >= "
                "0 (local optima)",
                4, 6, all(4, 0), all(4, inf), all(6, 0), all(6, inf), {0, 0, 0, 0}, f44, c44, -15,
                {0, 3, 0, 4}),
      adProblem("hs046", "Hock-Schittkowski 46, n = 5, two nonlinear equalities", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, {0.5 * r2, 1.75, 0.5, 2, 2}, f46, c46, 0,
                all(5, 1)),
      adProblem("hs048", "Hock-Schittkowski 48, n = 5, two linear equalities", 5, 2, all(5, -inf),
                all(5, inf), {0, 0}, {0, 0}, {3, 5, -3, 2, -2}, f48, c48, 0, all(5, 1)),
      adProblem("hs049", "Hock-Schittkowski 49, n = 5, two linear equalities, high powers", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, {10, 7, 2, -3, 0.8}, f46, c49, 0,
                all(5, 1)),
      adProblem("hs050", "Hock-Schittkowski 50, n = 5, three linear equalities", 5, 3, all(5, -inf),
                all(5, inf), all(3, 0), all(3, 0), {35, -31, 11, 5, -5}, f50, c50, 0, all(5, 1)),
      adProblem("hs056", "Hock-Schittkowski 56, n = 7, four trigonometric equalities", 7, 4,
                all(7, -inf), all(7, inf), all(4, 0), all(4, 0), {1, 1, 1, a56, a56, a56, b56}, f56,
                c56, -3.456,
                {2.4, 1.2, 1.2, std::asin(std::sqrt(2.4 / 4.2)), std::asin(std::sqrt(1.2 / 4.2)),
                 std::asin(std::sqrt(1.2 / 4.2)), 0.5 * M_PI}),
      adProblem("hs060", "Hock-Schittkowski 60, n = 3, one nonlinear equality, bounds", 3, 1,
                all(3, -10), all(3, 10), {0}, {0}, {2, 2, 2}, f60, c60, 0.0325682003,
                {1.104859024, 1.196674194, 1.535262257}),
      adProblem("hs061", "Hock-Schittkowski 61, n = 3, two quadratic equalities", 3, 2,
                all(3, -inf), all(3, inf), {0, 0}, {0, 0}, {0, 0, 0}, f61, c61, -143.6461422,
                {5.32677015, -2.11899864, 3.21046423}),
      adProblem("hs063", "Hock-Schittkowski 63, n = 3, a linear and a quadratic equality, x >= 0",
                3, 2, all(3, 0), all(3, inf), {0, 0}, {0, 0}, {2, 2, 2}, f63, c63, 961.7151721,
                {3.512118414, 0.2169881741, 3.552174034}),
      adProblem("hs064", "Hock-Schittkowski 64, n = 3, reciprocal terms, one inequality, x >= 1e-5",
                3, 1, all(3, 1e-5), all(3, inf), {0}, {inf}, {1, 1, 1}, f64, c64, 6299.842428,
                {108.7347175, 85.12613942, 204.3247078}),
      adProblem("hs065", "Hock-Schittkowski 65, n = 3, a ball, bounds", 3, 1, {-4.5, -4.5, -5},
                {4.5, 4.5, 5}, {0}, {inf}, {-5, 5, 0}, f65, c65, 0.9535288567,
                {3.650461821, 3.65046168, 4.6204170507}),
      adProblem("hs066", "Hock-Schittkowski 66, n = 3, two exponential inequalities, bounds", 3, 2,
                all(3, 0), {100, 100, 10}, {0, 0}, {inf, inf}, {0, 1.05, 2.9}, f66, c34,
                0.5181632741, {0.1841264879, 1.202167873, 3.327322322}),
      adProblem("hs077", "Hock-Schittkowski 77, n = 5, two nonlinear equalities", 5, 2,
                all(5, -inf), all(5, inf), {0, 0}, {0, 0}, all(5, 2), f77, c77, 0.24150513,
                {1.16617219, 1.182111389, 1.380257043, 1.506036274, 0.610920196}),
      adProblem("hs078",
                "Hock-Schittkowski 78, n = 5, product objective, three nonlinear equalities", 5, 3,
                all(5, -inf), all(5, inf), all(3, 0), all(3, 0), {-2, 1.5, 2, -1, -1}, f78, c78,
                -2.919700, {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
      adProblem("hs079", "Hock-Schittkowski 79, n = 5, three nonlinear equalities", 5, 3,
                all(5, -inf), all(5, inf), all(3, 0), all(3, 0), all(5, 2), f79, c79, 0.0787768209,
                {1.191127456, 1.362603165, 1.472817932, 1.635016619, 1.679081436}),
      adProblem("hs080",
                "Hock-Schittkowski 80, n = 5, exponential objective, three equalities, bounds", 5,
                3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2}, all(3, 0), all(3, 0),
                {-2, 2, 2, -1, -1}, f80, c78, 0.0539498478,
                {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
      adProblem("hs081",
                "Hock-Schittkowski 81, n = 5, exponential objective, three equalities, bounds", 5,
                3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2}, all(3, 0), all(3, 0),
                {-2, 2, 2, -1, -1}, f81, c78, 0.0539498478,
                {-1.71714357, 1.59570969, 1.827245753, -0.7636430782, -0.7636430782}),
  };
}
