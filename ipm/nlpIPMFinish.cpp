// nlpIPMFinish.cpp - the diagonal preconditioner factorization, the operator
// callbacks over primal-dual vectors, the quasi-Newton pair, the final point
// (with the best-point rules) and the release of the solver's blocks.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSolver.h"
#include "ipm/nlpIPMKKT.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"

namespace {

// hessDiag := the clipped diagonal of the Hessian (hDiag for kind 11).
void fillHessDiag(NlpIPMSolver* sv) {
  const NlpIPMSetup* su = sv->setup;
  const int32_t n = su->projected->n;
  double* d = sv->hessDiag->values;
  if (su->eval->hessType == NLP_HESS_LIMITED) {
    for (int32_t j = 0; j < n; ++j) d[j] = su->hDiag[j];
    return;
  }
  const NlpSpMat& H = su->eval->hess;
  for (int32_t j = 0; j < n; ++j) {
    double v = 1e-10;
    for (int32_t k = H.colPtr[j]; k < H.colPtr[j + 1]; ++k)
      if (H.rowInd[k] == j) v = std::fmax(1e-10, std::fmin(1e5, std::fmax(0.0, H.values[k])));
    d[j] = v;
  }
}

// The returned point lies in the variable bounds.  The method lets x leave
// them while the bound terms' slacks stay positive, so the last iterate or
// the best point may sit outside by up to the feasibility tolerance, or far
// more in a run that ends infeasible.  Such entries are put on the bounds
// they crossed (a fixed variable on its value), and the point is evaluated
// there so that the objective and the violation reported are its own; the
// iterate itself stays as it is.  Where the moved point cannot be evaluated
// the point and its values stay as the run left them.
void boundedAnswer(NlpContext* ctx, NlpIPMSolver* sv) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpResult* res = su->result;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n;
  if (!res->valid || !res->x || ev->status != 0) return;
  double* kept = sv->testWork;  // [n] the point as the run left it
  bool moved = false;
  for (int32_t j = 0; j < n; ++j) {
    double& x = res->x[j];
    kept[j] = x;
    const int32_t code = p->varCode[j];
    if ((code == NLP_BOUND_LOWER || code == NLP_BOUND_BOTH) && x < p->xl[j]) {
      x = p->xl[j];
      moved = true;
    } else if ((code == NLP_BOUND_UPPER || code == NLP_BOUND_BOTH) && x > p->xu[j]) {
      x = p->xu[j];
      moved = true;
    }
  }
  if (!moved) return;
  if (nlpEvalFunctions(ctx, res->x, ev) != 0) {
    for (int32_t j = 0; j < n; ++j) res->x[j] = kept[j];
    // The evaluation record goes back to the point the values belong to
    // (a stop request stays).
    if (ev->status != -2) nlpEvalFunctions(ctx, kept, ev);
    return;
  }
  res->objective = ev->fRaw;  // minimisation sense during the solve
  res->infeas = ev->maxViol;
  su->measures->infeas = ev->maxViol;
  su->finalObjective = sv->sign * ev->fRaw;
}

}  // namespace

int32_t nlpIPMSolveWithRetry(NlpContext* ctx, NlpIPMSolver* sv, int32_t* ok) {
  NlpIPMSetup* su = sv->setup;
  const int32_t n = su->projected->n;
  double a = sv->subspace.lambda;
  if (a < 1e-10) a = 0.0;
  *ok = 0;
  if (su->nS == 0) return 0;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    ++sv->diagFactorCount;
    fillHessDiag(sv);
    const double delta = attempt == 0 ? a : 10.0 * a;
    int32_t rc =
        nlpIPMAssembleKKT(ctx, su->kkt, sv->hessDiag, su->jac, su->muE, su->sOverZ, su->kktDiag, delta);
    nlpVecFill(n, 1.0, sv->hessDiag->values, 1);
    if (rc != 0) return rc;
    int32_t nonPos = 0, pos = 0;
    rc = nlpIPMFactorKKT(ctx, su->kkt, &nonPos, &pos);
    if (rc != 0) return rc;
    if (su->lmqn) su->lmqn->useCorrection = 0;  // the factor is not the corrected one
    *ok = pos == n ? 1 : 0;
    if (*ok) return 0;
  }
  return 0;
}

int32_t nlpIPMPrecondApply(NlpContext* ctx, void* data, const double* v, double* out) {
  auto* sv = static_cast<NlpIPMSolver*>(data);
  NlpIPMSetup* su = sv->setup;
  const int32_t N = su->N;
  double* r = sv->testWork;
  for (int32_t k = 0; k < N; ++k) r[k] = -v[k];
  NlpIPMKKT* kk = su->kkt;
  nlpIPMKKTOperator(ctx, -2.0, kk->jacCopy, kk->muEUsed, kk->sOverZUsed, su->work, r);
  NlpIPMIterate dir;
  nlpIPMIterateLayout(su->projected, &dir, out, 0);
  NlpIPMMeasures rhs;
  nlpIPMKKTVectorLayout(su->projected, &rhs, r);
  // The right-hand side view: rD (x, s), rP and rC follow one another in r.
  return nlpIPMSolveKKT(ctx, su, kk, &rhs, &dir);
}

namespace {

// out := D A(v) D-masked, v already multiplied by the mask D: the operator's
// product (precond false) or the preconditioner's (precond true).
int32_t maskedProduct(NlpContext* ctx, NlpIPMSolver* sv, bool precond, double* v, double* out) {
  const int32_t rc = precond ? sv->precondFn(ctx, sv->precondData, v, out)
                             : nlpIPMKKTOperatorHess(ctx, sv->setup, v, out);
  const double* D = sv->activeMask->values;
  for (int32_t k = 0; k < sv->N; ++k) out[k] *= D[k];
  return rc;
}

// v := D v in place, then the masked product.
int32_t maskInPlace(NlpContext* ctx, NlpIPMSolver* sv, bool precond, double* v, double* out) {
  const double* D = sv->activeMask->values;
  for (int32_t k = 0; k < sv->N; ++k) v[k] *= D[k];
  return maskedProduct(ctx, sv, precond, v, out);
}

// The masked copy D x in opWork (one sweep), then the masked product.
int32_t maskIntoWork(NlpContext* ctx, NlpIPMSolver* sv, bool precond, const double* x, double* y) {
  const double* D = sv->activeMask->values;
  double* w = sv->opWork;
  for (int32_t k = 0; k < sv->N; ++k) w[k] = x[k] * D[k];
  return maskedProduct(ctx, sv, precond, w, y);
}

}  // namespace

int32_t nlpIPMOperatorApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out) {
  return maskInPlace(ctx, sv, false, v, out);
}

int32_t nlpIPMDiagonalApply(NlpContext* ctx, NlpIPMSolver* sv, double* v, double* out) {
  return maskInPlace(ctx, sv, true, v, out);
}

int32_t nlpIPMKKTOpApply(NlpContext* ctx, void* data, const double* x, double* y) {
  return maskIntoWork(ctx, static_cast<NlpIPMSolver*>(data), false, x, y);
}

int32_t nlpIPMPrecondOpApply(NlpContext* ctx, void* data, const double* x, double* y) {
  return maskIntoWork(ctx, static_cast<NlpIPMSolver*>(data), true, x, y);
}

int32_t nlpIPMMetricOpApply(NlpContext*, void* data, const double* x, double* y) {
  auto* sv = static_cast<NlpIPMSolver*>(data);
  // The metric keeps the identity pattern it was created with (only its values
  // change): its product is the entry-wise one, each entry formed as the
  // sparse product forms it (0 plus the one term).
  const double* M = sv->metric->values;
  for (int32_t k = 0; k < sv->N; ++k) y[k] = 0.0 + M[k] * x[k];
  return 0;
}

void nlpIPMLMQNPair(NlpContext* ctx, int32_t n, double* work, const double* xOld, const double* x,
                    const double* g, const double* gOld, const NlpSpMat* J, const NlpSpMat* JOld,
                    const double* w, double* sOut, double* yOut) {
  for (int32_t j = 0; j < n; ++j) {
    sOut[j] = x[j] - xOld[j];
    yOut[j] = g[j] - gOld[j];
  }
  if (J && J->nCols > 0) {
    nlpSpMatMultiply(ctx, J, w, work);
    for (int32_t j = 0; j < n; ++j) yOut[j] += work[j];
    nlpSpMatMultiply(ctx, JOld, w, work);
    for (int32_t j = 0; j < n; ++j) yOut[j] -= work[j];
  }
}

int32_t nlpIPMFinish(NlpContext* ctx, NlpIPMSolver* sv, int32_t code) {
  NlpIPMSetup* su = sv->setup;
  NlpEval* ev = su->eval;
  NlpIPMMeasures* ms = su->measures;
  const NlpOptions* o = su->options;
  const int32_t n = su->projected->n, m = su->projected->m;
  su->reportOptimal = 1;
  const NlpEvalBest& b = ev->best;
  const bool haveBest = b.violation < 1e300 && !nlpIsMissing(b.objective);
  const double f = ev->fRaw, v = ms->infeas;
  // A converged run reports a best point as Optimal only on the stricter measure.
  const double fb = b.objective, vb = b.violation;
  const double eb =
      code == NLP_STATUS_OPTIMAL ? nlpIPMBestMeasureForOptimal(sv) : nlpIPMBestMeasure(sv);
  bool take = false;
  if (su->nS > 0 && o->bestPoint == 1 && haveBest && !nlpIsMissing(v)) {
    const bool ruleA = o->feasTol >= std::fmax(v, vb) && fb < f - 1e-14;
    const bool ruleB = v > o->feasTol && v > vb;
    take = ruleA || ruleB;
  }
  // A run that ends converged through the best-point test of the termination
  // step reports that point, not the last iterate.
  if (code == NLP_STATUS_OPTIMAL && haveBest && !take) {
    const bool lastMeets = sv->optMeasure < o->optTol && !nlpIsMissing(v) && v < o->feasTol;
    if (!lastMeets && std::fmax(vb, eb) < o->optTol && vb < o->feasTol) take = true;
  }
  // A run that stalled reports its best point when that is the better one.
  if (code == 11 && haveBest && !take) {
    const double last = std::fmax(nlpIsMissing(v) ? DBL_MAX : v,
                                  nlpIsMissing(sv->optMeasure) ? DBL_MAX : sv->optMeasure);
    if (std::fmax(vb, eb) < last) take = true;
  }
  if (!take) {
    nlpIPMRecordFinal(ctx, sv, 0);
    boundedAnswer(ctx, sv);
    return code;
  }
  const double e = std::fmax(vb, eb);
  if (o->optTol > e && o->feasTol > vb) {
    su->reportOptimal = 1;
    ms->infeas = vb;
    ev->fRaw = fb;
    sv->optMeasure = e;
    nlpIPMRecordFinal(ctx, sv, 0);
  } else {
    su->reportOptimal = 0;
    nlpIPMRecordFinal(ctx, sv, 0);
    ms->infeas = vb;
    ev->fRaw = fb;
    sv->optMeasure = e;
  }
  NlpIPMIterate* it = sv->iterate;
  for (int32_t j = 0; j < n; ++j) it->x[j] = b.x[j];
  for (int32_t k = 0; k < m; ++k) it->cMult[k] = b.y[k];
  NlpResult* res = su->result;
  res->optError = sv->optMeasure;
  res->infeas = ms->infeas;
  res->solverMeas[0] = sv->reportMeasure;
  res->solverMeas[1] = res->solverMeas[2] = ms->gLNorm;
  res->solverMeas[3] = ms->violtn;
  res->solverMeas[4] = sv->complMax;
  res->valid = 1;
  for (int32_t j = 0; j < n; ++j) res->x[j] = b.x[j];
  if (res->conMult)
    for (int32_t k = 0; k < m; ++k)
      res->conMult[k] = nlpEvalHostRowMultiplier(
          su->problem->conType ? su->problem->conType[k] : 'E', b.y[k]);
  res->objective = fb;  // minimisation sense during the solve
  boundedAnswer(ctx, sv);
  return code;
}

void nlpIPMFree(NlpContext* ctx, NlpIPMSolver* sv) {
  if (!sv) return;
  nlpTRSubspaceFree(ctx, &sv->subspace);
  if (sv->metric) nlpSpMatFree(ctx, sv->metric);
  nlpFree(ctx, &sv->metric);
  nlpFree(ctx, &sv->block1);
  nlpFree(ctx, &sv->block2);
  nlpFree(ctx, &sv->prevX);
  if (sv->hessDiag) nlpSpMatFree(ctx, sv->hessDiag);
  nlpFree(ctx, &sv->hessDiag);
  sv->work = sv->trial = sv->trialAlt = sv->trialGrad = nullptr;
  sv->saved = sv->testWork = sv->startPoint = sv->gradWork = sv->dirWork = nullptr;
  sv->meritGrad = sv->opWork = nullptr;
}
