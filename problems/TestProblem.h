// TestProblem.h - the built-in test problems: classic problems with
// analytic first and second derivatives and their published optima.
//
// Layout of one problem: n variables with bounds xl, xu; m constraints
// cl <= c(x) <= cu (equal bounds = an equality row); a bound of magnitude
// 1e19 or more is infinite (kTestInf is used).  The constraint Jacobian is
// given in compressed rows (jacRowStart[m+1], jacCol[nnz], 0-based); the
// Hessian of the Lagrangian in compressed columns of its upper triangle
// (hessColStart[n+1], hessRow[nnz], row <= column, rows increasing in a
// column).  The Hessian callback computes
//     objFactor * Hess f(x) + sum_i mult[i] * Hess c_i(x)
// at the pattern's entries (mult may be null when m = 0).
// Callbacks accept null outputs for what is not wanted and return 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr double kTestInf = 1e20;

struct TestProblem {
  const char* name;
  const char* description;
  int32_t n;
  int32_t m;
  std::vector<double> xl, xu, cl, cu, x0;
  std::vector<int32_t> jacRowStart, jacCol;
  std::vector<int32_t> hessColStart, hessRow;
  int32_t (*objective)(const double* x, double* f, double* g);
  int32_t (*constraints)(const double* x, double* c, double* jac);  // null when m = 0
  int32_t (*hessian)(const double* x, double objFactor, const double* mult, double* values);
  double fStar;               // published optimal objective value
  std::vector<double> xStar;  // published minimizer
};

// Every built-in problem, in the order zvsolve lists them.
const std::vector<TestProblem>& testProblems();
// The problem with this name, or null.
const TestProblem* testProblemFind(const std::string& name);
// The problem zvsolve solves when none is named.
const char* testProblemDefault();
