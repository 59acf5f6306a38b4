// NlpFeasSeek.h - the feasibility seek: the host's problem replaced by an enlarged,
// always-feasible one whose elastic variables absorb the constraints' violations.
//
// Formulations (x has n entries, c(x) has m entries with bounds cl, cu; w_i = 1):
//   1  2m elastic variables v_i, v_(m+i); row i is c_i(x) + v_i - v_(m+i) in [cl_i, cu_i];
//      objective ObjScale * f(x) + Penltparm * sum_i w_i (v_i + v_(m+i)).
//   2  one elastic variable per finite side: first the rows c_i(x) + v_k >= cl_i, then the
//      rows c_i(x) - v_k <= cu_i, each in constraint order; the same objective.
//   3  as 1, objective ObjScale * 0.5 * sum_j s_j (x_j - x0_j)^2 + the same penalty.
//   4  as 2 with the objective of 3.
// s_j = 1/x0_j^2 when |x0_j| > 1, else 1.  Every elastic variable lies in [0, DBL_MAX].
// A side is finite against the options' `infinity` threshold.
//
// Set-up sets the instance's solver pool and contexts aside and installs the pool
// "FeasbSeek solver pool" with one context over the enlarged problem, whose evaluation
// handle is the NlpFeasSeek record; the local solver runs there; the finish maps the
// enlarged solution back onto the host's problem, decides its status from the host's own
// constraints, destroys the pool and puts the instance's pool and contexts back.
#pragma once

#include <cstdint>

#include "nlp_records.h"
#include "core/NlpExcFrame.h"

struct NlpContext;
struct NlpInstance;

// The evaluation handle of the enlarged problem.  Every block lives in the feasibility pool.
struct NlpFeasSeek {
  NlpEvalHandle* origHandle;  // the host's evaluation handle (its first context's)
  NlpProblem* origProblem;    // the host's problem (not modified)
  NlpProblem* enlarged;       // the enlarged problem
  int32_t formulation;        // 1..4
  double objScale;            // ObjScale
  double penltparm;           // Penltparm
  double infinity;            // the options' bound threshold
  double* conWeights;         // [m] w, all 1
  double* work;               // [max(m, n)] scratch of the callbacks and of the finish
  double* sideMult;           // [m] per-constraint multipliers for the host's Hessian (2, 4)
  double* jacWork;            // [host jacNnz] the host's Jacobian values
  int32_t* lowerRows;         // [nLowerRows] constraints with a finite lower side (2, 4)
  int32_t* upperRows;         // [nUpperRows] constraints with a finite upper side (2, 4)
  int32_t nLowerRows;
  int32_t nUpperRows;
  int32_t* sidePairs;         // [2m] constraint i: (lower-side row, upper-side row), -1 = none
  const double* startPoint;   // [n] x0, borrowed from the host's result (3, 4)
  double* varWeights;         // [n] s (3, 4)
  double* diffWork;           // [n] x - x0 (3, 4)
  int32_t* diagPos;           // [n] each variable's diagonal in the enlarged Hessian (3, 4)
  int32_t nAddedDiag;         // diagonal entries appended to the host's pattern
  int32_t* addedDiagPos;      // [nAddedDiag] their positions
  double* hessWork;           // [host hessNnz] the host's Hessian values when diagonals were
                              // appended (spread onto the enlarged pattern)
  uint8_t protect;            // 1 for Formulations 2, 3, 4: the Hessian runs under frame
  NlpExcFrame frame;          // accept mask 1
  NlpIterReportFn origIterReport;  // the host context's reports, called with origHandle
  NlpNewPointFn origNewPoint;
};

// Set-up and finish (declared in solve/nlpSolvePaths.h):
//   nlpFeasSeekSetup(inst) -> 0; 5 when an allocation fails (the instance untouched when
//     the pool or its context cannot be made); 3 when the host's constraints fail at x0.
//   nlpFeasSeekFinish(inst, code) -> the code the solve continues with; the instance's own
//     pool and contexts are back whatever happened.

// Number of elastic variables of the record's formulation.
inline int32_t nlpFeasSeekElasticCount(const NlpFeasSeek* fs) {
  return (fs->formulation == 1 || fs->formulation == 3) ? 2 * fs->origProblem->m
                                                        : fs->nLowerRows + fs->nUpperRows;
}

// Fills the enlarged problem Q of fs (Q zero-filled, fs filled by the set-up) from the host's
// problem P: sizes, bounds and kinds, rows, the Jacobian by rows, the callbacks, with
// HESSTYPE 1 the Hessian pattern (Formulations 3, 4: a missing diagonal appended at the end
// of its column), type letters, counts and classes.  Every block comes from ctx's pool.
//   ctx      the feasibility context (pool, options, log for the appended-diagonal note)
//   P        the host's problem, not modified
//   fs       the record; enlarged = Q; diagPos, nAddedDiag, addedDiagPos written
// Returns 0, or 5 when an allocation fails or a size does not fit in 32 bits.
int32_t nlpFeasSeekBuildProblem(NlpContext* ctx, const NlpProblem* P, NlpFeasSeek* fs);

// The three callbacks of the enlarged problem; h is the NlpFeasSeek record.  x has the
// enlarged variable count N.  Each returns 0, the host callback's non-zero result, 1 after
// a trapped exception, -1 when a frame cannot be pushed.
//   objective:   f (or null), g (N, or null)
//   constraints: c (M rows, or null), J (the enlarged Jacobian values, or null)
//   Hessian:     sigma, lambda (M multipliers), H (the enlarged pattern's values)
extern "C" int32_t nlpFeasSeekObjective(NlpEvalHandle* h, const double* x, double* f,
                                        double* g);
extern "C" int32_t nlpFeasSeekConstraints(NlpEvalHandle* h, const double* x, double* c,
                                          double* J);
extern "C" int32_t nlpFeasSeekHessian(NlpEvalHandle* h, const double* x, double sigma,
                                      const double* lambda, double* H);

// g[0..count) := value.
void nlpFeasSeekElasticGradient(int32_t count, double* g, double value);
