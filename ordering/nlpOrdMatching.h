// nlpOrdMatching.h - matching pre-orderings of the sparse LDL^T analysis:
// they pair the variables of a symmetric indefinite matrix into candidate
// 2x2 pivots through a maximum-weight matching (nlpMatch.h) before the
// fill-reducing ordering.
//
// Input: order n and the matrix in compressed columns with both triangles
// stored (colPtr int32[n+1], rowInd, values; nnz = colPtr[n]); only the
// pattern and the magnitudes are read.  Results:
//   prePerm     int32[n]: the singles and pairs in their final order (a pair
//               takes two consecutive entries)
//   nSingles, nPairs: nSingles + 2 nPairs = n
//   pivotMarks  int32[6n] workspace; on return its first n entries hold -2
//               for a single, -1 for a member of a pair
//   realWork    double[nnz + 2n] workspace
// The matching's heap (capacity n, from pool) is the only allocation.
// Codes: 0; 1 the heap cannot be allocated; 2 inconsistent sizes, workspace
// or matching; 5 an empty or all-zero column, a row without non-zero entry,
// or (strict 1) no matching of every column.
#pragma once

#include <cstdint>

#include "nlp_host.h"

// Weighted matching of the whole matrix, read as a permutation whose cycles
// are split into singles and pairs (long cycles by the overlap of the
// columns' row sets).
int32_t nlpOrdMatching(NlpHostPool* pool, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                       const double* values, int32_t strict, int32_t* prePerm, int32_t* nSingles,
                       int32_t* nPairs, int32_t* pivotMarks, double* realWork);

// Two-block matching: the first n1 variables and the other n2 = n - n1 form
// two blocks; each variable of the smaller block is paired with one of the
// larger through a large entry of the off-diagonal block, the unmatched
// variables of the larger block stay single.  Every pair holds the
// first-block variable first.  n1 + n2 != n, or a negative block, gives 2.
int32_t nlpOrdMatching2Block(NlpHostPool* pool, int32_t n, int32_t n1, int32_t n2,
                             const int32_t* colPtr, const int32_t* rowInd, const double* values,
                             int32_t strict, int32_t* prePerm, int32_t* nSingles, int32_t* nPairs,
                             int32_t* pivotMarks, double* realWork);
