// nlpLDLSymbolic.cpp - pattern check, adjacency graph, elimination tree,
// postorder and column counts of the sparse LDL^T analysis.
//
// Input: a compressed-column pattern with both triangles (colPtr n+1, rowInd),
// read in the new numbering through perm/iperm (see nlpLDLSymbolic.h).  All
// workspace is supplied by the caller; nothing allocates.
#include "linalg/ldl/nlpLDLSymbolic.h"

int32_t nlpLDLCheckPattern(int32_t n, const int32_t* colPtr, const int32_t* rowInd, int32_t* mark,
                           int32_t* tcount, int32_t* trow) {
  if (colPtr[0] != 0) return NLP_LDL_BAD_ARGUMENT;
  for (int32_t j = 0; j < n; ++j)
    if (colPtr[j + 1] < colPtr[j]) return NLP_LDL_BAD_ARGUMENT;
  for (int32_t i = 0; i < n; ++i) {
    mark[i] = -1;
    tcount[i] = 0;
  }
  tcount[n] = 0;
  // Rows in range, no repeated entry in a column; count the entries per row.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) {
      const int32_t i = rowInd[p];
      if (i < 0 || i >= n || mark[i] == j) return NLP_LDL_BAD_ARGUMENT;
      mark[i] = j;
      ++tcount[i + 1];
    }
  for (int32_t i = 0; i < n; ++i) tcount[i + 1] += tcount[i];
  // Transpose: trow[tcount[i] ..] = the columns holding row i.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) trow[tcount[rowInd[p]]++] = j;
  for (int32_t i = n; i > 0; --i) tcount[i] = tcount[i - 1];
  tcount[0] = 0;
  // Symmetric: row j of A (column j of A') holds the same indices as column j.
  for (int32_t i = 0; i < n; ++i) mark[i] = -1;
  for (int32_t j = 0; j < n; ++j) {
    if (tcount[j + 1] - tcount[j] != colPtr[j + 1] - colPtr[j]) return NLP_LDL_BAD_ARGUMENT;
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p) mark[rowInd[p]] = j;
    for (int32_t p = tcount[j]; p < tcount[j + 1]; ++p)
      if (mark[trow[p]] != j) return NLP_LDL_BAD_ARGUMENT;
  }
  return NLP_LDL_OK;
}

int64_t nlpLDLBuildGraph(int32_t n, const int32_t* colPtr, const int32_t* rowInd, int32_t* xadj,
                         int32_t* adjncy) {
  int64_t e = 0;
  xadj[0] = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t p = colPtr[j]; p < colPtr[j + 1]; ++p)
      if (rowInd[p] != j) adjncy[e++] = rowInd[p];
    xadj[j + 1] = static_cast<int32_t>(e);
  }
  return e;
}

void nlpLDLEtree(int32_t n, const int32_t* colPtr, const int32_t* rowInd, const int32_t* perm,
                 const int32_t* iperm, int32_t* parent, int32_t* ancestor) {
  for (int32_t j = 0; j < n; ++j) {
    parent[j] = -1;
    ancestor[j] = -1;
    const int32_t col = perm[j];
    // Rows i < j of column j: climb from i to the root of its current subtree.
    for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p) {
      int32_t i = iperm[rowInd[p]];
      while (i != -1 && i < j) {
        const int32_t next = ancestor[i];
        ancestor[i] = j;
        if (next == -1) {
          parent[i] = j;
          break;
        }
        if (next == j) break;
        i = next;
      }
    }
  }
}

void nlpForestPostorder(int32_t nRoots, const int32_t* rootList, int32_t* head,
                        const int32_t* next, int32_t* post, int32_t* stack) {
  int32_t k = 0;
  for (int32_t r = 0; r < nRoots; ++r) {
    // stack[0..top] is the path from the root to the current vertex; head[v]
    // is advanced past every child already stacked.
    int32_t top = 0;
    stack[0] = rootList[r];
    while (top >= 0) {
      const int32_t v = stack[top];
      const int32_t c = head[v];
      if (c == -1) {
        --top;
        post[k++] = v;
      } else {
        head[v] = next[c];
        stack[++top] = c;
      }
    }
  }
}

void nlpLDLPostorder(int32_t n, const int32_t* parent, int32_t* post, int32_t* work) {
  int32_t* head = work;
  int32_t* next = work + n;
  int32_t* stack = work + 2 * n;
  int32_t* roots = work + 3 * n;
  for (int32_t j = 0; j < n; ++j) head[j] = -1;
  // Children pushed at the head of their parent's list from n-2 down to 0, so
  // every list is increasing; roots: n-1 first, then the others decreasing.
  int32_t nRoots = 0;
  if (n > 0) roots[nRoots++] = n - 1;
  for (int32_t j = n - 2; j >= 0; --j) {
    const int32_t p = parent[j];
    if (p == -1) {
      roots[nRoots++] = j;
    } else {
      next[j] = head[p];
      head[p] = j;
    }
  }
  nlpForestPostorder(nRoots, roots, head, next, post, stack);
}

void nlpLDLColumnCounts(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                        const int32_t* perm, const int32_t* iperm, const int32_t* parent,
                        int32_t* counts, double* colWork, double* nnzL, int32_t* work) {
  int32_t* first = work;
  int32_t* maxfirst = work + n;
  int32_t* prevleaf = work + 2 * n;
  int32_t* ancestor = work + 3 * n;
  int32_t* delta = counts;
  for (int32_t j = 0; j < n; ++j) {
    first[j] = -1;
    maxfirst[j] = -1;
    prevleaf[j] = -1;
    ancestor[j] = j;
  }
  // The tree is postordered: vertex k is numbered k.  first[j] = the smallest
  // descendant of j; delta[j] = 1 for leaves.
  for (int32_t k = 0; k < n; ++k) {
    delta[k] = (first[k] == -1) ? 1 : 0;
    for (int32_t j = k; j != -1 && first[j] == -1; j = parent[j]) first[j] = k;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (parent[j] != -1) --delta[parent[j]];
    const int32_t col = perm[j];
    // Rows i > j of column j: j is a leaf of the row subtree of i when
    // first[j] > maxfirst[i].
    for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p) {
      const int32_t i = iperm[rowInd[p]];
      if (i <= j || first[j] <= maxfirst[i]) continue;
      maxfirst[i] = first[j];
      const int32_t jprev = prevleaf[i];
      prevleaf[i] = j;
      ++delta[j];
      if (jprev == -1) continue;  // first leaf: the root of the subtree is i
      // Least common ancestor of jprev and j, with path compression.
      int32_t q = jprev;
      while (q != ancestor[q]) q = ancestor[q];
      for (int32_t s = jprev; s != q;) {
        const int32_t sp = ancestor[s];
        ancestor[s] = q;
        s = sp;
      }
      --delta[q];
    }
    if (parent[j] != -1) ancestor[j] = parent[j];
  }
  // Sum the differences up the tree: counts[j] = column count with diagonal.
  for (int32_t j = 0; j < n; ++j)
    if (parent[j] != -1) counts[parent[j]] += counts[j];
  double cw = 0.0, nz = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double c = counts[j];
    cw += c * (c - 1.0);
    nz += c;
  }
  *colWork = cw;
  *nnzL = nz - n;
}
