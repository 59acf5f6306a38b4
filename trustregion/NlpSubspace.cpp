// NlpSubspace.cpp - the subspace object: creation, release, the Rayleigh-Ritz minimisation
// over a few vectors and the smallest generalised eigenpair of a projected pencil.
#include "trustregion/NlpSubspace.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/nlpSmallEigen.h"

namespace {

// Reduces a large operator pair to a small dense problem and solves that for its lowest eigenpair.
// nlpSubspaceMinimize orthogonalises the basis, projects M, trims the basis, projects B and the
// gradient, then calls nlpSubspaceSmallestPair, whose yMin holds the weights that combine the
// basis into the result. The small record's A, B and c point into the object's own block, so what
// the projection writes is what the small solve reads, packed with the current order r as leading
// dimension. nlpSubspaceCreate must run first; after a failure it leaves its partial results for
// nlpSubspaceFree.
double* allocDoubles(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(double)), err));
}

// Sweep limit of the eigen-solves of order r: max(100, 2 r^2).
int32_t sweeps(int32_t r) { return 2 * r * r > 100 ? 2 * r * r : 100; }

}  // namespace

int32_t nlpSubspaceCreate(NlpContext* ctx, NlpSubspace* S, int32_t n, int32_t k, NlpOperation applyB,
                          void* dataB, NlpOperation applyM, void* dataM, int32_t keepImages,
                          int32_t copyIn, int32_t* err) {
  S->n = n;
  S->capacity = k;
  S->keepImages = keepImages;
  S->copyIn = copyIn;
  S->applyB = applyB;
  S->dataB = dataB;
  S->applyM = applyM;
  S->dataM = dataM;
  S->lambdaMin = 1e20;
  S->shift = 1e20;
  S->model = 0.0;
  S->maxIter = 20;
  S->tol = 1e-4;
  S->r = 0;
  S->problem = &S->small;
  const int64_t kk = static_cast<int64_t>(k) * k;
  const int64_t nk = static_cast<int64_t>(n) * k;
  // This sum must match the carving below term by term. With n = 10, k = 2 and images kept it is
  // 12 + 4 + 8 + 20 + 40 = 84 doubles.
  const int64_t total = 3 * kk + 2 * k + (kk + 2 * k) + 2 * static_cast<int64_t>(n) +
                        (keepImages == 1 ? 2 * nk : nk);
  S->block = allocDoubles(ctx, total, err);
  S->basis = static_cast<double**>(nlpAlloc(ctx, nlpAllocSize(k, sizeof(double*)), err));
  if (keepImages == 1)
    S->images = static_cast<double**>(nlpAlloc(ctx, nlpAllocSize(k, sizeof(double*)), err));
  if (!S->block || !S->basis || (keepImages == 1 && !S->images)) return -100;
  double* q = S->block;
  S->VtBV = q;
  q += kk;
  S->VtMV = q;
  q += kk;
  S->VtMVcopy = q;
  q += kk;
  S->Vtg = q;
  q += k;
  S->eigval = q;
  q += k;
  S->eigWork = q;
  q += kk + 2 * k;
  S->workN = q;
  q += 2 * static_cast<int64_t>(n);
  for (int32_t i = 0; i < k; ++i, q += n) S->basis[i] = q;
  if (keepImages == 1)
    for (int32_t i = 0; i < k; ++i, q += n) S->images[i] = q;

  NlpSubspaceProblem* P = &S->small;
  P->r = k;
  P->A = S->VtBV;
  P->B = S->VtMV;
  P->c = S->Vtg;
  P->par = 0.0;
  // No finite q lies below this value, so the early stop stays off until a caller sets a real
  // reference.
  P->qRef = -DBL_MAX;
  P->block = allocDoubles(ctx, 2 * kk + 4 * static_cast<int64_t>(k), err);
  P->ldl = static_cast<NlpDenseLDL*>(nlpAlloc(ctx, sizeof(NlpDenseLDL), err));
  if (!P->block || !P->ldl) return -100;
  P->zHard = P->block;
  P->x = P->block + k;
  P->w = P->block + 2 * k;
  P->yMin = P->block + 3 * k;
  P->L = P->block + 4 * k;
  P->eigvec = P->L + kk;
  // The counter may already be raised on entry, so only a change across the call marks a failure
  // of the factor object.
  const int32_t before = *err;
  nlpDenseLDLCreate(ctx, k, P->ldl, err);
  return *err != before ? -100 : 0;
}

void nlpSubspaceFree(NlpContext* ctx, NlpSubspace* S) {
  if (!S) return;
  NlpSubspaceProblem* P = &S->small;
  nlpFree(ctx, &P->block);
  // The factor's own storage goes first, because the next call releases the record that holds its
  // pointers.
  if (P->ldl) nlpDenseLDLFree(ctx, P->ldl);
  nlpFree(ctx, &P->ldl);
  nlpFree(ctx, &S->images);
  nlpFree(ctx, &S->basis);
  nlpFree(ctx, &S->block);
}

int32_t nlpSubspaceMinimize(NlpContext* ctx, NlpSubspace* S, int32_t k, const double* g,
                            double* const* vecs, double* out, double* lambdaOut,
                            double* const* imgs, double* outImage) {
  if (k > S->capacity) return 20;
  const int32_t n = S->n;
  const int32_t one = 1;
  NlpSubspaceProblem* P = &S->small;
  if (S->copyIn == 1) {
    for (int32_t i = 0; i < k; ++i) {
      dcopy_(&n, vecs[i], &one, S->basis[i], &one);
      if (S->keepImages == 1) dcopy_(&n, imgs[i], &one, S->images[i], &one);
    }
  }
  // Orthonormal basis in the Euclidean inner product; the images follow the combinations.
  const double gsTol = 9.999999999999999e-6;
  // Applying the same combinations to the images keeps images[i] equal to B basis[i] by linearity,
  // so B need not be applied again.
  int32_t r = S->keepImages == 1 ? nlpVecGramSchmidtPair(n, k, gsTol, S->basis, S->images)
                                 : nlpVecGramSchmidt(n, k, gsTol, S->basis);
  P->r = r;
  if (r == 0) {
    S->r = 0;
    return 0;
  }
  // Gram matrix V'MV (ld r); drop trailing vectors until it is well conditioned.
  double* y = S->workN;
  // Entries are packed with leading dimension r, so after a vector is dropped the whole matrix is
  // rebuilt rather than cut down.
  while (r > 0) {
    for (int32_t j = 0; j < r; ++j) {
      const int32_t rc = S->applyM(ctx, S->dataM, S->basis[j], y);
      if (rc != 0) return rc;
      for (int32_t i = 0; i <= j; ++i)
        S->VtMV[i + j * r] = S->VtMV[j + i * r] = nlpBlasDot(n, S->basis[i], 1, y, 1);
    }
    // The eigen-solve overwrites its input, while VtMV itself must survive as the metric of the
    // small problem.
    for (int32_t i = 0; i < r * r; ++i) S->VtMVcopy[i] = S->VtMV[i];
    nlpSmallSymEigen(ctx, r, S->VtMVcopy, S->eigval, S->eigWork, 1e-14, sweeps(r));
    const double emax = nlpVecNormInf(r, S->eigval, 1);
    int32_t count = 0;
    for (int32_t i = 0; i < r; ++i) {
      // Eigenvalues 2 and 1e-7 give the ratios 1 and 5e-8, so count is 1, not 2, and the last
      // vector goes. When all are zero the raw values are tested, which avoids dividing by zero.
      const double v = emax > 0.0 ? S->eigval[i] / emax : S->eigval[i];
      if (std::fabs(v) > 1e-7) ++count;
    }
    if (count == r) break;
    --r;
  }
  P->r = r;
  S->r = r;
  if (r == 0) return 0;
  // Projected B and gradient.
  double* Bv = S->workN + n;
  for (int32_t j = 0; j < r; ++j) {
    const double* img = Bv;
    if (S->keepImages == 1) {
      img = S->images[j];
    } else {
      const int32_t rc = S->applyB(ctx, S->dataB, S->basis[j], Bv);
      if (rc != 0) return rc;
    }
    // The eigenpair does not use Vtg; it is filled here as the linear term c of a later
    // trust-region solve on the same basis.
    S->Vtg[j] = nlpBlasDot(n, S->basis[j], 1, g, 1);
    for (int32_t i = 0; i <= j; ++i)
      S->VtBV[i + j * r] = S->VtBV[j + i * r] = nlpBlasDot(n, S->basis[i], 1, img, 1);
  }
  nlpSubspaceSmallestPair(ctx, P, S->eigval, sweeps(r), 1e-14, S->eigWork);
  S->lambdaMin = *lambdaOut = P->lambdaMin;
  nlpVecFill(n, 0.0, out, 1);
  for (int32_t j = 0; j < r; ++j) nlpBlasAxpy(n, P->yMin[j], S->basis[j], 1, out, 1);
  if (S->keepImages == 1) {
    nlpVecFill(n, 0.0, outImage, 1);
    for (int32_t j = 0; j < r; ++j) nlpBlasAxpy(n, P->yMin[j], S->images[j], 1, outImage, 1);
  }
  return 0;
}

void nlpSubspaceSmallestPair(NlpContext* ctx, NlpSubspaceProblem* P, double* eigval,
                             int32_t maxSweeps, double tol, double* eigWork) {
  const int32_t r = P->r;
  if (r <= 0) return;
  // The solver works in place, so it gets copies; A and B alias the projected matrices and stay
  // intact for later solves.
  for (int32_t i = 0; i < r * r; ++i) {
    P->L[i] = P->B[i];
    P->eigvec[i] = P->A[i];
  }
  nlpSmallGenEigen(ctx, r, P->eigvec, P->L, eigval, eigWork, tol, maxSweeps);
  const int32_t iMin = nlpVecArgMin(r, eigval, 1);
  const int32_t iMax = nlpVecArgMax(r, eigval, 1);
  // Eigenvectors are stored by column: with r = 3 and iMin = 1, yMin takes entries 3 to 5.
  for (int32_t i = 0; i < r; ++i) P->yMin[i] = P->eigvec[i + iMin * r];
  P->lambdaMin = eigval[iMin];
  P->lambdaMax = eigval[iMax];
}
