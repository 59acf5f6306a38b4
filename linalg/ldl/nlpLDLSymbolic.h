// nlpLDLSymbolic.h - graph, elimination tree, postorder and column counts of
// the sparse LDL^T analysis, and the relaxed supernodes, storage layout and
// thread and tile tuning that follow them.
//
// The input pattern is a compressed-column matrix with both triangles (order
// n, colPtr n+1, rowInd), checked by nlpLDLCheckPattern.  A fill-reducing
// permutation comes in pairs: perm[k] = input index at position k, iperm[v] =
// position of input index v.  "Column j in the new numbering" is input column
// perm[j] with every row i renumbered iperm[i]; none of these routines forms
// the permuted matrix, they read the input through perm and iperm.
#pragma once

#include <cstdint>

#include "linalg/ldl/NlpLDLFactor.h"

// 0 when the pattern is a well-formed symmetric pattern: colPtr[0] = 0,
// non-decreasing starts, rows in 0..n-1, no repeated entry in a column, and
// (i, j) stored exactly when (j, i) is.  9 otherwise.
//   mark  int32[n] workspace;  tcount int32[n+1] and trow int32[nnz] workspace
int32_t nlpLDLCheckPattern(int32_t n, const int32_t* colPtr, const int32_t* rowInd, int32_t* mark,
                           int32_t* tcount, int32_t* trow);

// Adjacency graph of the pattern without the diagonal: xadj (n+1), adjncy
// (colPtr[n] minus the diagonal entries).  Returns the number of edges stored.
int64_t nlpLDLBuildGraph(int32_t n, const int32_t* colPtr, const int32_t* rowInd, int32_t* xadj,
                         int32_t* adjncy);

// Elimination tree in the new numbering (Liu's algorithm with path
// compression).  parent[j] = -1 for roots.  ancestor: int32[n] workspace.
void nlpLDLEtree(int32_t n, const int32_t* colPtr, const int32_t* rowInd, const int32_t* perm,
                 const int32_t* iperm, int32_t* parent, int32_t* ancestor);

// Postorder of the forest `parent`: post[k] = vertex numbered k.  Children are
// visited in increasing order; the tree of root n-1 first, then the other
// roots in decreasing order.  work: int32[4n].
void nlpLDLPostorder(int32_t n, const int32_t* parent, int32_t* post, int32_t* work);

// Depth-first numbering of the trees listed in rootList (nRoots entries) with
// the child lists head/next: each vertex after all its children.  post
// receives the vertices in order; head is consumed; stack: int32[n] workspace.
void nlpForestPostorder(int32_t nRoots, const int32_t* rootList, int32_t* head,
                        const int32_t* next, int32_t* post, int32_t* stack);

// Column counts of L (diagonal included) of the postordered tree `parent` in
// the new numbering (Gilbert, Ng and Peyton: first descendants, previous
// leaves, union-find with path compression).  colWork = sum c(c-1) and
// nnzL = sum c - n, in double.  work: int32[4n].
void nlpLDLColumnCounts(int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                        const int32_t* perm, const int32_t* iperm, const int32_t* parent,
                        int32_t* counts, double* colWork, double* nnzL, int32_t* work);

// Supernodes, storage and tuning from the postordered tree and the counts (see
// nlpLDLSupernodes.cpp).  Fills the supernode fields of the factor, allocates
// its supernode arrays and row lists from the control's pool.  nnzU: strictly
// upper entries of the pattern.  Returns 0, 1 (memory) or 4 (too large).
int32_t nlpLDLSupernodes(NlpLDLControl* control, int32_t n, const int32_t* colPtr,
                         const int32_t* rowInd, int64_t nnzU, const int32_t* parent,
                         const int32_t* counts, NlpLDLFactor* factor, NlpLDLPattern* pattern);

// Thread tuning of the factorization from the measures c = superWork/nnzL and
// x = superWork/nnzU and W = superWork: sets parallel, factorThreads and
// possibly orderedScheme as the tile schemes would use them.
void nlpLDLTuneFactorThreads(const NlpLDLControl* control, NlpLDLFactor* factor, int32_t hasMarks,
                             double x);

// Thread count of the solve (solveThreads) from factorThreads and c.
void nlpLDLTuneSolveThreads(const NlpLDLControl* control, NlpLDLFactor* factor, int32_t hasMarks);

// Tile regrouping of the postordered supernodal tree (parents sParent): from
// every leaf h the walk climbs while (last column + 1 of the ancestor) -
// (first column of h) stays below 32, and the supernodes h .. the last
// ancestor reached (a contiguous range: an ancestor's subtree ends with it)
// become one.  Its row count r is its columns plus the rows below the
// ancestor's columns, which hold every row below of the supernodes it
// swallowed.  fsStart (nSuper + 1 first columns), ncols and rS (first-column
// row counts) are rewritten in place; desc: nSuper int32 scratch.  Returns
// the new number of supernodes.
int32_t nlpLDLRegroupLeaves(int32_t nSuper, int32_t* fsStart, int32_t* ncols, int32_t* rS,
                            const int32_t* sParent, int32_t* desc);

// Tile edge (tileSize) from factorThreads, the scheme and b = colWork/nnzL.
void nlpLDLChooseTileSize(NlpLDLFactor* factor, int32_t hasMarks, int32_t matrixType);

// Ordering under a matching pre-ordering (control parameter 3 or 4): pairs
// merged into single vertices, ordered by nlpOrdChoose, expanded with the
// members of a pair adjacent; with labelMode nested dissection labels its
// parts and the constrained minimum fill orders the merged vertices inside
// that frame (nlpLDLLabelledOrdering).  adj: the analysis' adjacency area of
// adjCapacity int32; perm, iperm: int32[n] out; marks: int32[n] out, -1 for
// a member of a pair, -2 for a single, in the new order; work: int32[8n+2].
// Returns 0, 1, 2, 5, 9 (values missing) or a code of the ordering.
int32_t nlpLDLPairedOrdering(NlpLDLControl* control, int32_t n, const int32_t* colPtr,
                             const int32_t* rowInd, const double* values, bool labelMode,
                             int32_t* adj, int64_t adjCapacity, int32_t* perm, int32_t* iperm,
                             int32_t* marks, int32_t* work);

// Label mode after nested dissection: the nk = n - nDense vertices the
// dissection kept (positions 0 .. nk-1 of perm) are ordered again by the
// constrained minimum fill, the dissection's labels (indexed by position) as
// groups; the dense vertices keep the last positions.  The graph (gPtr,
// gInd: n + 1 starts and neighbour lists, self loops skipped, no repeated
// entries) is read, the kept part numbered by position is built in adj
// (adjInts int32; it must not hold the graph).  perm, iperm: int32[n], in
// and out.  S: 10n + 1 int32 scratch.  Returns 0 or 2.
int32_t nlpLDLLabelledOrdering(const NlpLDLControl* control, int32_t n, int32_t nDense,
                               const int32_t* gPtr, const int32_t* gInd, const int32_t* labels,
                               int32_t* adj, int64_t adjInts, int32_t* perm, int32_t* iperm,
                               int32_t* S);
