// nlpIPMResiduals.cpp - residuals and measures of the interior-point solver,
// Jacobian row norms, initial slacks and the start of a run.  With every term
// active and muE > 0 the measures are
//   rD = [g - J cMult - xMult ; y - z],  rP = r + muE (y - ye),
//   rC = s - muI/z,  pi = ye - r/muE,  r = b(x) - s,
//   gradM = [g - J_b'(2 pi - y) ; z - 2 muI/s + 2 pi - y ; rP ; rC]
// (gradM masked by the activity mask D).
#include "ipm/nlpIPMResiduals.h"

#include <cfloat>
#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlpResultOps.h"
#include "ipm/NlpIPMSetup.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpProjected.h"

namespace {
constexpr int64_t kMsgStartMoved = 0x937fca65;
constexpr int64_t kMsgConTooLarge = 0x937fca66;
constexpr double kConLimit = 1.3407807929942596e150;

// m := max(m, |v|), a NaN kept once met: the infinity norms of the measures
// gathered in the sweeps that form their vectors (m starts at 0).
inline void maxAbs(double& m, double v) {
  const double a = std::fabs(v);
  if (a > m || a != a) m = a;
}
// sum_i s_i max(0, y_i) over the terms of inequalities.  The two terms of an
// equality row or of a fixed variable hold no complementarity of the problem:
// their slacks go to zero with muE and their multipliers share an arbitrary
// common part, while what they add to the objective's distance from the
// optimum, (y_CL - y_CU) times the row's violation, the violation test bounds.
double inequalityGap(const NlpProjected* p, const NlpIPMIterate* it) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  double gap = 0.0;
  int32_t i = 0;
  for (int32_t c = 0; c < 4; ++c) {
    const double* lo = c < 2 ? p->xl : p->cl;
    const double* up = c < 2 ? p->xu : p->cu;
    for (int32_t k = 0; k < sets[c]->count; ++k, ++i) {
      const int32_t j = sets[c]->indices[k];
      if (lo[j] != up[j]) gap += std::fabs(it->s[i]) * std::fmax(0.0, it->y[i]);
    }
  }
  return gap;
}
}  // namespace

void nlpIPMBoundResiduals(NlpContext*, NlpIPMSetup* su, NlpIPMIterate* it) {
  const int32_t nS = su->nS;
  if (nS == 0) return;
  NlpIPMMeasures* ms = su->measures;
  nlpIPMBoundExpressions(su->projected, it->x, su->eval->cScaled, ms->rP);
  for (int32_t i = 0; i < nS; ++i) {
    ms->rP[i] -= it->s[i];
    ms->rB[i] = ms->rP[i];
  }
}

void nlpIPMDualResidualX(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate* it) {
  NlpEval* ev = su->eval;
  if (ev->status < 0) return;
  NlpIPMMeasures* ms = su->measures;
  nlpIPMScatterBoundTerms(su->projected, it->y, it->xMult, it->cMult);
  nlpEvalJacobianProduct(ctx, ev, it->xMult, it->cMult, ms->rDx);
  nlpIPMBoundResiduals(ctx, su, it);
}

double nlpIPMMeasuredViolation(const NlpIPMSetup* su) {
  const NlpEval* ev = su->eval;
  if (!(ev->conViol > su->options->feasTol)) return ev->maxViol;
  const NlpSpMat& J = ev->jac;
  const double* x = ev->xCache;
  double viol = 0.0;
  for (int32_t k = 0; k < ev->m; ++k) {
    const double c = ev->cRaw[k], lo = ev->cl[k], up = ev->cu[k];
    double v = 0.0, bound = 0.0;
    if (lo > -NLP_INFINITY && lo - c > v) {
      v = lo - c;
      bound = lo;
    }
    if (up < NLP_INFINITY && c - up > v) {
      v = c - up;
      bound = up;
    }
    if (!(v > viol)) continue;
    // The rounding a row's evaluation carries: its terms' sizes as the
    // Jacobian shows them, and the bound it is compared with.
    if (v > nlpEvalRowRounding(J.values, J.rowInd, J.colPtr[k], J.colPtr[k + 1], x, ev->n, bound))
      viol = v;
  }
  return nlpWorseViolation(ev->boundViol, viol);
}

void nlpIPMResidualsAndMeasures(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate* it) {
  NlpEval* ev = su->eval;
  if (ev->status < 0) return;
  NlpIPMMeasures* ms = su->measures;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, m = p->m, nS = su->nS, N = su->N;
  const double muE = su->muE, muI = su->muI;
  ms->gradMxNorm = ms->gLNorm = ms->gradMsNorm = ms->rDsNorm2 = 0.0;
  ms->gradMyNorm = ms->rPNorm2 = ms->gradMzNorm = ms->compNorm = 0.0;
  const double invMuE = muE > 0.0 ? 1.0 / muE : 0.0;
  nlpIPMDualResidualX(ctx, su, it);
  ms->xViol = ev->boundViol;
  ms->cViol = ev->conViol;
  ms->infeas = nlpIPMMeasuredViolation(su);
  ms->multNorm = ev->lagNorm;
  ms->gNorm = ev->gNorm;
  const double* ye = su->ye;
  const NlpIPMJacScale* js = su->jac;
  // One sweep over the bound terms: the residual vectors and their norms.
  double yDiffNorm = 0.0, rDsNorm = 0.0, penn = 0.0, compNorm = 0.0, violtn = 0.0;
  double szNorm = 0.0, rCNorm = 0.0;
  double piGap = 0.0, piZGap = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    ms->yDiff[i] = it->y[i] - ye[i];
    ms->rDs[i] = it->y[i] - it->z[i];
    maxAbs(yDiffNorm, ms->yDiff[i]);
    maxAbs(rDsNorm, ms->rDs[i]);
    const double s = it->s[i], z = it->z[i], r = ms->rB[i];
    ms->sz[i] = s * z;
    ms->rP[i] = r + muE * it->y[i] - muE * ye[i];
    ms->rPCopy[i] = ms->rP[i];
    const double c = s * z - muI;
    ms->pi[i] = muE > 0.0 ? ye[i] - r / muE : ye[i];
    ms->piZ[i] = s != 0.0 ? muI / s : 0.0;
    piGap = std::fmax(piGap, ms->pi[i] - it->y[i]);
    piZGap = std::fmax(piZGap, ms->piZ[i] - z);
    maxAbs(penn, ms->rP[i]);
    maxAbs(compNorm, c);
    maxAbs(violtn, r);
    maxAbs(szNorm, ms->sz[i]);
    ms->rC[i] = z != 0.0 ? c / z : 0.0;
    maxAbs(rCNorm, ms->rC[i]);
  }
  ms->yDiffNorm = yDiffNorm;
  ms->penn = penn;
  ms->compNorm = compNorm;
  ms->piGap = piGap;
  ms->piZGap = piZGap;
  ms->gapSum = inequalityGap(p, it);
  ms->violtn = violtn;
  ms->szNorm = szNorm;
  ms->rDxNorm = nlpVecNormInf(n, ms->rDx, 1);
  ms->rDsNorm = rDsNorm;
  ms->rPNorm = ms->penn;
  ms->rCNorm = rCNorm;
  ms->kktNorm = std::fmax(std::fmax(ms->rDxNorm, ms->rDsNorm), std::fmax(ms->rPNorm, ms->rCNorm));

  // Merit gradient.
  double* w = ms->scratch;
  double* wx = ms->scratch + N;
  double* wc = wx + n;
  double gradMsNorm = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    w[i] = (2.0 * ye[i] - it->y[i] - 2.0 * invMuE * ms->rB[i]) * js->Dy[i];
    const double inv = it->s[i] != 0.0 ? 1.0 / it->s[i] : 0.0;
    ms->gradMs[i] = (it->z[i] - 2.0 * muI * inv + w[i]) * js->Ds[i];
    maxAbs(gradMsNorm, ms->gradMs[i]);
  }
  nlpIPMScatterBoundTerms(p, w, wx, wc);
  if (m > 0 && nS > 0) {
    nlpSpMatMultiply(ctx, &ev->jac, wc, ms->gradMx);
  } else {
    nlpVecFill(n, 0.0, ms->gradMx, 1);
  }
  // The multiplier term (its norm) and the x part of the merit gradient in one sweep.
  double multNormX = 0.0, gradMxNorm = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double t = -(ms->gradMx[j] + (nS > 0 ? wx[j] : 0.0));
    maxAbs(multNormX, t);
    ms->gradMx[j] = (t + ev->gScaled[j]) * js->Dx[j];
    maxAbs(gradMxNorm, ms->gradMx[j]);
  }
  ms->meritMultNorm = multNormX;
  double gradMyNorm = 0.0, gradMzNorm = 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    ms->gradMy[i] = ms->rP[i] * js->Dy[i];
    ms->gradMz[i] = ms->rC[i] * js->Dz[i];
    maxAbs(gradMyNorm, ms->gradMy[i]);
    maxAbs(gradMzNorm, ms->gradMz[i]);
  }
  ms->gradMxNorm = gradMxNorm;
  ms->gLNorm = ms->rDxNorm;
  ms->gradMsNorm = gradMsNorm;
  ms->rDsNorm2 = ms->rDsNorm;
  ms->gradMyNorm = gradMyNorm;
  ms->rPNorm2 = ms->rPNorm;
  ms->gradMzNorm = gradMzNorm;
  ms->meritGradNorm =
      std::fmax(std::fmax(ms->gradMxNorm, ms->gradMsNorm), std::fmax(ms->gradMyNorm, ms->gradMzNorm));
  ms->residualNorm =
      std::fmax(std::fmax(ms->gLNorm, ms->rDsNorm2), std::fmax(ms->rPNorm2, ms->compNorm));
}

double nlpIPMRowScaling(NlpContext*, NlpIPMJacScale* js) {
  const NlpProjected* p = js->projected;
  js->rowNormMax = js->rowNormScaledMax = 1.0;
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  int32_t i = 0;
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t k = 0; k < sets[c]->count; ++k, ++i) {
      if (c < 2) {
        js->rowNorm[i] = 1.0;
        continue;
      }
      const int32_t row = sets[c]->indices[k];
      double norm = 0.0;
      const NlpSpMat* J = js->J;
      for (int32_t e = J->colPtr[row]; e < J->colPtr[row + 1]; ++e)
        norm = std::fmax(norm, std::fabs(J->values[e]));
      js->rowNorm[i] = norm;
      js->rowNormMax = std::fmax(js->rowNormMax, norm);
      js->rowNormScaledMax = std::fmax(js->rowNormScaledMax, norm * sets[c]->scales[k]);
    }
  }
  return js->rowNormMax;
}

void nlpIPMScaledBoundDistances(const NlpIdxSet* set, double* out, const double* a,
                                const double* b, double floor, int32_t flag) {
  for (int32_t k = 0; k < set->count; ++k) {
    const int32_t j = set->indices[k];
    const double d = flag ? a[j] - b[j] : b[j] - a[j];
    out[k] = std::fmax(floor, set->scales[k] * d);
  }
}

void nlpIPMInitialSlacks(NlpIPMSetup* su, NlpIPMIterate* it) {
  const int32_t nS = su->nS;
  nlpIPMBoundExpressions(su->projected, it->x, su->eval->cScaled, it->s);
  for (int32_t i = 0; i < nS; ++i) {
    it->s[i] = std::fmax(1.0, it->s[i]);
    it->y[i] = it->z[i] = 1.0;
  }
  nlpIPMScatterBoundTerms(su->projected, it->y, it->xMult, it->cMult);
}

namespace {

// Restart of the evaluation at x: 0, -2 on a stop, -1100 on a callback failure.
int32_t restartAt(NlpContext* ctx, NlpEval* ev, const double* x) {
  if (nlpEvalRestart(ctx, x, ev) == 0) return 0;
  return ev->status == -2 ? -2 : -1100;
}

// The result's infeasibility := the largest bound violation of the failed
// point, unless the constraint callback itself failed.
void noteFailedStart(NlpContext* ctx, NlpIPMSetup* su, const double* x) {
  NlpEval* ev = su->eval;
  if (ev->conRc != 0) return;
  double xv = 0.0, cv = 0.0, mv = 0.0;
  // Constraint values not evaluated at x (the objective failed first) are the
  // record's last ones.
  nlpProjMaxBoundViolation(ctx, su->projected, x, su->projected->m > 0 ? ev->cScaled : nullptr,
                           &xv, &cv, &mv);
  su->result->infeas = mv;
}

}  // namespace

int32_t nlpIPMStart(NlpContext* ctx, NlpIPMSetup* su, NlpIPMIterate* it) {
  NlpEval* ev = su->eval;
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, m = p->m, nS = su->nS;
  su->iter = 0;
  su->majorIter = 0;
  su->reportOptimal = 1;
  // Hessian-vector products asked for without a product callback: every product would
  // fail and every direction fall back to steepest descent.  Refused at once instead.
  if (ev->hessType == NLP_HESS_PRODUCT && !su->problem->hessVecFn) {
    if (ctx->log)
      ctx->log->print(ctx->log, JNL_ERROR,
                      u"The HESSTYPE=PRODUCT option needs a Hessian-vector product callback.", 0);
    return 20;
  }
  if (nS > 0) {
    ev->scaleTarget = 100.0;
  } else {
    su->result->infeas = 0.0;
  }
  nlpVecFill(nS, 0.0, su->ye, 1);
  su->muE = su->muI = 1.0;
  nlpProjResetScales(ctx, su->projected);
  // A start entry that is not a number (or infinite) cannot be evaluated nor
  // kept: it takes a finite bound (or 0), as the other solvers do.
  nlpFiniteStart(n, it->x, p->xl, p->xu);
  int32_t rc = restartAt(ctx, ev, it->x);
  if (rc != 0 && su->options->keepStart == 1) {
    noteFailedStart(ctx, su, it->x);
    return rc;
  }
  if (rc != 0 && rc != -2) {
    const int32_t moved = nlpPushInsideBounds(n, it->x, p->xl, p->xu, p->varCode);
    if (moved > 0) {
      rc = restartAt(ctx, ev, it->x);
      if (rc == 0) {
        if (su->startMoves == 0 && !su->options->multistart && ctx->log)
          ctx->log->message(ctx->log, JNL_NOTE, kMsgStartMoved);
        ++su->startMoves;
      }
    }
  }
  if (rc != 0) {
    noteFailedStart(ctx, su, it->x);
    return rc;
  }
  for (int32_t k = 0; k < m; ++k) {
    if (std::fabs(ev->cScaled[k]) * m >= kConLimit) {
      if (!su->options->multistart && ctx->log)
        ctx->log->message(ctx->log, JNL_CLEANUP, kMsgConTooLarge);
      return 20;
    }
  }
  // An objective whose gradient is far below 1 is scaled up as a large one is scaled down
  // later; the best-point record, taken at the start in the unscaled units, is measured
  // again in the scaled ones (an objective in units of 1e-8 met the tolerances at once).
  const double g0 = nlpVecNormInf(n, ev->gRaw, 1) * ev->objScale;
  const double up = nS > 0 ? nlpEvalScaleUpFactor(g0) : 1.0;
  if (up > 1.0) {
    ev->objScale *= up;
    nlpEvalApplyScaling(ctx, ev, nullptr, nullptr);
    ev->best.measure = nlpEvalStartMeasure(ev, it->x);
    ev->best.objScale = ev->objScale;
  }
  nlpIPMInitialSlacks(su, it);
  nlpIPMResidualsAndMeasures(ctx, su, it);
  return 0;
}
