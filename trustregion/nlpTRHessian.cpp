// nlpTRHessian.cpp - Hessian and preconditioner stores of the trust-region family.
#include "trustregion/nlpTRHessian.h"

#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "nlp_records.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpFDHess.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"

namespace {

template <class T>
T* allocArray(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

int32_t refuse(NlpContext* ctx, const char16_t* what, int32_t index) {
  JnlLogHandler* log = ctx ? ctx->log : nullptr;
  if (log)
    log->print(log, JNL_ERROR, u"The Hessian pattern is invalid: %s (index %d).", 0, what, index);
  return NLP_TR_HESS_BAD_PATTERN;
}

// Validates the user's pattern; 0 or 20 after a message.
int32_t checkPattern(NlpContext* ctx, const NlpProblem* p) {
  const int32_t n = p->n, nnz = p->hessNnz;
  const int32_t* cs = p->hessPattern.colStart;
  const int32_t* ri = p->hessPattern.rowInd;
  if (nnz < 0) return refuse(ctx, u"negative entry count", nnz);
  if (!cs || (nnz > 0 && !ri)) return refuse(ctx, u"pattern missing", 0);
  if (cs[0] != 0) return refuse(ctx, u"the first column start is not 0", 0);
  for (int32_t j = 0; j < n; ++j)
    if (cs[j + 1] < cs[j]) return refuse(ctx, u"column starts decrease", j + 1);
  if (cs[n] != nnz) return refuse(ctx, u"the column starts do not end at the entry count", n);
  bool upper = false, lower = false;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = cs[j]; k < cs[j + 1]; ++k) {
      if (ri[k] < 0 || ri[k] >= n) return refuse(ctx, u"row index out of range", k);
      upper |= ri[k] < j;
      lower |= ri[k] > j;
    }
  }
  if (upper && lower) return refuse(ctx, u"entries in both triangles", 0);
  return 0;
}

// The copy's pattern: column j holds its diagonal slot first, then one slot per
// off-diagonal user entry in either position; hessIndex maps user entries to slots.
int32_t buildCopy(NlpContext* ctx, NlpTRIterate* it, int32_t* err) {
  const NlpProblem* p = it->problem;
  const int32_t n = p->n, nnz = p->hessNnz;
  const int32_t* cs = p->hessPattern.colStart;
  const int32_t* ri = p->hessPattern.rowInd;
  const int64_t room = int64_t{n} + 2 * int64_t{nnz};
  if (room > INT32_MAX) return NLP_ERR_NO_MEMORY;
  auto* A = allocArray<NlpSpMat>(ctx, 1, err);
  if (!A) return NLP_ERR_NO_MEMORY;
  it->hess = A;
  int32_t rc = nlpSpMatCreate(ctx, n, n, static_cast<int32_t>(room), A, err);
  if (rc != 0) return rc;
  it->hessIndex = allocArray<int32_t>(ctx, 2 * int64_t{nnz}, err);
  it->hessColStart = allocArray<int32_t>(ctx, int64_t{n} + 1, err);
  it->hessValues = allocArray<double>(ctx, nnz, err);
  if (!it->hessColStart || (nnz > 0 && (!it->hessIndex || !it->hessValues))) {
    return NLP_ERR_NO_MEMORY;
  }
  for (int32_t j = 0; j <= n; ++j) it->hessColStart[j] = cs[j];
  if (n == 0) return 0;
  // Column counts: the diagonal slot, then the off-diagonal entries of both triangles.
  int32_t* ptr = A->colPtr;
  for (int32_t j = 0; j < n; ++j) ptr[j + 1] = 1;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t k = cs[j]; k < cs[j + 1]; ++k)
      if (ri[k] != j) {
        ++ptr[j + 1];
        ++ptr[ri[k] + 1];
      }
  ptr[0] = 0;
  for (int32_t j = 0; j < n; ++j) ptr[j + 1] += ptr[j];
  // Fill: next[j] is the next free slot of column j (the diagonal slot at ptr[j]).
  int32_t* next = allocArray<int32_t>(ctx, n, err);
  if (!next) return NLP_ERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    A->rowInd[ptr[j]] = j;
    next[j] = ptr[j] + 1;
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = cs[j]; k < cs[j + 1]; ++k) {
      const int32_t i = ri[k];
      if (i == j) {
        it->hessIndex[k] = ptr[j];
        it->hessIndex[nnz + k] = -1;
        continue;
      }
      A->rowInd[next[j]] = i;
      it->hessIndex[k] = next[j]++;
      A->rowInd[next[i]] = j;
      it->hessIndex[nnz + k] = next[i]++;
    }
  }
  // Rows ascending in every column (the shifted sums merge sorted columns): sort each
  // column's slots by row and move the entries' slot numbers with them.
  int32_t* slotOf = allocArray<int32_t>(ctx, ptr[n], err);
  if (!slotOf) {
    nlpFree(ctx, &next);
    return NLP_ERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t* rows = A->rowInd + ptr[j];
    const int32_t len = ptr[j + 1] - ptr[j];
    for (int32_t a = 0; a < len; ++a) slotOf[ptr[j] + a] = ptr[j] + a;
    // Insertion sort of the column (short columns; the order of slots follows the rows).
    for (int32_t a = 1; a < len; ++a) {
      const int32_t row = rows[a], slot = slotOf[ptr[j] + a];
      int32_t b = a - 1;
      for (; b >= 0 && rows[b] > row; --b) {
        rows[b + 1] = rows[b];
        slotOf[ptr[j] + b + 1] = slotOf[ptr[j] + b];
      }
      rows[b + 1] = row;
      slotOf[ptr[j] + b + 1] = slot;
    }
  }
  // slotOf[new] = old; newOf is its inverse.
  int32_t* newOf = allocArray<int32_t>(ctx, ptr[n], err);
  if (!newOf) {
    nlpFree(ctx, &slotOf);
    nlpFree(ctx, &next);
    return NLP_ERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < ptr[n]; ++k) newOf[slotOf[k]] = k;
  for (int64_t k = 0; k < 2 * int64_t{nnz}; ++k)
    if (it->hessIndex[k] >= 0) it->hessIndex[k] = newOf[it->hessIndex[k]];
  nlpFree(ctx, &newOf);
  nlpFree(ctx, &slotOf);
  nlpFree(ctx, &next);
  for (int32_t k = 0; k < ptr[n]; ++k) A->values[k] = 0.0;
  return 0;
}

// The user's Hessian at x into the copy.  A failed callback keeps the previous values.
int32_t refreshCopy(NlpTRIterate* it) {
  const NlpProblem* p = it->problem;
  auto* A = static_cast<NlpSpMat*>(it->hess);
  const int32_t nnz = p->hessNnz;
  if (!p->hessFn || p->hessFn(it->evalHandle, it->x, 1.0, nullptr, it->hessValues) != 0) return 0;
  for (int32_t k = 0; k < A->colPtr[A->nCols]; ++k) A->values[k] = 0.0;
  for (int32_t k = 0; k < nnz; ++k) {
    A->values[it->hessIndex[k]] += it->hessValues[k];
    if (it->hessIndex[nnz + k] >= 0) A->values[it->hessIndex[nnz + k]] += it->hessValues[k];
  }
  return 0;
}

// The gradient operation of the finite-difference object: the counted evaluation.
// The largest order whose finite-difference Hessian is held dense.
const int32_t kFDDenseMaxN = 100;

int32_t fdGradient(void* data, const double* x, double* f, double* g) {
  auto* it = static_cast<NlpTRIterate*>(data);
  return it->evalFn(it, x, f, g);
}

int32_t fdProduct(NlpContext* ctx, void* data, const double* v, double* Hv) {
  return nlpFDHessVec(ctx, static_cast<NlpFDHess*>(data), v, Hv);
}

}  // namespace

int32_t nlpTRSpMatApply(NlpContext* ctx, void* data, const double* x, double* y) {
  return nlpSpMatMultiply(ctx, static_cast<const NlpSpMat*>(data), x, y);
}

int32_t nlpTRNoisyProduct(const NlpTROptions* options, const void* hess) {
  if (options->hessFormat == NLP_TR_HESS_DENSE_QN) return 1;
  return options->hessFormat == NLP_TR_HESS_FD && hess &&
                 !static_cast<const NlpFDHess*>(hess)->dense
             ? 1
             : 0;
}

int32_t nlpTRProductFormat(const NlpTRIterate* it) {
  return it->problem && it->problem->hessVecFn ? NLP_TR_HESS_HOST_VEC : NLP_TR_HESS_FD;
}

int32_t nlpTRUserHessVec(NlpContext* /*ctx*/, void* data, const double* v, double* Hv) {
  auto* it = static_cast<NlpTRIterate*>(data);
  const NlpProblem* p = it->problem;
  if (!p->hessVecFn) return NLP_ERR_CALLBACK;
  return p->hessVecFn(it->evalHandle, it->x, 1.0, nullptr, v, Hv);
}

int32_t nlpTRHessianSetup(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it,
                          int32_t* err) {
  const int32_t n = it->n;
  switch (options->hessFormat) {
    case NLP_TR_HESS_SPARSE: {
      const int32_t rc = checkPattern(ctx, it->problem);
      if (rc != 0) return rc;
      const int32_t built = buildCopy(ctx, it, err);
      if (built != 0) return built;
      it->hessVec = nlpTRSpMatApply;
      break;
    }
    case NLP_TR_HESS_HOST_VEC:
      it->hess = it;
      it->hessVec = nlpTRUserHessVec;
      break;
    case NLP_TR_HESS_FD: {
      auto* fd = allocArray<NlpFDHess>(ctx, 1, err);
      if (!fd) return NLP_ERR_NO_MEMORY;
      it->hess = fd;
      it->hessVec = fdProduct;
      const int32_t before = *err;
      // Up to kFDDenseMaxN variables the differences are held as a dense matrix, built
      // from n gradients at each new point: the subproblem methods then work on one
      // symmetric matrix, where products taken one at a time cost a gradient each (a More-
      // Sorensen solve takes 100 and more) and differ from one another by their errors.
      const int32_t dense = options->fdDense || n <= kFDDenseMaxN ? 1 : 0;
      nlpFDHessCreate(ctx, n, fd, it->x, it->g, options->fdCentral, dense, options->fdStep, it,
                      fdGradient, err);
      if (*err != before) return NLP_ERR_NO_MEMORY;
      break;
    }
    case NLP_TR_HESS_DENSE_QN: {
      // n x n doubles must fit the 64-bit size computation and the 32-bit order products.
      if (int64_t{n} * n > INT32_MAX) {
        ++*err;
        return NLP_ERR_NO_MEMORY;
      }
      auto* q = allocArray<NlpDenseQN>(ctx, 1, err);
      if (!q) return NLP_ERR_NO_MEMORY;
      it->hess = q;
      it->hessVec = nlpDenseQNMatVec;
      const int32_t type = it->hostOptions && it->hostOptions->HESSTYPE == NLP_HESS_SR1 ? 4 : 2;
      const int32_t rc = nlpDenseQNCreate(ctx, n, 1, type, q, err);
      if (rc != 0) return rc;
      break;
    }
    default:
      return NLP_RC_FAILURE;
  }
  if (options->precFormat == NLP_TR_PREC_IDENTITY) {
    auto* id = allocArray<NlpIdentityPrec>(ctx, 1, err);
    if (!id) return NLP_ERR_NO_MEMORY;
    id->n = n;
    id->apply = nlpPrecondIdentity;
    it->prec = id;
    it->precApply = nlpPrecondIdentity;
  } else {
    auto* D = allocArray<NlpSpMat>(ctx, 1, err);
    if (!D) return NLP_ERR_NO_MEMORY;
    it->prec = D;
    it->precApply = nlpTRSpMatApply;
    int32_t rc = nlpSpMatCreate(ctx, n, n, n, D, err);
    if (rc != 0) return rc;
    if (n > 0) rc = nlpSpMatSetIdentity(ctx, D);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t nlpTRRefreshHessian(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it) {
  switch (options->hessFormat) {
    case NLP_TR_HESS_SPARSE:
      return refreshCopy(it);
    case NLP_TR_HESS_FD:
      return nlpFDHessDense(ctx, static_cast<NlpFDHess*>(it->hess), it->x, it->g);
    case NLP_TR_HESS_DENSE_QN: {
      if (it->iter <= 1) return 0;
      auto* q = static_cast<NlpDenseQN*>(it->hess);
      if (q->updateType == 2) {
        if (!it->qnRestart && nlpDenseQNStorePair(ctx, q, it->x, it->g) != 0) it->qnRestart = 1;
        double ginf = 0.0;
        for (int32_t i = 0; i < it->n; ++i) ginf = std::fmax(ginf, std::fabs(it->g[i]));
        q->gradScale = ginf;
        int32_t mode = 0;
        if (it->qnRestart) {
          q->restartCount = 1;
          mode = 1;
        } else if (q->restartCount == 1) {
          q->restartCount = 2;
        } else if (q->restartCount >= 2) {
          q->restartCount = 0;
          mode = 2;
        }
        return nlpDenseQNRebuild(ctx, mode, q);
      }
      int32_t rc = nlpDenseQNStorePair(ctx, q, it->x, it->g);
      if (rc != 0) return rc;
      const int64_t slot = int64_t{q->newest} * q->n;
      return nlpDenseQNUpdate(ctx, q, q->Y + slot, q->S + slot, q->sTy[q->newest]);
    }
    default:
      return 0;
  }
}

void nlpTRHessianRelease(NlpContext* ctx, const NlpTROptions* options, NlpTRIterate* it) {
  switch (options->hessFormat) {
    case NLP_TR_HESS_SPARSE: {
      auto* A = static_cast<NlpSpMat*>(it->hess);
      if (A) {
        nlpSpMatFree(ctx, A);
        nlpFree(ctx, &A);
      }
      nlpFree(ctx, &it->hessValues);
      nlpFree(ctx, &it->hessIndex);
      nlpFree(ctx, &it->hessColStart);
      break;
    }
    case NLP_TR_HESS_FD: {
      auto* fd = static_cast<NlpFDHess*>(it->hess);
      if (fd) {
        nlpFDHessFree(ctx, fd);
        nlpFree(ctx, &fd);
      }
      break;
    }
    case NLP_TR_HESS_DENSE_QN: {
      auto* q = static_cast<NlpDenseQN*>(it->hess);
      if (q) {
        nlpDenseQNFree(ctx, q);
        nlpFree(ctx, &q);
      }
      break;
    }
    default:
      break;
  }
  it->hess = nullptr;
  it->hessVec = nullptr;
  if (it->prec) {
    if (options->precFormat != NLP_TR_PREC_IDENTITY)
      nlpSpMatFree(ctx, static_cast<NlpSpMat*>(it->prec));
    nlpFree(ctx, &it->prec);
  }
  it->precApply = nullptr;
}
