// NlpDenseQN.cpp - the dense quasi-Newton matrix: creation, start, pair store, damped
// self-scaling BFGS and SR1 updates of the lower triangle, rebuilds to scaled identities,
// the product, and the active-set update that writes the sparse Hessian store.
#include "quasinewton/NlpDenseQN.h"

#include <algorithm>
#include <cmath>

#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "core/nlp_blas.h"
#include "core/nlpCore.h"
#include "solve/NlpEval.h"

namespace {

// Maintains an explicit dense Hessian approximation B from steps s and gradient changes y. After
// creation, start and the initial diagonal, each new point is stored as a pair, then consumed by a
// rebuild or by the active-set update, which also fills the sparse store; both read slot 0. The
// caller sets gradScale before either. The work array is shared scratch for storing and updating,
// and the updates overwrite y, there the stored column itself. Products and updates read only B's
// lower triangle. prevSS and prevSY carry scaling from one BFGS update to the next until a rebuild
// to an identity zeroes them.
double normInf(int32_t n, const double* x) { return nlpVecNormInf(n, x, 1); }

double dot(int32_t n, const double* x, const double* y) {
  const int32_t one = 1;
  return ddot_(&n, x, &one, y, &one);
}

// B := value I (whole matrix).
void setScaledIdentity(NlpDenseQN* q, double value) {
  if (q->n == 0) return;  // nothing was allocated
  const int32_t n = q->n, ld = q->B->lda;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) q->B->a[i + static_cast<int64_t>(j) * ld] = i == j ? value : 0.0;
}

void resetHistory(NlpDenseQN* q) {
  // With prevSS at 0 the next BFGS update scales by its own s'y/s'Bs instead of blending in an
  // earlier pair.
  q->prevSS = 0.0;
  q->prevSY = 0.0;
}

// largeTrace from the diagonal of B.
void markTrace(NlpDenseQN* q) {
  // The flag is refreshed only by an update that runs to its end; a rejected or skipped one leaves
  // the earlier value.
  double trace = 0.0;
  for (int32_t i = 0; i < q->n; ++i) trace += q->B->a[i + static_cast<int64_t>(i) * q->B->lda];
  q->largeTrace = trace / q->n > 1e14 ? 1 : 0;
}

// The sparse store := value I (nothing when its capacity is below the order).
void storeIdentity(NlpContext* ctx, NlpSpMat* H, double value) {
  if (nlpSpMatSetIdentity(ctx, H) != 0) return;
  for (int32_t j = 0; j < H->nCols; ++j) H->values[j] = value;
}

// The sparse store := the nonzero entries of B's lower triangle times o, column by column.
// Returns false (store untouched) when they do not fit its capacity.
bool storeLower(const NlpDenseQN* q, NlpSpMat* H, double o) {
  const int32_t n = q->n, ld = q->B->lda;
  const double* B = q->B->a;
  // Counting first is what lets a matrix that does not fit leave the store untouched. The count is
  // 64-bit because n(n + 1)/2 can pass the 32-bit range.
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r = j; r < n; ++r)
      if (B[r + static_cast<int64_t>(j) * ld] != 0.0) ++count;
  if (count > H->nzMax || H->nCols != n) return false;
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    H->colPtr[j] = k;
    for (int32_t r = j; r < n; ++r) {
      const double v = B[r + static_cast<int64_t>(j) * ld];
      // Exact zeros are dropped, so the pattern can differ between calls and colPtr and rowInd are
      // rewritten each time. Rows ascend within a column.
      if (v == 0.0) continue;
      H->rowInd[k] = r;
      H->values[k] = v * o;
      ++k;
    }
  }
  H->colPtr[n] = k;
  return true;
}

}  // namespace

int32_t nlpDenseQNCreate(NlpContext* ctx, int32_t n, int32_t capacity, int32_t updateType,
                         NlpDenseQN* dqn, int32_t* err) {
  dqn->damping = 0.08;
  dqn->initialType = updateType;
  if (n < 0 || capacity < 0) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  dqn->n = n;
  dqn->capacity = capacity;
  // The arrays keep the null pointers of the caller's zero-filled record, which is why the
  // identity and product routines test n first.
  if (n == 0 || capacity == 0) return 0;
  // A failed allocation does not stop the sequence; failures gather in *err, tested once at the
  // end, so an *err already nonzero on entry also gives the error code.
  const uint64_t nm = nlpAllocSize(static_cast<int64_t>(n) * capacity, sizeof(double));
  dqn->Y = static_cast<double*>(nlpAlloc(ctx, nm, err));
  dqn->S = static_cast<double*>(nlpAlloc(ctx, nm, err));
  dqn->work = static_cast<double*>(nlpAlloc(ctx, nm, err));
  dqn->B = static_cast<NlpDenseMat*>(nlpAlloc(ctx, sizeof(NlpDenseMat), err));
  if (dqn->B && nlpDenseCreate(ctx, dqn->B, n, n) != 0) ++*err;
  dqn->sTy = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(capacity, sizeof(double)), err));
  dqn->xPrev = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), err));
  dqn->gPrev = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), err));
  return *err ? NLP_ERR_NO_MEMORY : 0;
}

void nlpDenseQNFree(NlpContext* ctx, NlpDenseQN* dqn) {
  if (!dqn) return;
  nlpFree(ctx, &dqn->Y);
  nlpFree(ctx, &dqn->S);
  nlpFree(ctx, &dqn->work);
  // The entries go before the record that points to them.
  if (dqn->B) nlpDenseFree(ctx, dqn->B);
  nlpFree(ctx, &dqn->B);
  nlpFree(ctx, &dqn->sTy);
  nlpFree(ctx, &dqn->xPrev);
  nlpFree(ctx, &dqn->gPrev);
}

int32_t nlpDenseQNStart(NlpContext*, NlpDenseQN* dqn, const double* x, const double* g) {
  const int32_t n = dqn->n;
  dqn->updateType = dqn->initialType;
  dqn->pairCount = 0;
  // The first stored pair advances this to slot 0.
  dqn->newest = -1;
  dqn->shift = 0.001;
  for (int32_t i = 0; i < n; ++i) {
    dqn->xPrev[i] = x[i];
    dqn->gPrev[i] = g[i];
  }
  const int64_t nm = static_cast<int64_t>(n) * dqn->capacity;
  for (int64_t i = 0; i < nm; ++i) dqn->S[i] = dqn->Y[i] = 0.0;
  // A gradient of size 4 gives gamma 0.25 and hence an initial diagonal of 4; the floor turns a
  // zero gradient into a diagonal of 1e-6 instead of a division by zero.
  dqn->gamma = 1.0 / std::max(1e-6, normInf(n, g));
  dqn->restartCount = 1;
  return 0;
}

int32_t nlpDenseQNInitDiagonal(NlpContext*, NlpDenseQN* dqn) {
  if (dqn->updateType == 2 || dqn->updateType == 4) setScaledIdentity(dqn, 1.0 / dqn->gamma);
  return 0;
}

int32_t nlpDenseQNStorePair(NlpContext*, NlpDenseQN* dqn, const double* x, const double* g) {
  const int32_t n = dqn->n;
  dqn->pairCount = std::min(dqn->pairCount + 1, dqn->capacity);
  dqn->newest = dqn->newest + 1 >= dqn->capacity ? 0 : dqn->newest + 1;
  // The step is formed in scratch so that a zero step is rejected before the slot's old pair is
  // overwritten.
  for (int32_t i = 0; i < n; ++i) dqn->work[i] = x[i] - dqn->xPrev[i];
  if (normInf(n, dqn->work) == 0.0) return NLP_DQN_REJECTED;
  double* s = dqn->S + static_cast<int64_t>(dqn->newest) * n;
  double* y = dqn->Y + static_cast<int64_t>(dqn->newest) * n;
  for (int32_t i = 0; i < n; ++i) {
    s[i] = dqn->work[i];
    y[i] = g[i] - dqn->gPrev[i];
  }
  dqn->sTy[dqn->newest] = dot(n, s, y);
  // By now the slot already holds the new pair. xPrev and gPrev stay behind, so the next pair is
  // measured from the older point.
  if (dqn->sTy[dqn->newest] == 0.0) return NLP_DQN_REJECTED;
  for (int32_t i = 0; i < n; ++i) {
    dqn->xPrev[i] = x[i];
    dqn->gPrev[i] = g[i];
  }
  return 0;
}

int32_t nlpDenseQNUpdate(NlpContext* ctx, NlpDenseQN* dqn, double* y, const double* s,
                         double sTy) {
  if (dqn->updateType == 2) return nlpDenseQNUpdateDirect(ctx, dqn, y, s, sTy);
  if (dqn->updateType == 4) return nlpDenseQNUpdateSR1(ctx, dqn, y, s);
  return 0;
}

int32_t nlpDenseQNUpdateDirect(NlpContext*, NlpDenseQN* dqn, double* y, const double* s,
                               double sTy) {
  const int32_t n = dqn->n, ld = dqn->B->lda;
  double* B = dqn->B->a;
  double* Bs = dqn->work;
  const double c = dqn->damping;
  nlpBlasDsymv('L', n, 1.0, B, ld, s, 1, 0.0, Bs, 1);
  const double ss = dot(n, s, s);
  const double sBs = dot(n, s, Bs);
  // B has no positive curvature along s, so the divisions by s'Bs below would be meaningless;
  // neither B nor y has changed yet.
  if (sBs <= 0.0) return NLP_DQN_REJECTED;
  double sy = sTy;
  // Powell damping: s'y raised to c s'Bs.
  if (sy < c * sBs && (std::max(std::fabs(sBs), std::fabs(sy)) > 1e-12 || dqn->gradScale > 0.1)) {
    // Blending y with B s lands s'y exactly on c s'Bs: with c = 0.08, s'Bs = 1 and s'y = -1, theta
    // is 0.46 and the new s'y is -0.46 + 0.54 = 0.08.
    const double theta = (1.0 - c) * sBs / (sBs - sy);
    for (int32_t i = 0; i < n; ++i) y[i] = theta * y[i] + (1.0 - theta) * Bs[i];
    sy = dot(n, s, y);
  }
  // Cap: s'y lowered to 1e5 s'Bs.
  if (sy > 1e5 * sBs && dqn->gradScale > 0.1) {
    // The same blend aimed at the upper limit: s'Bs = 1 and s'y = 200001 give theta = 0.499995 and
    // s'y = 100000.
    const double theta = -99999.0 * sBs / (sBs - sy);
    for (int32_t i = 0; i < n; ++i) y[i] = theta * y[i] + (1.0 - theta) * Bs[i];
    sy = dot(n, s, y);
  }
  // Self-scaling factor.
  const double gp = std::min(0.5, 1e4 * ss);
  double h = 1.0;
  // Weighs this pair's curvature by gp against the previous pair's by 1 - gp. With s's = 1 (gp =
  // 0.5), prevSS = prevSY = 1, s'y = 1 and s'Bs = 3, h = (0.5 + 0.5)/(1.5 + 0.5) = 0.5.
  if (dqn->prevSS > 0.0 && ss > 0.0) {
    const double hist = dqn->prevSY * (1.0 - gp) / dqn->prevSS;
    h = (sy * gp / ss + hist) / (sBs * gp / ss + hist);
  } else if (dqn->prevSS == 0.0 && ss > 0.0) {
    h = sy / sBs;
  }
  // Scaling only ever shrinks the old matrix, by at most a factor of 100; an h of 0.95 or more
  // leaves it as it is.
  const double lambda = h < 0.95 ? std::max(0.01, h) : 1.0;
  // B := lambda (B - Bs Bs'/sBs) + y y'/sy on the lower triangle.
  for (int32_t i = 0; i < n; ++i) {
    // The first two terms cancel along s and the last gives y, so the new B maps s to y whatever
    // lambda is.
    double* col = B + static_cast<int64_t>(i) * ld;
    for (int32_t j = i; j < n; ++j)
      col[j] = lambda * col[j] - lambda * Bs[i] * Bs[j] / sBs + y[i] * y[j] / sy;
    // Columns up to i are already overwritten at this point, so after this rejection B must be
    // rebuilt; the rebuild and active-set routines replace it with a scaled identity.
    if (sBs < 1e-12 && col[i] > 1e12) return NLP_DQN_REJECTED;
  }
  markTrace(dqn);
  dqn->prevSS = ss;
  dqn->prevSY = sy;
  return 0;
}

int32_t nlpDenseQNUpdateSR1(NlpContext*, NlpDenseQN* dqn, double* y, const double* s) {
  const int32_t n = dqn->n, ld = dqn->B->lda;
  double* B = dqn->B->a;
  nlpBlasDsymv('L', n, 1.0, B, ld, s, 1, 0.0, dqn->work, 1);
  // From here y is the residual y - B s, the part of the gradient change that B fails to predict.
  for (int32_t i = 0; i < n; ++i) y[i] -= dqn->work[i];
  const double b = dot(n, s, y);
  // A denominator this small against |s| |y| would blow the correction up, so B is kept and the
  // call still reports 0: with both norms 1, b = 1e-7 is skipped.
  if (std::fabs(b) < 1e-6 * std::sqrt(dot(n, s, s)) * std::sqrt(dot(n, y, y))) return 0;
  for (int32_t i = 0; i < n; ++i) {
    double* col = B + static_cast<int64_t>(i) * ld;
    // b may be negative, so unlike the BFGS form this can leave B indefinite.
    for (int32_t j = i; j < n; ++j) col[j] += y[i] * y[j] / b;
  }
  markTrace(dqn);
  return 0;
}

int32_t nlpDenseQNRebuild(NlpContext* ctx, int32_t mode, NlpDenseQN* dqn) {
  const double beta = std::max(1.0, dqn->gradScale);
  const int32_t n = dqn->n;
  if (mode == 1) {
    setScaledIdentity(dqn, beta);
    resetHistory(dqn);
  } else if (mode <= 0) {
    // A rejected update may have altered Y and part of B, so it falls through to a fresh identity.
    if (nlpDenseQNUpdate(ctx, dqn, dqn->Y, dqn->S, dqn->sTy[0]) == 0) return 0;
    setScaledIdentity(dqn, beta);
    resetHistory(dqn);
  } else {
    const double yy = dot(n, dqn->Y, dqn->Y), sy = dot(n, dqn->S, dqn->Y);
    // The test makes s'y positive and keeps the factor below 10: y'y = 4 and s'y = 2 give 2 I,
    // while s'y = 0.1 falls back to beta.
    setScaledIdentity(dqn, sy > 0.1 * yy ? yy / sy : beta);
    resetHistory(dqn);
  }
  return 0;
}

int32_t nlpDenseQNUpdateHessian(NlpContext* ctx, int32_t mode, NlpDenseQN* dqn, NlpEval* ev) {
  const int32_t n = dqn->n;
  const double o = ev->objScale;
  const double beta = std::max(1.0, dqn->gradScale);
  double* y = dqn->Y;
  const double* s = dqn->S;
  const double sy = dqn->sTy[0];
  // trustWeight with the current B.
  nlpBlasDsymv('L', n, 1.0, dqn->B->a, dqn->B->lda, s, 1, 0.0, dqn->work, 1);
  // Measured before the shift, the update or a restart changes B or y, so the weight reflects how
  // well the old B predicted y: a largest miss of 3 gives 0.25.
  double r = 0.0;
  for (int32_t i = 0; i < n; ++i) r = std::max(r, std::fabs(y[i] - dqn->work[i]));
  dqn->trustWeight = std::max(0.001, 1.0 / (1.0 + r));
  if (mode == 1) {
    storeIdentity(ctx, &ev->hess, beta);
    setScaledIdentity(dqn, beta / o);
    resetHistory(dqn);
    return 0;
  }
  if (mode >= 2) {
    const double yy = dot(n, y, y);
    const double mu = sy > 0.1 * yy * o ? o * (yy / sy) : beta;
    storeIdentity(ctx, &ev->hess, mu);
    setScaledIdentity(dqn, mu / o);
    resetHistory(dqn);
    return 0;
  }
  if (dqn->shiftFlag == 1) {
    for (int32_t i = 0; i < n; ++i) dqn->B->a[i + static_cast<int64_t>(i) * dqn->B->lda] += dqn->shift;
    // The shift raises curvature along every direction by the same amount, so the remembered ratio
    // prevSY/prevSS is raised by it too.
    dqn->prevSY += dqn->prevSS * dqn->shift;
  }
  // The store is written only after a successful update. If that is rejected, or the nonzeros
  // exceed the store's capacity, both matrices restart together below and stay consistent.
  if (nlpDenseQNUpdate(ctx, dqn, y, s, sy) == 0 && storeLower(dqn, &ev->hess, o)) return 0;
  storeIdentity(ctx, &ev->hess, beta);
  setScaledIdentity(dqn, beta / o);
  resetHistory(dqn);
  return 0;
}

int32_t nlpDenseQNMatVec(NlpContext*, void* data, const double* x, double* y) {
  const NlpDenseQN* q = static_cast<const NlpDenseQN*>(data);
  // At order 0 there is no B to read, and y is left alone.
  if (q->n > 0) nlpBlasDsymv('L', q->n, 1.0, q->B->a, q->B->lda, x, 1, 0.0, y, 1);
  return 0;
}
