// nlpASMerit.cpp - value, gradient and Hessian-model product of the active-set
// merit function, and the products with J~ = [J, -I] (contracts in nlpASMerit.h).
#include "activeset/nlpASMerit.h"

#include <cfloat>
#include <cmath>

#include "activeset/NlpASWork.h"
#include "linalg/NlpDenseMat.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"

namespace {
// 2^512: constraint values beyond it make r'r overflow.
constexpr double kConOverflow = 1.3407807929942596e154;

double dot(int32_t n, const double* a, const double* b) {
  double d = 0.0;
  for (int32_t i = 0; i < n; ++i) d += a[i] * b[i];
  return d;
}
// out (n) := a - J'w for a (n) and w (m); out := a when m = 0.
void subtractJtw(NlpContext* ctx, const NlpASWork* work, const double* a, const double* w,
                 double* out) {
  if (work->m > 0) {
    nlpSpMatMultiply(ctx, work->jac, w, out);
  } else {
    nlpVecFill(work->n, 0.0, out, 1);
  }
  for (int32_t j = 0; j < work->n; ++j) out[j] = a[j] - out[j];
}
}  // namespace

int32_t nlpASMeritValue(NlpContext*, NlpASWork* work, double* v, double* f) {
  const NlpEval* ev = work->eval;
  const int32_t n = work->n, m = work->m;
  const double mu = work->mu;
  const double h = mu > 0.0 ? 1.0 / (2.0 * mu) : 0.0;
  const double* c = ev->cScaled;
  if (m > 0 && nlpVecNormInf(m, c, 1) > kConOverflow) {
    *f = DBL_MAX;
    return 20;
  }
  double* s = v + n;
  const double* y = v + n + m;
  // Slack reset: s_i := argmin over s_i of M, where the s-gradient 2 pi - y vanishes.
  if (work->slackReset == 1 && work->feasMode == 0 && work->fullStep == 0 &&
      work->muCutMode != 1 && m > 0) {
    const double* lo = work->vLower + n;
    const double* up = work->vUpper + n;
    for (int32_t i = 0; i < m; ++i) {
      const double w = c[i] + mu * (0.5 * y[i] - work->ye[i]);
      if (w >= lo[i] && w <= up[i]) s[i] = w;
    }
  }
  // resid = c - s; residMu = resid + mu y - mu ye.
  for (int32_t i = 0; i < m; ++i) {
    work->resid[i] = c[i] - s[i];
    work->residMu[i] = work->resid[i] + mu * y[i] - mu * work->ye[i];
  }
  work->rTye = dot(m, work->resid, work->ye);
  work->rTr = dot(m, work->resid, work->resid);
  work->residMuSq = dot(m, work->residMu, work->residMu);
  if (work->feasMode == 0) {
    work->meritCore = -work->rTye + h * work->rTr + ev->fScaled;
    *f = h * work->residMuSq + work->meritCore;
  } else {
    *f = 0.5 * work->rTr;
  }
  return 0;
}

int32_t nlpASMeritGradient(NlpContext* ctx, NlpASWork* work, const double* v, double* grad) {
  NlpEval* ev = work->eval;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const double mu = work->mu;
  const double* y = v + n + m;
  double* gx = grad;
  double* gs = grad + n;
  double* gy = grad + n + m;
  double* kx = work->kktResid;
  double* ks = work->kktResid + n;
  double* ky = work->kktResid + n + m;

  if (work->feasMode == 1) {
    nlpVecFill(N, 0.0, grad, 1);
    nlpVecFill(N, 0.0, work->kktResid, 1);
    if (m > 0) {
      nlpSpMatMultiply(ctx, work->jac, work->resid, gx);  // J'r
      for (int32_t i = 0; i < m; ++i) gs[i] = -work->resid[i];
      const double hinv = mu > 0.0 ? 1.0 / mu : 0.0;
      for (int32_t k = 0; k < n + m; ++k) grad[k] *= hinv;
      // kktResid_x = -J'y with the workspace's y; kktResid_s = y of the point.
      nlpSpMatMultiply(ctx, work->jac, work->y, kx);
      nlpVecNegate(n, kx, 1);
      for (int32_t i = 0; i < m; ++i) ks[i] = y[i];
    }
    for (int32_t k = 0; k < N; ++k) work->qnWork[k] = grad[k];
    return 0;
  }

  const double hinv = mu > 0.0 ? 1.0 / mu : 0.0;
  for (int32_t i = 0; i < m; ++i) {
    work->pi[i] = work->ye[i] - hinv * work->resid[i];
    gy[i] = 2.0 * work->pi[i] - y[i];  // held here until the x part is formed
  }

  if (work->hessKind == 1 && work->dqn) {
    // Lagrangian gradients of the next quasi-Newton pair, at the previous point
    // (into the approximation's gradient difference) and at this one (qnWork).
    const bool useY = m > 0 && std::fmax(work->kktNorm, work->conViol) > 0.0;
    const double* lambda = useY ? y : gy;
    if (m > 0) {
      nlpSpMatMultiply(ctx, work->jacPrev, lambda, work->qnWork);
    } else {
      nlpVecFill(n, 0.0, work->qnWork, 1);
    }
    for (int32_t j = 0; j < n; ++j) work->dqn->Y[j] = work->gradPrev[j] - work->qnWork[j];
    subtractJtw(ctx, work, ev->gRaw, lambda, work->qnWork);
  }

  // grad_x = g - J'(2 pi - y); grad_s = 2 pi - y; grad_y = residMu.
  subtractJtw(ctx, work, ev->gScaled, gy, gx);
  for (int32_t i = 0; i < m; ++i) {
    gs[i] = gy[i];
    gy[i] = work->residMu[i];
  }

  // kktResid = [g - J'y; y; residMu].
  subtractJtw(ctx, work, ev->gScaled, y, kx);
  for (int32_t i = 0; i < m; ++i) {
    ks[i] = y[i];
    ky[i] = work->residMu[i];
  }
  return 0;
}

int32_t nlpASMeritHessProduct(NlpContext* ctx, void* data, const double* p, double* q) {
  NlpASWork* work = static_cast<NlpASWork*>(data);
  NlpEval* ev = work->eval;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  const double mu = work->mu;
  const double delta = m > 0 ? work->kjtReg : 0.0;
  const double c2 = mu > 0.0 ? 2.0 / mu : 0.0;
  double* t = work->vWork;
  const double* px = p;
  const double* py = p + n + m;
  double* qy = q + n + m;

  // t_m = J p_x - p_s, which is also q_y's first term.
  nlpVecFill(N, 0.0, t, 1);
  if (m > 0) {
    nlpASJacTransposeProduct(ctx, work, p, t);
    for (int32_t i = 0; i < m; ++i) qy[i] = t[i];
    // q_xs = c2 J~'(J~ p_xs).
    nlpASJacobianStackProduct(ctx, work, t, q);
    for (int32_t k = 0; k < n + m; ++k) q[k] *= c2;
  } else {
    nlpVecFill(n, 0.0, q, 1);
  }

  // t_xs = [H p_x; 0].
  nlpVecFill(n + m, 0.0, t, 1);
  switch (work->hessKind) {
    case 1:
      nlpDenseSymv(ctx, work->dqn->B, px, t);
      for (int32_t j = 0; j < n; ++j) t[j] *= ev->objScale;
      break;
    case 2:
      nlpLMQNMultVector(ctx, work->lmqn, px, t);
      break;
    default:
      (void)nlpEvalHessianVector(ctx, work->x, work->hessMult, ev, px, t);
      break;
  }
  for (int32_t k = 0; k < n + m; ++k) q[k] += t[k];
  if (m == 0) return 0;

  for (int32_t k = 0; k < n + m; ++k) q[k] += delta * p[k];
  // q_xs += J~' p_y; q_y += mu p_y.
  nlpASJacobianStackProduct(ctx, work, py, t);
  for (int32_t k = 0; k < n + m; ++k) q[k] += t[k];
  for (int32_t i = 0; i < m; ++i) qy[i] += mu * py[i];
  return 0;
}

int32_t nlpASJacTransposeProduct(NlpContext* ctx, NlpASWork* work, const double* p, double* t) {
  const int32_t n = work->n, m = work->m;
  if (m == 0) return 0;
  nlpSpMatMultiplyTransposed(ctx, work->jac, p, t);
  for (int32_t i = 0; i < m; ++i) t[i] -= p[n + i];
  return 0;
}

int32_t nlpASJacobianStackProduct(NlpContext* ctx, NlpASWork* work, const double* w, double* q) {
  const int32_t n = work->n, m = work->m;
  if (m > 0) {
    nlpSpMatMultiply(ctx, work->jac, w, q);
  } else {
    nlpVecFill(n, 0.0, q, 1);
  }
  for (int32_t i = 0; i < m; ++i) q[n + i] = -w[i];
  return 0;
}
