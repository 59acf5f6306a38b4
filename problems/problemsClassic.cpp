// problemsClassic.cpp - Rosenbrock, Wood and four Hock-Schittkowski
// problems with analytic derivatives.  Optima from W. Hock and
// K. Schittkowski, "Test Examples for Nonlinear Programming Codes" (1981).
#include "problems/problemsClassic.h"

namespace {

// Defines small optimisation problems as plain callbacks over 0-based arrays, with builders that
// tie each set to its bounds, start, sparsity pattern and known optimum. Objective and constraint
// callbacks fill values and derivatives separately, since either output pointer may be null, and
// return 0. Hessian callbacks give s times the objective's second derivatives plus each y[i] times
// those of row i, upper triangle only. Jacobian values go row by row and Hessian values column by
// column, without indices, so a change of order in a callback must be matched in its builder's
// pattern.
const double inf = kTestInf;

// ---- Rosenbrock: f = 100 (x2 - x1^2)^2 + (1 - x1)^2 ---------------------------------
int32_t rosenObj(const double* x, double* f, double* g) {
  double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
  if (f) *f = 100.0 * a * a + b * b;
  if (g) {
    g[0] = -400.0 * x[0] * a - 2.0 * b;
    g[1] = 200.0 * a;
  }
  return 0;
}
int32_t rosenHess(const double* x, double s, const double*, double* h) {
  h[0] = s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);  // (0,0)
  h[1] = s * (-400.0 * x[0]);                               // (0,1)
  h[2] = s * 200.0;                                         // (1,1)
  return 0;
}

// ---- Wood (HS38) ------------------------------------------------------------------------
int32_t woodObj(const double* x, double* f, double* g) {
  double a = x[1] - x[0] * x[0], b = 1.0 - x[0], c = x[3] - x[2] * x[2], d = 1.0 - x[2];
  double e = x[1] - 1.0, k = x[3] - 1.0;
  if (f) *f = 100.0 * a * a + b * b + 90.0 * c * c + d * d + 10.1 * (e * e + k * k) + 19.8 * e * k;
  if (g) {
    g[0] = -400.0 * x[0] * a - 2.0 * b;
    g[1] = 200.0 * a + 20.2 * e + 19.8 * k;
    g[2] = -360.0 * x[2] * c - 2.0 * d;
    g[3] = 180.0 * c + 20.2 * k + 19.8 * e;
  }
  return 0;
}
int32_t woodHess(const double* x, double s, const double*, double* h) {
  h[0] = s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);  // (0,0)
  h[1] = s * (-400.0 * x[0]);                               // (0,1)
  h[2] = s * 220.2;                                         // (1,1)
  // Column 2 stores only its diagonal because x1 x3 and x2 x3 never occur together in f, so (2,2)
  // precedes the three entries of column 3.
  h[3] = s * (1080.0 * x[2] * x[2] - 360.0 * x[3] + 2.0);   // (2,2)
  h[4] = s * 19.8;                                          // (1,3)
  h[5] = s * (-360.0 * x[2]);                               // (2,3)
  h[6] = s * 200.2;                                         // (3,3)
  return 0;
}

// ---- HS6: f = (1 - x1)^2, c = 10 (x2 - x1^2) = 0 ------------------------------------------
int32_t hs006Obj(const double* x, double* f, double* g) {
  if (f) *f = (1.0 - x[0]) * (1.0 - x[0]);
  if (g) {
    g[0] = -2.0 * (1.0 - x[0]);
    g[1] = 0.0;
  }
  return 0;
}
int32_t hs006Con(const double* x, double* c, double* j) {
  if (c) c[0] = 10.0 * (x[1] - x[0] * x[0]);
  if (j) {
    j[0] = -20.0 * x[0];
    j[1] = 10.0;
  }
  return 0;
}
// f contributes 2 s and the row's second derivative -20 is added with weight y[0]. x2 is linear in
// both, so no other entry exists.
int32_t hs006Hess(const double*, double s, const double* y, double* h) {
  h[0] = 2.0 * s - 20.0 * y[0];  // (0,0)
  return 0;
}

// ---- HS35: convex quadratic, x1 + x2 + 2 x3 <= 3, x >= 0 ------------------------------------
int32_t hs035Obj(const double* x, double* f, double* g) {
  if (f)
    *f = 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] + 2.0 * x[1] * x[1] +
         x[2] * x[2] + 2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
  if (g) {
    g[0] = -8.0 + 4.0 * x[0] + 2.0 * x[1] + 2.0 * x[2];
    g[1] = -6.0 + 4.0 * x[1] + 2.0 * x[0];
    g[2] = -4.0 + 2.0 * x[2] + 2.0 * x[0];
  }
  return 0;
}
int32_t hs035Con(const double* x, double* c, double* j) {
  if (c) c[0] = x[0] + x[1] + 2.0 * x[2];
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 2.0;
  }
  return 0;
}
// f has no x2 x3 product, so (1,2) is absent from the pattern; the row is linear, so the
// multiplier has no effect.
int32_t hs035Hess(const double*, double s, const double*, double* h) {
  h[0] = 4.0 * s;  // (0,0)
  h[1] = 2.0 * s;  // (0,1)
  h[2] = 4.0 * s;  // (1,1)
  h[3] = 2.0 * s;  // (0,2)
  h[4] = 2.0 * s;  // (2,2)
  return 0;
}

// ---- HS40: f = -x1 x2 x3 x4; x1^3 + x2^2 = 1, x1^2 x4 = x3, x4^2 = x2 -----------------------
int32_t hs040Obj(const double* x, double* f, double* g) {
  if (f) *f = -x[0] * x[1] * x[2] * x[3];
  if (g) {
    g[0] = -x[1] * x[2] * x[3];
    g[1] = -x[0] * x[2] * x[3];
    g[2] = -x[0] * x[1] * x[3];
    g[3] = -x[0] * x[1] * x[2];
  }
  return 0;
}
int32_t hs040Con(const double* x, double* c, double* j) {
  // Variable terms are moved to the left of each equation; the right sides 1, 0, 0 are the equal
  // bounds cl = cu in the builder.
  if (c) {
    c[0] = x[0] * x[0] * x[0] + x[1] * x[1];
    c[1] = x[0] * x[0] * x[3] - x[2];
    c[2] = x[3] * x[3] - x[1];
  }
  if (j) {  // rows: {0,1}, {0,2,3}, {1,3}
    j[0] = 3.0 * x[0] * x[0];
    j[1] = 2.0 * x[1];
    j[2] = 2.0 * x[0] * x[3];
    j[3] = -1.0;
    j[4] = x[0] * x[0];
    j[5] = -1.0;
    j[6] = 2.0 * x[3];
  }
  return 0;
}
// Dense upper triangle, column by column: (0,0) (0,1) (1,1) (0,2) (1,2) (2,2) (0,3) (1,3) (2,3) (3,3).
int32_t hs040Hess(const double* x, double s, const double* y, double* h) {
  // f is linear in each single variable, so the diagonal comes from the constraints alone: 6 x1
  // from x1^3 and 2 x4 from x1^2 x4.
  h[0] = 6.0 * x[0] * y[0] + 2.0 * x[3] * y[1];
  h[1] = -s * x[2] * x[3];
  h[2] = 2.0 * y[0];
  h[3] = -s * x[1] * x[3];
  h[4] = -s * x[0] * x[3];
  // Nothing is quadratic in x3, but the shared dense pattern has a slot for (2,2), so the zero
  // must be written.
  h[5] = 0.0;
  h[6] = -s * x[1] * x[2] + 2.0 * x[0] * y[1];
  h[7] = -s * x[0] * x[2];
  h[8] = -s * x[0] * x[1];
  h[9] = 2.0 * y[2];
  return 0;
}

// ---- HS71: f = x1 x4 (x1 + x2 + x3) + x3; x1 x2 x3 x4 >= 25, sum x^2 = 40, 1 <= x <= 5 ------
int32_t hs071Obj(const double* x, double* f, double* g) {
  if (f) *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  if (g) {
    g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1.0;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
  }
  return 0;
}
int32_t hs071Con(const double* x, double* c, double* j) {
  if (c) {
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  }
  if (j) {
    j[0] = x[1] * x[2] * x[3];
    j[1] = x[0] * x[2] * x[3];
    j[2] = x[0] * x[1] * x[3];
    j[3] = x[0] * x[1] * x[2];
    // The first row fills four slots, so the sum of squares starts at j[4], matching the row
    // starts 0, 4, 8.
    for (int i = 0; i < 4; ++i) j[4 + i] = 2.0 * x[i];
  }
  return 0;
}
// Dense upper triangle, column by column as for HS40.
int32_t hs071Hess(const double* x, double s, const double* y, double* h) {
  h[0] = s * 2.0 * x[3] + 2.0 * y[1];
  // x1 x2 x4 in f gives s x4, and the product row gives y[0] x3 x4; the sum of squares only
  // reaches the diagonal.
  h[1] = s * x[3] + y[0] * x[2] * x[3];
  h[2] = 2.0 * y[1];
  h[3] = s * x[3] + y[0] * x[1] * x[3];
  h[4] = y[0] * x[0] * x[3];
  h[5] = 2.0 * y[1];
  h[6] = s * (2.0 * x[0] + x[1] + x[2]) + y[0] * x[1] * x[2];
  h[7] = s * x[0] + y[0] * x[0] * x[2];
  h[8] = s * x[0] + y[0] * x[0] * x[1];
  h[9] = 2.0 * y[1];
  return 0;
}

// Column j starts at j (j + 1) / 2, so entry (i, j) is value j (j + 1) / 2 + i; (1, 3) is h[7].
// Both four-variable problems with rows share this pattern.
const std::vector<int32_t> denseUpper4Start = {0, 1, 3, 6, 10};
const std::vector<int32_t> denseUpper4Row = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};

}  // namespace

TestProblem problemRosenbrock() {
  // The initialisers are positional: after the start come Jacobian row starts and columns, Hessian
  // column starts and rows, the callbacks, then the optimum. Without rows the Jacobian row starts
  // are still {0} and the constraint callback is null.
  return {"rosenbrock", "Rosenbrock's function, n = 2, unconstrained", 2, 0,
          {-inf, -inf}, {inf, inf}, {}, {}, {-1.2, 1.0},
          {0}, {}, {0, 1, 3}, {0, 0, 1},
          rosenObj, nullptr, rosenHess, 0.0, {1.0, 1.0}};
}

TestProblem problemWood() {
  return {"wood", "Wood's function (Hock-Schittkowski 38), n = 4, bounds -10 <= x <= 10", 4, 0,
          {-10, -10, -10, -10}, {10, 10, 10, 10}, {}, {}, {-3.0, -1.0, -3.0, -1.0},
          {0}, {}, {0, 1, 3, 4, 7}, {0, 0, 1, 2, 1, 2, 3},
          woodObj, nullptr, woodHess, 0.0, {1.0, 1.0, 1.0, 1.0}};
}

// Copies the bounded problem and replaces only names and bounds. The optimum (1, 1, 1, 1) is
// inside the box with f = 0, the least a sum like this can reach, so it stays valid.
TestProblem problemWoodUnconstrained() {
  TestProblem p = problemWood();
  p.name = "wood_free";
  p.description = "Wood's function (More-Garbow-Hillstrom 14), n = 4, unconstrained";
  p.xl.assign(4, -inf);
  p.xu.assign(4, inf);
  return p;
}

// Hessian column 1 is empty, which the repeated 1 in {0, 1, 1} expresses. The start breaks the
// equality: 10 (1 - 1.44) = -4.4.
TestProblem problemHs006() {
  return {"hs006", "Hock-Schittkowski 6, n = 2, one nonlinear equality", 2, 1,
          {-inf, -inf}, {inf, inf}, {0.0}, {0.0}, {-1.2, 1.0},
          {0, 2}, {0, 1}, {0, 1, 1}, {0},
          hs006Obj, hs006Con, hs006Hess, 0.0, {1.0, 1.0}};
}

// The row is active at the optimum: 4/3 + 7/9 + 8/9 = 3. The gradient there is -2/9 (1, 1, 2), a
// multiple of the row's.
TestProblem problemHs035() {
  return {"hs035", "Hock-Schittkowski 35, n = 3, convex quadratic, one linear inequality, x >= 0",
          3, 1,
          {0, 0, 0}, {inf, inf, inf}, {-inf}, {3.0}, {0.5, 0.5, 0.5},
          {0, 3}, {0, 1, 2}, {0, 1, 3, 5}, {0, 0, 1, 0, 2},
          hs035Obj, hs035Con, hs035Hess, 1.0 / 9.0, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}};
}

// The optimum is in powers of two: x1 = 2^(-1/3), x2 = 2^(-1/2), x3 = 2^(-11/12), x4 = 2^(-1/4).
// The exponents sum to -2, hence f = -1/4.
TestProblem problemHs040() {
  return {"hs040", "Hock-Schittkowski 40, n = 4, three nonlinear equalities", 4, 3,
          {-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0},
          {0.8, 0.8, 0.8, 0.8},
          {0, 2, 5, 7}, {0, 1, 0, 2, 3, 1, 3}, denseUpper4Start, denseUpper4Row,
          hs040Obj, hs040Con, hs040Hess, -0.25,
          {0.793700525984100, 0.707106781186548, 0.529731547179578, 0.840896415253715}};
}

// The start meets the product row exactly, 25, but its squares sum to 52 instead of 40. Its f = 16
// is below the optimum 17.014, so f has to rise on the way to feasibility.
TestProblem problemHs071() {
  return {"hs071", "Hock-Schittkowski 71, n = 4, x1 x2 x3 x4 >= 25, sum x^2 = 40, 1 <= x <= 5",
          4, 2,
          {1, 1, 1, 1}, {5, 5, 5, 5}, {25.0, 40.0}, {inf, 40.0}, {1.0, 5.0, 5.0, 1.0},
          {0, 4, 8}, {0, 1, 2, 3, 0, 1, 2, 3}, denseUpper4Start, denseUpper4Row,
          hs071Obj, hs071Con, hs071Hess, 17.0140172891563,
          {1.0, 4.742999637264417, 3.8211499841848737, 1.3794082931726723}};
}
