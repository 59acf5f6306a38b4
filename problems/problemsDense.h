// problemsDense.h - small problems with dense derivative patterns: the 1-based accessors
// of the book's notation and the builder over them (see TestProblem.h for the layout and
// the Hessian convention).
#pragma once

#include <algorithm>

#include "problems/TestProblem.h"

// Accessors over the dense storage, 1-based as in the book.
struct Dense {
  const double* x;
  double* jac;  // [m * n] row by row, or null
  double* hess; // upper triangle by columns, or null
  int32_t n;
  double X(int k) const { return x[k - 1]; }
  double& J(int i, int k) const { return jac[(i - 1) * n + (k - 1)]; }
  double& H(int i, int k) const {
    int a = std::min(i, k) - 1, b = std::max(i, k) - 1;
    return hess[b * (b + 1) / 2 + a];
  }
};

using DenseObj = void (*)(const Dense& d, double* f, double* g);
using DenseCon = void (*)(const Dense& d, double* c);  // c and, when d.jac is set, J
using DenseHess = void (*)(const Dense& d, double s, const double* y);  // adds into d.hess

// The dense patterns (every Jacobian row full, the whole upper triangle of the Hessian),
// the sizes, bounds, start and published optimum of a problem; its callbacks are left to
// the caller.
TestProblem problemDenseShell(const char* name, const char* description, int32_t n, int32_t m,
                              std::vector<double> xl, std::vector<double> xu,
                              std::vector<double> cl, std::vector<double> cu,
                              std::vector<double> x0, double fStar, std::vector<double> xStar);

// A problem over the dense patterns (every Jacobian row full, the whole upper triangle of
// the Hessian); the callbacks zero what they accumulate into.
TestProblem problemDense(const char* name, const char* description, int32_t n, int32_t m,
                         std::vector<double> xl, std::vector<double> xu, std::vector<double> cl,
                         std::vector<double> cu, std::vector<double> x0, DenseObj obj,
                         DenseCon con, DenseHess hess, double fStar, std::vector<double> xStar);
