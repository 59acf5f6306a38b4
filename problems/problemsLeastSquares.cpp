// problemsLeastSquares.cpp - NIST StRD Misra1a as a least-squares problem with function
// terms.  Data and certified values from the NIST Statistical Reference Datasets
// (nonlinear regression, lower difficulty).
#include "problems/problemsLeastSquares.h"

#include <cmath>

namespace {

const double kMisraY[14] = {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02,
                            44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78};
const double kMisraX[14] = {77.6,  114.9, 141.1, 190.8, 239.9, 289.0, 332.8,
                            378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0};

// r_i = y_i - b1 (1 - exp(-b2 x_i)) and its gradient (dr/db1, dr/db2).
void misraResidual(const double* b, int i, double* r, double* d1, double* d2) {
  const double e = std::exp(-b[1] * kMisraX[i]);
  *r = kMisraY[i] - b[0] * (1.0 - e);
  *d1 = -(1.0 - e);
  *d2 = -b[0] * kMisraX[i] * e;
}

}  // namespace

TestProblem problemMisra1a() {
  const double inf = kTestInf;
  TestProblem p;
  p.name = "misra1a";
  p.description = "NIST StRD Misra1a, nonlinear least squares, n = 2, 14 terms";
  p.n = 2;
  p.m = 0;
  p.xl = {-inf, -inf};
  p.xu = {inf, inf};
  p.x0 = {250.0, 5.0e-4};
  p.jacRowStart = {0};
  p.hessColStart = {0, 1, 3};
  p.hessRow = {0, 0, 1};
  p.objective = [](const double* b, double* f, double* g) {
    double sum = 0.0, g0 = 0.0, g1 = 0.0;
    for (int i = 0; i < 14; ++i) {
      double r, d1, d2;
      misraResidual(b, i, &r, &d1, &d2);
      sum += 0.5 * r * r;
      g0 += r * d1;
      g1 += r * d2;
    }
    if (f) *f = sum;
    if (g) g[0] = g0, g[1] = g1;
    return 0;
  };
  // J'J plus the residuals times their second derivatives: d2r/db1db2 = -x e,
  // d2r/db2^2 = b1 x^2 e.
  p.hessian = [](const double* b, double s, const double*, double* h) {
    double h00 = 0.0, h01 = 0.0, h11 = 0.0;
    for (int i = 0; i < 14; ++i) {
      double r, d1, d2;
      misraResidual(b, i, &r, &d1, &d2);
      const double e = std::exp(-b[1] * kMisraX[i]);
      h00 += d1 * d1;
      h01 += d1 * d2 - r * kMisraX[i] * e;
      h11 += d2 * d2 + r * b[0] * kMisraX[i] * kMisraX[i] * e;
    }
    h[0] = s * h00, h[1] = s * h01, h[2] = s * h11;
    return 0;
  };
  p.fStar = 0.5 * 1.2455138894E-01;
  p.xStar = {2.3894212918E+02, 5.5015643181E-04};
  p.numTerms = 14;
  for (int i = 0; i <= 14; ++i) p.termJacRowStart.push_back(2 * i);
  for (int i = 0; i < 14; ++i) p.termJacCol.insert(p.termJacCol.end(), {0, 1});
  p.terms = [](const double* b, double* r, double* jac) {
    for (int i = 0; i < 14; ++i) {
      double ri, d1, d2;
      misraResidual(b, i, &ri, &d1, &d2);
      if (r) r[i] = ri;
      if (jac) jac[2 * i] = d1, jac[2 * i + 1] = d2;
    }
    return 0;
  };
  return p;
}
