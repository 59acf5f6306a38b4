// nlpSubspaceStep.cpp - the trust-region solve on a subspace object's small record:
//   minimise c'y + 0.5 y'Ay  subject to  y'By <= radius^2
// with B positive definite and r at most a few tens.  More-Sorensen iteration on the shift
// par of K = A + par B: a Bunch-Kaufman factorisation of K gives the inertia (a K that is
// not positive definite moves the lower end of the safeguard [parLow, parUp] up), a
// positive definite K gives x = -K^-1 c, the Newton step on the secular equation
// 1/Delta - 1/||x||_B moves par, and an interior x with par > 0 is completed along the
// eigenvector of the smallest generalised eigenvalue (the hard case).
#include <cfloat>
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpVec.h"
#include "trustregion/NlpSubspace.h"

namespace {

const double kTiny = 8.636168555094445e-78;  // 2^-256

double maxOf(double a, double b) { return a > b ? a : b; }
double minOf(double a, double b) { return a < b ? a : b; }

bool allFinite(int64_t count, const double* v) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// w := (A + par B) x for the symmetric A, B (order r, ld r).
void applyShifted(const NlpSubspaceProblem* P, const double* x, double* w) {
  const int32_t r = P->r;
  nlpDenseSymMulVec(r, 1.0, P->A, r, x, 0.0, w);
  nlpDenseSymMulVec(r, P->par, P->B, r, x, 1.0, w);
}

// The shift rule: a candidate at or below parLow is replaced by the safeguarded mean.
double chooseShift(const NlpSubspaceProblem* P, double cand) {
  double par = cand;
  if (cand <= P->parLow) par = maxOf(0.001 * P->parUp, std::sqrt(maxOf(0.0, P->parLow * P->parUp)));
  return minOf(par, P->parUp);
}

}  // namespace

int32_t nlpSubspaceStepPair(NlpContext* ctx, NlpSubspaceProblem* P) {
  const int32_t r = P->r;
  const double Delta = P->radius, sigma = P->tol;
  P->parNew = -1.0;
  P->status = 0;
  P->relErr = -1.0;
  P->nFactor = 0;
  P->exitReason = 0;
  if (r <= 0) return 0;
  double* x = P->x;
  double* w = P->w;
  nlpVecFill(r, 0.0, x, 1);
  P->xAx = P->xBx = P->cx = P->q = 0.0;
  const int64_t rr = static_cast<int64_t>(r) * r;
  if (!allFinite(rr, P->A) || !allFinite(rr, P->B) || !allFinite(r, P->c) ||
      !allFinite(rr, P->L) || !std::isfinite(P->lambdaMin) || !std::isfinite(P->lambdaMax) ||
      !std::isfinite(Delta) || !std::isfinite(P->par))
    return 20;

  // Safeguard from ||c||_B^-1 / Delta and the extreme eigenvalues.
  for (int32_t i = 0; i < r; ++i) w[i] = P->c[i];
  nlpBlasDtrsv('L', 'N', 'N', r, P->L, r, w, 1);
  const int32_t one = 1;
  const double gd = dnrm2_(&r, w, &one) / Delta;
  const double anorm = maxOf(std::fabs(P->lambdaMin), std::fabs(P->lambdaMax));
  P->parLow = maxOf(maxOf(0.0, -P->lambdaMin), gd - anorm);
  P->parUp = gd + anorm;
  if (P->par != P->parLow) {
    if (P->par <= P->parLow) P->par = chooseShift(P, P->par);
    P->par = minOf(P->par, P->parUp);
  }

  NlpDenseLDL* F = P->ldl;
  for (int32_t it = 0; it < P->maxIter; ++it) {
    // (a) the model at the current x
    P->xAx = nlpDenseQuadForm(r, P->A, x, x, w);
    P->cx = nlpBlasDot(r, P->c, 1, x, 1);
    P->q = P->cx + 0.5 * P->xAx;
    // (b) factor K = A + par B and read its inertia
    F->n = r;
    for (int64_t i = 0; i < rr; ++i) F->factor[i] = P->A[i] + P->par * P->B[i];
    nlpDenseLDLFactor(ctx, F);
    ++P->nFactor;
    double minEig = 0.0;
    nlpBlockDiagInertia(r, r, F->factor, F->pivots, &P->nPos, &P->nNeg, &P->nZero, w, &minEig);
    // (c) the step of a positive definite K
    if (P->nPos == r) {
      for (int32_t i = 0; i < r; ++i) x[i] = -P->c[i];
      nlpBKSolve(r, F->factor, r, F->pivots, x);
      P->xBx = nlpDenseQuadForm(r, P->B, x, x, w);
    }
    for (int32_t i = 0; i < r; ++i) P->zHard[i] = P->yMin[i];
    double cand = P->par;
    bool newton = true;
    if (P->nPos < r || P->xBx <= 0.0) {
      // (e) K not positive definite (or no usable x): raise the lower end.
      P->status = 1;
      P->parLow = maxOf(maxOf(P->par, P->parLow), -P->lambdaMin);
      newton = false;
    } else {
      P->relErr = (std::sqrt(P->xBx) - Delta) / Delta;
      if (std::fabs(P->relErr) < sigma) {
        P->exitReason = 2;
        break;
      }
      if (P->relErr >= 0.0) {
        if (std::fabs(P->relErr) < 1e-5 && P->q < P->qRef) {
          P->exitReason = 1;
          break;
        }
        P->status = 3;
        P->parLow = maxOf(maxOf(P->par, P->parLow), -P->lambdaMin);
      } else {
        if (P->par <= 1e-10 || (std::fabs(P->relErr) < 1e-5 && P->q < P->qRef)) {
          P->exitReason = 1;
          break;
        }
        // Interior x with a positive shift: try to complete it along zHard to the boundary.
        P->status = 2;
        const double zn = std::sqrt(maxOf(0.0, nlpDenseQuadForm(r, P->B, P->zHard, P->zHard, w)));
        if (zn > 0.0) nlpBlasScal(r, 1.0 / zn, P->zHard, 1);
        const double d = nlpDenseQuadForm(r, P->B, P->zHard, x, w);
        const double e = Delta * Delta - P->xBx;
        const double tau = e / (d + (d >= 0.0 ? 1.0 : -1.0) * std::sqrt(maxOf(0.0, d * d + e)));
        applyShifted(P, P->zHard, w);
        const double zKz = nlpBlasDot(r, P->zHard, 1, w, 1);
        applyShifted(P, x, w);
        const double xKx = nlpBlasDot(r, x, 1, w, 1);
        double t;
        if (zKz * tau * tau < (2.0 - sigma) * sigma * (Delta * Delta * P->par + xKx)) {
          nlpBlasAxpy(r, tau, P->zHard, 1, x, 1);
          applyShifted(P, x, w);
          nlpBlasAxpy(r, 1.0, P->c, 1, w, 1);
          const double res = dnrm2_(&r, w, &one);
          const double cn = dnrm2_(&r, P->c, &one);
          if (res / maxOf(1.0, cn) < sigma) {
            P->exitReason = 3;
            break;
          }
          nlpBlasAxpy(r, -tau, P->zHard, 1, x, 1);
          t = P->parLow;
        } else {
          t = maxOf(P->parLow, P->par - zKz);
        }
        P->parLow = maxOf(maxOf(P->parLow, t), -P->lambdaMin);
        P->parUp = minOf(P->parUp, P->par);
      }
    }
    if (newton) {
      // (g) Newton step on the secular equation: v = K^-1 B x, t = x'B v.
      nlpDenseSymMulVec(r, 1.0, P->B, r, x, 0.0, w);
      nlpBKSolve(r, F->factor, r, F->pivots, w);
      const double t = nlpDenseQuadForm(r, P->B, x, w, P->zHard);
      for (int32_t i = 0; i < r; ++i) P->zHard[i] = P->yMin[i];
      if (std::fabs(P->xBx) * kTiny < std::fabs(t) && Delta > kTiny)
        P->parNew = P->par + ((std::sqrt(maxOf(0.0, P->xBx)) - Delta) * (P->xBx / t)) / Delta;
      else
        P->parNew = P->par;
      if (std::fabs(P->par - P->parNew) < 1e-10) {
        P->exitReason = 4;
        break;
      }
      P->parPrev = P->par;
      if (P->parNew == P->parLow) {
        P->par = P->parNew;
        continue;
      }
      cand = P->parNew;
    }
    // (h) the shift choice
    P->par = chooseShift(P, cand);
  }
  // The final x's values (the hard case moved x after x'Bx was taken).
  P->xAx = nlpDenseQuadForm(r, P->A, x, x, w);
  P->xBx = nlpDenseQuadForm(r, P->B, x, x, w);
  P->cx = nlpBlasDot(r, P->c, 1, x, 1);
  P->q = P->cx + 0.5 * P->xAx;
  return 0;
}

int32_t nlpSubspaceStep(NlpContext* ctx, NlpSubspace* S, double radius, double tol, double* s,
                        double* Bs, double* lambda, double* sBs, double* gs, double* ss) {
  if (S->r == 0) return 0;
  NlpSubspaceProblem* P = &S->small;
  P->radius = radius;
  P->tol = tol;
  const int32_t rc = nlpSubspaceStepPair(ctx, P);
  if (rc != 0) return rc;
  const double qNew = 0.5 * P->xAx + P->cx;
  const double qOld = 0.5 * *sBs + *gs;
  if (!(qNew < qOld)) {
    S->model = qOld;
    return 0;
  }
  *lambda = P->par;
  *sBs = P->xAx;
  *ss = P->xBx;
  *gs = P->cx;
  S->model = qNew;
  S->shift = P->par;
  const int32_t n = S->n;
  nlpVecFill(n, 0.0, s, 1);
  for (int32_t i = 0; i < P->r; ++i) nlpBlasAxpy(n, P->x[i], S->basis[i], 1, s, 1);
  if (S->keepImages == 1) {
    nlpVecFill(n, 0.0, Bs, 1);
    for (int32_t i = 0; i < P->r; ++i) nlpBlasAxpy(n, P->x[i], S->images[i], 1, Bs, 1);
  }
  return 0;
}
