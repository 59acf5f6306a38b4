// nlpOrdAmd.h - approximate minimum degree (AMD) and approximate minimum fill
// (AMF) orderings of a symmetric graph, and the assembly-tree postorder.
//
// Both are the quotient-graph elimination of Amestoy, Davis and Duff (element
// absorption, supervariables, approximate external degrees, aggressive
// absorption); AMD picks the supervariable of least approximate degree, AMF
// the one of least approximate fill.  All arrays are int32 and supplied by the
// caller; nothing is allocated.  FLIP(x) = -x - 2 marks absorbed vertices.
#pragma once

#include <cstdint>

#include "nlp_host.h"

inline int32_t nlpOrdFlip(int32_t x) { return -x - 2; }

// Approximate minimum degree.
//   n        vertex count.
//   pe       int32[n+1] in: adjacency starts in iw, pe[n] = entries;
//            out: assembly-tree parent of each vertex, -1 for roots.
//   iw       int32[iwLen] in: lists (no self loops, both directions); destroyed.
//   len      int32[n] in: list lengths; destroyed.
//   iwLen    capacity of iw, at least pFree + n.
//   pFree    first free slot of iw (= pe[n]).
//   nv       int32[n] out: supervariable sizes (0 absorbed or dense).
//   next     int32[n] out: position of each vertex (inverse permutation).
//   last     int32[n] out: vertex at each position (permutation).
//   head, elen, degree, w   int32[n] workspace (elen returns front sizes).
//   statDense  1: statistical dense rule; 0: threshold rule below.
//   matrixType control parameter 1: types 1 and 2 use 50 x (integer average
//            degree) as the dense threshold, others min(n, max(16, 10 sqrt n)).
//   sqrtDense  1 forces the square-root threshold.
// Returns 0, or 13 when the current host task's state word reads 1 before a
// pivot (outputs then incomplete).
int32_t nlpOrdAMD(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                  int32_t pFree, int32_t* nv, int32_t* next, int32_t* last, int32_t* head,
                  int32_t* elen, int32_t* degree, int32_t* w, int32_t statDense,
                  int32_t matrixType, int32_t sqrtDense);

// Approximate minimum fill: as nlpOrdAMD, with head of n+1 entries and the
// extra workspace score (int32[n]).  Returns 0 or 13.
int32_t nlpOrdAMF(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                  int32_t pFree, int32_t* nv, int32_t* next, int32_t* last, int32_t* head,
                  int32_t* elen, int32_t* degree, int32_t* w, int32_t* score,
                  int32_t statDense, int32_t matrixType, int32_t sqrtDense);

// Constrained approximate minimum fill: vertices are eliminated group by group in
// increasing label order (no vertex of a higher label before every vertex of the lower
// ones), by least fill score inside a group; mass elimination and supervariables never
// join vertices of different labels.  Dense rule: degree above min(n, max(16, 10 sqrt n)).
// Does not poll the host task.
//   labels      int32[n] group of each vertex, 0 .. n-1 (not modified).
//   groupOrder  int32[n] workspace.
//   matrixType  control parameter 1: 0 divides the fill score by 2 sqrt(size).
// Other arguments as nlpOrdAMF (head n+1 entries; next = positions, last = permutation).
// Returns 0, or 2 for a label outside 0 .. n-1 or an inconsistent graph (a group with live
// vertices and empty buckets, a pivot list outside iw).
int32_t nlpOrdAMFConstrained(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                             int32_t pFree, const int32_t* labels, int32_t* nv, int32_t* next,
                             int32_t* last, int32_t* head, int32_t* elen, int32_t* degree,
                             int32_t* w, int32_t* score, int32_t* groupOrder,
                             int32_t matrixType);

// Postorder of the assembly tree.
//   parent    int32[n] parent of each node, -1 for a root (not modified).
//   nv        int32[n] nodes with nv > 0 take part (not modified).
//   frontSize int32[n] front size; the largest child of a node is ordered
//             last (a later child wins a tie) (not modified).
//   order     int32[n] out: postorder number of each node, -1 for others.
//   child, sibling, stack  int32[n] workspace.
// Returns the number of nodes numbered.
int32_t nlpOrdTreePostorder(int32_t n, const int32_t* parent, const int32_t* nv,
                            const int32_t* frontSize, int32_t* order, int32_t* child,
                            int32_t* sibling, int32_t* stack);
