// NlpASKJt.cpp - formation, inertia-corrected factorization and solves of the
// active-set KJt systems (layout and contracts in NlpASKJt.h).
#include "activeset/NlpASKJt.h"

#include <algorithm>
#include <cmath>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASMerit.h"
#include "core/NlpContext.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "linalg/nlpVec.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRSubproblem.h"

namespace {

enum class HKind { Stored, Diagonal, StoredShifted };

template <class T>
T* allocOne(NlpContext* ctx, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, sizeof(T), err));
}

// Installs op/data as the subproblem's preconditioner solve (full space) and
// in its reduced wrapper.
void installPrec(NlpASWork* work, NlpOperation op, void* data) {
  NlpTRSubproblem* sub = work->sub;
  sub->precInvApply = op;
  sub->precInvStore = data;
  if (sub->precInvReduced) {
    sub->precInvReduced->apply = op;
    sub->precInvReduced->data = data;
  }
}

void installIdentity(NlpASWork* work) {
  installPrec(work, nlpPrecondIdentity, work->precond);
}

// Forms the KJt of the given H kind into kjt's blocks and assembles it.
int32_t formKJt(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work, const NlpSpMat* jac,
                const int32_t* flags, double a, HKind kind, double hDiag, double shift) {
  const int32_t n = kjt->n, m = kjt->m, nxs = n + m;
  NlpEval* ev = work->eval;
  NlpSpMat* H = kjt->hBlock;
  NlpSpMat* A = kjt->aBlock;
  NlpSpMat* D = kjt->dBlock;

  // 1. H block.
  if (kind == HKind::Diagonal) {
    for (int32_t j = 0; j < nxs; ++j) {
      H->colPtr[j] = j;
      H->rowInd[j] = j;
      H->values[j] = hDiag;
    }
    H->colPtr[nxs] = nxs;
  } else {
    NlpSpMat* S = &ev->hess;
    const int32_t cols = std::min(n, S->nCols);
    int32_t k = 0;
    for (int32_t j = 0; j < cols; ++j) {
      H->colPtr[j] = k;
      for (int32_t p = S->colPtr[j]; p < S->colPtr[j + 1] && k < H->nzMax; ++p) {
        if (kind == HKind::StoredShifted && shift > 0.0 && S->rowInd[p] == j)
          S->values[p] += shift;
        H->rowInd[k] = S->rowInd[p];
        H->values[k] = S->values[p];
        ++k;
      }
    }
    for (int32_t j = cols; j <= nxs; ++j) H->colPtr[j] = k;
  }

  // 2. The free components (the multiplier components are never flagged).
  nlpTRSubFreeIndices(ctx, kjt->freeSet, flags);
  kjt->conSet->count = 0;

  // 3-4. A block: the m constraint columns of J~', then e_j per flagged j.
  int32_t k = 0, col = 0;
  for (int32_t i = 0; i < m; ++i, ++col) {
    A->colPtr[col] = k;
    for (int32_t p = jac->colPtr[i]; p < jac->colPtr[i + 1]; ++p) {
      A->rowInd[k] = jac->rowInd[p];
      A->values[k] = jac->values[p];
      ++k;
    }
    A->rowInd[k] = n + i;
    A->values[k] = -1.0;
    ++k;
  }
  for (int32_t j = 0; j < nxs; ++j) {
    if (flags[j] == 0) continue;
    A->colPtr[col] = k;
    A->rowInd[k] = j;
    A->values[k] = 1.0;
    ++k;
    ++col;
  }
  A->colPtr[col] = k;
  A->nCols = col;
  kjt->order = nxs + col;

  // 5. dx, dy.
  double* dx = kjt->vecBlock;
  double* dy = dx + nxs;
  const double reg = (m > 0 && kind != HKind::Diagonal) ? work->kjtReg : 0.0;
  for (int32_t j = 0; j < nxs; ++j) dx[j] = reg;
  for (int32_t j = 0; j < col; ++j) dy[j] = 0.0;

  // 6. D block: -a on the first m diagonal entries.
  D->nCols = D->nRows = col;
  for (int32_t j = 0; j <= col; ++j) D->colPtr[j] = std::min(j, m);
  for (int32_t i = 0; i < m; ++i) {
    D->rowInd[i] = i;
    D->values[i] = -a;
  }
  A->nRows = nxs;
  H->nCols = H->nRows = nxs;
  return nlpKKTAssemble(ctx, kjt->kkt, H, A, D, dx, dy);
}

// Diagonal entry of column j of the evaluation record's stored Hessian (0 without one).
double storedDiagonal(const NlpASWork* work, int32_t j) {
  const NlpSpMat* S = &work->eval->hess;
  if (j >= S->nCols) return 0.0;
  for (int32_t p = S->colPtr[j]; p < S->colPtr[j + 1]; ++p)
    if (S->rowInd[p] == j) return S->values[p];
  return 0.0;
}

// Inertia accepted: at least n + m positive pivots and every pivot counted.
bool inertiaOk(const NlpASKJt* kjt, int32_t nonpos, int32_t pos) {
  return pos >= kjt->n + kjt->m && pos + nonpos == kjt->order;
}

// rhsVec := [head (N); 0], solVec := 0, over 2N entries.
void loadRhs(NlpASKJt* kjt, const double* head, int32_t len) {
  const int32_t N2 = 2 * kjt->nAll;
  nlpVecFill(N2, 0.0, kjt->rhsVec, 1);
  nlpVecFill(N2, 0.0, kjt->solVec, 1);
  for (int32_t k = 0; k < len; ++k) kjt->rhsVec[k] = head[k];
}

// Solves and measures the residual into kjtCheck; 0 within lim, else the
// solve's code or 20.
int32_t solveChecked(NlpContext* ctx, NlpASWork* work, double lim) {
  NlpASKJt* kjt = work->kjt;
  int32_t rc = nlpKKTSolve(ctx, kjt->kkt, kjt->rhsVec, kjt->solVec);
  if (rc == 7) rc = 0;  // an inaccurate solve is measured below
  if (rc != 0) return rc;
  const int32_t N2 = 2 * kjt->nAll;
  nlpVecFill(N2, 0.0, work->kjtCheck, 1);
  nlpKKTMultiply(ctx, kjt->kkt, kjt->solVec, work->kjtCheck);
  for (int32_t k = 0; k < kjt->order; ++k) work->kjtCheck[k] -= kjt->rhsVec[k];
  const double r = nlpVecNormInf(N2, work->kjtCheck, 1);
  return (r <= lim && std::isfinite(r)) ? 0 : 20;
}

// The iterate's step := solVec[0..N) with its x, s part negated; p_y zero when
// dropY.
void takeStep(NlpASWork* work, NlpTRIterate* it, bool dropY) {
  const int32_t n = work->n, m = work->m, N = work->nAll;
  double* p = it->step;
  for (int32_t k = 0; k < n + m; ++k) p[k] = -work->kjt->solVec[k];
  for (int32_t k = n + m; k < N; ++k) p[k] = dropY ? 0.0 : work->kjt->solVec[k];
}

// Whether the multiplier part of the last KJt solution, solVec[N - m..N), is beyond what
// a determined system gives: a change of more than 1e6 times the multipliers' own size
// (at least 1) is rounding in a null space, not a Newton step.
bool undeterminedMultipliers(const NlpASWork* work) {
  const int32_t m = work->m;
  const double py = nlpVecNormInf(m, work->kjt->solVec + work->n + m, 1);
  return !(py <= 1e6 * std::max(1.0, nlpVecNormInf(m, work->y, 1)));
}

// The corrections of nlpASFactorKJt's regularization.
double raiseReg(double r) {
  if (r < 0.001) return std::max(1e-6, 10.0 * r);
  if (r < 1.0) return std::min(1e6, 1.5 * r);
  if (r < 10.0) return std::min(1e6, 2.0 * r);
  return std::min(1e6, 4.0 * r);
}

}  // namespace

int32_t nlpASKJtCreate(NlpContext* ctx, int32_t n, int32_t m, int32_t jacNnz, int32_t hessCount,
                       NlpASKJt* kjt, int32_t* err) {
  const int32_t N = n + 2 * m, nxs = n + m;
  kjt->nAll = N;
  kjt->n = n;
  kjt->m = m;
  const int64_t hCap = int64_t{hessCount} + nxs;
  const int64_t aCap = int64_t{jacNnz} + n + 2 * int64_t{m};
  const int64_t dCap = int64_t{n} + 3 * int64_t{m};
  if (hCap > INT32_MAX || aCap > INT32_MAX || dCap > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  kjt->kkt = allocOne<NlpKKTSystem>(ctx, err);
  kjt->hBlock = allocOne<NlpSpMat>(ctx, err);
  kjt->aBlock = allocOne<NlpSpMat>(ctx, err);
  kjt->dBlock = allocOne<NlpSpMat>(ctx, err);
  kjt->conSet = allocOne<NlpIdxSet>(ctx, err);
  kjt->freeSet = allocOne<NlpIdxSet>(ctx, err);
  if (!kjt->kkt || !kjt->hBlock || !kjt->aBlock || !kjt->dBlock || !kjt->conSet || !kjt->freeSet)
    return NLP_ERR_NO_MEMORY;
  const int32_t errAt = *err;
  if (nlpKKTCreate(ctx, nxs, nxs + m, (int32_t)hCap, (int32_t)aCap, (int32_t)dCap, 1, kjt->kkt,
                   err) != 0 ||
      nlpSpMatCreate(ctx, nxs, nxs, (int32_t)std::max<int64_t>(hCap, 1), kjt->hBlock, err) != 0 ||
      nlpSpMatCreate(ctx, nxs, nxs + m, (int32_t)std::max<int64_t>(aCap, 1), kjt->aBlock, err) !=
          0 ||
      nlpSpMatCreate(ctx, nxs + m, nxs + m, (int32_t)std::max<int64_t>(dCap, 1), kjt->dBlock,
                     err) != 0) {
    if (*err == errAt) ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  if (nlpIdxSetCreateIdentity(ctx, m, kjt->conSet, err) != 0 ||
      nlpIdxSetCreateIdentity(ctx, N, kjt->freeSet, err) != 0)
    return NLP_ERR_NO_MEMORY;
  const int64_t len = 3 * int64_t{m} + 2 * int64_t{n} + 4 * int64_t{N};
  kjt->vecBlock = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(len, sizeof(double)), err));
  if (len > 0 && !kjt->vecBlock) return NLP_ERR_NO_MEMORY;
  if (kjt->vecBlock) {
    kjt->rhsVec = kjt->vecBlock + 3 * int64_t{m} + 2 * int64_t{n};
    kjt->solVec = kjt->rhsVec + 2 * int64_t{N};
  }
  return 0;
}

void nlpASKJtFree(NlpContext* ctx, NlpASKJt* kjt) {
  if (!kjt) return;
  if (kjt->conSet) nlpIdxSetFree(ctx, kjt->conSet);
  nlpFree(ctx, &kjt->conSet);
  if (kjt->freeSet) nlpIdxSetFree(ctx, kjt->freeSet);
  nlpFree(ctx, &kjt->freeSet);
  nlpFree(ctx, &kjt->vecBlock);
  kjt->rhsVec = kjt->solVec = nullptr;
  NlpSpMat** mats[3] = {&kjt->hBlock, &kjt->aBlock, &kjt->dBlock};
  for (NlpSpMat** M : mats) {
    if (*M) nlpSpMatFree(ctx, *M);
    nlpFree(ctx, M);
  }
  if (kjt->kkt) nlpKKTFree(ctx, kjt->kkt);
  nlpFree(ctx, &kjt->kkt);
}

int32_t nlpASFormKJt(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work, const NlpSpMat* jac,
                     const int32_t* flags, double a) {
  return formKJt(ctx, kjt, work, jac, flags, a, HKind::Stored, 0.0, 0.0);
}

int32_t nlpASFormKJtMultiplier(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work,
                               const NlpSpMat* jac, const int32_t* flags, double hDiag, double a) {
  return formKJt(ctx, kjt, work, jac, flags, a, HKind::Diagonal, hDiag, 0.0);
}

int32_t nlpASFormKJtIterative(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work,
                              const NlpSpMat* jac, const int32_t* flags, double a, double shift) {
  const double s = (shift > 0.0 && work->n > 0) ? shift : 0.0;
  return formKJt(ctx, kjt, work, jac, flags, a, HKind::StoredShifted, 0.0, s);
}

int32_t nlpASFactorKJt(NlpContext* ctx, NlpASWork* work, NlpTRIterate* it) {
  NlpASKJt* kjt = work->kjt;
  const int32_t* flags = work->sub->flags;
  const int32_t N = work->nAll;
  double a = 0.0;
  int32_t nonpos = 0, pos = 0;
  int32_t rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, a);
  if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
  if (rc != 0) return rc;
  // 2-3. Up to five corrections of the regularization.
  for (int32_t attempt = 0; !inertiaOk(kjt, nonpos, pos); ++attempt) {
    if (attempt == 5) return 20;
    if (pos < work->n + work->m) work->kjtReg = raiseReg(work->kjtReg);
    if (pos + nonpos != kjt->order) a = 1e-8;
    rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, a);
    if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
    if (rc != 0) return rc;
  }
  // 4. The SQP step.
  const double lim = work->restoreMode == 1 ? 1e-7 : 0.01;
  loadRhs(kjt, work->kktResid, N);
  if (solveChecked(ctx, work, lim) == 0) {
    if (a == 0.0 && pos > work->n + work->m && undeterminedMultipliers(work)) {
      // More positive pivots than n + m: zero eigenvalues came out positive in rounding,
      // so the constraint columns of the working set (rows and bound columns) are
      // linearly dependent, as at a degenerate point, and the multiplier step is rounding
      // in their null space.  D = -1e-8 I (as for a singular count) makes it the fit of
      // least norm; a failure of that system leaves the merit Newton step below.
      rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, 1e-8);
      if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
      if (rc != 0) return rc;
      loadRhs(kjt, work->kktResid, N);
      if (inertiaOk(kjt, nonpos, pos) && solveChecked(ctx, work, lim) == 0) {
        takeStep(work, it, false);
        return 0;
      }
    } else {
      takeStep(work, it, false);
      return 0;
    }
  }
  // 5. The merit Newton step on the free components.
  rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, work->mu);
  if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
  if (rc != 0) return rc;
  if (!inertiaOk(kjt, nonpos, pos)) return 20;
  loadRhs(kjt, work->kktResid, N);
  rc = solveChecked(ctx, work, lim);
  if (rc != 0) return rc;
  takeStep(work, it, true);
  return 0;
}

int32_t nlpASFactorKJtAlt(NlpContext* ctx, NlpASWork* work, NlpTRIterate* it) {
  NlpASKJt* kjt = work->kjt;
  NlpASStepStats* st = work->stepStats;
  const int32_t* flags = work->sub->flags;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  double a = work->mu;
  int32_t limit = 16;
  if (work->restoreMode == 1) {
    for (int32_t i = 0; i < m; ++i) work->kktResid[n + m + i] = work->resid[i];
    a = 0.0;
    limit = 10;
  }
  // 2. First factorization; a failure counts as no positive pivot.
  work->kjtReg = 0.0;
  int32_t nonpos = 0, pos = 0;
  bool factored = false;
  int32_t rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, a);
  if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
  if (rc == 0) {
    factored = true;
  } else {
    nonpos = kjt->order;
    pos = 0;
  }
  int32_t attempts = 1;
  // 3. Corrections while the inertia is wrong.
  while (!inertiaOk(kjt, nonpos, pos) && attempts < limit && work->kjtReg < st->regCap) {
    if (pos < n + m) {
      if (attempts == 1) {
        work->kjtReg = st->regLast < 1e-24 ? st->regFirst
                                           : std::max(1e-20, st->regShrink * st->regLast);
        if (work->restoreMode == 1) a = 1e-8;
      } else {
        work->kjtReg *= st->regLast < 1e-24 ? 100.0 : st->regGrow;
      }
    }
    if (pos + nonpos != kjt->order) a = 1e-8;
    if (work->kjtReg >= st->regCap) break;
    rc = nlpASFormKJt(ctx, kjt, work, work->jac, flags, a);
    if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
    if (rc != 0) return rc;
    factored = true;
    ++attempts;
  }
  // 4. Out of attempts.
  if (attempts >= limit && !inertiaOk(kjt, nonpos, pos)) {
    if (work->kjtReg > st->regCap) st->regLast = 0.9 * work->kjtReg;
    return 20;
  }
  if (!factored) return 20;
  // 5. The step from the last factorization.
  st->regLast = work->kjtReg;
  loadRhs(kjt, work->kktResid, N);
  rc = nlpKKTSolve(ctx, kjt->kkt, kjt->rhsVec, kjt->solVec);
  if (rc == 7) rc = 0;
  if (rc != 0) return rc;
  takeStep(work, it, false);
  double* p = it->step;
  for (int32_t k = 0; k < n + m; ++k)
    if (flags[k] != 0) p[k] = 0.0;
  // 6. A vanishing step while far from feasible.
  if (nlpVecNormInf(n + m, p, 1) < 1e-8 && work->conViol > 1.0) {
    work->mu *= 0.1;
    return 20;
  }
  return 0;
}

int32_t nlpASMultiplierSolve(NlpContext* ctx, NlpASWork* work) {
  NlpASKJt* kjt = work->kjt;
  const int32_t n = work->n, m = work->m;
  int32_t nonpos = 0, pos = 0;
  int32_t rc = nlpASFormKJtMultiplier(ctx, kjt, work, work->jac, work->sub->flags, 1.0, 0.0);
  if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
  if (rc != 0) return rc;
  loadRhs(kjt, work->eval->gScaled, n);
  rc = nlpKKTSolve(ctx, kjt->kkt, kjt->rhsVec, kjt->solVec);
  if (rc == 7) rc = 0;
  if (rc != 0) return rc;
  for (int32_t i = 0; i < m; ++i) {
    work->y[i] = kjt->solVec[n + m + i];
    work->ye[i] = work->y[i];
  }
  return 0;
}

int32_t nlpASSolveKJtIterative(NlpContext* ctx, NlpASWork* work) {
  NlpASKJt* kjt = work->kjt;
  const int32_t* flags = work->sub->flags;
  const int32_t n = work->n, m = work->m, nxs = n + m;
  int32_t nonpos = 0, pos = 0, rc = 0;
  auto fail = [&](int32_t code) {
    installIdentity(work);
    return code;
  };
  auto install = [&](int32_t state) {
    installPrec(work, nlpASKJOperator, work);
    work->wsState = state;
    return 0;
  };
  bool diagonal = false;
  switch (work->wsState) {
    case 2:
      ++work->precFullCount;
      if (work->precShift < 1e-12) {
        if (work->pgNorm > 0.01) {
          work->precShift = 1e-7;
        } else if (work->pgNorm > 0.005) {
          work->precShift = 0.0;
        }
      }
      if (work->hessKind < 2) {
        rc = nlpASFormKJtIterative(ctx, kjt, work, work->jac, flags, work->mu, work->precShift);
        if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
        if (rc != 0) return fail(rc);
        if (inertiaOk(kjt, nonpos, pos) || work->hessKind != 0) return install(2);
        if (work->pgNorm <= 5e-4) {
          work->precShift = work->pgNorm < 1e-5 ? 1e-10 : 1e-8;
          rc = nlpASFormKJtIterative(ctx, kjt, work, work->jac, flags, work->mu,
                                     work->precShift);
          if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
          if (rc != 0) return fail(rc);
          return install(2);
        }
        if (work->wsFlagMax < 1) break;  // identity
      }
      diagonal = true;
      break;
    case 1:
      diagonal = m > 0;
      break;
    case 0:
      break;
    default:
      return 20;
  }
  if (diagonal) {
    ++work->precDiagCount;
    // The A and D blocks as for D = -mu I; then the H block becomes the
    // diagonal max(1, min(1e10, max(0, h_jj))) in x and 0 in s.
    rc = formKJt(ctx, kjt, work, work->jac, flags, work->mu, HKind::Diagonal, 0.0, 0.0);
    NlpSpMat* H = kjt->hBlock;
    for (int32_t j = 0; j < n; ++j)
      H->values[j] = std::max(1.0, std::min(1e10, std::max(0.0, storedDiagonal(work, j))));
    double* dx = kjt->vecBlock;
    double* dy = dx + nxs;
    if (rc == 0) rc = nlpKKTAssemble(ctx, kjt->kkt, H, kjt->aBlock, kjt->dBlock, dx, dy);
    if (rc == 0) rc = nlpKKTFactor(ctx, kjt->kkt, &nonpos, &pos);
    if (rc != 0) return fail(rc);
    if (inertiaOk(kjt, nonpos, pos)) return install(1);
  }
  ++work->precIdentCount;
  installIdentity(work);
  work->wsState = 0;
  return 0;
}

int32_t nlpASKJOperator(NlpContext* ctx, void* data, const double* p, double* q) {
  NlpASWork* work = static_cast<NlpASWork*>(data);
  NlpASKJt* kjt = work->kjt;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  loadRhs(kjt, p, N);
  if (m > 0) {
    // rhs_xs -= (2 / mu) J~'p_y.
    nlpASJacobianStackProduct(ctx, work, p + n + m, kjt->solVec);
    const double c = work->mu > 0.0 ? 2.0 / work->mu : 0.0;
    for (int32_t k = 0; k < n + m; ++k) kjt->rhsVec[k] -= c * kjt->solVec[k];
    for (int32_t k = 0; k < n + m; ++k) kjt->solVec[k] = 0.0;
  }
  int32_t rc = nlpKKTSolve(ctx, kjt->kkt, kjt->rhsVec, kjt->solVec);
  if (rc == 7) rc = 0;
  if (rc != 0) return rc;
  for (int32_t k = 0; k < n + m; ++k) q[k] = kjt->solVec[k];
  for (int32_t k = n + m; k < N; ++k) q[k] = -kjt->solVec[k];
  return 0;
}
