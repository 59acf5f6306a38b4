// HostSolver.h - a small C++ API over the loaded library: describe a
// problem, set options, solve, read the result.
//
// HostProblem describes a problem the way a modelling procedure would:
// dimensions, bounds (magnitude 1e19 or more = infinite), the start point,
// the constraint Jacobian's pattern in compressed rows, the Hessian's upper
// triangle in compressed columns, and callbacks as C++ callables (return 0
// for success; a null output pointer means the value is not wanted).  The
// type letters of variables and constraints (E equal, G lower only, L upper
// only, R both, F free) and the counts by type are derived from the bounds.
//
// hostSolve builds the host records (NlpProblem, NlpOptions, NlpResult,
// NlpEnv with a log handler over a host journal and one evaluation handle
// per context) and drives the library: create extension, create instance,
// prepare, solve, release, destroy.  Nothing is faked: the result is what
// the library wrote; what it did not write (solution, multipliers,
// objective, measures) stays the host's missing value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "nlp_records.h"

struct HostProblem {
  int32_t n = 0;
  int32_t m = 0;
  bool maximize = false;  // callbacks give the objective in its own sense; the host
                          // hands the library its negation when this is set
  std::vector<double> xl, xu, cl, cu, x0;
  std::vector<bool> linearRows;  // optional [m]: rows known to be linear
  std::vector<int32_t> jacRowStart, jacCol;
  std::vector<int32_t> hessColStart, hessRow;
  std::function<int32_t(const double* x, double* f, double* g)> objective;
  std::function<int32_t(const double* x, double* c, double* jac)> constraints;
  std::function<int32_t(const double* x, double objFactor, const double* mult, double* values)>
      hessian;  // objFactor * Hess f + sum mult[i] * Hess c_i on the pattern
  std::function<int32_t(const double* x, double objFactor, const double* mult, const double* v,
                        double* out)>
      hessianVector;  // optional
  // Optional function terms (least squares) for the covariance service: numTerms values
  // and their Jacobian in compressed rows.
  int32_t numTerms = 0;
  std::vector<int32_t> termJacRowStart, termJacCol;
  std::function<int32_t(const double* x, double* values, double* jac)> terms;
};

struct HostSolveOptions {
  NlpOptions options;                 // the host's options record (see hostDefaultOptions)
  std::string callerName = "HOSTAPI";  // "PROC_QUIRVANE" silences the announcements
  FILE* logSink = nullptr;            // where the solve's log lines go
  bool recordLog = true;              // keep them for HostSolveResult::log
  std::function<bool()> interrupt;    // optional: true asks the solve to stop
  // Optional: after the solve, request a covariance matrix at the result's solution
  // through the instance's covariance slot (HostSolveResult::covariance).
  const NlpCovRequest* covariance = nullptr;
  // Distributed multistart: the communicator from hostCommCreate (host/HostComm.h) and the
  // lead node.  Every process of the run calls hostSolve with the same problem and options:
  // the root node (the last) collects and prints the other nodes' output, the solving nodes
  // solve, the lead's result ends holding the run's best solution.  Before the solve the
  // nodes agree that every prepare succeeded; the lead then sends the root its first word
  // (0, or -1 when no solve takes place, which gives the root the status Infeasible).
  NlpHostComm* comm = nullptr;
  int32_t leadNode = 0;
};

struct HostSolveResult {
  std::string error;       // nonempty when the library could not be driven at all
  int32_t prepareCode = 0; // prepare's result (0, 5, 7)
  int32_t returnCode = 7;  // solve's return code
  int32_t status = 0;      // soln_status
  std::string statusName;  // Optimal, ..., Failed
  int32_t valid = 0;
  double objective = 0;
  int32_t iterations = 0;
  double infeasibility = 0;
  double optError = 0;
  double solveTime = 0;     // seconds, as the library recorded it
  // The library's evaluation totals (the result's evalCounts): function values,
  // gradients (and Jacobians), Hessians.
  int32_t functionEvaluations = 0;
  int32_t gradientEvaluations = 0;
  int32_t hessianEvaluations = 0;
  std::vector<double> x, conMult;
  // Multistart: the start point that led to the returned point (the result's
  // boundMult vector); concurrent runs: the winning algorithm code.
  std::vector<double> startOfBest;
  int32_t algorithmUsed = 0;
  // Multistart counts (the result's msSolves, msSamples, msMinima, seedUsed): local solves,
  // sampled points, distinct minima and the seed the run used; 0 when no multistart ran.
  int32_t msSolves = 0;
  int32_t msSamples = 0;
  int32_t msMinima = 0;
  int32_t seedUsed = 0;
  int32_t lpInfo[2] = {0, 0};  // detail words of an infeasible LP (LP-only path)
  std::string log;         // every line and message the solve printed, UTF-8
  // With a covariance request: the service's code (-1 when the instance offers no
  // covariance slot) and the lower triangle of the matrix row by row, n(n+1)/2 values
  // (the host's missing value where the service wrote nothing).
  int32_t covarianceCode = -1;
  std::vector<double> covariance;
};

// The type letter of a variable or constraint with bounds l and u: E equal,
// G lower only, L upper only, R both, F free; a bound of magnitude 1e19 or
// more is absent.
char hostBoundTypeLetter(double l, double u);

// The host's option defaults: interior point (algorithm 5), print level 1,
// tolerances 1e-6, 3000 iterations, no time limit, one context; for the feasibility
// seek (Formulation 0 = off) ObjScale 1 and Penltparm 100.
NlpOptions hostDefaultOptions();

// The name of a solution status, with the failure status 20 named by the
// return code (FunEvalError, NumericError, OutOfMemory, InternalError, Failed).
std::string hostStatusName(int32_t status, int32_t returnCode);

// Solves `problem` through the library at the default path (HostLibrary.h).
HostSolveResult hostSolve(const HostProblem& problem, const HostSolveOptions& options);
