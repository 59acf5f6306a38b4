// nlpIPALFactor.cpp - the KKT values, the factorization with inertia correction and the
// least-squares multipliers of the Interior Point Direct solver.
//
// The matrix factored is K(dx, dc) = [H + Sigma + dx I, J'; J, -dc I] of order numKKT; it is
// acceptable only with exactly numPrimal positive and numRows non-positive pivots.  The
// primal regularization dx grows from its first correction (delta_x_init, or kappa_x_minus
// times the last successful one) by kappa_x_plus_first while no earlier value is near, else
// by kappa_x_plus, up to delta_x_max.  The constraint regularization dc is ipal->delta_c
// (1e-10 normally); when dx reaches 1e4 without a right inertia the rows are taken as
// rank-deficient: dc becomes 1e-8 mu^(1/4) and the corrections start once more.  Without
// rows the sequence is plain: 1e-4, 1e-2, 1, ..., 1e20, then -1.
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipdirect/NlpIPAL.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "quasinewton/NlpLMQN.h"

namespace {

// Copies the base values into the factored matrix with the two regularizations.
void buildRegularized(NlpIPAL* ipal, NlpIPALProblem* prb, double dx) {
  double* v = prb->kkt.matrix->values;
  for (int64_t e = 0; e < prb->kktNnz; ++e) v[e] = prb->kktMain[e];
  for (int32_t j = 0; j < prb->numPrimal; ++j) v[prb->kktDiag[j]] += dx;
  for (int32_t j = prb->numPrimal; j < prb->numKKT; ++j) v[prb->kktDiag[j]] -= ipal->delta_c;
}

// True when the matrix factored stands for sigma I + V V' - U U' of the limited-memory
// approximation (HESSTYPE 11 without its explicit form): solves carry the low-rank
// correction.
bool lowRank(const NlpIPAL* ipal, const NlpIPALProblem* prb) {
  return prb->isMain && ipal->kktHasHessian && ipal->lmqn && ipal->hessType == NLP_HESS_LIMITED &&
         !ipal->useDense_LBFGS;
}

// Symmetric equilibration of the values to factor, in place: passes of D := D / sqrt(largest
// entry of each column of D K D), each factor a power of two (exact), until every nonzero
// column's largest entry lies within [1/4, 4] or after kEquilibratePasses passes.  D goes
// to kktScale.  Both triangles are stored, so a column's largest entry is its row's too.
constexpr int32_t kEquilibratePasses = 10;
void equilibrate(NlpIPALProblem* prb) {
  NlpSpMat* K = prb->kkt.matrix;
  double* v = K->values;
  double* D = prb->kktScale;
  double* c = prb->kktColMax;
  const int32_t nk = prb->numKKT;
  for (int32_t j = 0; j < nk; ++j) D[j] = 1.0;
  for (int32_t pass = 0; pass < kEquilibratePasses; ++pass) {
    bool balanced = true;
    for (int32_t j = 0; j < nk; ++j) {
      double m = 0.0;
      for (int32_t q = K->colPtr[j]; q < K->colPtr[j + 1]; ++q) m = std::fmax(m, std::fabs(v[q]));
      if (m > 0.0 && (m < 0.25 || m > 4.0)) balanced = false;
      c[j] = m > 0.0 ? std::ldexp(1.0, -std::ilogb(m) / 2) : 1.0;
    }
    if (balanced) break;
    for (int32_t j = 0; j < nk; ++j) {
      for (int32_t q = K->colPtr[j]; q < K->colPtr[j + 1]; ++q) v[q] *= c[K->rowInd[q]] * c[j];
      D[j] *= c[j];
    }
  }
}

// Analyses when needed and factors: 0, 20, or -100 when the engine ran out of memory.
// *right := the inertia is right.  A factorization that had to replace tiny pivots (the
// engine's threshold is absolute, so a column whose entries are all tiny, as in a variable
// of a huge range, loses its curvature to it) is done again on the equilibrated matrix D K D,
// whose solves return D times the solution of the scaled system (nlpIPALSolveKKT); it is
// kept only when it needs no replaced pivot.  The factor of the limited-memory low-rank
// correction stays unscaled.
int32_t factor(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double dx, bool* right) {
  buildRegularized(ipal, prb, dx);
  prb->kktScaled = 0;
  int32_t rc = nlpLDLSystemAnalyze(ctx, &prb->kkt);
  if (rc == 0) rc = nlpLDLSystemFactor(ctx, &prb->kkt);
  if (rc == 0 && prb->kkt.factor->nPerturbed > 0 && !lowRank(ipal, prb)) {
    equilibrate(prb);
    prb->kktScaled = 1;
    rc = nlpLDLSystemFactor(ctx, &prb->kkt);
    // Still replaced pivots: the matrix is singular in its own scale too, and the
    // replacement in the unscaled matrix stands as the regularization of that direction.
    if (rc == 0 && prb->kkt.factor->nPerturbed > 0) {
      buildRegularized(ipal, prb, dx);
      prb->kktScaled = 0;
      rc = nlpLDLSystemFactor(ctx, &prb->kkt);
    }
  }
  if (rc != 0)
    return prb->kkt.engineCode == NLP_LDL_NO_MEMORY ? int32_t(NLP_ERR_NO_MEMORY) : int32_t(NLP_RC_FAILURE);
  *right = prb->kkt.nPositive == prb->numPrimal && prb->kkt.nNonPositive == prb->numRows;
  return 0;
}

// The KKT system as the low-rank correction sees it: its blocks' sizes and the factor.
NlpKKTSystem lowRankView(NlpIPALProblem* prb) {
  NlpKKTSystem view{};
  view.n = prb->numPrimal;
  view.m = prb->numRows;
  view.A = &prb->jacT;
  view.ldl = &prb->kkt;
  return view;
}

}  // namespace

void nlpIPALAssembleKKT(NlpContext*, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t hess,
                        const double* d) {
  ipal->kktHasHessian = hess > 0 ? 1 : 0;
  double* v = prb->kktMain;
  for (int64_t e = 0; e < prb->kktNnz; ++e) v[e] = 0.0;
  for (int32_t j = 0; j < prb->numPrimal; ++j) v[prb->kktDiag[j]] = d ? d[j] : 0.0;
  if (hess > 0) {
    for (int32_t q = 0; q < prb->hessNnz; ++q) {
      v[prb->kktHessPos[q]] += prb->hessValues[q];
      if (prb->kktHessMirror[q] >= 0) v[prb->kktHessMirror[q]] += prb->hessValues[q];
    }
  } else if (hess == 0) {
    for (int32_t j = 0; j < prb->numPrimal; ++j) v[prb->kktDiag[j]] += 1.0;
  }
  const int32_t jn = prb->numRows > 0 ? prb->jacT.colPtr[prb->numRows] : 0;
  for (int32_t q = 0; q < jn; ++q) {
    v[prb->kktJacPos[q]] += prb->jacT.values[q];
    v[prb->kktJacMirror[q]] += prb->jacT.values[q];
  }
}

int32_t nlpIPALSolveKKT(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, const double* rhs,
                        double* sol) {
  prb->kkt.engineCode = NLP_LDL_OK;
  int32_t rc;
  if (lowRank(ipal, prb)) {
    NlpKKTSystem view = lowRankView(prb);
    rc = nlpLMQNLinSysSolve(ctx, ipal->lmqn, &view, rhs, sol);
  } else {
    const double* D = prb->kktScale;
    for (int32_t i = 0; i < prb->numKKT; ++i) sol[i] = prb->kktScaled ? D[i] * rhs[i] : rhs[i];
    rc = nlpLDLSystemSolve(ctx, &prb->kkt, sol);
    if (prb->kktScaled)
      for (int32_t i = 0; i < prb->numKKT; ++i) sol[i] *= D[i];
  }
  if (rc != 0 && prb->kkt.engineCode == NLP_LDL_NO_MEMORY) return NLP_ERR_NO_MEMORY;
  return rc;
}

int32_t nlpIPALFactorKKT(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double deltaX,
                         const double* rhs, double* sol) {
  const bool noHessian = prb->hessNnz == 0 && ipal->hessType != NLP_HESS_DENSE_QN &&
                         ipal->hessType != NLP_HESS_LIMITED;
  // Without any Hessian entry the matrix is never factored unregularized (a direction of no
  // curvature would make it singular): 1e-4 until a factorization has succeeded, then the
  // first correction of the last successful value, so that the regularization, and with it
  // the step along such a direction, can keep changing.
  if (noHessian)
    deltaX = std::fmax(deltaX, ipal->delta_x_last == 0.0
                                   ? 1e-4
                                   : std::fmax(ipal->delta_x_min,
                                               ipal->kappa_x_minus * ipal->delta_x_last));
  ipal->delta_x_curr = deltaX;
  bool right = false;
  int32_t rc = factor(ctx, ipal, prb, ipal->delta_x_curr, &right);
  if (rc != 0) return rc;
  for (int32_t pass = 0; !right && pass < 2; ++pass) {
    if (ipal->inertiaControl == 0 || ipal->inertiaSuspended) return -1;
    ipal->delta_x_curr = ipal->delta_x_last == 0.0
                             ? ipal->delta_x_init
                             : std::fmax(ipal->delta_x_min,
                                         ipal->kappa_x_minus * ipal->delta_x_last);
    rc = factor(ctx, ipal, prb, ipal->delta_x_curr, &right);
    if (rc != 0) return rc;
    while (!right) {
      if (ipal->delta_x_curr >= ipal->delta_x_max) return -1;
      if (pass == 0 && prb->numRows > 0 && ipal->delta_x_curr >= 1e4 && ipal->delta_c < 1e-9)
        break;
      const bool far = ipal->delta_x_last == 0.0 || ipal->delta_x_curr > 1e5 * ipal->delta_x_last;
      ipal->delta_x_curr *= far ? ipal->kappa_x_plus_first : ipal->kappa_x_plus;
      rc = factor(ctx, ipal, prb, ipal->delta_x_curr, &right);
      if (rc != 0) return rc;
    }
    if (!right) ipal->delta_c = 1e-8 * std::pow(std::fmax(prb->mu, 1e-12), 0.25);
  }
  if (!right) return -1;
  if (lowRank(ipal, prb)) {
    NlpKKTSystem view = lowRankView(prb);
    prb->kkt.engineCode = NLP_LDL_OK;
    rc = nlpLMQNLinSysMultiVectorSolve(ctx, ipal->lmqn, &view);
    if (rc != 0) return prb->kkt.engineCode == NLP_LDL_NO_MEMORY ? int32_t(NLP_ERR_NO_MEMORY) : rc;
  }
  rc = nlpIPALSolveKKT(ctx, ipal, prb, rhs, sol);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < prb->numKKT; ++i)
    if (!std::isfinite(sol[i])) return NLP_RC_FAILURE;
  ipal->delta_x_last = ipal->delta_x_curr;
  return 0;
}

int32_t nlpIPALLeastSquaresMultipliers(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                       const double* gradient, double* y) {
  if (prb->numRows == 0) return 0;
  if (prb->numRows >= prb->numPrimal) {
    for (int32_t k = 0; k < prb->numRows; ++k) y[k] = 0.0;
    return 0;
  }
  const double* z = prb->iterate + prb->numPrimal + prb->numRows;
  double* r = prb->rhs;
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    double v = -gradient[j];
    if (prb->zLow[j] >= 0) v += z[prb->zLow[j]];
    if (prb->zUpp[j] >= 0) v -= z[prb->zUpp[j]];
    r[j] = v;
  }
  for (int32_t k = 0; k < prb->numRows; ++k) r[prb->numPrimal + k] = 0.0;
  nlpIPALAssembleKKT(ctx, ipal, prb, 0, nullptr);
  // Always from zero regularization, and without touching the memory of the step's one.
  const double last = ipal->delta_x_last, curr = ipal->delta_x_curr;
  ipal->delta_x_last = 0.0;
  const int32_t rc = nlpIPALFactorKKT(ctx, ipal, prb, 0.0, r, prb->kktSol);
  ipal->delta_x_last = last;
  ipal->delta_x_curr = curr;
  if (rc != 0) return rc;
  for (int32_t k = 0; k < prb->numRows; ++k) y[k] = prb->kktSol[prb->numPrimal + k];
  return 0;
}
