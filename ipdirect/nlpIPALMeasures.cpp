// nlpIPALMeasures.cpp - optimality and complementarity measures of a point, the unscaled
// violation and the barrier term.
//
// For a point (x, y, z) with gradient g, Jacobian values and row residual r:
//   dualInf     = |g + J'y - z_L + z_U|_inf      c_internal = |r|_inf
//   complNorm   = |(x - l) z_L, (u - x) z_U|_inf  complMuNorm = the same minus mu
//   s_d = max(sMax, (|y|_1 + |z|_1)/(numRows + numBounds))/sMax, s_c = max(sMax, |z|_1/numBounds)/sMax
//   errOverall = max(dualInf/s_d, rowViol, complNorm/s_c) with rowViol the violation of the
//   scaled relaxed row bounds by the scaled row values, errBarrier with complMuNorm,
//   errReported with the unscaled violation V, errRelative = max(errOverall / G, complNorm/s_c),
//   G = max(1, |g|_inf) (class 0: max(1, min(|scaled f|, gradNorm0))).
// The unscaled violation V of the host rows and variables against their own bounds (by type
// letter; the relaxed bounds lie within the feasibility tolerance of them) is the problem's
// measInfeas, the reported one; the evaluation record's infeasibility, which the tests read,
// leaves out the rows whose violation lies within the rounding of their own evaluation.
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"

double nlpIPALUnscaledViolation(NlpIPAL* ipal, const double* x, const double* c,
                                const double* jv) {
  const NlpProblem* p = ipal->problem;
  const NlpIPALProblem* prb = ipal->prb;
  // Violation of one value against its own bounds (not the relaxed ones the iterates keep
  // inside); the side's bound goes to *bound.
  auto side = [](char t, double val, double l, double u, double* bound) {
    double v = 0.0;
    *bound = l;
    switch (t) {
      case 'E': v = std::fabs(val - l); break;
      case 'G': v = l - val; break;
      case 'L': v = val - u; *bound = u; break;
      case 'R':
        v = l - val;
        if (val - u > v) {
          v = val - u;
          *bound = u;
        }
        break;
      default: break;
    }
    return v;
  };
  double v = 0.0, bound = 0.0;
  for (int32_t j = 0; j < p->n; ++j)
    v = std::fmax(v, side(p->varType[j], x[j], p->xl[j], p->xu[j], &bound));  // NaN ignored
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    const double s = ipal->useCScale ? prb->cscale[k] : 1.0;
    const double r = side(p->conType[i], c[i], p->cl[i], p->cu[i], &bound);
    if (!(r > v)) continue;
    // With the Jacobian at x (column k of jacT's pattern, row k times its scale) a row
    // whose violation lies within the rounding of its own evaluation counts as met.
    if (jv && r <= nlpEvalRowRounding(jv, prb->jacT.rowInd, prb->jacT.colPtr[k],
                                      prb->jacT.colPtr[k + 1], x, p->n, s * bound) / s)
      continue;
    v = r;
  }
  if (std::isnan(v)) v = INFINITY;
  return v;
}

double nlpIPALLogBarrier(NlpIPALProblem* prb, const double* x) {
  double s = 0.0;
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    if (prb->zLow[j] >= 0) s += std::log(x[j] - prb->xlowRelaxed[j]);
    if (prb->zUpp[j] >= 0) s += std::log(prb->xuppRelaxed[j] - x[j]);
  }
  return s;
}

void nlpIPALMeasures(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb, NlpIPALOuterError* err,
                     double mu, int32_t trial) {
  const int32_t np = prb->numPrimal, nr = prb->numRows, nb = prb->numBounds;
  const double* x = trial ? prb->trialIterate : prb->iterate;
  const double* y = x + np;
  const double* z = y + nr;
  const double* g = trial ? prb->gradObjTrial : prb->gradObj;
  const double* jv = trial ? prb->jacTTrialValues : prb->jacT.values;
  const double* r = trial ? prb->conResidualTrial : prb->conResidual;
  const double* c = trial ? prb->conRawTrial : prb->conRaw;
  double* w = prb->work;
  for (int32_t j = 0; j < np; ++j) w[j] = g[j];
  for (int32_t k = 0; k < nr; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q)
      w[prb->jacT.rowInd[q]] += jv[q] * y[k];
  double compl_ = 0.0, complMu = 0.0, z1 = 0.0;
  for (int32_t j = 0; j < np; ++j) {
    if (prb->zLow[j] >= 0) {
      const double zl = z[prb->zLow[j]], p = (x[j] - prb->xlowRelaxed[j]) * zl;
      w[j] -= zl;
      compl_ = std::fmax(compl_, std::fabs(p));
      complMu = std::fmax(complMu, std::fabs(p - mu));
      z1 += std::fabs(zl);
    }
    if (prb->zUpp[j] >= 0) {
      const double zu = z[prb->zUpp[j]], p = (prb->xuppRelaxed[j] - x[j]) * zu;
      w[j] += zu;
      compl_ = std::fmax(compl_, std::fabs(p));
      complMu = std::fmax(complMu, std::fabs(p - mu));
      z1 += std::fabs(zu);
    }
  }
  double y1 = 0.0;
  for (int32_t k = 0; k < nr; ++k) y1 += std::fabs(y[k]);
  err->dualInf = nlpVecNormInf(np, w, 1);
  err->c_internal = nlpVecNormInf(nr, r, 1);
  err->complNorm = compl_;
  err->complMuNorm = complMu;
  err->yNorm = nlpVecNormInf(nr, y, 1);
  const double sMax = ipal->sMax;
  err->s_d = (nr + nb) > 0 ? std::fmax(sMax, (y1 + z1) / (nr + nb)) / sMax : 1.0;
  err->s_c = nb > 0 ? std::fmax(sMax, z1 / nb) / sMax : 1.0;
  // Violation of the scaled relaxed row bounds by the scaled row values (the slacks carry
  // the bounds).  Unlike the residual it ignores how far a slack lags behind its row, which
  // near an active row with a large multiplier can stall at the size of the relaxation.
  double rv = 0.0;
  for (int32_t k = 0; k < nr; ++k) {
    const double v = c[prb->rowHost[k]] * (ipal->useCScale ? prb->cscale[k] : 1.0);
    const int32_t s = prb->rowSlack[k];
    if (s < 0) {
      rv = std::fmax(rv, std::fabs(v - prb->rhsScaled[k]));
      continue;
    }
    if (prb->zLow[s] >= 0) rv = std::fmax(rv, prb->xlowRelaxed[s] - v);
    if (prb->zUpp[s] >= 0) rv = std::fmax(rv, v - prb->xuppRelaxed[s]);
  }
  // A restoration problem's rows are its residuals (its pairs absorb any violation).
  err->rowViol = prb->isMain ? rv : err->c_internal;
  // The reported violation V, and the one the tests read, where rows within the rounding
  // of their own evaluation count as met.
  const double V = nlpIPALUnscaledViolation(ipal, x, c, nullptr);
  ipal->eval->maxViol =
      V > ipal->options->feasTol && prb->isMain ? nlpIPALUnscaledViolation(ipal, x, c, jv) : V;
  const double dual = err->dualInf / err->s_d;
  err->errOverall = std::fmax(dual, std::fmax(err->rowViol, compl_ / err->s_c));
  err->errBarrier = std::fmax(dual, std::fmax(err->c_internal, complMu / err->s_c));
  // With the augmented-Lagrangian rows the window and the inner phase judge the shifted
  // residual r + b (lambdaEst - y), b the inner penalty.
  err->cpertNorm = err->c_internal;
  if (ipal->rowShiftOn && nr > 0) {
    const double b = prb->sigmaInner;
    double cp = 0.0;
    for (int32_t k = 0; k < nr; ++k)
      cp = std::fmax(cp, std::fabs(r[k] + b * (prb->lambdaEst[k] - y[k])));
    err->cpertNorm = cp;
  }
  err->errWindowed = std::fmax(dual, std::fmax(err->cpertNorm, complMu / err->s_c));
  if (!trial) {
    const double d2 = nlpBlasNrm2(np, w, 1), r2 = nr > 0 ? nlpBlasNrm2(nr, r, 1) : 0.0;
    ipal->primalMeasure = r2 + 1e-5 * d2;
    ipal->dualMeasure = d2 + 1e-5 * r2;
  }
  err->errReported = std::fmax(dual, std::fmax(V, compl_ / err->s_c));
  const double G = nlpIPALToleranceScale(ipal, ipal->problemClass,
                                         trial ? prb->fObjTrialScaled : prb->fObjScaled,
                                         nlpVecNormInf(np, g, 1));
  // The complementarity is held to the tolerance itself (nlpIPALComplementarityMissed).
  err->errRelative = std::fmax(err->errOverall / G, compl_ / err->s_c);
  if (std::isnan(err->errOverall)) err->errOverall = err->errRelative = INFINITY;
  prb->measOptError = err->errRelative;
  prb->measInfeas = V;
}

double nlpIPALToleranceScale(const NlpIPAL* ipal, int32_t problemClass, double fScaled,
                             double gradNorm) {
  return problemClass == 0 ? std::fmax(1.0, std::fmin(std::fabs(fScaled), ipal->gradNorm0))
                           : std::fmax(1.0, gradNorm);
}

bool nlpIPALComplementarityMissed(const NlpIPAL* ipal, const NlpIPALOuterError* e) {
  return !(e->complNorm / e->s_c < ipal->options->optTol);
}

bool nlpIPALDualMissed(const NlpIPAL* ipal, const NlpIPALOuterError* e, double gradNorm) {
  const double scale = std::fmax(1.0, std::fmax(gradNorm, e->s_d));
  return !(e->dualInf < ipal->options->optTol * scale);
}
