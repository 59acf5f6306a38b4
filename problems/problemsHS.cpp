// problemsHS.cpp - constrained Hock-Schittkowski problems with analytic first
// and second derivatives.  Problems, start points and optima from W. Hock and
// K. Schittkowski, "Test Examples for Nonlinear Programming Codes", Lecture
// Notes in Economics and Mathematical Systems 187 (1981); where K. Schittkowski's
// later "More Test Examples for Nonlinear Programming Codes" (1987) and its
// revised tables corrected an optimum, the corrected value is used.
//
// The problems are small, so they are stored dense: the Jacobian row by row
// (every column of every row) and the Hessian's whole upper triangle column
// by column.  The formulas below use the book's 1-based numbering: X(k) is
// x_k, J(i, k) the derivative of row i with respect to x_k, H(i, k) the
// (i, k) entry of the Hessian (either order).
#include "problems/problemsHS.h"
#include "problems/problemsDense.h"

#include <algorithm>
#include <cmath>

// Builds small constrained test problems whose values, gradients, Jacobians and Hessians come from
// hand-written formulas over fully dense patterns. Each problemHs factory hands its bounds, start,
// known optimum and three formula functions to problemDense, which gets the patterns from
// problemDenseShell and wraps the formulas in callbacks. A callback zeroes its derivative array
// before the formula runs, and the formulas rely on that both for entries they skip and for
// entries they build up with +=. The Hessian is s times the objective's plus the sum of y[i] times
// that of row i. Rows are 0-based in c and y but 1-based in J, so y[3] belongs to J(4, k).
TestProblem problemDenseShell(const char* name, const char* description, int32_t n, int32_t m,
                              std::vector<double> xl, std::vector<double> xu,
                              std::vector<double> cl, std::vector<double> cu,
                              std::vector<double> x0, double fStar, std::vector<double> xStar) {
  TestProblem p;
  p.name = name;
  p.description = description;
  p.n = n;
  p.m = m;
  p.xl = std::move(xl);
  p.xu = std::move(xu);
  p.cl = std::move(cl);
  p.cu = std::move(cu);
  p.x0 = std::move(x0);
  // Row i owns jacCol[jacRowStart[i]] up to jacRowStart[i + 1], so the start array has m + 1
  // entries and begins with 0. With n = 3 and m = 2 it becomes 0, 3, 6. With m = 0 it stays the
  // single 0 and jacCol is empty.
  p.jacRowStart.assign(1, 0);
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < n; ++j) p.jacCol.push_back(j);
    p.jacRowStart.push_back(static_cast<int32_t>(p.jacCol.size()));
  }
  // The same start-array scheme by columns, with the diagonal as the last entry of each column.
  // For n = 3 hessRow is 0, 0, 1, 0, 1, 2 and hessColStart is 0, 1, 3, 6, giving n(n + 1)/2
  // entries, the length the Hessian callback clears.
  p.hessColStart.assign(1, 0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i <= j; ++i) p.hessRow.push_back(i);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
  p.fStar = fStar;
  p.xStar = std::move(xStar);
  return p;
}

// A problem over the dense patterns; the callbacks zero what they accumulate into.
TestProblem problemDense(const char* name, const char* description, int32_t n, int32_t m,
                  std::vector<double> xl, std::vector<double> xu, std::vector<double> cl,
                  std::vector<double> cu, std::vector<double> x0, DenseObj obj, DenseCon con,
                  DenseHess hess, double fStar, std::vector<double> xStar) {
  // After this call the pattern, bounds and reference solution are in place and only the callbacks
  // are left to set. The vectors are moved on, so the parameters must not be read again below.
  TestProblem p = problemDenseShell(name, description, n, m, std::move(xl), std::move(xu),
                                    std::move(cl), std::move(cu), std::move(x0), fStar,
                                    std::move(xStar));
  // The formula and n are captured by value, so the callback does not depend on this call's
  // arguments staying alive. Either f or g may be null: the formulas test both before writing.
  p.objective = [obj, n](const double* x, double* f, double* g) {
    if (g) std::fill(g, g + n, 0.0);
    obj(Dense{x, nullptr, nullptr, n}, f, g);
    return 0;
  };
  // A problem without rows gets no constraint callback, and con is then never used.
  if (m > 0)
    p.constraints = [con, n, m](const double* x, double* c, double* jac) {
      // The row formulas write c without testing it, so they get a scratch vector and the values
      // are copied out only if the caller wants them. This lets a caller ask for the Jacobian
      // alone. A null jac travels on through Dense and tells the formula to skip the derivatives.
      std::vector<double> cv(m);
      // The product is formed in 64 bits so that m * n cannot overflow int32_t. Sparse rows need
      // the clearing as well: most formulas assign just the entries that can be nonzero.
      if (jac) std::fill(jac, jac + int64_t(m) * n, 0.0);
      con(Dense{x, jac, nullptr, n}, cv.data());
      if (c) std::copy(cv.begin(), cv.end(), c);
      return 0;
    };
  // Unlike the other two callbacks this one has no optional output: h must hold n(n + 1)/2 values.
  // Passing s = 0 yields the curvature of the rows alone.
  p.hessian = [hess, n](const double* x, double s, const double* y, double* h) {
    std::fill(h, h + int64_t(n) * (n + 1) / 2, 0.0);
    hess(Dense{x, nullptr, h, n}, s, y);
    return 0;
  };
  return p;
}


namespace {

// Marks an absent bound in the factories below: -inf as a lower bound, inf as an upper one. An
// equality row is written with equal lower and upper bounds.
const double inf = kTestInf;

// ---- HS7: log(1 + x1^2) - x2; (1 + x1^2)^2 + x2^2 = 4 -----------------------------------------
void hs7Obj(const Dense& d, double* f, double* g) {
  const double q = 1.0 + d.X(1) * d.X(1);
  if (f) *f = std::log(q) - d.X(2);
  if (g) {
    g[0] = 2.0 * d.X(1) / q;
    g[1] = -1.0;
  }
}
void hs7Con(const Dense& d, double* c) {
  const double q = 1.0 + d.X(1) * d.X(1);
  c[0] = q * q + d.X(2) * d.X(2);
  if (d.jac) {
    d.J(1, 1) = 4.0 * d.X(1) * q;
    d.J(1, 2) = 2.0 * d.X(2);
  }
}
void hs7Hess(const Dense& d, double s, const double* y) {
  const double x1 = d.X(1), q = 1.0 + x1 * x1;
  // The first term is the derivative of 2 x1 / q, which is (2q - 4 x1^2) / q^2 = 2(1 - x1^2) /
  // q^2. It turns negative for |x1| > 1, so at the start x1 = 2 the objective contributes -6/25
  // times s. The row term differentiates 4 x1 + 4 x1^3.
  d.H(1, 1) = s * 2.0 * (1.0 - x1 * x1) / (q * q) + y[0] * (4.0 + 12.0 * x1 * x1);
  d.H(2, 2) = y[0] * 2.0;
}

// ---- HS14: (x1 - 2)^2 + (x2 - 1)^2; x1 - 2 x2 = -1, x1^2 / 4 + x2^2 <= 1 ----------------------
void hs14Obj(const Dense& d, double* f, double* g) {
  const double a = d.X(1) - 2.0, b = d.X(2) - 1.0;
  if (f) *f = a * a + b * b;
  if (g) {
    g[0] = 2.0 * a;
    g[1] = 2.0 * b;
  }
}
void hs14Con(const Dense& d, double* c) {
  c[0] = d.X(1) - 2.0 * d.X(2);
  c[1] = 0.25 * d.X(1) * d.X(1) + d.X(2) * d.X(2);
  if (d.jac) {
    d.J(1, 1) = 1.0;
    d.J(1, 2) = -2.0;
    d.J(2, 1) = 0.5 * d.X(1);
    d.J(2, 2) = 2.0 * d.X(2);
  }
}
void hs14Hess(const Dense& d, double s, const double* y) {
  // Row 1 is linear, so y[0] does not appear. There are no mixed products in the objective or the
  // rows, which leaves the off-diagonal entry at zero.
  d.H(1, 1) = 2.0 * s + 0.5 * y[1];
  d.H(2, 2) = 2.0 * s + 2.0 * y[1];
}

// ---- HS21: 0.01 x1^2 + x2^2 - 100; 10 x1 - x2 >= 10; 2 <= x1 <= 50, -50 <= x2 <= 50 -------------
void hs21Obj(const Dense& d, double* f, double* g) {
  if (f) *f = 0.01 * d.X(1) * d.X(1) + d.X(2) * d.X(2) - 100.0;
  if (g) {
    g[0] = 0.02 * d.X(1);
    g[1] = 2.0 * d.X(2);
  }
}
void hs21Con(const Dense& d, double* c) {
  c[0] = 10.0 * d.X(1) - d.X(2);
  if (d.jac) {
    d.J(1, 1) = 10.0;
    d.J(1, 2) = -1.0;
  }
}
void hs21Hess(const Dense& d, double s, const double*) {
  d.H(1, 1) = 0.02 * s;
  d.H(2, 2) = 2.0 * s;
}

// ---- HS39: -x1; x2 - x1^3 - x3^2 = 0, x1^2 - x2 - x4^2 = 0 -------------------------------------
void hs39Obj(const Dense& d, double* f, double* g) {
  if (f) *f = -d.X(1);
  // Only the first component is nonzero; the other three keep the zeros written by the callback. A
  // caller that bypassed problemDense would have to clear g itself.
  if (g) g[0] = -1.0;
}
void hs39Con(const Dense& d, double* c) {
  c[0] = d.X(2) - d.X(1) * d.X(1) * d.X(1) - d.X(3) * d.X(3);
  c[1] = d.X(1) * d.X(1) - d.X(2) - d.X(4) * d.X(4);
  if (d.jac) {
    d.J(1, 1) = -3.0 * d.X(1) * d.X(1);
    d.J(1, 2) = 1.0;
    d.J(1, 3) = -2.0 * d.X(3);
    d.J(2, 1) = 2.0 * d.X(1);
    d.J(2, 2) = -1.0;
    d.J(2, 4) = -2.0 * d.X(4);
  }
}
// The objective is linear, so its factor s is unnamed and all curvature comes from the two rows.
// x2 enters both rows linearly, hence no H(2, 2).
void hs39Hess(const Dense& d, double, const double* y) {
  d.H(1, 1) = -6.0 * d.X(1) * y[0] + 2.0 * y[1];
  d.H(3, 3) = -2.0 * y[0];
  d.H(4, 4) = -2.0 * y[1];
}

// ---- HS43 (Rosen-Suzuki): three convex quadratic inequalities ------------------------------------
void hs43Obj(const Dense& d, double* f, double* g) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4);
  if (f)
    *f = x1 * x1 + x2 * x2 + 2.0 * x3 * x3 + x4 * x4 - 5.0 * x1 - 5.0 * x2 - 21.0 * x3 + 7.0 * x4;
  if (g) {
    g[0] = 2.0 * x1 - 5.0;
    g[1] = 2.0 * x2 - 5.0;
    g[2] = 4.0 * x3 - 21.0;
    g[3] = 2.0 * x4 + 7.0;
  }
}
void hs43Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4);
  c[0] = x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4 + x1 - x2 + x3 - x4;
  c[1] = x1 * x1 + 2.0 * x2 * x2 + x3 * x3 + 2.0 * x4 * x4 - x1 - x4;
  c[2] = 2.0 * x1 * x1 + x2 * x2 + x3 * x3 + 2.0 * x1 - x2 - x4;
  // The values are complete at this point and the rest touches only the Jacobian, so a call for
  // values alone stops here. J must not be used when jac is null.
  if (!d.jac) return;
  const double r1[4] = {2 * x1 + 1, 2 * x2 - 1, 2 * x3 + 1, 2 * x4 - 1};
  const double r2[4] = {2 * x1 - 1, 4 * x2, 2 * x3, 4 * x4 - 1};
  const double r3[4] = {4 * x1 + 2, 2 * x2 - 1, 2 * x3, -1};
  for (int k = 1; k <= 4; ++k) {
    d.J(1, k) = r1[k - 1];
    d.J(2, k) = r2[k - 1];
    d.J(3, k) = r3[k - 1];
  }
}
void hs43Hess(const Dense& d, double s, const double* y) {
  d.H(1, 1) = 2.0 * s + 2.0 * y[0] + 2.0 * y[1] + 4.0 * y[2];
  d.H(2, 2) = 2.0 * s + 2.0 * y[0] + 4.0 * y[1] + 2.0 * y[2];
  d.H(3, 3) = 4.0 * s + 2.0 * y[0] + 2.0 * y[1] + 2.0 * y[2];
  // There is no y[2] term because x4 enters the third row only linearly, as the constant -1 at the
  // end of r3 shows.
  d.H(4, 4) = 2.0 * s + 2.0 * y[0] + 4.0 * y[1];
}

// ---- HS76: convex quadratic, three linear inequalities, x >= 0 -------------------------------
void hs76Obj(const Dense& d, double* f, double* g) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4);
  if (f)
    *f = x1 * x1 + 0.5 * x2 * x2 + x3 * x3 + 0.5 * x4 * x4 - x1 * x3 + x3 * x4 - x1 - 3.0 * x2 +
         x3 - x4;
  if (g) {
    g[0] = 2.0 * x1 - x3 - 1.0;
    g[1] = x2 - 3.0;
    g[2] = 2.0 * x3 - x1 + x4 + 1.0;
    g[3] = x4 + x3 - 1.0;
  }
}
void hs76Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4);
  c[0] = x1 + 2.0 * x2 + x3 + x4;
  c[1] = 3.0 * x1 + x2 + 2.0 * x3 - x4;
  c[2] = x2 + 4.0 * x3;
  if (!d.jac) return;
  // The rows are linear, so this table is the whole Jacobian at every x. It repeats the
  // coefficients in c above, and a change to one needs the same change in the other.
  const double a[3][4] = {{1, 2, 1, 1}, {3, 1, 2, -1}, {0, 1, 4, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 4; ++k) d.J(i, k) = a[i - 1][k - 1];
}
void hs76Hess(const Dense& d, double s, const double*) {
  d.H(1, 1) = 2.0 * s;
  d.H(2, 2) = s;
  d.H(3, 3) = 2.0 * s;
  d.H(4, 4) = s;
  // The mixed terms -x1 x3 and x3 x4 give one entry each. Only one triangle is stored, so the
  // mirrored entry must not be added as well.
  d.H(1, 3) = -s;
  d.H(3, 4) = s;
}

// ---- HS100: polynomial objective, four polynomial inequalities -------------------------------
void hs100Obj(const Dense& d, double* f, double* g) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4), x5 = d.X(5), x6 = d.X(6),
               x7 = d.X(7);
  if (f)
    *f = (x1 - 10) * (x1 - 10) + 5 * (x2 - 12) * (x2 - 12) + std::pow(x3, 4) +
         3 * (x4 - 11) * (x4 - 11) + 10 * std::pow(x5, 6) + 7 * x6 * x6 + std::pow(x7, 4) -
         4 * x6 * x7 - 10 * x6 - 8 * x7;
  if (g) {
    g[0] = 2 * (x1 - 10);
    g[1] = 10 * (x2 - 12);
    g[2] = 4 * x3 * x3 * x3;
    g[3] = 6 * (x4 - 11);
    g[4] = 60 * std::pow(x5, 5);
    g[5] = 14 * x6 - 4 * x7 - 10;
    g[6] = 4 * x7 * x7 * x7 - 4 * x6 - 8;
  }
}
void hs100Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4), x5 = d.X(5), x6 = d.X(6),
               x7 = d.X(7);
  c[0] = 2 * x1 * x1 + 3 * std::pow(x2, 4) + x3 + 4 * x4 * x4 + 5 * x5;
  c[1] = 7 * x1 + 3 * x2 + 10 * x3 * x3 + x4 - x5;
  c[2] = 23 * x1 + x2 * x2 + 6 * x6 * x6 - 8 * x7;
  c[3] = 4 * x1 * x1 + x2 * x2 - 3 * x1 * x2 + 2 * x3 * x3 + 5 * x6 - 11 * x7;
  if (!d.jac) return;
  d.J(1, 1) = 4 * x1;
  d.J(1, 2) = 12 * x2 * x2 * x2;
  d.J(1, 3) = 1;
  d.J(1, 4) = 8 * x4;
  d.J(1, 5) = 5;
  d.J(2, 1) = 7;
  d.J(2, 2) = 3;
  d.J(2, 3) = 20 * x3;
  d.J(2, 4) = 1;
  d.J(2, 5) = -1;
  d.J(3, 1) = 23;
  d.J(3, 2) = 2 * x2;
  d.J(3, 6) = 12 * x6;
  d.J(3, 7) = -8;
  d.J(4, 1) = 8 * x1 - 3 * x2;
  d.J(4, 2) = 2 * x2 - 3 * x1;
  d.J(4, 3) = 4 * x3;
  d.J(4, 6) = 5;
  d.J(4, 7) = -11;
}
void hs100Hess(const Dense& d, double s, const double* y) {
  const double x2 = d.X(2), x3 = d.X(3), x5 = d.X(5), x7 = d.X(7);
  d.H(1, 1) = 2 * s + 4 * y[0] + 8 * y[3];
  d.H(2, 2) = 10 * s + 36 * x2 * x2 * y[0] + 2 * y[2] + 2 * y[3];
  d.H(1, 2) = -3 * y[3];
  d.H(3, 3) = 12 * x3 * x3 * s + 20 * y[1] + 4 * y[3];
  d.H(4, 4) = 6 * s + 8 * y[0];
  // This is 10 x5^6 differentiated twice. It vanishes at the start, where x5 = 0, and no row adds
  // curvature in x5, so the Hessian is singular there whatever s and y are.
  d.H(5, 5) = 300 * std::pow(x5, 4) * s;
  d.H(6, 6) = 14 * s + 12 * y[2];
  d.H(7, 7) = 12 * x7 * x7 * s;
  d.H(6, 7) = -4 * s;
}

// ---- HS106: heat exchanger design, linear objective, three linear and three bilinear rows ----
void hs106Obj(const Dense& d, double* f, double* g) {
  if (f) *f = d.X(1) + d.X(2) + d.X(3);
  if (g) g[0] = g[1] = g[2] = 1.0;
}
void hs106Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4), x5 = d.X(5), x6 = d.X(6),
               x7 = d.X(7), x8 = d.X(8);
  c[0] = 0.0025 * (x4 + x6);
  c[1] = 0.0025 * (x5 + x7 - x4);
  c[2] = 0.01 * (x8 - x5);
  // Rows 4 to 6 are bilinear: each variable appears at most to the first power in a product. Their
  // Jacobian entries are therefore linear in x and their Hessian entries are plain multipliers
  // with a zero diagonal.
  c[3] = x1 * x6 - 833.33252 * x4 - 100 * x1;
  c[4] = x2 * x7 - 1250 * x5 - x2 * x4 + 1250 * x4;
  c[5] = x3 * x8 - x3 * x5 + 2500 * x5;
  if (!d.jac) return;
  d.J(1, 4) = 0.0025;
  d.J(1, 6) = 0.0025;
  d.J(2, 4) = -0.0025;
  d.J(2, 5) = 0.0025;
  d.J(2, 7) = 0.0025;
  d.J(3, 5) = -0.01;
  d.J(3, 8) = 0.01;
  d.J(4, 1) = x6 - 100;
  d.J(4, 4) = -833.33252;
  d.J(4, 6) = x1;
  d.J(5, 2) = x7 - x4;
  d.J(5, 4) = 1250 - x2;
  d.J(5, 5) = -1250;
  d.J(5, 7) = x2;
  d.J(6, 3) = x8 - x5;
  d.J(6, 5) = 2500 - x3;
  d.J(6, 8) = x3;
}
void hs106Hess(const Dense& d, double, const double* y) {
  d.H(1, 6) = y[3];
  d.H(2, 7) = y[4];
  // x2 multiplies x7 - x4 in row 5, so the pair (2, 4) gets the opposite sign of (2, 7). Row 6
  // does the same with x3 and x8 - x5.
  d.H(2, 4) = -y[4];
  d.H(3, 8) = y[5];
  d.H(3, 5) = -y[5];
}

// ---- HS108: area of a hexagon of diameter 1, thirteen quadratic inequalities -------------------
// Rows 1-9 are sums of squared differences (x_a - x_b)^2 + (x_c - x_d)^2 <= 1 (b or d 0: x_a^2);
// rows 10-13 are bilinear and >= 0.
struct SqTerm {
  int a, b;  // (x_a - x_b)^2, b = 0 for x_a^2
};
// Each row has room for two terms, and a = 0 marks an unused one, as in row 2, which is just x9^2
// <= 1. Index 0 is free for this because X counts from 1. Row 4, {{1, 0}, {2, 9}}, reads x1^2 +
// (x2 - x9)^2.
const SqTerm kHs108Sq[9][2] = {{{3, 0}, {4, 0}}, {{9, 0}, {0, 0}}, {{5, 0}, {6, 0}},
                               {{1, 0}, {2, 9}}, {{1, 5}, {2, 6}}, {{1, 7}, {2, 8}},
                               {{3, 5}, {4, 6}}, {{3, 7}, {4, 8}}, {{7, 0}, {8, 9}}};
struct BiTerm {
  int a, b;
  double coef;  // coef * x_a * x_b
};
// The unused second terms of rows 11 and 12 again have a = 0. The objective, the rows and the
// Hessian all read this table, so an edit here changes the three together.
const BiTerm kHs108Bi[4][2] = {{{1, 4, 1.0}, {2, 3, -1.0}},
                               {{3, 9, 1.0}, {0, 0, 0.0}},
                               {{5, 9, -1.0}, {0, 0, 0.0}},
                               {{5, 8, 1.0}, {6, 7, -1.0}}};
// The objective is -1/2 of the sum of rows 10 to 13.
void hs108Obj(const Dense& d, double* f, double* g) {
  double sum = 0.0;
  for (const auto& row : kHs108Bi)
    for (const BiTerm& t : row) {
      // An unused term must be skipped, not just multiplied by its zero coefficient: X(0) and
      // g[-1] would lie outside the arrays.
      if (!t.a) continue;
      sum += t.coef * d.X(t.a) * d.X(t.b);
      if (g) {
        // Product rule on -0.5 coef x_a x_b. Variables such as x9 occur in more than one term, so
        // the contributions are accumulated and g has to start at zero.
        g[t.a - 1] -= 0.5 * t.coef * d.X(t.b);
        g[t.b - 1] -= 0.5 * t.coef * d.X(t.a);
      }
    }
  if (f) *f = -0.5 * sum;
}
void hs108Con(const Dense& d, double* c) {
  for (int i = 0; i < 9; ++i) {
    c[i] = 0.0;
    for (const SqTerm& t : kHs108Sq[i]) {
      if (!t.a) continue;
      const double r = d.X(t.a) - (t.b ? d.X(t.b) : 0.0);
      c[i] += r * r;
      if (d.jac) {
        // r^2 has derivative 2r in x_a and -2r in x_b. With x1 = 3 and x5 = 1, the first term of
        // row 5 gives r = 2, adds 4 to c, 4 to J(5, 1) and -4 to J(5, 5).
        d.J(i + 1, t.a) += 2.0 * r;
        if (t.b) d.J(i + 1, t.b) -= 2.0 * r;
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    c[9 + i] = 0.0;
    for (const BiTerm& t : kHs108Bi[i]) {
      if (!t.a) continue;
      c[9 + i] += t.coef * d.X(t.a) * d.X(t.b);
      if (d.jac) {
        d.J(10 + i, t.a) += t.coef * d.X(t.b);
        d.J(10 + i, t.b) += t.coef * d.X(t.a);
      }
    }
  }
}
void hs108Hess(const Dense& d, double s, const double* y) {
  for (int i = 0; i < 9; ++i)
    for (const SqTerm& t : kHs108Sq[i]) {
      if (!t.a) continue;
      // The second derivatives of (x_a - x_b)^2 are 2 on both diagonal entries and -2 for the
      // pair. The pair is subtracted once because one stored entry stands for both triangles. The
      // objective has no squares, so s is absent here.
      d.H(t.a, t.a) += 2.0 * y[i];
      if (t.b) {
        d.H(t.b, t.b) += 2.0 * y[i];
        d.H(t.a, t.b) -= 2.0 * y[i];
      }
    }
  for (int i = 0; i < 4; ++i)
    for (const BiTerm& t : kHs108Bi[i]) {
      if (!t.a) continue;
      // Objective and row share the product x_a x_b, so their weights combine: y from the row and
      // -s/2 from the objective. With s = 1 and a multiplier of 0.5 the two cancel and the term
      // adds no curvature.
      d.H(t.a, t.b) += t.coef * (y[9 + i] - 0.5 * s);
    }
}

// ---- HS113 (Wong 2): convex quadratic, three linear and five quadratic inequalities ----------
void hs113Obj(const Dense& d, double* f, double* g) {
  const double x1 = d.X(1), x2 = d.X(2);
  // separable part: w_k (x_k - t_k)^2 for k = 3..10
  static const double w[8] = {1, 4, 1, 2, 5, 7, 2, 1}, t[8] = {10, 5, 3, 1, 0, 11, 10, 7};
  double sum = x1 * x1 + x2 * x2 + x1 * x2 - 14 * x1 - 16 * x2 + 45;
  for (int k = 3; k <= 10; ++k) {
    const double r = d.X(k) - t[k - 3];
    sum += w[k - 3] * r * r;
    if (g) g[k - 1] = 2 * w[k - 3] * r;
  }
  if (f) *f = sum;
  if (g) {
    g[0] = 2 * x1 + x2 - 14;
    g[1] = 2 * x2 + x1 - 16;
  }
}
void hs113Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4), x5 = d.X(5), x6 = d.X(6),
               x7 = d.X(7), x8 = d.X(8), x9 = d.X(9), x10 = d.X(10);
  c[0] = 4 * x1 + 5 * x2 - 3 * x7 + 9 * x8;
  c[1] = 10 * x1 - 8 * x2 - 17 * x7 + 2 * x8;
  c[2] = -8 * x1 + 2 * x2 + 5 * x9 - 2 * x10;
  c[3] = 3 * (x1 - 2) * (x1 - 2) + 4 * (x2 - 3) * (x2 - 3) + 2 * x3 * x3 - 7 * x4;
  c[4] = 5 * x1 * x1 + 8 * x2 + (x3 - 6) * (x3 - 6) - 2 * x4;
  c[5] = 0.5 * (x1 - 8) * (x1 - 8) + 2 * (x2 - 4) * (x2 - 4) + 3 * x5 * x5 - x6;
  c[6] = x1 * x1 + 2 * (x2 - 2) * (x2 - 2) - 2 * x1 * x2 + 14 * x5 - 6 * x6;
  c[7] = -3 * x1 + 6 * x2 + 12 * (x9 - 8) * (x9 - 8) - 7 * x10;
  if (!d.jac) return;
  d.J(1, 1) = 4, d.J(1, 2) = 5, d.J(1, 7) = -3, d.J(1, 8) = 9;
  d.J(2, 1) = 10, d.J(2, 2) = -8, d.J(2, 7) = -17, d.J(2, 8) = 2;
  d.J(3, 1) = -8, d.J(3, 2) = 2, d.J(3, 9) = 5, d.J(3, 10) = -2;
  d.J(4, 1) = 6 * (x1 - 2), d.J(4, 2) = 8 * (x2 - 3), d.J(4, 3) = 4 * x3, d.J(4, 4) = -7;
  d.J(5, 1) = 10 * x1, d.J(5, 2) = 8, d.J(5, 3) = 2 * (x3 - 6), d.J(5, 4) = -2;
  d.J(6, 1) = x1 - 8, d.J(6, 2) = 4 * (x2 - 4), d.J(6, 5) = 6 * x5, d.J(6, 6) = -1;
  d.J(7, 1) = 2 * x1 - 2 * x2, d.J(7, 2) = 4 * (x2 - 2) - 2 * x1, d.J(7, 5) = 14, d.J(7, 6) = -6;
  d.J(8, 1) = -3, d.J(8, 2) = 6, d.J(8, 9) = 24 * (x9 - 8), d.J(8, 10) = -7;
}
void hs113Hess(const Dense& d, double s, const double* y) {
  static const double w[8] = {1, 4, 1, 2, 5, 7, 2, 1};
  d.H(1, 1) = 2 * s + 6 * y[3] + 10 * y[4] + y[5] + 2 * y[6];
  d.H(2, 2) = 2 * s + 8 * y[3] + 4 * y[5] + 4 * y[6];
  d.H(1, 2) = s - 2 * y[6];
  // The loop assigns and the three lines after it add, so the loop has to come first. Entry (3, 3)
  // ends as 2s + 4 y[3] + 2 y[4].
  for (int k = 3; k <= 10; ++k) d.H(k, k) = 2 * w[k - 3] * s;
  d.H(3, 3) += 4 * y[3] + 2 * y[4];
  d.H(5, 5) += 6 * y[5];
  d.H(9, 9) += 24 * y[7];
}

// ---- HS116: three-stage membrane separation, linear objective, 14 rows (one ranged) ----------
// The book's listed solution (f = 97.5884089805) is not exact; the optimum is the revised
// 97.5875096, and xStar is a point computed to 1e-13 (f = 97.58747314, within 4e-7).
const double kA = 0.002, kB = 1.262626, kC = 1.231059, kD = 0.03475, kE = 0.975, kF = 0.00975;
// Rows of the form x_s - d x_p - e x_p x_s + f x_p^2 >= 0, for (p, s) = (2,5), (3,6), (1,4).
const int kHs116Q[3][2] = {{2, 5}, {3, 6}, {1, 4}};
// Rows of the form x_r - b x_q + c x_p x_q >= 0, for (r, q, p) = (13,10,3), (12,9,2), (11,8,1).
const int kHs116B[3][3] = {{13, 10, 3}, {12, 9, 2}, {11, 8, 1}};
void hs116Obj(const Dense& d, double* f, double* g) {
  if (f) *f = d.X(11) + d.X(12) + d.X(13);
  if (g) g[10] = g[11] = g[12] = 1.0;
}
void hs116Con(const Dense& d, double* c) {
  const double x1 = d.X(1), x2 = d.X(2), x3 = d.X(3), x4 = d.X(4), x5 = d.X(5), x6 = d.X(6),
               x7 = d.X(7), x8 = d.X(8), x9 = d.X(9), x10 = d.X(10);
  c[0] = x3 - x2;
  c[1] = x2 - x1;
  c[2] = -kA * x7 + kA * x8;
  c[3] = d.X(11) + d.X(12) + d.X(13);
  for (int r = 0; r < 3; ++r) {  // rows 5-7
    // Row 5 + r of the Jacobian and y[4 + r] of the Hessian belong to the value c[4 + r]; the
    // three offsets have to move together if rows are inserted.
    const int q = kHs116B[r][1], p = kHs116B[r][2];
    c[4 + r] = d.X(kHs116B[r][0]) - kB * d.X(q) + kC * d.X(p) * d.X(q);
  }
  for (int r = 0; r < 3; ++r) {  // rows 8-10
    const int p = kHs116Q[r][0], s = kHs116Q[r][1];
    c[7 + r] = d.X(s) - kD * d.X(p) - kE * d.X(p) * d.X(s) + kF * d.X(p) * d.X(p);
  }
  c[10] = x5 * x7 - x1 * x8 - x4 * x7 + x4 * x8;
  c[11] = kA * (x2 * x9 + x5 * x8 - x1 * x8 - x6 * x9) + x5 + x6;
  c[12] = x2 * x9 - x3 * x10 - x6 * x9 - 500 * x2 + 500 * x6 + x2 * x10;
  c[13] = x2 - kA * (x2 * x10 - x3 * x10);
  if (!d.jac) return;
  d.J(1, 3) = 1, d.J(1, 2) = -1;
  d.J(2, 2) = 1, d.J(2, 1) = -1;
  d.J(3, 7) = -kA, d.J(3, 8) = kA;
  d.J(4, 11) = d.J(4, 12) = d.J(4, 13) = 1;
  for (int r = 0; r < 3; ++r) {
    const int q = kHs116B[r][1], p = kHs116B[r][2];
    d.J(5 + r, kHs116B[r][0]) = 1;
    d.J(5 + r, q) = -kB + kC * d.X(p);
    d.J(5 + r, p) = kC * d.X(q);
  }
  for (int r = 0; r < 3; ++r) {
    const int p = kHs116Q[r][0], s = kHs116Q[r][1];
    d.J(8 + r, s) = 1 - kE * d.X(p);
    // x_p appears in three terms, so its derivative collects -d, -e x_s and 2 f x_p. Leaving out
    // the factor 2 would still give correct values but a wrong gradient.
    d.J(8 + r, p) = -kD - kE * d.X(s) + 2 * kF * d.X(p);
  }
  d.J(11, 1) = -x8, d.J(11, 4) = x8 - x7, d.J(11, 5) = x7, d.J(11, 7) = x5 - x4;
  d.J(11, 8) = x4 - x1;
  d.J(12, 1) = -kA * x8, d.J(12, 2) = kA * x9, d.J(12, 5) = kA * x8 + 1;
  d.J(12, 6) = 1 - kA * x9, d.J(12, 8) = kA * (x5 - x1), d.J(12, 9) = kA * (x2 - x6);
  d.J(13, 2) = x9 + x10 - 500, d.J(13, 3) = -x10, d.J(13, 6) = 500 - x9;
  d.J(13, 9) = x2 - x6, d.J(13, 10) = x2 - x3;
  d.J(14, 2) = 1 - kA * x10, d.J(14, 3) = kA * x10, d.J(14, 10) = -kA * (x2 - x3);
}
void hs116Hess(const Dense& d, double, const double* y) {
  // In each of these rows c x_p x_q is the only nonlinear term. The table gives q before p, as in
  // (10, 3), which H accepts since it takes its indices in either order.
  for (int r = 0; r < 3; ++r) d.H(kHs116B[r][1], kHs116B[r][2]) += kC * y[4 + r];
  for (int r = 0; r < 3; ++r) {
    const int p = kHs116Q[r][0], s = kHs116Q[r][1];
    d.H(p, p) += 2 * kF * y[7 + r];
    d.H(p, s) -= kE * y[7 + r];
  }
  // Some pairs receive parts from more than one row: (1, 8) from rows 11 and 12, (2, 10) from rows
  // 13 and 14. Each update must therefore add or subtract; a plain assignment would drop an
  // earlier row's share.
  d.H(5, 7) += y[10], d.H(1, 8) -= y[10], d.H(4, 7) -= y[10], d.H(4, 8) += y[10];
  d.H(2, 9) += kA * y[11], d.H(5, 8) += kA * y[11], d.H(1, 8) -= kA * y[11];
  d.H(6, 9) -= kA * y[11];
  d.H(2, 9) += y[12], d.H(3, 10) -= y[12], d.H(6, 9) -= y[12], d.H(2, 10) += y[12];
  d.H(2, 10) -= kA * y[13], d.H(3, 10) += kA * y[13];
}

// ---- HS118: separable convex quadratic, 12 ranged linear rows and 5 sums ------------------------
const double kHs118Lin[3] = {2.3, 1.7, 2.2}, kHs118Quad[3] = {0.0001, 0.0001, 0.00015};
void hs118Obj(const Dense& d, double* f, double* g) {
  double sum = 0.0;
  for (int k = 1; k <= 15; ++k) {
    // The coefficients repeat with period 3: k = 1, 4, 7, ... use entry 0 and k = 3, 6, 9, ... use
    // entry 2.
    const int r = (k - 1) % 3;
    sum += kHs118Lin[r] * d.X(k) + kHs118Quad[r] * d.X(k) * d.X(k);
    if (g) g[k - 1] = kHs118Lin[r] + 2 * kHs118Quad[r] * d.X(k);
  }
  if (f) *f = sum;
}
void hs118Con(const Dense& d, double* c) {
  // rows 1-12: x_{3j+r} - x_{3j+r-3}, j = 1..4, r = 1..3; rows 13-17: sums of the five triples
  for (int j = 1; j <= 4; ++j)
    for (int r = 1; r <= 3; ++r) {
      // The loops number the rows 1 to 12 without gaps. For j = 2 and r = 3, i = 6 and the row is
      // x9 - x6, with 1 in column 9 and -1 in column 6.
      const int i = 3 * (j - 1) + r;
      c[i - 1] = d.X(3 * j + r) - d.X(3 * j + r - 3);
      if (d.jac) {
        d.J(i, 3 * j + r) = 1;
        d.J(i, 3 * j + r - 3) = -1;
      }
    }
  for (int t = 0; t < 5; ++t) {
    c[12 + t] = d.X(3 * t + 1) + d.X(3 * t + 2) + d.X(3 * t + 3);
    if (d.jac)
      for (int r = 1; r <= 3; ++r) d.J(13 + t, 3 * t + r) = 1;
  }
}
void hs118Hess(const Dense& d, double s, const double*) {
  for (int k = 1; k <= 15; ++k) d.H(k, k) = 2 * kHs118Quad[(k - 1) % 3] * s;
}

}  // namespace

// The single row has lower and upper bound 4, which makes it an equality. At (0, sqrt 3) it gives
// 1 + 3 = 4 and the objective is log 1 - sqrt 3. The start (2, 2) gives 29 and is infeasible.
TestProblem problemHs007() {
  return problemDense("hs007", "Hock-Schittkowski 7, n = 2, one nonlinear equality", 2, 1,
               {-inf, -inf}, {inf, inf}, {4.0}, {4.0}, {2.0, 2.0}, hs7Obj, hs7Con, hs7Hess,
               -std::sqrt(3.0), {0.0, std::sqrt(3.0)});
}

TestProblem problemHs014() {
  // With x1 - 2 = (r7 - 5)/2 and x2 - 1 = (r7 - 3)/4 the squares are 8 - 2.5 r7 and 1 - 0.375 r7,
  // whose sum is the optimum 9 - 2.875 r7. Both rows are active there.
  const double r7 = std::sqrt(7.0);
  return problemDense("hs014", "Hock-Schittkowski 14, n = 2, a linear equality and an ellipse", 2, 2,
               {-inf, -inf}, {inf, inf}, {-1.0, -inf}, {-1.0, 1.0}, {2.0, 2.0}, hs14Obj,
               hs14Con, hs14Hess, 9.0 - 2.875 * r7, {0.5 * (r7 - 1.0), 0.25 * (r7 + 1.0)});
}

// The start has x1 = -1 below its lower bound 2, so a solver is handed a point outside the box. At
// the optimum x1 sits on that bound and the row has slack, 20 against 10.
TestProblem problemHs021() {
  return problemDense("hs021", "Hock-Schittkowski 21, n = 2, one linear inequality, bounds", 2, 1,
               {2.0, -50.0}, {50.0, 50.0}, {10.0}, {inf}, {-1.0, -1.0}, hs21Obj, hs21Con,
               hs21Hess, -99.96, {2.0, 0.0});
}

TestProblem problemHs039() {
  return problemDense("hs039", "Hock-Schittkowski 39, n = 4, two nonlinear equalities", 4, 2,
               {-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, {0.0, 0.0}, {0.0, 0.0},
               {2.0, 2.0, 2.0, 2.0}, hs39Obj, hs39Con, hs39Hess, -1.0, {1.0, 1.0, 0.0, 0.0});
}

// At the optimum the rows evaluate to 8, 9 and 5 against limits 8, 10 and 5: the first and third
// are active and the second has a slack of 1.
TestProblem problemHs043() {
  return problemDense("hs043", "Hock-Schittkowski 43 (Rosen-Suzuki), n = 4, three quadratic inequalities",
               4, 3, {-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, {-inf, -inf, -inf},
               {8.0, 10.0, 5.0}, {0.0, 0.0, 0.0, 0.0}, hs43Obj, hs43Con, hs43Hess, -44.0,
               {0.0, 1.0, 2.0, -1.0});
}

// The third row is a greater-than row, the other two are less-than. At the optimum the first row
// is 55/11 = 5 and active, and x3 is at its zero bound.
TestProblem problemHs076() {
  return problemDense("hs076", "Hock-Schittkowski 76, n = 4, convex QP, three linear inequalities, x >= 0",
               4, 3, {0, 0, 0, 0}, {inf, inf, inf, inf}, {-inf, -inf, 1.5}, {5.0, 4.0, inf},
               {0.5, 0.5, 0.5, 0.5}, hs76Obj, hs76Con, hs76Hess, -103.0 / 22.0,
               {3.0 / 11.0, 23.0 / 11.0, 0.0, 6.0 / 11.0});
}

// Rows 1 and 4 are active at the listed point, up to its printed digits; rows 2 and 3 have ample
// slack.
TestProblem problemHs100() {
  return problemDense("hs100", "Hock-Schittkowski 100, n = 7, four polynomial inequalities", 7, 4,
               std::vector<double>(7, -inf), std::vector<double>(7, inf),
               {-inf, -inf, -inf, -inf}, {127.0, 282.0, 196.0, 0.0},
               {1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0}, hs100Obj, hs100Con, hs100Hess, 680.6300573,
               {2.330499351, 1.951372368, -0.4775413995, 4.365726249, -0.6244869508,
                1.038130994, 1.594226678});
}

// The first three rows are all active at the optimum. In row 1, for example, x4 + x6 = 400 and
// 0.0025 * 400 = 1.
TestProblem problemHs106() {
  return problemDense("hs106", "Hock-Schittkowski 106 (heat exchanger), n = 8, six inequalities, bounds",
               8, 6, {100, 1000, 1000, 10, 10, 10, 10, 10},
               {10000, 10000, 10000, 1000, 1000, 1000, 1000, 1000},
               {-inf, -inf, -inf, -83333.333, 0.0, 1250000.0}, {1.0, 1.0, 1.0, inf, inf, inf},
               {5000, 5000, 5000, 200, 350, 150, 225, 425}, hs106Obj, hs106Con, hs106Hess,
               7049.24802052867,
               {579.306685017979, 1359.97067807935, 5109.97065743133, 182.017699630610,
                295.601173702746, 217.982300369390, 286.416525928426, 395.601173702746});
}

TestProblem problemHs108() {
  std::vector<double> xl(9, -inf);
  // Only x9 has a bound. It is active at the listed optimum, where x9 = 0 also puts rows 11 and 12
  // on their limit 0. The start of all ones violates row 1, since 1 + 1 exceeds 1.
  xl[8] = 0.0;
  return problemDense("hs108", "Hock-Schittkowski 108 (largest hexagon), n = 9, 13 quadratic inequalities",
               9, 13, xl, std::vector<double>(9, inf),
               {-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, 0.0, 0.0, 0.0, 0.0},
               {1, 1, 1, 1, 1, 1, 1, 1, 1, inf, inf, inf, inf}, std::vector<double>(9, 1.0),
               hs108Obj, hs108Con, hs108Hess, -0.8660254038,
               {0.8841292, 0.4672425, 0.03742076, 0.9992996, 0.8841292, 0.4672424, 0.03742076,
                0.9992996, 0.0});
}

TestProblem problemHs113() {
  return problemDense("hs113", "Hock-Schittkowski 113 (Wong 2), n = 10, convex QP, eight inequalities",
               10, 8, std::vector<double>(10, -inf), std::vector<double>(10, inf),
               std::vector<double>(8, -inf), {105, 0, 12, 120, 40, 30, 0, 0},
               {2, 3, 5, 5, 1, 2, 7, 3, 6, 10}, hs113Obj, hs113Con, hs113Hess, 24.3062090681,
               {2.171996371, 2.363682973, 8.773925738, 5.095984487, 0.9906548353, 1.430573978,
                1.321644208, 9.828725807, 8.280091595, 8.375926645});
}

// Rows have mixed senses: row 4 is the range 50 to 250, row 12 is bounded only above and the
// others only below. Row 3 is active at the optimum: x7 - x8 = 500 gives -0.002 * 500 = -1.
TestProblem problemHs116() {
  return problemDense("hs116", "Hock-Schittkowski 116 (membrane separation), n = 13, 14 inequalities",
               13, 14,
               {0.1, 0.1, 0.1, 0.0001, 0.1, 0.1, 0.1, 0.1, 500, 0.1, 1, 0.0001, 0.0001},
               {1, 1, 1, 0.1, 0.9, 0.9, 1000, 1000, 1000, 500, 150, 150, 150},
               {0, 0, -1, 50, 0, 0, 0, 0, 0, 0, 0, -inf, 0, 0.9},
               {inf, inf, inf, 250, inf, inf, inf, inf, inf, inf, inf, 1, inf, inf},
               {0.5, 0.8, 0.9, 0.1, 0.14, 0.5, 489, 80, 650, 450, 150, 150, 150}, hs116Obj,
               hs116Con, hs116Hess, 97.5875096,
               {0.803773261713454, 0.899985790672551, 0.970982435017755, 0.1, 0.190813078001879,
                0.460654591142728, 574.07742752103, 74.0774526593154, 500.016160140077, 0.1,
                20.2330481442242, 77.3476960686318, 0.0067289227800686});
}

TestProblem problemHs118() {
  std::vector<double> xl(15, 0.0), xu(15);
  // Sets the general limits of all five triples; the line after the loop then replaces those of
  // the first, so the order matters.
  for (int t = 0; t < 5; ++t) {
    xu[3 * t] = 90, xu[3 * t + 1] = 120, xu[3 * t + 2] = 60;
  }
  xl[0] = 8, xu[0] = 21, xl[1] = 43, xu[1] = 57, xl[2] = 3, xu[2] = 16;
  std::vector<double> cl, cu;
  for (int j = 0; j < 4; ++j) {
    // One pass adds the limits of a triple of difference rows, matching the row order in hs118Con.
    // At the optimum x4 - x1 = 1 - 8 = -7 lies on the lower limit and x8 - x5 = 63 - 56 = 7 on the
    // upper one.
    cl.insert(cl.end(), {-7, -7, -7});
    cu.insert(cu.end(), {6, 7, 6});
  }
  cl.insert(cl.end(), {60, 50, 70, 85, 100});
  // This overload inserts five copies of inf, one for each sum row; the 5 is a count and not a
  // bound. Both vectors then have 17 entries, equal to m.
  cu.insert(cu.end(), 5, inf);
  return problemDense("hs118", "Hock-Schittkowski 118, n = 15, convex QP, 17 linear rows, bounds", 15, 17,
               xl, xu, cl, cu, {20, 55, 15, 20, 60, 20, 20, 60, 20, 20, 60, 20, 20, 60, 20},
               hs118Obj, hs118Con, hs118Hess, 664.82045,
               {8, 49, 3, 1, 56, 0, 1, 63, 6, 3, 70, 12, 5, 77, 18});
}
