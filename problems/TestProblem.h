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
//
// A maximisation (maximize set) gives its objective, gradient and Hessian in
// its own sense, and fStar too.  A problem without a known optimum (an
// infeasible or unbounded one, or a scalable one whose optimum is not known
// in closed form) has fStar NaN and an empty xStar; `expect` says which
// outcome a solver must report.  A scalable problem has `sized`, which builds
// it again with (about) the number of variables asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/HostSolver.h"

constexpr double kTestInf = 1e20;

// The outcome a correct solver reports on a problem (EvalError: the functions cannot be
// evaluated at the start, so no step can be taken; the optimum, when given, is where a
// start inside the domain leads).
enum class TestExpect { Optimal, Infeasible, Unbounded, EvalError };

struct TestProblem {
  const char* name;
  const char* description;
  int32_t n;
  int32_t m;
  std::vector<double> xl, xu, cl, cu, x0;
  std::vector<int32_t> jacRowStart, jacCol;
  std::vector<int32_t> hessColStart, hessRow;
  std::function<int32_t(const double* x, double* f, double* g)> objective;
  std::function<int32_t(const double* x, double* c, double* jac)> constraints;  // empty when m = 0
  std::function<int32_t(const double* x, double objFactor, const double* mult, double* values)>
      hessian;
  double fStar;               // published optimal objective value (with the L1 term)
  std::vector<double> xStar;  // published minimizer
  double l1Weight = 0.0;      // c of the term c |x|_1 added to the objective (algorithm 1)
  bool maximize = false;      // the objective is maximised
  TestExpect expect = TestExpect::Optimal;
  std::function<TestProblem(int64_t n)> sized = nullptr;  // scalable problems: the same with about n variables
  // Many local minima: a local solver from x0 may rightly stop at any of them (fStar is
  // the global optimum that multistart looks for).
  bool multimodal = false;
  std::vector<bool> linearRows = {};  // [m] rows known to be linear (may be empty)
  // Least squares: numTerms function terms r_i(x) with their Jacobian in compressed rows
  // (the covariance service reads them); empty otherwise.
  int32_t numTerms = 0;
  std::vector<int32_t> termJacRowStart = {}, termJacCol = {};
  std::function<int32_t(const double* x, double* r, double* jac)> terms = nullptr;
};

// A name that lives as long as the program (the names of problems built at other sizes).
const char* testProblemStoredName(const std::string& name);

// True when the problem has a known optimal value (fStar not NaN).
bool testProblemHasOptimum(const TestProblem& p);

// Sets a diagonal Hessian pattern over the problem's n variables.
void testProblemDiagonalHessian(TestProblem& p);

// True for a problem without finite bounds and without constraints.
bool testProblemUnconstrained(const TestProblem& p);

// The callbacks of a problem may be closures (variable-size problems carry their n).
// Every built-in problem, in the order zvsolve lists them.
const std::vector<TestProblem>& testProblems();
// The problem with this name, or null.
const TestProblem* testProblemFind(const std::string& name);
// The problem with this name at about n variables when it is scalable (n > 0), else as
// registered; false when no problem has the name.
bool testProblemFindSized(const std::string& name, int64_t n, TestProblem& out);
// The problem zvsolve solves when none is named.
const char* testProblemDefault();

// The problem described for the host's solve API (HostSolver.h).
HostProblem testProblemDescribe(const TestProblem& t);
