// nlpLSMoreThuente.h - the More-Thuente line search of the interior-point solvers: a step
// along d from x0 that satisfies the strong Wolfe conditions, evaluating the objective and
// gradient directly through the problem's callback held by the evaluation record.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpEval;

// Result codes (success returns the number of evaluations, at least 1).
enum : int32_t {
  NLP_MT_EVAL_FAILED = -1015,  // an evaluation failed and the step cannot shrink further
  NLP_MT_NOT_DESCENT = -1016,  // g0'd > 0
  NLP_MT_BAD_STEP = -1017,     // initial stp <= 0
  NLP_MT_WIDTH = -1018,        // interval narrower than xtol times its upper end
  NLP_MT_MAX_EVALS = -1019,    // 60 evaluations used
  NLP_MT_MAX_STEP = -1020,     // stp = 1e20 with sufficient decrease and g'd <= ftol g0'd
  NLP_MT_MIN_STEP = -1021,     // stp = 1e-20 without an acceptable point
  NLP_MT_ROUNDING = -1022,     // rounding errors prevent progress
  NLP_MT_STOP = -2,            // the callback asked to stop: the search ended at once
};

// Tolerances of one search; nlpLSMoreThuente uses ftol 1e-4, gtol 0.9, xtol 1e-16.
struct NlpMTTolerances {
  double ftol, gtol, xtol;
};

// nlpLSMoreThuente - strong Wolfe step along d.
//   ctx     the solve context; its newPoint callback (when set) runs before every evaluation
//   ignored not used
//   ev      evaluation record: handle, problem (objFn), fRaw and gRaw receive the callback's
//           values, nFunc and nGrad count every evaluation, objRc the last callback code,
//           status the failing code (1 for a value that is not finite); its cached point is
//           marked stale, since fRaw and gRaw no longer belong to it
//   n       order
//   x       [n] out: the last trial point (the accepted point on success)
//   scale   multiplies the callback's value and gradient
//   f       in: scaled objective at x0; out: at the last successful evaluation
//   g       [n] in: scaled gradient at x0; out: at the last successful evaluation
//   d       [n] direction, not modified
//   stp     in: initial step (> 0); out: the last trial step
//   x0      [n] base point, not modified
// Returns the number of evaluations, or a negative code above.  A failing evaluation
// shrinks the step tenfold and restarts the interval from x0; the search gives up with
// -1015 when the step would fall below 1e-20 or 60 evaluations (failed ones included) are
// used.  No allocation.
int32_t nlpLSMoreThuente(NlpContext* ctx, void* ignored, NlpEval* ev, int32_t n, double* x,
                         double scale, double* f, double* g, const double* d, double* stp,
                         const double* x0);

// The same search with the caller's tolerances (for the published test cases).
int32_t nlpLSMoreThuenteTol(NlpContext* ctx, NlpEval* ev, int32_t n, double* x, double scale,
                            double* f, double* g, const double* d, double* stp,
                            const double* x0, const NlpMTTolerances& tol);
