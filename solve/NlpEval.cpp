// NlpEval.cpp - the scaled evaluation layer: creation, evaluation with caching
// by point, sticky failures and stops, scaling, Jacobian and Hessian stores,
// violation measures, the optimality step with the best point, and restart.
// Record and contracts in NlpEval.h.
#include "solve/NlpEval.h"

#include <cfloat>
#include <cmath>

#include "linalg/nlpVec.h"
#include "core/JnlLogHandler.h"
#include "core/nlpCodes.h"
#include "core/NlpContext.h"
#include "core/nlpResultOps.h"
#include "solve/NlpProjected.h"

namespace {

// Largest violation of v (len) against finite bounds lo/up, at least 0; NaN
// when a bounded value is NaN.
double boundViolation(int32_t len, const double* v, const double* lo, const double* up) {
  double w = 0.0;
  for (int32_t i = 0; i < len; ++i)
    w = nlpWorseViolation(w, nlpBoundViolation(v[i], lo[i], up[i], lo[i] > -NLP_INFINITY, up[i] < NLP_INFINITY));
  return w;
}

// The bounds kept here are the host's, unscaled: the constraint values are
// measured against them unscaled too.
void measure(NlpEval* ev) {
  ev->xNorm = nlpVecNormInf(ev->n, ev->xCache, 1);
  ev->boundViol = boundViolation(ev->n, ev->xCache, ev->xl, ev->xu);
  ev->conViol = boundViolation(ev->m, ev->cRaw, ev->cl, ev->cu);
  ev->maxViol = nlpWorseViolation(ev->boundViol, ev->conViol);
}

void resetBest(NlpEval* ev, const double* x) {
  NlpEvalBest& b = ev->best;
  b.count = 0;
  b.status = 8;
  b.objective = b.violation = b.measure = DBL_MAX;
  b.objScale = 1.0;
  for (int32_t i = 0; i < b.n; ++i) b.x[i] = x ? x[i] : nlpMissingValue();
  for (int32_t i = 0; i < b.m; ++i) {
    b.y[i] = 0.0;
    b.extra[i] = nlpMissingValue();
  }
}

// jac values := jacRaw, column i scaled by conScale[i] with its norm in colNorm
// when scaleOn.
void scaleJacobian(NlpEval* ev) {
  for (int32_t k = 0; k < ev->jacNnz; ++k) ev->jac.values[k] = ev->jacRaw[k];
  if (!ev->scaleOn) return;
  for (int32_t i = 0; i < ev->m; ++i) {
    double norm = 0.0;
    for (int32_t k = ev->jac.colPtr[i]; k < ev->jac.colPtr[i + 1]; ++k) {
      ev->jac.values[k] *= ev->conScale[i];
      norm = std::fmax(norm, std::fabs(ev->jac.values[k]));
    }
    ev->colNorm[i] = norm;
  }
}

void scaleValues(NlpEval* ev) {
  ev->fScaled = ev->objScale * ev->fRaw;
  for (int32_t i = 0; i < ev->m; ++i)
    ev->cScaled[i] = ev->scaleOn ? ev->cRaw[i] * ev->conScale[i] : ev->cRaw[i];
}

void copyMultipliers(NlpEval* ev, const double* y) {
  for (int32_t i = 0; i < ev->m; ++i)
    ev->yScaled[i] = ev->scaleOn ? y[i] * ev->conScale[i] : y[i];
}

// Sets the sticky status to a failing callback's value.
int32_t fail(NlpEval* ev, int32_t rc) {
  ev->status = rc;
  return NLP_ERR_CALLBACK;
}
}  // namespace

void nlpEvalCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result,
                   NlpEval* ev, int32_t* err) {
  const int32_t n = problem->n, m = problem->m;
  ev->handle = ctx->evalHandle;
  ev->options = options;
  ev->result = result;
  ev->problem = problem;
  ev->n = n;
  ev->m = m;
  ev->hessType = options->HESSTYPE;
  ev->hessCount = problem->hessNnz;
  ev->jacNnz = problem->jacNnz;
  ev->scaleTarget = 1000000.0;
  ev->objScale = 1.0;
  ev->boundViol = ev->conViol = ev->maxViol = ev->optError = ev->xNorm = nlpMissingValue();
  int64_t hessCap;
  if (ev->hessType == NLP_HESS_DENSE_QN) {
    if (n > 15000) {
      *err = NLP_ERR_NO_MEMORY;
      return;
    }
    ev->hessCount = (int32_t)((int64_t)n * (n + 1) / 2);
    hessCap = ev->hessCount;
  } else if (ev->hessType == NLP_HESS_LIMITED) {
    hessCap = n;
  } else {
    hessCap = (int64_t)n + 2 * (int64_t)ev->hessCount;
  }
  if (hessCap > INT32_MAX) {
    ++*err;
    return;
  }
  ev->hessValues =
      static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(ev->hessCount, sizeof(double)), err));
  if (nlpSpMatCreate(ctx, n, m, ev->jacNnz, &ev->jac, err) != 0 ||
      nlpSpMatCreate(ctx, n, n, (int32_t)hessCap, &ev->hess, err) != 0) {
    if (*err == 0) ++*err;
    return;
  }
  // Block 1: jacRaw, xl, xu, cl, cu, colNorm.
  const int64_t len1 = (int64_t)ev->jacNnz + 2 * (int64_t)n + 3 * (int64_t)m;
  double* b1 = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(len1, sizeof(double)), err));
  // Block 2: cScaled, cRaw, yWork, conScale, yScaled (m each); gScaled, gRaw, xCache (n each).
  const int64_t len2 = 5 * (int64_t)m + 3 * (int64_t)n;
  double* b2 = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(len2, sizeof(double)), err));
  // Best point: x (n), extra (m), y (m).
  double* b3 = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize((int64_t)n + 2 * (int64_t)m, sizeof(double)), err));
  if ((len1 > 0 && !b1) || (len2 > 0 && !b2) || (n + 2 * m > 0 && !b3)) {
    if (*err == 0) ++*err;
    nlpFree(ctx, &b1);
    nlpFree(ctx, &b2);
    nlpFree(ctx, &b3);
    return;
  }
  ev->jacRaw = b1;
  ev->xl = b1 + ev->jacNnz;
  ev->xu = ev->xl + n;
  ev->cl = ev->xu + n;
  ev->cu = ev->cl + m;
  ev->colNorm = ev->cu + m;
  ev->cScaled = b2;
  ev->cRaw = ev->cScaled + m;
  ev->yWork = ev->cRaw + m;
  ev->conScale = ev->yWork + m;
  ev->yScaled = ev->conScale + m;
  ev->gScaled = ev->yScaled + m;
  ev->gRaw = ev->gScaled + n;
  ev->xCache = ev->gRaw + n;
  for (int32_t i = 0; i < n; ++i) {
    ev->xl[i] = problem->xl[i];
    ev->xu[i] = problem->xu[i];
    ev->xCache[i] = nlpMissingValue();
  }
  for (int32_t i = 0; i < m; ++i) {
    ev->cl[i] = problem->cl[i];
    ev->cu[i] = problem->cu[i];
    ev->conScale[i] = 1.0;
    ev->colNorm[i] = -1.0;
  }
  ev->best.n = n;
  ev->best.m = m;
  ev->best.x = b3;
  ev->best.extra = b3 ? b3 + n : nullptr;
  ev->best.y = b3 ? b3 + n + m : nullptr;
  resetBest(ev, nullptr);
}

void nlpEvalFree(NlpContext* ctx, NlpEval* ev) {
  if (!ev) return;
  nlpFree(ctx, &ev->hessValues);
  nlpSpMatFree(ctx, &ev->jac);
  nlpSpMatFree(ctx, &ev->hess);
  nlpFree(ctx, &ev->jacRaw);
  nlpFree(ctx, &ev->cScaled);
  nlpFree(ctx, &ev->best.x);
  ev->xl = ev->xu = ev->cl = ev->cu = ev->colNorm = nullptr;
  ev->cRaw = ev->yWork = ev->conScale = ev->yScaled = ev->gScaled = ev->gRaw = ev->xCache =
      nullptr;
  ev->best.extra = ev->best.y = nullptr;
}

int32_t nlpEvalFunctions(NlpContext* ctx, const double* x, NlpEval* ev) {
  if (ev->status == -2) return -2;
  if (ctx->stopTest && ctx->stopTest(ctx) != 0) {
    ev->status = -2;
    return -2;
  }
  ev->changed = 0;
  ev->status = 0;
  bool fresh = false;
  for (int32_t i = 0; i < ev->n && !fresh; ++i)
    fresh = nlpIsMissing(ev->xCache[i]) || ev->xCache[i] != x[i];
  if (ev->n == 0) fresh = ev->nFunc == 0;
  for (int32_t i = 0; i < ev->n; ++i) ev->xCache[i] = x[i];
  for (int32_t i = 0; i < ev->m; ++i) ev->yWork[i] = 0.0;
  if (fresh) {
    ev->changed = 1;
    ev->derivsDone = 0;
    ++ev->nFunc;
    if (ctx->newPoint) ctx->newPoint(ev->handle, x);
    ev->objRc = ev->problem->objFn(ev->handle, x, &ev->fRaw, nullptr);
    if (ev->objRc != 0) return fail(ev, ev->objRc);
    ev->conRc = 0;
    if (ev->m > 0) {
      ++ev->nCon;
      ev->conRc = ev->problem->conFn(ev->handle, x, ev->cRaw, nullptr);
      if (ev->conRc != 0) return fail(ev, ev->conRc);
    }
  } else {
    // A failure sticks to its point.
    if (ev->objRc != 0) return fail(ev, ev->objRc);
    if (ev->conRc != 0) return fail(ev, ev->conRc);
  }
  scaleValues(ev);
  measure(ev);
  return 0;
}

int32_t nlpEvalJacobian(NlpContext*, const double* x, NlpEval* ev) {
  if (ev->status != 0) return ev->status;
  // Once per point: derivsDone is cleared by every new point, so a point whose
  // functions were evaluated more than once (changed back to 0) still gets its
  // own gradient and Jacobian, never those of an earlier point.
  if (!ev->derivsDone) {
    const bool derivsOnly = ev->derivsOnly != 0;
    ev->derivsDone = 1;  // also on a failure: it sticks to this point
    ev->jacRc = 0;
    ++ev->nGrad;
    ev->gradRc = ev->problem->objFn(ev->handle, x, derivsOnly ? nullptr : &ev->fRaw, ev->gRaw);
    if (ev->gradRc != 0) return fail(ev, ev->gradRc);
    if (ev->m > 0) {
      ++ev->nJac;
      if (ev->nJac == 1) {
        // The compressed rows of the host's Jacobian read as the compressed
        // columns of its transpose.  Copied before the call, so that a first
        // evaluation that fails leaves the pattern in place for the next.
        for (int32_t i = 0; i <= ev->m; ++i) ev->jac.colPtr[i] = ev->problem->jacRowStart[i];
        for (int32_t k = 0; k < ev->jacNnz; ++k) ev->jac.rowInd[k] = ev->problem->jacCol[k];
      }
      ev->jacRc = ev->problem->conFn(ev->handle, x, derivsOnly ? nullptr : ev->cRaw, ev->jacRaw);
      if (ev->jacRc != 0) return fail(ev, ev->jacRc);
    }
  } else {
    if (ev->gradRc != 0) return fail(ev, ev->gradRc);
    if (ev->jacRc != 0) return fail(ev, ev->jacRc);
  }
  scaleValues(ev);
  for (int32_t j = 0; j < ev->n; ++j) ev->gScaled[j] = ev->objScale * ev->gRaw[j];
  scaleJacobian(ev);
  return 0;
}

int32_t nlpEvalHessian(NlpContext* ctx, const double* x, const double* y, NlpEval* ev) {
  if (ev->status != 0) return NLP_ERR_CALLBACK;
  if (!nlpHessIsExact(ev->hessType)) return 0;
  JnlLogHandler* log = ctx->log;
  const int32_t count = ev->problem->hessNnz;
  if (!ev->problem->hessFn) {
    if (log) log->print(log, JNL_ERROR, u"The problem has no Hessian callback.", 0);
    return NLP_RC_FAILURE;
  }
  if (ev->hess.nzMax < count) {
    if (log) log->print(log, 0, u"Insufficient memory to store new Hessian", 0);
    return NLP_RC_FAILURE;
  }
  ++ev->nHess;
  copyMultipliers(ev, y);
  ev->hessRc = ev->problem->hessFn(ev->handle, x, ev->objScale, ev->yScaled, ev->hess.values);
  if (ev->hessRc != 0) return fail(ev, ev->hessRc);
  const int32_t* colStart = ev->problem->hessPattern.colStart;
  for (int32_t k = 0; k < count; ++k) ev->hess.rowInd[k] = ev->problem->hessPattern.rowInd[k];
  // The column starts are copied by the first evaluation that succeeds (the
  // last start holds the count from then on; it is 0 before, or the count is 0).
  if (ev->nHess == 1 || ev->hess.colPtr[ev->n] != count) {
    // Column starts up to the first one equal to the count; the rest take it.
    int32_t j = 0;
    while (j <= ev->n && colStart[j] != count) {
      ev->hess.colPtr[j] = colStart[j];
      ++j;
    }
    if (j > ev->n) {
      // Not in place: the store reads as empty and the next evaluation checks again.
      for (j = 0; j <= ev->n; ++j) ev->hess.colPtr[j] = 0;
      if (log) log->print(log, 0, u"Warning something wrong with Hessian copy.", 0);
      return NLP_RC_FAILURE;
    }
    for (; j <= ev->n; ++j) ev->hess.colPtr[j] = count;
  }
  return 0;
}

int32_t nlpEvalHessianVector(NlpContext* ctx, const double* x, const double* y, NlpEval* ev,
                             const double* v, double* out) {
  if (ev->status != 0) return ev->status;
  if (nlpHessIsExact(ev->hessType)) return nlpSpMatSymMultiply(ctx, &ev->hess, v, out);
  if (!ev->problem->hessVecFn) return NLP_RC_FAILURE;
  copyMultipliers(ev, y);
  const int32_t rc =
      ev->problem->hessVecFn(ev->handle, x, ev->objScale, ev->yScaled, v, out);
  ev->hessRc = rc;
  ev->status = rc;
  return rc;
}

void nlpEvalApplyScaling(NlpContext*, NlpEval* ev, double* lo, double* up) {
  scaleValues(ev);
  for (int32_t j = 0; j < ev->n; ++j) ev->gScaled[j] = ev->objScale * ev->gRaw[j];
  if (ev->scaleOn) {
    // Only finite bounds are scaled: an infinite host bound (1e20) must not
    // become a finite one below 1e19.
    for (int32_t i = 0; i < ev->m; ++i) {
      if (lo) lo[i] = ev->cl[i] > -NLP_INFINITY ? ev->cl[i] * ev->conScale[i] : ev->cl[i];
      if (up) up[i] = ev->cu[i] < NLP_INFINITY ? ev->cu[i] * ev->conScale[i] : ev->cu[i];
    }
  }
  scaleJacobian(ev);
}

void nlpEvalComputeScaling(NlpContext* ctx, NlpEval* ev) {
  ev->objScale = 1.0;
  for (int32_t i = 0; i < ev->m; ++i) ev->conScale[i] = 1.0;
  if (ev->scaleOn == 1) {
    const double a = ev->scaleTarget;
    ev->objScale = std::fmin(1.0, a / std::fmax(1e-20, nlpVecNormInf(ev->n, ev->gRaw, 1)));
    const int32_t* rowStart = ev->problem->jacRowStart;
    for (int32_t i = 0; i < ev->m; ++i) {
      double e = std::fabs(ev->cRaw[i]);
      for (int32_t k = rowStart[i]; k < rowStart[i + 1]; ++k)
        e = std::fmax(e, std::fabs(ev->jacRaw[k]));
      ev->conScale[i] = std::fmin(1.0, 10.0 * a / std::fmax(1e-20, e));
    }
  }
  nlpEvalApplyScaling(ctx, ev, nullptr, nullptr);
}

double nlpEvalScaleUpFactor(double g) {
  constexpr double kSmallGradient = 1e-2;
  return g > 0.0 && g < kSmallGradient ? std::fmin(kNlpScaleUpCap, kSmallGradient / g) : 1.0;
}

double nlpEvalStartMeasure(const NlpEval* ev, const double* x) {
  const double xn = nlpVecNormInf(ev->n, x, 1);
  return std::fmax(nlpVecNormInf(ev->n, ev->gScaled, 1) / (xn + 1.0), ev->maxViol);
}

double nlpEvalInfeasibility(NlpContext*, NlpEval* ev) {
  measure(ev);
  return ev->maxViol;
}

double nlpEvalRowRounding(const double* values, const int32_t* index, int32_t start,
                          int32_t end, const double* x, int32_t n, double bound) {
  double terms = std::fabs(bound);
  for (int32_t e = start; e < end; ++e)
    if (index[e] < n) terms += std::fabs(values[e] * x[index[e]]);
  return DBL_EPSILON * terms;
}

double nlpEvalHostRowMultiplier(char type, double v) {
  return type == 'G' ? v : (type == 'F' ? 0.0 : -v);
}

void nlpEvalJacobianProduct(NlpContext* ctx, NlpEval* ev, const double* z, const double* y,
                            double* work) {
  if (ev->status != 0) return;
  const int32_t n = ev->n, m = ev->m;
  for (int32_t i = 0; i < m; ++i) ev->yWork[i] = y[i];
  if (m > 0) {
    nlpSpMatMultiply(ctx, &ev->jac, y, work);
  } else {
    nlpVecFill(n, 0.0, work, 1);
  }
  if (z)
    for (int32_t j = 0; j < n; ++j) work[j] += z[j];
  ev->lagNorm = nlpVecNormInf(n, work, 1);
  ev->gNorm = nlpVecNormInf(n, ev->gScaled, 1);
  for (int32_t j = 0; j < n; ++j) work[j] = ev->gScaled[j] - work[j];
  ev->optError = nlpVecNormInf(n, work, 1) / (ev->xNorm + 1.0);

  // Best point, compared in the minimisation sense.
  NlpEvalBest& b = ev->best;
  const double tol = ev->options->feasTol;
  const double f = ev->fRaw;
  // A point whose violation is unknown (a NaN value) is never the best one.
  if (std::isnan(ev->maxViol)) return;
  const bool better = b.violation > std::fmax(tol, ev->maxViol) ||
                      (ev->maxViol <= std::fmax(tol, b.violation) && f < b.objective - 1e-14);
  if (!better) return;
  for (int32_t j = 0; j < n; ++j) b.x[j] = ev->xCache[j];
  if (m > 0 && ev->objScale > 0.0)
    for (int32_t i = 0; i < m; ++i) b.y[i] = y[i] / ev->objScale;
  b.violation = ev->maxViol;
  b.objective = f;
  double meas = std::fmax(ev->maxViol, ev->optError);
  const NlpProjected* proj = ev->projected;
  if (proj) {
    if (z) meas = std::fmax(meas, nlpProjOptimalityMeasure(n, proj->xl, ev->xCache, proj->xu, z));
    if (m > 0)
      meas = std::fmax(meas, nlpProjOptimalityMeasure(m, proj->cl, ev->cScaled, proj->cu, y));
  }
  b.measure = meas;
  b.objScale = ev->objScale;
  b.status = ev->result->soln_status;
}

int32_t nlpEvalRestart(NlpContext* ctx, const double* x, NlpEval* ev) {
  const int32_t n = ev->n, m = ev->m;
  ev->boundViol = ev->conViol = ev->maxViol = ev->optError = ev->xNorm = nlpMissingValue();
  ev->status = 0;
  ev->nFunc = ev->nGrad = ev->nHess = ev->nJac = 0;
  NlpResult* res = ev->result;
  res->objective = res->optError = res->infeas = nlpMissingValue();
  for (int32_t j = 0; j < n; ++j) res->x[j] = x[j];
  for (int32_t i = 0; i < m; ++i) res->conMult[i] = 0.0;
  resetBest(ev, x);
  if (nlpEvalFunctions(ctx, x, ev) != 0) return 2;
  if (nlpEvalJacobian(ctx, x, ev) != 0) return 2;
  // Jacobian pattern on the first evaluation after a reset of nJac.
  scaleValues(ev);
  res->optError = nlpEvalStartMeasure(ev, x);
  res->infeas = ev->maxViol;
  res->objective = ev->fRaw;  // minimisation sense during the solve
  ev->best.objective = ev->fRaw;
  ev->best.violation = ev->maxViol;
  ev->best.measure = res->optError;
  ev->best.objScale = ev->objScale;
  nlpEvalComputeScaling(ctx, ev);
  return 0;
}
