// NlpIPAL.cpp - records and set-up of the Interior Point Direct solver: the refusals, the
// counts by type letter, the problem in interior-point form, the KKT structure, and the
// release of everything.
//
// KKT structure.  The matrix K = [H + D_x, J'; J, -D_c] of order numKKT is stored with both
// triangles in the LDL system's matrix, every diagonal entry present, rows ascending in
// each column.  It is built once from its source entries (diagonal, Hessian entry and its
// mirror, Jacobian entry and its mirror), bucketed by column and sorted by row within each
// column; each source entry keeps the slot it lands in
// (kktHessPos/kktHessMirror, kktJacPos/kktJacMirror, kktDiag), so that an assembly is one
// pass over the sources that adds into the slots (duplicate sources add up).
#include "ipdirect/NlpIPAL.h"

#include <algorithm>
#include <cfloat>
#include "linalg/NlpLDLControl.h"

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/nlpLDLThreads.h"
#include "solve/NlpEval.h"
#include "solve/nlpLDLThreads.h"

namespace {

constexpr double kRelax = 1e-8;
constexpr int32_t kKKTRefineSteps = 3;

template <class T>
T* allocArray(NlpContext* ctx, int64_t count, int32_t* err) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

void printRefusal(NlpContext* ctx, const char16_t* text) {
  if (ctx->log) ctx->log->print(ctx->log, JNL_ERROR, text, 0);
}

int32_t kindOfLetter(char c) {
  switch (c) {
    case 'L': return 1;
    case 'G': return 2;
    case 'R': return 3;
    case 'F': return 0;
    default: return -1;
  }
}

// Bounds of the problem variables and kinds; the slacks' bounds come with the scaling.
void fillBounds(NlpIPAL* ipal, NlpIPALProblem* prb) {
  const NlpProblem* p = ipal->problem;
  for (int32_t j = 0; j < prb->numVars; ++j) {
    prb->primalKind[j] = kindOfLetter(p->varType[j]);
    prb->xlow[j] = p->xl[j];
    prb->xupp[j] = p->xu[j];
  }
  int32_t k = 0, s = prb->numVars;
  for (int32_t i = 0; i < p->m; ++i) {
    const char c = p->conType[i];
    if (c == 'F') continue;
    prb->rowHost[k] = i;
    prb->cscale[k] = 1.0;
    if (c == 'E') {
      prb->rowKind[k] = 4;
      prb->rowSlack[k] = -1;
      prb->rhsUnscaled[k] = p->cl[i];
      prb->rhsScaled[k] = p->cl[i];
    } else {
      prb->rowKind[k] = kindOfLetter(c);
      prb->rowSlack[k] = s;
      prb->primalKind[s] = prb->rowKind[k];
      prb->xlow[s] = p->cl[i];
      prb->xupp[s] = p->cu[i];
      ++s;
    }
    ++k;
  }
  // The pairs p and n of a restoration problem: lower bound 0.
  for (int32_t j = prb->pairBase; j < prb->numPrimal; ++j) {
    prb->primalKind[j] = 2;
    prb->xlow[j] = 0.0;
    prb->xupp[j] = 0.0;
  }
  int32_t z = 0;
  for (int32_t j = 0; j < prb->numPrimal; ++j) {
    const int32_t kind = prb->primalKind[j];
    prb->zLow[j] = (kind == 2 || kind == 3) ? z++ : -1;
    prb->zUpp[j] = (kind == 1 || kind == 3) ? z++ : -1;
  }
}

// Hessian pattern: the host's triangle (exact kinds), the full lower triangle of the
// problem variables (dense quasi-Newton), or the diagonal (limited memory).
// Whether H is the full lower triangle of the n x n variable block (dense quasi-Newton).
bool denseHessian(const NlpIPAL* ipal) {
  return ipal->hessType == NLP_HESS_DENSE_QN ||
         (ipal->hessType == NLP_HESS_LIMITED && ipal->useDense_LBFGS);
}

int32_t buildHessPattern(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t* err) {
  const NlpProblem* p = ipal->problem;
  const int64_t n = prb->numVars;
  int64_t nnz = 0;
  const bool dense = denseHessian(ipal);
  if (dense)
    nnz = n * (n + 1) / 2;
  else if (ipal->hessType == NLP_HESS_LIMITED)
    nnz = n;
  else if (p->hessPattern.colStart && p->hessPattern.rowInd)
    nnz = p->hessNnz;
  if (nnz > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  prb->hessNnz = static_cast<int32_t>(nnz);
  if (nnz == 0) return 0;
  prb->hessRow = allocArray<int32_t>(ctx, 2 * nnz, err);
  prb->hessValues = allocArray<double>(ctx, nnz, err);
  if (!prb->hessRow || !prb->hessValues) return NLP_ERR_NO_MEMORY;
  prb->hessCol = prb->hessRow + nnz;
  int64_t e = 0;
  if (dense) {
    // Column by column, lower triangle: the layout of nlpLMQNDenseToLowerPacked.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t r = j; r < n; ++r, ++e) {
        prb->hessRow[e] = r;
        prb->hessCol[e] = j;
      }
  } else if (ipal->hessType == NLP_HESS_LIMITED) {
    for (int32_t j = 0; j < n; ++j, ++e) prb->hessRow[e] = prb->hessCol[e] = j;
  } else {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t q = p->hessPattern.colStart[j]; q < p->hessPattern.colStart[j + 1]; ++q) {
        const int32_t r = p->hessPattern.rowInd[q];
        if (r < 0 || r >= n || q >= nnz) return 20;
        prb->hessRow[q] = r;
        prb->hessCol[q] = j;
      }
  }
  return 0;
}

// jacT: one column per row, the host row's entries in host order, then -1 for a slack.
int32_t buildJacobian(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t* err) {
  const NlpProblem* p = ipal->problem;
  int64_t nnz = 0;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    nnz += p->jacRowStart[i + 1] - p->jacRowStart[i] + (prb->rowSlack[k] >= 0 ? 1 : 0) +
           (prb->numPairs > 0 ? 2 : 0);
  }
  if (nnz > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  int32_t rc = nlpSpMatCreate(ctx, prb->numPrimal, prb->numRows, static_cast<int32_t>(nnz),
                              &prb->jacT, err);
  if (rc != 0) return rc;
  prb->jacTTrialValues = allocArray<double>(ctx, nnz, err);
  if (nnz > 0 && (!prb->jacTTrialValues || !prb->jacT.values)) return NLP_ERR_NO_MEMORY;
  int32_t e = 0;
  prb->jacT.colPtr[0] = 0;
  for (int32_t k = 0; k < prb->numRows; ++k) {
    const int32_t i = prb->rowHost[k];
    for (int32_t q = p->jacRowStart[i]; q < p->jacRowStart[i + 1]; ++q) {
      const int32_t col = p->jacCol[q];
      if (col < 0 || col >= prb->numVars) return 20;
      prb->jacT.rowInd[e] = col;
      prb->jacT.values[e++] = 0.0;
    }
    if (prb->rowSlack[k] >= 0) {
      prb->jacT.rowInd[e] = prb->rowSlack[k];
      prb->jacT.values[e++] = -1.0;
    }
    if (prb->numPairs > 0) {
      prb->jacT.rowInd[e] = prb->pairBase + k;
      prb->jacT.values[e++] = 1.0;
      prb->jacT.rowInd[e] = prb->pairBase + prb->numPairs + k;
      prb->jacT.values[e++] = -1.0;
    }
    prb->jacT.colPtr[k + 1] = e;
  }
  return 0;
}

// One source entry of K bucketed in its column: its row, its kind (0 diagonal, 1 Hessian
// entry, 2 its mirror, 3 Jacobian entry, 4 its mirror) and its index among its kind.
struct KKTSource {
  int32_t row;
  int32_t kind;
  int32_t idx;
};

// Calls visit(row, column, kind, index) for every source entry of K, those of H only when
// withHess is set.
template <class Visit>
void forEachKKTSource(const NlpIPALProblem* prb, bool withHess, Visit visit) {
  const int32_t nK = prb->numKKT;
  for (int32_t j = 0; j < nK; ++j) visit(j, j, 0, j);
  for (int32_t q = 0; withHess && q < prb->hessNnz; ++q) {
    const int32_t r = prb->hessRow[q], c = prb->hessCol[q];
    visit(r, c, 1, q);
    if (r != c) visit(c, r, 2, q);
  }
  for (int32_t k = 0; k < prb->numRows; ++k)
    for (int32_t q = prb->jacT.colPtr[k]; q < prb->jacT.colPtr[k + 1]; ++q) {
      const int32_t r = prb->jacT.rowInd[q], c = prb->numPrimal + k;
      visit(r, c, 3, q);
      visit(c, r, 4, q);
    }
}

// The KKT pattern and the slot maps (see the file comment).  With a dense H (nd > 0: H is
// the full lower triangle of the leading nd x nd block, column by column) the block's
// columns are known in advance: rows 0..nd-1 first, then that column's J' rows; only the
// other sources go through the buckets.
int32_t buildKKT(NlpContext* ctx, const NlpOptions* options, NlpIPALProblem* prb, int64_t nd,
                 int32_t* err) {
  const int64_t nK = prb->numKKT;
  const int64_t hn = prb->hessNnz;
  const int64_t jn = prb->numRows > 0 ? prb->jacT.colPtr[prb->numRows] : 0;
  const bool bucketHess = nd == 0;
  const int64_t t = nK + (bucketHess ? 2 * hn : 0) + 2 * jn;
  if (nK > INT32_MAX) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  // The sources bucketed by column (counts, then fill), sorted by row within each column.
  int64_t* colStart = allocArray<int64_t>(ctx, nK + 1, err);
  KKTSource* src = allocArray<KKTSource>(ctx, t, err);
  prb->kktHessPos = allocArray<int32_t>(ctx, 2 * hn, err);
  prb->kktJacPos = allocArray<int32_t>(ctx, 2 * jn, err);
  prb->kktDiag = allocArray<int32_t>(ctx, nK, err);
  auto release = [&] {
    nlpFree(ctx, &colStart);
    nlpFree(ctx, &src);
  };
  if (!colStart || !src || !prb->kktDiag || (hn > 0 && !prb->kktHessPos) ||
      (jn > 0 && !prb->kktJacPos)) {
    release();
    return NLP_ERR_NO_MEMORY;
  }
  prb->kktHessMirror = prb->kktHessPos ? prb->kktHessPos + hn : nullptr;
  prb->kktJacMirror = prb->kktJacPos ? prb->kktJacPos + jn : nullptr;
  for (int64_t q = 0; bucketHess && q < hn; ++q)
    if (prb->hessRow[q] == prb->hessCol[q]) prb->kktHessMirror[q] = -1;
  for (int64_t c = 0; c <= nK; ++c) colStart[c] = 0;
  forEachKKTSource(prb, bucketHess,
                   [&](int32_t, int32_t c, int32_t, int32_t) { ++colStart[c + 1]; });
  for (int64_t c = 0; c < nK; ++c) colStart[c + 1] += colStart[c];
  forEachKKTSource(prb, bucketHess, [&](int32_t r, int32_t c, int32_t kind, int32_t idx) {
    src[colStart[c]++] = KKTSource{r, kind, idx};
  });
  // colStart[c] is now the end of column c: its range is [colStart[c - 1], colStart[c]).
  // Sort each column by row and count its distinct rows (those of the dense block once).
  int64_t nnz = 0;
  for (int64_t c = 0, begin = 0; c < nK; begin = colStart[c++]) {
    std::sort(src + begin, src + colStart[c],
              [](const KKTSource& a, const KKTSource& b) { return a.row < b.row; });
    int64_t last = c < nd ? nd - 1 : -1;
    nnz += last + 1;
    for (int64_t i = begin; i < colStart[c]; ++i)
      if (src[i].row > last) {
        last = src[i].row;
        ++nnz;
      }
  }
  if (nnz > INT32_MAX) {
    ++*err;
    release();
    return NLP_ERR_NO_MEMORY;
  }
  int32_t rc = nlpLDLSystemCreate(ctx, static_cast<int32_t>(nK), static_cast<int32_t>(nnz),
                                  nlpLDLEngineThreads(options), &prb->kkt, err);
  prb->kktMain = allocArray<double>(ctx, nnz, err);
  if (rc != 0 || !prb->kktMain) {
    // The sizes are valid and the settings fixed: the system can only fail for memory
    // (its control and matrix records come from the pool without the counter).
    if (rc == NLP_RC_FAILURE) ++*err;
    release();
    return NLP_ERR_NO_MEMORY;
  }
  prb->kktNnz = nnz;
  // At most kKKTRefineSteps GMRES steps per solve: the engine's default (64 steps towards a
  // backward error of 1e-16) took a quarter of a 10^5-variable solve, and no step of the
  // library's problems changed with three.
  nlpLDLSetParam(prb->kkt.control, NLP_LDL_P_REFINE_STEPS, kKKTRefineSteps);
  NlpSpMat* K = prb->kkt.matrix;
  int32_t slot = -1;
  K->colPtr[0] = 0;
  for (int64_t c = 0, begin = 0; c < nK; begin = colStart[c++]) {
    const int32_t first = slot + 1;
    int32_t last = -1;
    if (c < nd) {
      for (int32_t r = 0; r < nd; ++r) {
        ++slot;
        K->rowInd[slot] = r;
        K->values[slot] = 0.0;
      }
      last = static_cast<int32_t>(nd) - 1;
    }
    for (int64_t i = begin; i < colStart[c]; ++i) {
      const KKTSource& s = src[i];
      int32_t at = slot;
      if (c < nd && s.row < nd) {
        at = first + s.row;
      } else if (s.row > last) {
        last = s.row;
        at = ++slot;
        K->rowInd[slot] = s.row;
        K->values[slot] = 0.0;
      }
      switch (s.kind) {
        case 0: prb->kktDiag[s.idx] = at; break;
        case 1: prb->kktHessPos[s.idx] = at; break;
        case 2: prb->kktHessMirror[s.idx] = at; break;
        case 3: prb->kktJacPos[s.idx] = at; break;
        default: prb->kktJacMirror[s.idx] = at; break;
      }
    }
    K->colPtr[c + 1] = slot + 1;
  }
  // The dense block's slots: entry (r, j), r >= j, at row r of column j, its mirror at row j
  // of column r.
  for (int64_t j = 0, q = 0; j < nd; ++j)
    for (int64_t r = j; r < nd; ++r, ++q) {
      prb->kktHessPos[q] = K->colPtr[j] + static_cast<int32_t>(r);
      prb->kktHessMirror[q] = r == j ? -1 : K->colPtr[r] + static_cast<int32_t>(j);
    }
  release();
  return 0;
}

}  // namespace

int32_t nlpIPALFilterReserve(NlpContext* ctx, NlpIPALFilter* filter, int64_t need) {
  if (need <= filter->capacity) return 0;
  int64_t cap = filter->capacity > 0 ? filter->capacity : 32;
  while (cap < need) cap *= 2;
  int32_t err = 0;
  double* phi = allocArray<double>(ctx, 2 * cap, &err);
  if (!phi) return NLP_ERR_NO_MEMORY;
  for (int64_t i = 0; i < filter->size; ++i) {
    phi[i] = filter->phi[i];
    phi[cap + i] = filter->theta[i];
  }
  nlpFree(ctx, &filter->phi);
  filter->phi = phi;
  filter->theta = phi + cap;
  filter->capacity = cap;
  return 0;
}

int32_t nlpIPALProblemCreate(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                             int32_t numPairs, int32_t* err) {
  const NlpOptions* options = ipal->options;
  const int32_t n = ipal->numVars, m = ipal->numCons;
  prb->isMain = numPairs == 0 ? 1 : 0;
  prb->numPairs = numPairs;
  prb->pairBase = ipal->numPrimal;
  prb->numVars = n;
  prb->numPrimal = ipal->numPrimal + 2 * numPairs;
  prb->numRows = ipal->numRows;
  prb->numBounds = ipal->numBounds + 2 * numPairs;
  prb->numKKT = prb->numPrimal + prb->numRows;
  prb->numAll = prb->numKKT + prb->numBounds;
  prb->numFreeVars = ipal->numFreeVars;
  prb->numLower = ipal->numLower + 2 * numPairs;
  prb->numUpper = ipal->numUpper;
  prb->numRange = ipal->numRange;
  prb->numSlacks = ipal->numSlacks;
  prb->problemClass = ipal->problemClass;
  prb->fscale = 1.0;
  const int64_t np = prb->numPrimal, nr = prb->numRows, nb = prb->numBounds,
                nk = prb->numKKT, na = prb->numAll;
  // Integer block: primalKind, zLow, zUpp (np each), rowKind, rowHost, rowSlack (nr each).
  int32_t* ib = allocArray<int32_t>(ctx, 3 * np + 3 * nr, err);
  // Double block, in this order.
  const int64_t dlen = 6 * np + 3 * nr + 4 * na + 2 * np + 2 * int64_t(m) + 3 * nr + np +
                       nb + np + 4 * nk + 2 * np + na + 2 * np + nr + (numPairs > 0 ? np + n : 0);
  double* db = allocArray<double>(ctx, dlen, err);
  if (!ib || !db) {
    nlpFree(ctx, &ib);
    nlpFree(ctx, &db);
    return NLP_ERR_NO_MEMORY;
  }
  prb->primalKind = ib;
  prb->zLow = ib + np;
  prb->zUpp = ib + 2 * np;
  prb->rowKind = ib + 3 * np;
  prb->rowHost = prb->rowKind + nr;
  prb->rowSlack = prb->rowHost + nr;
  double* d = db;
  auto carve = [&](int64_t len) {
    double* r = d;
    d += len;
    return r;
  };
  prb->xlow = carve(np);
  prb->xupp = carve(np);
  prb->xlowRelaxed = carve(np);
  prb->xuppRelaxed = carve(np);
  prb->gradObj = carve(np);
  prb->gradObjTrial = carve(np);
  prb->rhsUnscaled = carve(nr);
  prb->rhsScaled = carve(nr);
  prb->cscale = carve(nr);
  prb->iterate = carve(na);
  prb->trialIterate = carve(na);
  prb->step = carve(na);
  prb->stepSoc = carve(na);
  prb->jacTy = carve(np);
  prb->dualResidual = carve(np);
  prb->conRaw = carve(m);
  prb->conRawTrial = carve(m);
  prb->conResidual = carve(nr);
  prb->conResidualTrial = carve(nr);
  prb->cSoc = carve(nr);
  prb->xinvz = carve(np);
  prb->complResidual = carve(nb);
  carve(np);  // spare primal vector
  prb->rhs = carve(nk);
  prb->kktSol = carve(nk);
  prb->kktScale = carve(nk);
  prb->kktColMax = carve(nk);
  carve(2 * np);  // spare primal vectors
  prb->work = carve(na + 2 * np);  // a primal-dual vector or two primal vectors
  prb->lambdaEst = carve(nr);
  if (numPairs > 0) {
    prb->xR = carve(np);
    prb->proxScale = carve(n);
  }
  fillBounds(ipal, prb);
  int32_t rc = buildHessPattern(ctx, ipal, prb, err);
  if (rc == 0) rc = buildJacobian(ctx, ipal, prb, err);
  if (rc == 0) rc = buildKKT(ctx, options, prb, denseHessian(ipal) ? prb->numVars : 0, err);
  if (rc != 0) return rc;
  if (nlpIPALFilterReserve(ctx, &prb->filter, 32) != 0) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  return 0;
}

void nlpIPALProblemFree(NlpContext* ctx, NlpIPALProblem** pp) {
  NlpIPALProblem* prb = *pp;
  if (!prb) return;
  nlpLDLSystemFree(ctx, &prb->kkt);
  nlpSpMatFree(ctx, &prb->jacT);
  nlpFree(ctx, &prb->kktMain);
  nlpFree(ctx, &prb->kktHessPos);
  nlpFree(ctx, &prb->kktJacPos);
  nlpFree(ctx, &prb->kktDiag);
  nlpFree(ctx, &prb->jacTTrialValues);
  nlpFree(ctx, &prb->hessRow);
  nlpFree(ctx, &prb->hessValues);
  nlpFree(ctx, &prb->filter.phi);
  nlpFree(ctx, &prb->primalKind);
  nlpFree(ctx, &prb->xlow);
  nlpFree(ctx, pp);
}

int32_t nlpIPALCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                      NlpResult* result, NlpIPAL* ipal, int32_t* err) {
  ipal->useDense_LBFGS = 0;
  if (options->HESSTYPE == NLP_HESS_PRODUCT) {
    printRefusal(ctx, u"The HESSTYPE=PRODUCT option is not supported for the Interior Point "
                      u"Direct algorithm.");
    return NLP_RC_FAILURE;
  }
  if (problem->numFixed > 0) {
    printRefusal(ctx,
                 u"The experimental Interior Point Direct algorithm does not support fixed "
                 u"variables.");
    return NLP_RC_FAILURE;
  }
  ipal->problem = problem;
  ipal->options = options;
  ipal->result = result;
  ipal->hessType = options->HESSTYPE;
  const int32_t n = problem->n, m = problem->m;
  if (n == 0) {
    printRefusal(ctx, u"The Interior Point Direct algorithm needs at least one variable.");
    return NLP_RC_FAILURE;
  }
  if (n < 1 || m < 0 || !problem->varType || (m > 0 && (!problem->conType || !problem->conFn)))
    return NLP_RC_FAILURE;
  // Counts by letter.
  int64_t nFree = 0, nFixed = 0, nLower = 0, nUpper = 0, nRange = 0, nRows = 0, nSlacks = 0;
  for (int32_t j = 0; j < n; ++j) switch (problem->varType[j]) {
      case 'F': ++nFree; break;
      case 'E': ++nFixed; break;
      case 'G': ++nLower; break;
      case 'L': ++nUpper; break;
      case 'R': ++nRange; break;
      default: return NLP_RC_FAILURE;
    }
  if (nFixed > 0) {
    printRefusal(ctx,
                 u"The experimental Interior Point Direct algorithm does not support fixed "
                 u"variables.");
    return NLP_RC_FAILURE;
  }
  for (int32_t i = 0; i < m; ++i) switch (problem->conType[i]) {
      case 'E': ++nRows; break;
      case 'G': ++nRows, ++nSlacks, ++nLower; break;
      case 'L': ++nRows, ++nSlacks, ++nUpper; break;
      case 'R': ++nRows, ++nSlacks, ++nRange; break;
      case 'F': break;
      default: return NLP_RC_FAILURE;
    }
  const int64_t numPrimal = n + nSlacks;
  const int64_t numBounds = nLower + nUpper + 2 * nRange;
  const int64_t numKKT = numPrimal + nRows;
  const int64_t numAll = numKKT + numBounds;
  if (numAll > INT32_MAX / 4) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  ipal->eval = static_cast<NlpEval*>(nlpAlloc(ctx, sizeof(NlpEval), err));
  if (!ipal->eval) return NLP_ERR_NO_MEMORY;
  const int32_t errBefore = *err;
  nlpEvalCreate(ctx, problem, options, result, ipal->eval, err);
  if (*err != errBefore) return NLP_ERR_NO_MEMORY;
  ipal->numCons = m;
  ipal->numVars = n;
  ipal->numPrimal = static_cast<int32_t>(numPrimal);
  ipal->numFreeVars = static_cast<int32_t>(nFree);
  ipal->numFixedVars = 0;
  ipal->numLower = static_cast<int32_t>(nLower);
  ipal->numUpper = static_cast<int32_t>(nUpper);
  ipal->numRange = static_cast<int32_t>(nRange);
  ipal->numSlacks = static_cast<int32_t>(nSlacks);
  ipal->numRows = static_cast<int32_t>(nRows);
  ipal->numBounds = static_cast<int32_t>(numBounds);
  ipal->numKKT = static_cast<int32_t>(numKKT);
  ipal->numAll = static_cast<int32_t>(numAll);
  ipal->problemClass = (nRows > 0 ? 1 : 0) + (numBounds > 0 ? 2 : 0);
  ipal->squareSystem = (problem->numLinearEq + problem->numNonlinearEq == n) ? 1 : 0;
  ipal->useCScale = nRows > 0 ? 1 : 0;

  // The problem record.
  auto* prb = static_cast<NlpIPALProblem*>(nlpAlloc(ctx, sizeof(NlpIPALProblem), err));
  if (!prb) return NLP_ERR_NO_MEMORY;
  ipal->prb = prb;
  int32_t rc = nlpIPALProblemCreate(ctx, ipal, prb, 0, err);
  if (rc != 0) return rc;

  ipal->outererror =
      static_cast<NlpIPALOuterError*>(nlpAlloc(ctx, 2 * sizeof(NlpIPALOuterError), err));
  ipal->block = allocArray<double>(ctx, 2 * int64_t(n) + 2 * int64_t(m), err);
  if (!ipal->outererror || !ipal->block) return NLP_ERR_NO_MEMORY;
  ipal->innererror = ipal->outererror + 1;
  ipal->xCur = ipal->block;
  ipal->bestX = ipal->xCur + n;
  ipal->conMultOut = m > 0 ? ipal->bestX + n : nullptr;
  ipal->bestMult = m > 0 ? ipal->conMultOut + m : nullptr;
  // Start point.
  if (!result->x) {
    result->x = allocArray<double>(ctx, n, err);
    if (!result->x) return NLP_ERR_NO_MEMORY;
  }
  if (result->startX != result->x)
    for (int32_t j = 0; j < n; ++j) result->x[j] = result->startX ? result->startX[j] : 0.0;
  for (int32_t j = 0; j < n; ++j) ipal->xCur[j] = ipal->bestX[j] = result->x[j];
  ipal->bestFlag = 1;
  ipal->bestObj = ipal->bestInfeas = ipal->bestUntracked1 = ipal->bestUntracked2 =
      ipal->bestOptError = DBL_MAX;
  if (ipal->hessType == NLP_HESS_DENSE_QN || ipal->hessType == NLP_HESS_LIMITED) {
    ipal->lmqn = static_cast<NlpLMQN*>(nlpAlloc(ctx, sizeof(NlpLMQN), err));
    if (!ipal->lmqn) return NLP_ERR_NO_MEMORY;
    rc = nlpLMQNCreate(ctx, options, n, ipal->numPrimal, ipal->numRows, prb->jacT.nzMax,
                       &prb->jacT, ipal->lmqn, err, ipal->useDense_LBFGS);
    if (rc != 0) return NLP_ERR_NO_MEMORY;
  }
  return 0;
}

void nlpIPALFree(NlpContext* ctx, NlpIPAL* ipal) {
  if (!ipal) return;
  if (ipal->lmqn) {
    nlpLMQNFree(ctx, ipal->lmqn);
    nlpFree(ctx, &ipal->lmqn);
  }
  nlpFree(ctx, &ipal->block);
  ipal->xCur = ipal->bestX = ipal->conMultOut = ipal->bestMult = nullptr;
  nlpFree(ctx, &ipal->outererror);
  ipal->innererror = nullptr;
  nlpIPALProblemFree(ctx, &ipal->prbOther);
  nlpIPALProblemFree(ctx, &ipal->prb);
  if (ipal->eval) {
    nlpEvalFree(ctx, ipal->eval);
    nlpFree(ctx, &ipal->eval);
  }
}
