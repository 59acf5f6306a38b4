// problemsAd.cpp - the builder of small dense problems over the forward-mode number.
#include "problems/problemsAd.h"

#include <vector>

#include "problems/problemsDense.h"

// Turns a function template instance written over HD into the value, gradient, Jacobian and
// Hessian callbacks of a dense problem. Each callback reruns f or c with chosen variables seeded,
// reading first derivatives from a and mixed second derivatives from ab. The closures capture by
// value, so they outlive this call.
TestProblem adProblem(const char* name, const char* description, int32_t n, int32_t m,
                      std::vector<double> xl, std::vector<double> xu, std::vector<double> cl,
                      std::vector<double> cu, std::vector<double> x0, ObjFn f, ConFn c,
                      double fStar, std::vector<double> xStar) {
  TestProblem p =
      problemDenseShell(name, description, n, m, std::move(xl), std::move(xu), std::move(cl),
                        std::move(cu), std::move(x0), fStar, std::move(xStar));
  // An index of -1 leaves that direction unseeded; i == j seeds both on one variable, giving a
  // pure second derivative.
  auto seed = [n](const double* x, int i, int j) {
    std::vector<HD> h(n);
    for (int k = 0; k < n; ++k) h[k] = HD(x[k]);
    if (i >= 0) h[i].a = 1;
    if (j >= 0) h[j].b = 1;
    return h;
  };
  p.objective = [f, n, seed](const double* x, double* fv, double* g) {
    HD r = f(seed(x, -1, -1).data());
    // Checked before any output is written, so a failed evaluation leaves fv and g untouched.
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
          // Dense rows: with n = 3, row 1 and column 2 go to slot 5.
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
        // Packed upper triangle by columns: i = 1, j = 2 lands in slot 4.
        h[j * (j + 1) / 2 + i] = v;
      }
    return 0;
  };
  return p;
}

