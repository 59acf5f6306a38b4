// nlpIPMKKT.cpp - the condensed KKT layer of the interior-point solver
// (weights, assembly, factorization, solve with recovery of the full
// direction, and the two operator products).  Formulas in nlpIPMKKT.h.
#include "ipm/nlpIPMKKT.h"

#include <algorithm>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "ipm/NlpIPMSetup.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpProjected.h"

namespace {

bool allFinite(int32_t len, const double* v) {
  for (int32_t i = 0; i < len; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

double safeRecip(double v) { return v != 0.0 ? 1.0 / v : 0.0; }

constexpr double kFreeRowPivot = 1e20;

// J_b u into out (nS): gather of u over the variable classes and of J'u over
// the constraint classes, with the class signs.  work: m doubles.
void jbTimes(NlpContext* ctx, const NlpProjected* p, const NlpSpMat* J, const double* u,
             double* work, double* out) {
  if (p->m > 0) nlpSpMatMultiplyTransposed(ctx, J, u, work);
  nlpIPMGatherBoundTerms(p, 1.0, u, p->m > 0 ? work : nullptr, out);
}

// out (n) += J_b' v: scatter of v to variable space plus J times its scatter
// to constraint space.  work: n + m doubles.
void jbtTimesAdd(NlpContext* ctx, const NlpProjected* p, const NlpSpMat* J, const double* v,
                 double* work, double* out) {
  const int32_t n = p->n, m = p->m;
  double* vx = work;
  double* vc = work + n;
  nlpIPMScatterBoundTerms(p, v, vx, m > 0 ? vc : nullptr);
  for (int32_t j = 0; j < n; ++j) out[j] += vx[j];
  if (m > 0) {
    nlpSpMatMultiply(ctx, J, vc, vx);
    for (int32_t j = 0; j < n; ++j) out[j] += vx[j];
  }
}

}  // namespace

void nlpIPMScaleForFactor(NlpContext*, NlpIPMSetup* su, NlpIPMIterate* it, double cap) {
  NlpEval* ev = su->eval;
  if (ev->status < 0) return;
  const int32_t n = su->projected->n, nS = su->nS;
  if (ev->hessType != NLP_HESS_LIMITED) {
    const NlpSpMat& H = ev->hess;
    for (int32_t j = 0; j < n; ++j) {
      if (su->kkt->xDiag[j] < 0.001) su->hDiag[j] = 0.001;
      for (int32_t k = H.colPtr[j]; k < H.colPtr[j + 1]; ++k)
        if (H.rowInd[k] == j)
          su->hDiag[j] = std::fmax(0.001, std::fmin(cap, std::fabs(H.values[k])));
    }
  } else {
    const double v = std::fmax(0.001, std::fmin(cap, su->lmqn->sigma));
    nlpVecFill(n, v, su->hDiag, 1);
  }
  const NlpIPMJacScale* js = su->jac;
  const bool infeasible = su->measures->infeas > 0.0;
  for (int32_t i = 0; i < nS; ++i) {
    // The factorization sees z capped at 1; the iterate keeps its z.
    const double z = std::fmin(it->z[i], 1.0);
    su->zScaled[i] = infeasible ? (js->Ds[i] != 0.0 ? z / su->muI : 0.0) : 1e-10;
    su->muERep[i] = su->muE;
    su->sOverZ[i] = std::fmax(1e-15, z != 0.0 ? it->s[i] / z : 0.0);
    su->sOverZCopy[i] = su->sOverZ[i];
  }
}

int32_t nlpIPMAssembleKKT(NlpContext* ctx, NlpIPMKKT* kk, const NlpSpMat* H, NlpIPMJacScale* jac,
                          double muE, const double* sOverZ, const double* kktDiag, double delta) {
  const NlpProjected* p = kk->projected;
  const int32_t n = p->n, m = p->m, nS = p->nBounds;
  kk->muEUsed = muE;
  kk->shift = delta;
  nlpSpMatCopy(ctx, jac->J, kk->jacCopy->J);
  nlpSpMatCopy(ctx, jac->activeMask, kk->jacCopy->activeMask);
  for (int32_t i = 0; i < nS; ++i) kk->sOverZUsed[i] = sOverZ[i];
  const double c = (1.0 + delta) / (1.0 + 2.0 * delta);
  const double* hDiag = kktDiag;
  const double* zeta = kktDiag + n;
  const double* q = kktDiag + n + 2 * nS;
  for (int32_t i = 0; i < nS; ++i) {
    kk->aW[i] = safeRecip(safeRecip(c * q[i]) + delta * zeta[i]);
    kk->w[i] = safeRecip(c * muE + kk->aW[i]);
  }
  for (int32_t j = 0; j < n; ++j) kk->xDiag[j] = delta != 0.0 ? delta * hDiag[j] : 0.0;
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  const int32_t o1 = sets[0]->count, o2 = o1 + sets[1]->count, o3 = o2 + sets[2]->count;
  nlpIdxScatterAxpySq(1.0, sets[0], kk->w, kk->xDiag);
  nlpIdxScatterAxpySq(1.0, sets[1], kk->w + o1, kk->xDiag);
  nlpVecFill(m, 0.0, kk->cWeight, 1);
  nlpIdxScatterAxpySq(1.0, sets[2], kk->w + o2, kk->cWeight);
  nlpIdxScatterAxpySq(1.0, sets[3], kk->w + o3, kk->cWeight);
  double* dC = kk->kkt->dy;
  // A row without bound terms has no weight: its pivot -1/0 stands for an
  // unconstrained row, so a huge negative pivot leaves the step free of it
  // (a zero would impose J_k dx = 0).
  for (int32_t k = 0; k < m; ++k)
    dC[k] = kk->cWeight[k] != 0.0 ? -1.0 / kk->cWeight[k] : -kFreeRowPivot;
  double* dX = kk->kkt->dx;
  for (int32_t j = 0; j < n; ++j) dX[j] = kk->xDiag[j];
  return nlpKKTAssemble(ctx, kk->kkt, H, jac->J, nullptr, dX, dC);
}

int32_t nlpIPMFactorKKT(NlpContext* ctx, NlpIPMKKT* kk, int32_t* nNonPositive, int32_t* nPositive) {
  *nNonPositive = *nPositive = 0;
  if (nlpKKTFactor(ctx, kk->kkt, nNonPositive, nPositive) == 0) return 0;
  return kk->kkt->ldl->engineCode == NLP_LDL_NO_MEMORY ? int32_t(NLP_ERR_NO_MEMORY) : 20;
}

int32_t nlpIPMSolveKKT(NlpContext* ctx, NlpIPMSetup* su, NlpIPMKKT* kk, const NlpIPMMeasures* R,
                       NlpIPMIterate* dir) {
  const NlpProjected* p = kk->projected;
  const int32_t n = p->n, m = p->m, nS = p->nBounds;
  const double delta = kk->shift;
  const double c = (1.0 + delta) / (1.0 + 2.0 * delta);
  const double* q = kk->sOverZUsed;
  const double* Rx = R->rDx;
  const double* Rs = R->rDs;
  const double* Ry = R->rP;
  const double* Rz = R->rC;
  for (int32_t i = 0; i < nS; ++i) {
    const double a = kk->aW[i];
    const double br = a != 0.0 ? a * (Rz[i] * safeRecip(c * q[i]) + Rs[i]) : 0.0;
    kk->t[i] = kk->w[i] * (br + Ry[i]);
  }
  nlpIPMScatterBoundTerms(p, kk->t, kk->rhsX, m > 0 ? kk->rhsC : nullptr);
  for (int32_t j = 0; j < n; ++j) kk->rhsX[j] = -(Rx[j] + kk->rhsX[j]);
  for (int32_t k = 0; k < m; ++k) kk->rhsC[k] = -kk->rhsC[k] * safeRecip(kk->cWeight[k]);
  int32_t rc;
  NlpLMQN* lm = su->lmqn;
  kk->kkt->ldl->engineCode = NLP_LDL_OK;
  if (su->eval->hessType == NLP_HESS_LIMITED && lm && lm->useCorrection == 1) {
    rc = nlpLMQNLinSysSolve(ctx, lm, kk->kkt, kk->rhs, kk->sol);
  } else {
    rc = nlpKKTSolve(ctx, kk->kkt, kk->rhs, kk->sol);
  }
  // The factor preconditions the step: a solve the refinement could not make
  // accurate (a static pivot on a vanishing barrier term) still serves.
  if (rc == NLP_LDL_REFINE_STOPPED && allFinite(n + m, kk->sol)) rc = 0;
  if (rc != 0) return kk->kkt->ldl->engineCode == NLP_LDL_NO_MEMORY ? int32_t(NLP_ERR_NO_MEMORY) : rc;
  for (int32_t j = 0; j < n; ++j) dir->x[j] = kk->solX[j];
  for (int32_t k = 0; k < m; ++k) kk->solC[k] = kk->solC[k] * safeRecip(kk->cWeight[k]) + kk->rhsC[k];
  // g := J_b-style gather of (-u, -v') with the class signs.
  nlpIPMGatherBoundTerms(p, -1.0, kk->solX, m > 0 ? kk->solC : nullptr, dir->y);
  const double d2 = 1.0 + 2.0 * delta;
  for (int32_t i = 0; i < nS; ++i) {
    const double dy = kk->w[i] * dir->y[i] - kk->t[i];
    const double rzq = Rz[i] * safeRecip(c * q[i]);
    const double ds = -kk->aW[i] * (rzq + Rs[i] + dy);
    dir->s[i] = ds;
    dir->z[i] = -(ds + Rz[i]) * safeRecip(c * q[i]) / d2;
    dir->y[i] = dy / d2;
  }
  return 0;
}

int32_t nlpIPMKKTOperator(NlpContext* ctx, double alpha, NlpIPMJacScale* jc, double muE,
                          const double* sOverZ, double* work, double* r) {
  const NlpProjected* p = jc->projected;
  const int32_t n = p->n, nS = p->nBounds;
  if (nS == 0) return 0;
  double* rs = r + n;
  const double* ry = r + n + nS;
  const double* rz = r + n + 2 * nS;
  // e and f live in the y and z parts of a scratch copy: use work for e only.
  double* e = work + n + p->m;  // nS doubles after the scatter work
  for (int32_t i = 0; i < nS; ++i) {
    e[i] = jc->Dy[i] * ry[i] / muE;
    const double f = jc->Dz[i] * (sOverZ[i] != 0.0 ? rz[i] / sOverZ[i] : 0.0);
    rs[i] += alpha * (f - e[i]);
    e[i] *= alpha;
  }
  jbtTimesAdd(ctx, p, jc->J, e, work, r);
  return 0;
}

int32_t nlpIPMKKTOperatorHess(NlpContext* ctx, NlpIPMSetup* su, double* pv, double* qv) {
  const NlpProjected* p = su->projected;
  const int32_t n = p->n, nS = su->nS;
  NlpIPMJacScale* js = su->jac;
  NlpEval* ev = su->eval;
  double* px = pv;
  double* ps = pv + n;
  double* py = pv + n + nS;
  double* pz = pv + n + 2 * nS;
  double* qx = qv;
  double* qs = qv + n;
  double* qy = qv + n + nS;
  double* qz = qv + n + 2 * nS;
  double* work = su->work;  // n + m for the products, then nS
  double* e = su->work + n + p->m;
  // q_y := e := Dy (J_b px - ps); q_z := f := Dz ps.
  jbTimes(ctx, p, js->J, px, work, qy);
  for (int32_t i = 0; i < nS; ++i) {
    qy[i] = js->Dy[i] * (qy[i] - ps[i]);
    qz[i] = js->Dz[i] * ps[i];
  }
  int32_t rc = 0;
  switch (ev->hessType) {
    case NLP_HESS_DENSE_QN:
      rc = nlpSpMatSymMultiply(ctx, &ev->hess, px, qx);
      break;
    case NLP_HESS_LIMITED:
      nlpLMQNMultVector(ctx, su->lmqn, px, qx);
      break;
    default:
      rc = nlpEvalHessianVector(ctx, su->lagr->hx, su->lagr->hMult, ev, px, qx);
      break;
  }
  for (int32_t i = 0; i < nS; ++i) {
    py[i] *= js->Dy[i];
    pz[i] *= js->Dz[i];
    const double eS = qy[i] / su->muE;
    const double fS = su->sOverZ[i] != 0.0 ? qz[i] / su->sOverZ[i] : 0.0;
    qs[i] = pz[i] - py[i] + 2.0 * (fS - eS);
    e[i] = py[i] + 2.0 * eS;
  }
  if (nS > 0) jbtTimesAdd(ctx, p, js->J, e, work, qx);
  for (int32_t i = 0; i < nS; ++i) {
    qy[i] += su->muE * js->Dy[i] * py[i];
    qz[i] += js->Dz[i] * su->sOverZ[i] * pz[i];
  }
  return rc;
}
