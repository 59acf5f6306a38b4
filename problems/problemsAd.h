// problemsAd.h - a second-order forward-mode number and the builder of small dense problems
// written once as formulas over it: gradients, Jacobians and Hessians are exact (to
// rounding) derivatives of those formulas (see TestProblem.h for the layout).
#pragma once

#include <cmath>
#include <functional>

#include "problems/TestProblem.h"

// A value with two first-order directions a, b and the mixed second-order part ab.
struct HD {
  double v = 0, a = 0, b = 0, ab = 0;
  HD() = default;
  HD(double x) : v(x) {}  // NOLINT: constants mix freely into the formulas
  HD(double v_, double a_, double b_, double ab_) : v(v_), a(a_), b(b_), ab(ab_) {}
};
inline HD operator+(HD x, HD y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
inline HD operator-(HD x, HD y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
inline HD operator-(HD x) { return {-x.v, -x.a, -x.b, -x.ab}; }
inline HD operator*(HD x, HD y) {
  return {x.v * y.v, x.a * y.v + x.v * y.a, x.b * y.v + x.v * y.b,
          x.ab * y.v + x.a * y.b + x.b * y.a + x.v * y.ab};
}
inline HD& operator+=(HD& x, HD y) { return x = x + y; }
// f(x) through f, f', f''.
inline HD chain(HD x, double f, double d1, double d2) {
  return {f, d1 * x.a, d1 * x.b, d1 * x.ab + d2 * x.a * x.b};
}
inline HD inv(HD x) { return chain(x, 1 / x.v, -1 / (x.v * x.v), 2 / (x.v * x.v * x.v)); }
inline HD operator/(HD x, HD y) { return x * inv(y); }
inline HD exp(HD x) {
  double e = std::exp(x.v);
  return chain(x, e, e, e);
}
inline HD sin(HD x) { return chain(x, std::sin(x.v), std::cos(x.v), -std::sin(x.v)); }
inline HD cos(HD x) { return chain(x, std::cos(x.v), -std::sin(x.v), -std::cos(x.v)); }
inline HD log(HD x) { return chain(x, std::log(x.v), 1 / x.v, -1 / (x.v * x.v)); }
inline HD sqrt(HD x) {
  const double s = std::sqrt(x.v);
  return chain(x, s, 0.5 / s, -0.25 / (s * x.v));
}
// |x| (x != 0).
inline HD fabs(HD x) { return x.v < 0 ? -x : x; }
// x^p for a real p (x > 0).
inline HD pwr(HD x, double p) {
  return chain(x, std::pow(x.v, p), p * std::pow(x.v, p - 1), p * (p - 1) * std::pow(x.v, p - 2));
}
inline HD pw(HD x, int k) {
  return chain(x, std::pow(x.v, k), k * std::pow(x.v, k - 1), k * (k - 1) * std::pow(x.v, k - 2));
}

using ObjFn = std::function<HD(const HD* x)>;
using ConFn = std::function<void(const HD* x, HD* c)>;

// A dense problem over the formulas f and c (c empty when m = 0): n variables with bounds
// xl, xu [n], m rows cl <= c(x) <= cu [m], start x0 [n], published optimum fStar at xStar
// [n] (NaN and empty when none is known).  A callback returns 1 where a formula is not
// finite.
TestProblem adProblem(const char* name, const char* description, int32_t n, int32_t m,
                      std::vector<double> xl, std::vector<double> xu, std::vector<double> cl,
                      std::vector<double> cu, std::vector<double> x0, ObjFn f, ConFn c,
                      double fStar, std::vector<double> xStar);
