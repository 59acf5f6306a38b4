// nlpLDLPairedOrdering.cpp - the analysis' ordering under a matching
// pre-ordering: the weighted (control parameter 3) or two-block (parameter
// 4) matching pairs variables into 2x2 pivot candidates; each pair becomes
// one graph vertex of weight 2 (the union of both members' adjacencies), the
// merged graph is ordered by the ordering choice, and the order is expanded
// again with the members of a pair next to each other.
//
// Scratch (from the control's pool, freed before return): 9n + 2 int32 and
// nnz + 2n doubles for the matching.
#include <climits>

#include "linalg/ldl/nlpLDLSymbolic.h"
#include "ordering/nlpOrdChoose.h"
#include "ordering/nlpOrdMatching.h"

int32_t nlpLDLPairedOrdering(NlpLDLControl* control, int32_t n, const int32_t* colPtr,
                             const int32_t* rowInd, const double* values, bool labelMode,
                             int32_t* adj, int64_t adjCapacity, int32_t* perm, int32_t* iperm,
                             int32_t* marks, int32_t* work) {
  if (values == nullptr && colPtr[n] > 0) return NLP_LDL_BAD_ARGUMENT;
  const uint64_t un = static_cast<uint64_t>(n);
  int32_t* iw = static_cast<int32_t*>(nlpLDLAlloc(control, 9 * un + 2, 4));
  double* real = static_cast<double*>(nlpLDLAlloc(control, uint64_t(colPtr[n]) + 2 * un + 1, 8));
  if (iw == nullptr || real == nullptr) {
    nlpLDLRelease(control, &iw);
    nlpLDLRelease(control, &real);
    return NLP_LDL_NO_MEMORY;
  }
  int32_t* inMarks = iw;           // [0, n): mark of every input variable
  int32_t* prePerm = iw + 7 * un + 2;  // singles and pairs, in order
  int32_t* vid = iw + 8 * un + 2;      // input variable -> merged vertex
  int32_t nSingles = 0, nPairs = 0;
  int32_t code =
      control->useMatching2Block
          ? nlpOrdMatching2Block(control->pool, n, control->block1Size, n - control->block1Size,
                                 colPtr, rowInd, values, control->strictMatching, prePerm,
                                 &nSingles, &nPairs, iw, real)
          : nlpOrdMatching(control->pool, n, colPtr, rowInd, values, control->strictMatching,
                           prePerm, &nSingles, &nPairs, iw, real);
  nlpLDLRelease(control, &real);
  const int32_t nv = nSingles + nPairs;
  if (code == NLP_LDL_OK && nSingles + 2 * nPairs != n) code = NLP_LDL_STRUCTURE;
  if (code != NLP_LDL_OK) {
    nlpLDLRelease(control, &iw);
    return code;
  }
  // Merged vertices: group g holds prePerm[groupStart[g] .. groupStart[g+1]).
  int32_t* groupStart = iw + un;            // nv + 1
  int32_t* vMarks = iw + 2 * un + 1;        // nv
  int32_t* permC = iw + 3 * un + 1;         // nv
  int32_t* ipermC = iw + 4 * un + 1;        // nv
  int32_t* stamp = iw + 5 * un + 1;         // nv (ends before prePerm)
  {
    int32_t g = 0;
    for (int32_t k = 0; k < n; ++g) {
      groupStart[g] = k;
      const int32_t size = (inMarks[prePerm[k]] == -1) ? 2 : 1;
      vMarks[g] = (size == 2) ? -1 : -2;
      for (int32_t q = 0; q < size; ++q) vid[prePerm[k + q]] = g;
      k += size;
      if (k > n || g >= nv) {
        nlpLDLRelease(control, &iw);
        return NLP_LDL_STRUCTURE;
      }
    }
    groupStart[nv] = n;
  }
  for (int32_t g = 0; g < nv; ++g) stamp[g] = -1;
  // Adjacency of the merged graph: union of the members' neighbours, without
  // duplicates and without the vertex itself.
  int32_t* xadj = adj;
  int32_t* adjncy = adj + un + 1;
  int64_t fill = 0;
  for (int32_t g = 0; g < nv; ++g) {
    xadj[g] = static_cast<int32_t>(fill);
    stamp[g] = g;
    for (int32_t k = groupStart[g]; k < groupStart[g + 1]; ++k) {
      const int32_t v = prePerm[k];
      for (int32_t p = colPtr[v]; p < colPtr[v + 1]; ++p) {
        const int32_t h = vid[rowInd[p]];
        if (stamp[h] == g) continue;
        stamp[h] = g;
        adjncy[fill++] = h;
      }
    }
  }
  xadj[nv] = static_cast<int32_t>(fill);
  int64_t cap = adjCapacity - static_cast<int64_t>(n) - 1;
  if (cap > INT_MAX) cap = INT_MAX;
  int32_t nDense = 0;
  int32_t method = control->orderingMethod;
  NlpOrdControl ordControl = nlpLDLOrderingControl(control);
  ordControl.ndLabels = labelMode ? 1 : 0;
  // Label mode: the labels, and a copy of the merged graph (the ordering
  // rewrites it) for the constrained ordering.
  int32_t* labels = nullptr;
  int32_t* graph = nullptr;
  if (labelMode) {
    labels = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(nv) + 1, 4));
    graph = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(nv) + 1 + uint64_t(fill), 4));
    if (labels == nullptr || graph == nullptr) code = NLP_LDL_NO_MEMORY;
    for (int64_t k = 0; code == NLP_LDL_OK && k <= nv + fill; ++k)
      graph[k] = (k <= nv) ? xadj[k] : adjncy[k - nv - 1];
  }
  if (code == NLP_LDL_OK)
    code = nlpOrdChoose(&ordControl, nv, xadj, adjncy, static_cast<int32_t>(cap),
                        (nPairs > 0) ? vMarks : nullptr, 1, permC, ipermC, &nDense, &method, 0.0,
                        1, -1.0, labels, work);
  control->orderingMethod = method;
  if (code == NLP_LDL_OK && labelMode && method == NLP_ORD_METHOD_ND)
    code = nlpLDLLabelledOrdering(control, nv, nDense, graph, graph + nv + 1, labels, adj,
                                  adjCapacity, permC, ipermC, work);
  nlpLDLRelease(control, &labels);
  nlpLDLRelease(control, &graph);
  if (code == NLP_LDL_OK) {
    // Expansion: a pair gives two consecutive columns in pre-ordering order.
    int32_t j = 0;
    for (int32_t k = 0; k < nv; ++k) {
      const int32_t g = permC[k];
      for (int32_t q = groupStart[g]; q < groupStart[g + 1]; ++q) {
        perm[j] = prePerm[q];
        marks[j] = vMarks[g];
        ++j;
      }
    }
    if (j != n) code = NLP_LDL_STRUCTURE;
    for (int32_t k = 0; k < n && code == NLP_LDL_OK; ++k) iperm[perm[k]] = k;
  }
  nlpLDLRelease(control, &iw);
  return code;
}
