// nlpLDLAnalyze.cpp - symbolic analysis of the sparse LDL^T engine: records and
// analysis block, pattern check, ordering, elimination tree in postorder,
// column counts, then supernodes and storage (nlpLDLSupernodes.cpp).
//
// Input: order n and the pattern (colPtr n+1, rowInd) of a symmetric matrix
// stored with both triangles.  The analysis block holds an adjacency area of
// max(8(2n+2+nnz), 4(n+1.2nnz)) bytes (the graph during the ordering, then the
// pattern's values and rows) and an integer area of 68n+228 bytes (perm,
// iperm, pivotMarks, the pattern's column starts and the analysis scratch),
// each rounded up to a multiple of 32.  Every size is computed in 64 bits.
#include <climits>
#include <cstring>

#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/ldl/nlpLDLSymbolic.h"
#include "ordering/nlpOrdAmd.h"
#include "ordering/nlpOrdChoose.h"

namespace {

uint64_t roundUp32(uint64_t x) { return (x + 31) / 32 * 32; }

}  // namespace

int32_t nlpLDLLabelledOrdering(const NlpLDLControl* control, int32_t n, int32_t nDense,
                               const int32_t* gPtr, const int32_t* gInd, const int32_t* labels,
                               int32_t* adj, int64_t adjInts, int32_t* perm, int32_t* iperm,
                               int32_t* S) {
  const int32_t nk = n - nDense;
  if (nk <= 0) return NLP_LDL_OK;
  const uint64_t un = static_cast<uint64_t>(n);
  int32_t* pe = adj;
  int32_t* iw = adj + nk + 1;
  int64_t e = 0;
  // pe[0 .. k] and iw[0 .. e-1] hold the lists of kept positions 0 .. k-1
  for (int32_t k = 0; k < nk; ++k) {
    pe[k] = static_cast<int32_t>(e);
    const int32_t v = perm[k];
    for (int32_t p = gPtr[v]; p < gPtr[v + 1]; ++p) {
      const int32_t u = gInd[p];
      if (u != v && iperm[u] < nk) iw[e++] = iperm[u];
    }
  }
  pe[nk] = static_cast<int32_t>(e);
  int64_t iwLen = adjInts - nk - 1;
  if (iwLen > INT_MAX) iwLen = INT_MAX;
  if (iwLen < e + nk) return NLP_LDL_STRUCTURE;
  int32_t* len = S;
  int32_t* nv = S + un;
  int32_t* next = S + 2 * un;
  int32_t* last = S + 3 * un;
  int32_t* elen = S + 4 * un;
  int32_t* degree = S + 5 * un;
  int32_t* w = S + 6 * un;
  int32_t* score = S + 7 * un;
  int32_t* groupOrder = S + 8 * un;
  int32_t* head = S + 9 * un;  // nk + 1 entries
  for (int32_t k = 0; k < nk; ++k) len[k] = pe[k + 1] - pe[k];
  const int32_t rc = nlpOrdAMFConstrained(nk, pe, iw, len, static_cast<int32_t>(iwLen),
                                          static_cast<int32_t>(e), labels, nv, next, last, head,
                                          elen, degree, w, score, groupOrder,
                                          control->matrixType);
  if (rc != 0) return NLP_LDL_STRUCTURE;
  // last[pos] = the kept position placed at pos: compose with the dissection's vertices.
  for (int32_t pos = 0; pos < nk; ++pos) len[pos] = perm[last[pos]];
  for (int32_t pos = 0; pos < nk; ++pos) {
    perm[pos] = len[pos];
    iperm[len[pos]] = pos;
  }
  return NLP_LDL_OK;
}

int32_t nlpLDLAllocFactor(NlpLDLControl* control, int32_t n, int64_t nnz, NlpLDLFactor** factor,
                          NlpLDLPattern** pattern) {
  *factor = nullptr;
  *pattern = nullptr;
  if (n < 0 || nnz < 0) return NLP_LDL_BAD_ARGUMENT;
  const uint64_t un = static_cast<uint64_t>(n), unz = static_cast<uint64_t>(nnz);
  // Adjacency area: max(8(2n+2+nnz), 4(n+1.2nnz)) bytes; nnz < 2^63 so the
  // terms below cannot wrap.
  const uint64_t a1 = 2 * un + 2 + unz;
  if (a1 > UINT64_MAX / 8 - 32) return NLP_LDL_NO_MEMORY;
  const uint64_t a2 = 4 * un + (unz / 5) * 24 + ((unz % 5) * 24 + 4) / 5;  // 4(n + 1.2 nnz), up
  const uint64_t adjBytes = roundUp32(8 * a1 > a2 ? 8 * a1 : a2);
  const uint64_t intBytes = roundUp32(68 * un + 228);
  if (adjBytes > UINT64_MAX - intBytes) return NLP_LDL_NO_MEMORY;

  auto* f = static_cast<NlpLDLFactor*>(nlpLDLAlloc(control, 1, sizeof(NlpLDLFactor)));
  auto* p = static_cast<NlpLDLPattern*>(nlpLDLAlloc(control, 1, sizeof(NlpLDLPattern)));
  void* block = nlpLDLAlloc(control, adjBytes + intBytes, 1);
  if (f == nullptr || p == nullptr || block == nullptr) {
    nlpLDLRelease(control, &f);
    nlpLDLRelease(control, &p);
    nlpLDLRelease(control, &block);
    return NLP_LDL_NO_MEMORY;
  }
  std::memset(static_cast<void*>(f), 0, sizeof(*f));
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  f->n = n;
  f->state = -1;
  f->solveThreads = 1;
  f->factorThreads = 1;
  f->nPerturbed = 0;
  f->subtreeTasks = 1;
  f->panelPairs = 1;
  p->n = n;
  p->n2 = n;
  p->block = block;
  p->adjacency = block;
  p->adjBytes = static_cast<int64_t>(adjBytes);
  p->intBytes = static_cast<int64_t>(intBytes);
  p->counter0 = 0;
  p->counter1 = 0;
  int32_t* ints = reinterpret_cast<int32_t*>(static_cast<char*>(block) + adjBytes);
  f->perm = ints;
  f->iperm = ints + un;
  f->pivotMarks = ints + 2 * un;
  p->colStart = ints + 3 * un;
  *factor = f;
  *pattern = p;
  return NLP_LDL_OK;
}

int32_t nlpLDLAnalyze(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                      const double* values, NlpLDLControl* control, NlpLDLFactor** factor,
                      NlpLDLPattern** pattern) {
  if (factor == nullptr || pattern == nullptr) return NLP_LDL_BAD_ARGUMENT;
  *factor = nullptr;
  *pattern = nullptr;
  if (control == nullptr || control->pool == nullptr || n < 0 || colPtr == nullptr ||
      (n > 0 && colPtr[n] > 0 && rowInd == nullptr) || colPtr[0] != 0 || colPtr[n] < 0)
    return NLP_LDL_BAD_ARGUMENT;
  // 1. Every analysis starts from the requested ordering (not the one an earlier
  // analysis wrote back); then read the record.
  nlpLDLResetOrdering(control);
  const int64_t nnz = colPtr[n];
  const bool labelMode =
      control->ndLabels != 0 &&
      !(control->matrixType == 3 && n > 0 && static_cast<double>(nnz) / n > 300.0);
  const bool paired = control->useMatching || control->useMatching2Block;
  int32_t* labels = nullptr;

  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* pat = nullptr;
  int32_t code = nlpLDLAllocFactor(control, n, nnz, &f, &pat);
  if (code != NLP_LDL_OK) return code;
  *factor = f;
  *pattern = pat;
  f->state = 0;

  const uint64_t un = static_cast<uint64_t>(n);
  int32_t* adj = static_cast<int32_t*>(pat->adjacency);
  int32_t* S = pat->colStart + (un + 1);  // 13n + 56 int32 of scratch
  int32_t* perm = f->perm;
  int32_t* iperm = f->iperm;
  int64_t nnzU = 0;

  // Pattern check in the adjacency area (mark n, row counts n+1, rows nnz).
  code = nlpLDLCheckPattern(n, colPtr, rowInd, adj, adj + un, adj + 2 * un + 1);
  if (code != NLP_LDL_OK) goto fail;

  if (paired) {
    // 2-7. Matching pre-ordering, merged graph, ordering, expansion.
    int64_t off = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) off += (rowInd[p] != j) ? 1 : 0;
    nnzU = off / 2;
    code = nlpLDLPairedOrdering(control, n, colPtr, rowInd, values, labelMode, adj,
                                pat->adjBytes / 4, perm, iperm, f->pivotMarks, S);
    if (code != NLP_LDL_OK) goto fail;
  } else {
    // 4. Graph without the diagonal, then 5. the ordering.
    int32_t* xadj = adj;
    int32_t* adjncy = adj + un + 1;
    const int64_t edges = nlpLDLBuildGraph(n, colPtr, rowInd, xadj, adjncy);
    nnzU = edges / 2;
    int64_t cap = pat->adjBytes / 4 - static_cast<int64_t>(n) - 1;
    if (cap > INT_MAX) cap = INT_MAX;
    int32_t nDense = 0;
    int32_t method = control->orderingMethod;
    NlpOrdControl ordControl = nlpLDLOrderingControl(control);
    ordControl.ndLabels = labelMode ? 1 : 0;
    if (labelMode) {
      labels = static_cast<int32_t*>(nlpLDLAlloc(control, un > 0 ? un : 1, 4));
      if (labels == nullptr) {
        code = NLP_LDL_NO_MEMORY;
        goto fail;
      }
    }
    code = nlpOrdChoose(&ordControl, n, xadj, adjncy, static_cast<int32_t>(cap), nullptr, 1, perm,
                        iperm, &nDense, &method, 0.0, 1, -1.0, labels, S);
    control->orderingMethod = method;
    if (code == NLP_LDL_OK && labelMode && method == NLP_ORD_METHOD_ND)
      code = nlpLDLLabelledOrdering(control, n, nDense, colPtr, rowInd, labels, adj,
                                    static_cast<int64_t>(pat->adjBytes / 4), perm, iperm, S);
    nlpLDLRelease(control, &labels);
    if (code != NLP_LDL_OK) goto fail;
  }

  {
    // 7. Without pairs every column is a single pivot.
    if (!paired)
      for (int32_t j = 0; j < n; ++j) f->pivotMarks[j] = -2;
    int32_t* parent0 = S;
    int32_t* B = S + un;
    int32_t* post = S + 2 * un;
    int32_t* W4 = S + 3 * un;
    int32_t* parent = S + 7 * un;
    int32_t* counts = S + 8 * un;
    int32_t* tmp = S + 9 * un;
    // 9. Elimination tree in the ordering's numbering.
    nlpLDLEtree(n, colPtr, rowInd, perm, iperm, parent0, B);
    // 10. Postorder; perm, iperm and the tree renumbered by it.
    nlpLDLPostorder(n, parent0, post, W4);
    int32_t* postInv = B;
    for (int32_t k = 0; k < n; ++k) postInv[post[k]] = k;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t p = parent0[post[k]];
      parent[k] = (p == -1) ? -1 : postInv[p];
      tmp[k] = perm[post[k]];
    }
    for (int32_t k = 0; k < n; ++k) {
      perm[k] = tmp[k];
      iperm[tmp[k]] = k;
    }
    int32_t* tmpMarks = S + 10 * un;
    for (int32_t k = 0; k < n; ++k) tmpMarks[k] = f->pivotMarks[post[k]];
    for (int32_t k = 0; k < n; ++k) f->pivotMarks[k] = tmpMarks[k];
    // 11. Entries on or below the diagonal in the final numbering, and the
    //     column starts of that lower triangle (every factorization of the
    //     analysed pattern fills it at the same places).
    int64_t nLower = 0;
    pat->colStart[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t col = perm[j];
      for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p)
        if (iperm[rowInd[p]] >= j) ++nLower;
      pat->colStart[j + 1] = static_cast<int32_t>(nLower < INT32_MAX ? nLower : INT32_MAX);
    }
    pat->nLower = static_cast<int32_t>(nLower);
    // The graph is no longer needed: the adjacency area now holds the values
    // and then the row indices of the permuted lower triangle.
    pat->values = static_cast<double*>(pat->adjacency);
    pat->rowInd = reinterpret_cast<int32_t*>(pat->values + nLower);
    // 12. Column counts.
    nlpLDLColumnCounts(n, colPtr, rowInd, perm, iperm, parent, counts, &f->colWork, &f->nnzL, W4);
    if (f->nnzL >= 18446744073709551616.0) {
      code = NLP_LDL_TOO_LARGE;
      goto fail;
    }
    // 13. Supernodes, storage and tuning.
    f->orderedScheme = control->orderedFactor;
    code = nlpLDLSupernodes(control, n, colPtr, rowInd, nnzU, parent, counts, f, pat);
    if (code != NLP_LDL_OK) goto fail;
    // 14. Tile layout, update lists, slots and thread resources.
    if (f->parallel) {
      code = nlpLDLTileLayout(control, f);
      if (code != NLP_LDL_OK) goto fail;
    }
  }

  // Storage of L, the solve vector and the in-line workspace.
  f->values = static_cast<double*>(nlpLDLAlloc(control, static_cast<uint64_t>(f->nStored), 8));
  if (f->values == nullptr && f->nStored > 0) {
    code = NLP_LDL_NO_MEMORY;
    goto fail;
  }
  {
    const uint64_t R = roundUp32(un);
    pat->solveVector = static_cast<double*>(nlpLDLAlloc(control, 3 * R, 8));
    if (pat->solveVector == nullptr && n > 0) {
      code = NLP_LDL_NO_MEMORY;
      goto fail;
    }
    // The tile path works in the threads' areas and the update slots: only
    // the in-line factorization has a workspace of its own.
    const uint64_t w = f->parallel ? 0
                                   : static_cast<uint64_t>(f->updateWork) +
                                         static_cast<uint64_t>(f->panelWork);
    f->work = static_cast<double*>(nlpLDLAlloc(control, w, 8));
    if (f->work == nullptr && w > 0) {
      code = NLP_LDL_NO_MEMORY;
      goto fail;
    }
  }
  f->state = -1;
  f->analysed = 1;
  return NLP_LDL_OK;

fail:
  f->state = -1;
  return code;
}
