// NlpLBFGSParams.h - the parameter block of the limited-memory BFGS engine (algorithm
// code 1) and its built-in defaults.
//
// One block per solve, on the driver's stack: nlpLBFGSDefaultParams copies the defaults
// into it, the driver overwrites the fields that have an options source, and the engine
// (nlpLBFGSRun and its line searches) reads it.  The engine writes one field back: a
// relative (negative) l1Weight becomes absolute at the start point.
#pragma once

#include <cstdint>

struct NlpOptions;

struct NlpLBFGSParams {
  int32_t historySize;     // m stored correction pairs (at least 1)         options lmHistory
  double epsilon;          // convergence: |g| <= epsilon * max(1, |x|)       optTol
  int32_t past;            // window of the objective-decrease test, 0 = off  lbfgsPast
  double delta;            // relative decrease below which the window stops  lbfgsDelta
  int32_t maxIterations;   // iteration limit                                 maxIter
  int32_t maxLineSearch;   // trials of one line search                       lsMaxTrials
  double minStep;          // smallest step of a line search
  double maxStep;          // largest step of a line search                   lsMaxStep
  double ftol;             // sufficient-decrease constant                    lsFtol
  double wolfe;            // curvature constant; restart acceptance factor   lsWolfe
  double gtol;             // strong-Wolfe constant of the More-Thuente search
  double xtol;             // relative interval width ending that search
  double objLimit;         // unboundedness limit                             objLimit
  double timeLimit;        // seconds                                         timeLimit
  double l1Weight;         // c of c*|x|_1; nonzero: orthant-wise; negative: relative
  int32_t printLevel;      // > 0 allows messages                             printLevel
  int32_t reportPeriod;    // iteration report every so many iterations       ipLog
  int32_t maxRestarts;     // restarts after failed line searches
  int32_t restartTries;    // trial steps of one restart
  int32_t threads;         // >= 2: vector operations on zvhelix              threads
  int32_t maxEvaluations;  // evaluation limit
};

// Copies the built-in defaults into *params.
void nlpLBFGSDefaultParams(NlpLBFGSParams* params);

// Overwrites the fields that have an options source (see the table above).
void nlpLBFGSParamsFromOptions(NlpLBFGSParams* params, const NlpOptions* options);
