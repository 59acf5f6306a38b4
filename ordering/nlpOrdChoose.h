// nlpOrdChoose.h - the one entry through which the sparse LDL^T engine's
// analysis obtains a fill-reducing ordering of a symmetric pattern.
//
// Input is the adjacency graph of the pattern: no diagonal, every edge stored
// in both directions, 0-based.  The choice is among the identity (empty or
// dense pattern), approximate minimum degree, approximate minimum fill and
// multilevel nested dissection.  Codes are NlpOrdCode values.
#pragma once

#include <cstdint>

#include "ordering/NlpOrdControl.h"

// Entries of `work` that nlpOrdChoose needs for n vertices (8n + 2).
inline int64_t nlpOrdChooseWorkSize(int32_t n) { return 8 * static_cast<int64_t>(n) + 2; }

// Orders the graph (n, xadj, adjncy).
//   control      in, not modified: pool (all blocks), task (polled by nested
//                dissection for a stop request), matrixType (choice-table row),
//                ndLabels.  Minimum degree and minimum fill poll the current
//                host task themselves.
//   n            number of vertices (>= 0).
//   xadj         int32[n+1], overwritten on every path but the identity.
//   adjncy       int32[adjCapacity], neighbour lists, overwritten likewise.
//   adjCapacity  int32 slots available in adjncy; at least xadj[n] + n.
//   vertexMarks  int32[n] or null: -2 single vertex, -1 merged pair (weight mark+3).
//   statDense    statistical dense rule of minimum fill; row selector of types 3,4,6,7.
//   perm         int32[n], out: perm[k] = vertex at position k.
//   iperm        int32[n], out: iperm[v] = position of vertex v.
//   denseCount   out: dense vertices set aside (nested dissection only).
//   method       in: -1 automatic, 0 AMD, 1 AMF, other nested dissection;
//                out: the method used (3 for the identity).
//   imbalance    side weight ratio to its target; 0.0 takes the default table;
//                finite and positive otherwise (a ratio whose side limits do not
//                fit 32 bits is held at the 32-bit limits).
//   separatorsLast 1: separator vertices go behind every other non-dense vertex.
//   denseRatio   dense threshold factor; exactly -1.0 means 50.0.
//   labels       label-mode output (one per non-dense vertex) or null.
//   work         int32[nlpOrdChooseWorkSize(n)] caller workspace.
// Returns 0; 1 out of memory; 2 kept adjacency exceeds its capacity; 9 bad
// argument (null control or pool, n < 0, malformed xadj, xadj[n] + n above
// adjCapacity (checked before any entry of adjncy is read), index out of
// range, self loop, repeated or unmatched (asymmetric) entry, imbalance
// negative or not finite); 13 cancelled through the host task.  On a nonzero
// code perm and iperm are not valid.
int32_t nlpOrdChoose(const NlpOrdControl* control, int32_t n, int32_t* xadj, int32_t* adjncy,
                     int32_t adjCapacity, const int32_t* vertexMarks, int32_t statDense,
                     int32_t* perm, int32_t* iperm, int32_t* denseCount, int32_t* method,
                     double imbalance, int32_t separatorsLast, double denseRatio,
                     int32_t* labels, int32_t* work);

// Automatic choice of the method from the matrix type, the vertex count n,
// the average degree x and the statistical-dense switch: 0 minimum degree,
// 1 minimum fill, 2 nested dissection.
int32_t nlpOrdAutoChoice(int32_t matrixType, int32_t n, double x, int32_t statDense);

// Default imbalance of nested dissection for the matrix type, the number of
// separator tries and the working graph's average degree x.
double nlpOrdDefaultImbalance(int32_t matrixType, int32_t tries, double x);
