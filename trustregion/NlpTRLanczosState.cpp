// NlpTRLanczosState.cpp - the Lanczos/subspace-CG scheme: creation and release, the
// bookkeeping of the direction lists, the two-pass subspace step and the solve.
#include "trustregion/NlpTRLanczosState.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpLanczos.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/nlpSmallEigen.h"

namespace {

const double kTiny = 8.636168555094445e-78;  // 2^-256
const double kHuge = 1.157920892373162e77;   // 2^256
const int32_t kCapacity = 7;
const int32_t kVectors = 14;

void copyVec(int32_t n, const double* x, double* y) {
  const int32_t one = 1;
  dcopy_(&n, x, &one, y, &one);
}

// x [n] := +0 in every entry, written from the first entry that is not +0 already: a
// direction that stays zero from pass to pass (a cleared Lanczos vector, a zero list
// entry) costs a read instead of a write.
void zeroFill(int32_t n, double* x) {
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] != 0.0 || std::signbit(x[i])) {
      nlpVecFill(n - i, 0.0, x + i, 1);
      return;
    }
  }
}

// y := sum_i c_i V_i over the k directions of a pass.  A direction the pass
// left zero (zero[i]) adds nothing, so its slot, which the pass did not clear,
// is not read.  Only a coefficient that is not a number or infinite must still
// meet the zero vector (giving NaN), so the slot is cleared then.
void combine(int32_t n, int32_t k, const double* c, const bool* zero, double* const* V,
             double* y) {
  bool first = true;
  for (int32_t i = 0; i < k; ++i) {
    if (zero[i]) {
      if (std::isfinite(c[i])) continue;
      zeroFill(n, V[i]);
    }
    if (first) {
      // The first term written as the update of a zero vector forms it, 0 + c x,
      // in the same sweep that would have cleared y.
      const double a = c[i];
      const double* x = V[i];
      for (int32_t e = 0; e < n; ++e) y[e] = 0.0 + a * x[e];
      first = false;
    } else {
      nlpBlasAxpy(n, c[i], V[i], 1, y, 1);
    }
  }
  if (first) nlpVecFill(n, 0.0, y, 1);
}

// v'M v through the metric (work receives M v); *code the operator's code.
double metricForm(NlpContext* ctx, NlpTRLanczosState* T, const double* v, int32_t* code) {
  *code = T->applyM(ctx, T->dataM, v, T->workN);
  return nlpBlasDot(T->n, v, 1, T->workN, 1);
}

// H product counted in the solve's counter.
int32_t applyCounted(NlpContext* ctx, NlpTRLanczosState* T, const double* x, double* y) {
  ++*T->productCount;
  return T->applyH(ctx, T->dataH, x, y);
}

// What the work vector holds after a metric form: M v for the direction v
// (null when it holds nothing a pass may take) and v'M v.
struct MetricOf {
  const double* v;
  double form;
};

// Rayleigh quotient of ritz (ritz'M ritz when that is not positive); *last, when
// given, records M ritz in the work vector.
double ritzQuotient(NlpContext* ctx, NlpTRLanczosState* T, int32_t* code,
                    MetricOf* last = nullptr) {
  const double rMr = metricForm(ctx, T, T->ritz, code);
  if (last) *last = {T->ritz, rMr};
  if (rMr > 0.0) return nlpBlasDot(T->n, T->ritz, 1, T->Hritz, 1) / rMr;
  return rMr;
}

void loadLists(NlpTRLanczosState* T) {
  double* const v[7] = {T->sub,   T->ritz,           T->s,       T->krylov->z,
                        T->lanczos->vectors, T->prevQ, T->prevSub};
  double* const h[7] = {T->Hsub, T->Hritz, T->Hs, T->Hq, T->lanczos->workN, T->HprevQ,
                        T->HprevSub};
  for (int32_t i = 0; i < 7; ++i) {
    T->vecList[i] = v[i];
    T->imgList[i] = h[i];
  }
}

// The first k directions and images of the lists into the subspace object.
void copyIntoSubspace(NlpTRLanczosState* T, int32_t k) {
  for (int32_t i = 0; i < k; ++i) {
    copyVec(T->n, T->vecList[i], T->subspace->basis[i]);
    copyVec(T->n, T->imgList[i], T->subspace->images[i]);
  }
}

// out_i := V_i'y for i < k, +0 for a zero direction (its slot is not read) and
// every one +0 when y is the product of one (yZero).
void dotsWithNonzero(int32_t n, int32_t k, double* const* V, const bool* zero, bool yZero,
                     const double* y, double* out) {
  const double* X[kCapacity] = {};
  int32_t where[kCapacity] = {};
  int32_t m = 0;
  for (int32_t i = 0; i < k; ++i) {
    out[i] = 0.0;
    if (!zero[i] && !yZero) {
      where[m] = i;
      X[m++] = V[i];
    }
  }
  double got[kCapacity] = {};
  for (int32_t i = 0; i < m; ++i) got[i] = nlpBlasDot(n, X[i], 1, y, 1);
  for (int32_t i = 0; i < m; ++i) out[where[i]] = got[i];
}

// y := a x (a single product per entry, as a BLAS scaling of a copy of x).
void scaledCopy(int32_t n, double a, const double* x, double* y) {
  for (int32_t i = 0; i < n; ++i) y[i] = a * x[i];
}

// One pass of the subspace step over the first k directions of the lists and their
// images (read in place, not modified): each is copied into the subspace object
// already M-normalised (zeroed when its M-length is at most 1e-16), in one sweep
// per vector.  keepTol: relative Gram eigenvalues above it are kept; setRedo:
// failures set redo.  known (or null): the work vector holds the metric's
// product of one of the directions, taken (and scaled in place) instead of a
// product formed again.  Returns 0 or the metric's nonzero code.
int32_t subspacePass(NlpContext* ctx, NlpTRLanczosState* T, const double* g, int32_t k,
                     double keepTol, bool setRedo, double q0, const MetricOf* known) {
  NlpSubspace* S = T->subspace;
  NlpSubspaceProblem* P = &S->small;
  const int32_t n = T->n;
  double** V = S->basis;
  double** BV = S->images;
  double* y = S->workN;
  // M-normalised directions and the Gram matrix V'MV (ld k).  A direction of
  // M-length at most 1e-16 counts as zero: every product with it is +0, so its
  // slots are neither cleared nor read (combine skips them too).
  bool zero[kCapacity] = {};
  double dots[kCapacity] = {};
  for (int32_t j = 0; j < k; ++j) {
    double* My = y;
    double form = 0.0;
    if (known && known->v && known->v == T->vecList[j]) {
      My = T->workN;
      form = known->form;
    } else {
      const int32_t rc = T->applyM(ctx, T->dataM, T->vecList[j], y);
      if (rc != 0) return rc;
      form = nlpBlasDot(n, T->vecList[j], 1, y, 1);
    }
    const double nv = std::sqrt(std::fmax(0.0, form));
    zero[j] = nv <= 1e-16;
    if (!zero[j]) {
      scaledCopy(n, 1.0 / nv, T->vecList[j], V[j]);
      scaledCopy(n, 1.0 / nv, T->imgList[j], BV[j]);
      nlpBlasScal(n, 1.0 / nv, My, 1);
    }
    // Row j of V'MV: the products of M V_j with the directions so far.
    dotsWithNonzero(n, j + 1, V, zero, zero[j], My, dots);
    for (int32_t i = 0; i <= j; ++i) S->VtMV[i + j * k] = S->VtMV[j + i * k] = dots[i];
  }
  dotsWithNonzero(n, k, V, zero, false, g, S->Vtg);
  for (int32_t j = 0; j < k; ++j) {
    dotsWithNonzero(n, j + 1, V, zero, zero[j], BV[j], dots);
    for (int32_t i = 0; i <= j; ++i) S->VtBV[i + j * k] = S->VtBV[j + i * k] = dots[i];
  }
  // Keep the eigenvectors of V'MV with relative eigenvalues above keepTol.
  for (int32_t i = 0; i < k * k; ++i) T->Z[i] = S->VtMV[i];
  nlpSmallSymEigen(ctx, k, T->Z, T->gramEig, T->gramWork, 1e-14, 500);
  double emax = 0.0;
  for (int32_t i = 0; i < k; ++i) {
    T->gramEig[i] = std::fabs(T->gramEig[i]);
    emax = std::fmax(emax, T->gramEig[i]);
  }
  int32_t r = 0;
  for (int32_t j = 0; j < k; ++j) {
    const double v = emax > 0.0 ? T->gramEig[j] / emax : T->gramEig[j];
    if (!(v > keepTol)) continue;
    if (r < j)
      for (int32_t i = 0; i < k; ++i) T->Z[i + r * k] = T->Z[i + j * k];
    ++r;
  }
  // Project onto the kept combinations: Z'(V'MV)Z, Z'(V'BV)Z, Z'V'g (ld r).
  if (r > 0) {
    nlpDenseMatMul(k, r, k, S->VtMV, 'N', T->Z, 'N', T->Ztmp);
    nlpDenseMatMul(r, r, k, T->Z, 'T', T->Ztmp, 'N', S->VtMV);
    nlpDenseMatMul(k, r, k, S->VtBV, 'N', T->Z, 'N', T->Ztmp);
    nlpDenseMatMul(r, r, k, T->Z, 'T', T->Ztmp, 'N', S->VtBV);
    nlpDenseMatMul(r, 1, k, T->Z, 'T', S->Vtg, 'N', T->Ztmp);
    for (int32_t i = 0; i < r; ++i) S->Vtg[i] = T->Ztmp[i];
  }
  P->radius = T->radius;
  P->tol = 1e-11;
  P->r = r;
  P->maxIter = 50;
  S->r = r;
  if (r == 0) return 0;
  double* yk = T->Ztmp;  // [k] coefficients in the directions
  // Smallest Ritz pair: a better curvature direction replaces ritz.
  nlpSubspaceSmallestPair(ctx, P, S->eigval, 1000, 1e-14, S->eigWork);
  S->lambdaMin = P->lambdaMin;
  if (P->lambdaMin <= T->curvature + 0.001) {
    nlpDenseMatMul(k, 1, r, T->Z, 'N', P->yMin, 'N', yk);
    combine(n, k, yk, zero, V, T->ritz);
    combine(n, k, yk, zero, BV, T->Hritz);
    T->curvature = P->lambdaMin;
  } else if (setRedo) {
    T->redo = 1;
  }
  // The trust-region step in the subspace: accepted when it does not raise the model.
  P->qRef = T->qSub;
  const int32_t rc = nlpSubspaceStepPair(ctx, P);
  const double qNew = 0.5 * P->xAx + P->cx;
  S->model = qNew;
  if (rc == 0 && qNew <= std::fmin(0.0, q0) + 1e-7) {
    nlpDenseMatMul(k, 1, r, T->Z, 'N', P->x, 'N', yk);
    combine(n, k, yk, zero, V, T->sub);
    combine(n, k, yk, zero, BV, T->Hsub);
    S->shift = P->par;
    T->qSub = qNew;
    T->lambda = P->par;
  } else if (setRedo) {
    T->redo = 1;
  }
  return 0;
}

// Restart of the CG run and of the Lanczos store.
void restartRun(NlpTRLanczosState* T) {
  T->krylov->first = 1;
  T->krylov->alpha = 0.0;
  T->krylov->curvature = 0.0;
  T->lanczos->fresh = 1;
}

// CG from s = sub: Hs = H s, r = -(g + Hs + shift M s); the Lanczos vectors cleared.
int32_t startCG(NlpContext* ctx, NlpTRLanczosState* T, const double* g) {
  const int32_t n = T->n;
  NlpKrylovWork* K = T->krylov;
  copyVec(n, T->sub, T->s);
  int32_t rc = applyCounted(ctx, T, T->s, T->Hs);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < n; ++i) K->r[i] = -(g[i] + T->Hs[i]);
  if (T->shift != 0.0) {
    rc = T->applyM(ctx, T->dataM, T->s, K->spare);
    if (rc != 0) return rc;
    nlpBlasAxpy(n, -T->shift, K->spare, 1, K->r, 1);
  }
  zeroFill(n, K->z);
  zeroFill(n, T->Hq);
  zeroFill(n, T->lanczos->vectors);
  zeroFill(n, T->lanczos->workN);
  return 0;
}

// A subspace phase: the CG run and the store restarted, one subspace step, the shift
// taken from its multiplier, and CG restarted from it.
int32_t restartFromSubspaceStep(NlpContext* ctx, NlpTRLanczosState* T, const double* g) {
  restartRun(T);
  const int32_t rc = nlpTRLanczosStateSubspaceStep(ctx, T, g);
  if (rc != 0) return rc;
  T->shift = T->lambda >= 1e-10 ? T->lambda : 0.0;
  return startCG(ctx, T, g);
}

// 1 when sub lies off the boundary by at least 1e-6 (relative to the radius when that
// exceeds 1: far out, rounding alone puts a boundary step further off than 1e-6).
int32_t subInterior(NlpContext* ctx, NlpTRLanczosState* T, int32_t* code) {
  const double len = std::sqrt(std::fmax(0.0, metricForm(ctx, T, T->sub, code)));
  return std::fabs(len - T->radius) >= 1e-6 * std::fmax(1.0, T->radius) ? 1 : 0;
}

// The CG iterate when it lies inside the region, else the subspace step: a CG iterate of
// the shifted system may leave the region, and a step outside it has no model guarantee.
double* cgStepIfInside(NlpContext* ctx, NlpTRLanczosState* T, int32_t* code) {
  const double len = std::sqrt(std::fmax(0.0, metricForm(ctx, T, T->s, code)));
  return len <= T->radius * (1.0 + 1e-6) ? T->s : T->sub;
}

double model(const NlpTRLanczosState* T, const double* g, const double* v, const double* Hv) {
  return nlpBlasDot(T->n, g, 1, v, 1) + 0.5 * nlpBlasDot(T->n, v, 1, Hv, 1);
}

}  // namespace

int32_t nlpTRLanczosStateCreate(NlpContext* ctx, NlpTRLanczosState* T, int32_t n, int32_t nev,
                                int32_t m, int32_t extra, NlpOperation applyB, void* dataB,
                                NlpOperation applyM, void* dataM, int32_t* err) {
  T->n = n;
  T->basisCount = 6;
  T->maxPhases = 9;
  T->maxCG = 100;
  T->radius = 1.0;
  T->qCG = T->qSub = T->curvature = T->lambda = T->shift = 0.0;
  T->vecBlock = static_cast<double*>(
      nlpAlloc(ctx, nlpAllocSize((kVectors + static_cast<int64_t>(extra)) * n, sizeof(double)),
               err));
  T->krylov = static_cast<NlpKrylovWork*>(nlpAlloc(ctx, sizeof(NlpKrylovWork), err));
  T->lanczos = static_cast<NlpLanczos*>(nlpAlloc(ctx, sizeof(NlpLanczos), err));
  T->subspace = static_cast<NlpSubspace*>(nlpAlloc(ctx, sizeof(NlpSubspace), err));
  if ((n > 0 && !T->vecBlock) || !T->krylov || !T->lanczos || !T->subspace) return -100;
  double** const slots[kVectors] = {&T->s,       &T->Hs,     &T->sub,      &T->Hsub, &T->ritz,
                                    &T->Hritz,   &T->Hq,     &T->Hdir,     &T->warmStep,
                                    &T->prevSub, &T->HprevSub, &T->prevQ, &T->HprevQ,
                                    &T->workN};
  for (int32_t i = 0; i < kVectors; ++i)
    *slots[i] = T->vecBlock ? T->vecBlock + static_cast<int64_t>(i) * n : nullptr;
  T->step = T->sub;
  if (nlpLanczosCreate(ctx, n, nev, m, T->lanczos, err) != 0) return -100;
  const int32_t before = *err;
  nlpKrylovCreate(ctx, n, T->krylov, err);
  if (*err != before) return -100;
  return nlpSubspaceCreate(ctx, T->subspace, n, kCapacity, applyB, dataB, applyM, dataM, 1, 0,
                           err);
}

void nlpTRLanczosStateBind(NlpTRLanczosState* T, NlpOperation applyH, void* dataH,
                           NlpOperation applyM, void* dataM, NlpOperation applyP, void* dataP,
                           int32_t* productCount, int32_t* extraCount) {
  T->applyH = applyH;
  T->dataH = dataH;
  T->applyM = applyM;
  T->dataM = dataM;
  T->applyP = applyP;
  T->dataP = dataP;
  T->productCount = productCount;
  T->extraCount = extraCount;
  if (T->subspace) {
    T->subspace->applyB = applyH;
    T->subspace->dataB = dataH;
    T->subspace->applyM = applyM;
    T->subspace->dataM = dataM;
  }
}

void nlpTRLanczosStateFree(NlpContext* ctx, NlpTRLanczosState* T) {
  if (!T) return;
  if (T->subspace) nlpSubspaceFree(ctx, T->subspace);
  if (T->krylov) nlpKrylovFree(ctx, T->krylov);
  if (T->lanczos) nlpLanczosFree(ctx, T->lanczos);
  nlpFree(ctx, &T->subspace);
  nlpFree(ctx, &T->krylov);
  nlpFree(ctx, &T->lanczos);
  nlpFree(ctx, &T->vecBlock);
  T->s = T->Hs = T->sub = T->Hsub = T->ritz = T->Hritz = T->Hq = T->Hdir = T->warmStep = nullptr;
  T->prevSub = T->HprevSub = T->prevQ = T->HprevQ = T->workN = T->step = nullptr;
}

namespace {

// The bookkeeping of nlpTRLanczosStateProject without the copy into the subspace
// object (the subspace step's pass copies the directions itself).  *last (when
// given) tells what the work vector holds afterwards: M sub (unless sub was
// scaled back to the radius), or with the products M ritz.
int32_t projectLists(NlpContext* ctx, NlpTRLanczosState* T, const double* g,
                     int32_t withProducts, MetricOf* last = nullptr) {
  const int32_t n = T->n;
  int32_t rc = 0;
  const double m2 = std::fmax(0.0, metricForm(ctx, T, T->sub, &rc));
  if (rc != 0) return rc;
  if (last) *last = {T->sub, m2};
  if (std::sqrt(m2) > 1.000001 * T->radius) {
    const double f = T->radius / std::sqrt(m2);
    nlpBlasScal(n, f, T->sub, 1);
    nlpBlasScal(n, f, T->Hsub, 1);
    if (last) last->v = nullptr;
  }
  loadLists(T);
  if (withProducts == 1) {
    for (int32_t i = 0; i < T->basisCount; ++i) {
      if (nlpVecNormInf(n, T->vecList[i], 1) == 0.0) {
        zeroFill(n, T->imgList[i]);
        continue;
      }
      rc = applyCounted(ctx, T, T->vecList[i], T->imgList[i]);
      if (rc != 0) return rc;
      if (!(nlpVecNormInf(n, T->imgList[i], 1) <= kHuge)) return 20;
    }
    T->qSub = model(T, g, T->sub, T->Hsub);
    T->curvature = ritzQuotient(ctx, T, &rc, last);
    if (rc != 0) return rc;
    T->subspace->model = T->qSub;
    T->subspace->lambdaMin = T->curvature;
  }
  return 0;
}

}  // namespace

int32_t nlpTRLanczosStateProject(NlpContext* ctx, NlpTRLanczosState* T, const double* g,
                                 int32_t withProducts) {
  const int32_t rc = projectLists(ctx, T, g, withProducts);
  if (rc != 0) return rc;
  copyIntoSubspace(T, T->basisCount);
  return 0;
}

int32_t nlpTRLanczosStateSubspaceStep(NlpContext* ctx, NlpTRLanczosState* T, const double* g) {
  const int32_t n = T->n;
  // Pass A: the six directions.
  double q0 = T->qSub;
  // The metric's product of sub that the projection formed is the pass's own.
  MetricOf last = {nullptr, 0.0};
  int32_t rc = projectLists(ctx, T, g, 0, &last);
  if (rc != 0) return rc;
  T->redo = 0;
  // The copy of sub is the lists' seventh entry, which only a pass over seven
  // directions reads: with the usual six it would be written and never read.
  if (T->basisCount > 6) {
    copyVec(n, T->sub, T->prevSub);
    copyVec(n, T->Hsub, T->HprevSub);
  }
  // The pass takes the previous Lanczos vector (a list entry) as it was at the
  // projection: it is replaced by the current one only after the pass.
  rc = subspacePass(ctx, T, g, T->basisCount, 1e-15, true, q0, &last);
  copyVec(n, T->krylov->z, T->prevQ);
  copyVec(n, T->Hq, T->HprevQ);
  if (rc != 0) return rc;
  // Consistency of the recorded model values with the vectors; repaired by fresh products.
  const double e1 = std::fabs(T->qSub - model(T, g, T->sub, T->Hsub));
  // The check's metric product of ritz (formed again by a repair, which ends on
  // it too) serves the second pass.
  const double e2 = T->curvature - ritzQuotient(ctx, T, &rc, &last);
  if (rc != 0) return rc;
  if (!(e1 + std::fabs(e2) <= 1e-7)) T->redo = 1;
  if (T->redo == 1) {
    rc = projectLists(ctx, T, g, 1, &last);
    if (rc != 0) return rc;
  }
  // Pass B: sub, ritz and the current Lanczos vector.
  q0 = T->qSub;
  double* const v[3] = {T->sub, T->ritz, T->krylov->z};
  double* const h[3] = {T->Hsub, T->Hritz, T->Hq};
  for (int32_t i = 0; i < 3; ++i) {
    T->vecList[i] = v[i];
    T->imgList[i] = h[i];
  }
  T->redo = 0;
  (void)subspacePass(ctx, T, g, 3, 1e-10, false, q0, &last);
  return 0;
}

int32_t nlpTRLanczosStateSolve(NlpContext* ctx, NlpTRLanczosState* T, const double* g, double tol,
                               double factor, double loopFloor, int32_t* solved) {
  const int32_t n = T->n, one = 1;
  NlpKrylovWork* K = T->krylov;
  NlpLanczos* L = T->lanczos;
  NlpSubspace* S = T->subspace;
  const double Delta = T->radius;
  *solved = 0;
  S->model = 0.0;
  S->lambdaMin = DBL_MAX;
  S->shift = 0.0;
  *T->productCount = 0;
  const double gn = dnrm2_(&n, g, &one);
  copyVec(n, T->warmStep, T->sub);
  zeroFill(n, T->prevSub);
  zeroFill(n, K->z);
  zeroFill(n, L->vectors);
  T->qCG = T->qSub = 0.0;
  T->curvature = DBL_MAX;
  if (gn <= tol) return 0;
  if (!std::isfinite(gn) || !std::isfinite(Delta)) return 20;

  T->interior = 1;
  T->shift = T->lambda;
  for (double& h : T->history) h = 1e20;
  if (nlpVecNormInf(n, T->ritz, 1) <= kTiny || nlpVecNormInf(n, T->sub, 1) <= kTiny)
    copyVec(n, g, T->ritz);
  // The passes copy the directions into the subspace object themselves.
  int32_t rc = projectLists(ctx, T, g, 1);
  if (rc == 0) rc = restartFromSubspaceStep(ctx, T, g);
  if (rc != 0) return rc;

  double* step = nullptr;
  int32_t code = 0;
  if (dnrm2_(&n, K->r, &one) < loopFloor) {
    T->interior = subInterior(ctx, T, &code);
    if (code == 0) step = cgStepIfInside(ctx, T, &code);
    if (code != 0) return code;
  } else {
    int32_t c = 0, j = 0, phases = 0;
    double pending = 0.0;  // a CG step length not yet added to s
    while (c < T->maxCG) {
      if (std::fmax(T->lambda, T->shift) > kHuge) return 20;
      T->qCG = model(T, g, T->s, T->Hs);
      ++*T->productCount;
      rc = nlpKrylovPCGStep3(ctx, T->applyH, T->dataH, T->applyM, T->dataM, T->applyP, T->dataP,
                             T->shift, T->Hq, T->Hdir, K);
      if (rc == -900) {
        if (nlpVecNormInf(n, K->r, 1) >= tol) return -900;
        rc = 0;  // the residual vanished: CG converged
        T->interior = subInterior(ctx, T, &code);
        if (code == 0) step = cgStepIfInside(ctx, T, &code);
        if (code != 0) return code;
        break;
      }
      if (rc == -1000) {
        copyVec(n, K->r, T->step);
        return -1000;
      }
      if (rc != 0) return rc;
      const int32_t restarted = nlpLanczosAddStep(ctx, j > 0, K, L) == 1 ? 1 : 0;
      if (j == 0) {
        copyVec(n, T->Hq, L->workN);
      } else if (restarted == 1) {
        if (T->extraCount) ++*T->extraCount;
        rc = applyCounted(ctx, T, L->vectors, L->workN);
        if (rc != 0) return rc;
      }
      const double a = K->alpha;
      bool phase = !(a > 0.0 && a < 1e20);
      if (!phase) {
        const double len = std::sqrt(std::fmax(0.0, metricForm(ctx, T, T->sub, &code)));
        if (code != 0) return code;
        if (len >= Delta - 1e-6 * std::fmax(1.0, Delta) || T->curvature < 0.0) T->interior = 0;
        const double d = std::fabs(T->qSub - T->qCG);
        phase = d > 1e12 || (d > std::fmax(1e-13, 0.1 * std::fabs(T->qSub)) && restarted == 1);
      }
      if (!phase) {
        // Continue CG.
        ++j;
        if (std::sqrt(std::fmax(0.0, K->rho)) < tol) {
          pending = a;
          break;
        }
        nlpBlasAxpy(n, a, K->p, 1, T->s, 1);
        nlpBlasAxpy(n, a, T->Hdir, 1, T->Hs, 1);
        const double q1 = T->qSub;
        rc = nlpTRLanczosStateSubspaceStep(ctx, T, g);
        if (rc == 0 && T->redo == 1) rc = nlpTRLanczosStateSubspaceStep(ctx, T, g);
        if (rc != 0) return rc;
        T->history[c % 5] = q1 - T->qSub;
        double hmax = T->history[0];
        for (double h : T->history) hmax = std::fmax(hmax, h);
        if (factor * -nlpBlasDot(n, g, 1, T->s, 1) * std::fabs(T->qSub) > hmax) {
          T->interior = 0;
          break;
        }
        ++c;
        continue;
      }
      // Subspace phase: restart CG from the subspace step.
      T->interior = 0;
      j = 0;
      if (phases == T->maxPhases) break;
      ++phases;
      rc = restartFromSubspaceStep(ctx, T, g);
      if (rc != 0) return rc;
    }
    if (!step) {
      // The pending CG step (added once), then the final choice between s and sub.
      nlpBlasAxpy(n, pending, K->p, 1, T->s, 1);
      nlpBlasAxpy(n, pending, T->Hdir, 1, T->Hs, 1);
      T->qCG = model(T, g, T->s, T->Hs);
      rc = nlpTRLanczosStateSubspaceStep(ctx, T, g);
      if (rc == 0 && T->redo == 1) rc = nlpTRLanczosStateSubspaceStep(ctx, T, g);
      if (subInterior(ctx, T, &code) == 1 && code == 0) {
        T->interior = 1;
        step = T->qCG <= 10.0 * T->qSub ? cgStepIfInside(ctx, T, &code) : T->sub;
      } else {
        T->interior = 0;
        step = T->sub;
      }
      if (code != 0 && rc == 0) rc = code;
    }
  }
  // Finish: the chosen step and its values.
  T->step = step;
  copyVec(n, step, T->warmStep);
  code = applyCounted(ctx, T, step, T->workN);
  if (code != 0) return code;
  T->sBs = nlpBlasDot(n, step, 1, T->workN, 1);
  T->sMs = metricForm(ctx, T, step, &code);
  if (code != 0) return code;
  T->gs = nlpBlasDot(n, g, 1, step, 1);
  T->qSub = T->gs + 0.5 * T->sBs;
  S->model = T->qSub;
  if (!std::isfinite(T->sBs) || !std::isfinite(T->sMs) || !std::isfinite(T->gs)) return 20;
  *solved = 1;
  return rc;
}
