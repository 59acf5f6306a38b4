// nlpMatch.h - weighted bipartite matching of the columns of a sparse m x n
// matrix (m >= n) to distinct rows, favouring entries of small cost: dual
// values and a greedy pass along zero reduced costs (nlpMatchDuals), then
// shortest augmenting paths over the reduced costs (nlpMatchWeighted).
//
// The matrix: compressed columns colPtr (int32[n+1]) and rowInd, one cost per
// entry (0 or more; the largest finite double marks an entry that must not be
// used).  colMatch[j] is the row matched to column j, rowMatch[i] the column
// matched to row i, -1 when unmatched.  Codes are those of the sparse LDL^T
// engine: 0 success, 1 memory, 2 inconsistent input, 5 matching failure.
#pragma once

#include <cstdint>

#include "nlp_host.h"

enum NlpMatchCode : int32_t {
  NLP_MATCH_OK = 0,
  NLP_MATCH_NO_MEMORY = 1,
  NLP_MATCH_INCONSISTENT = 2,
  NLP_MATCH_FAILED = 5,
};

// Row duals (smallest cost of each row), reduced costs and a greedy matching
// along zero reduced costs.
//   cost      double[colPtr[n]], in: costs; out: reduced costs (0 or more)
//   rowDual   double[m] out
//   colMatch  int32[n] out; rowMatch int32[m] out; *matched out: columns matched
//   zeroHead  int32[n] workspace (heads of the zero lists)
// Returns 0, or 5 when a row has no usable entry.
int32_t nlpMatchDuals(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                      double* cost, double* rowDual, int32_t* colMatch, int32_t* rowMatch,
                      int32_t* matched, int32_t* zeroHead);

// Completes the matching by shortest augmenting paths over the reduced costs
// of nlpMatchDuals.  *matched: in the count already matched, out the count
// matched by search.  intWork: int32[n + 3m]; dist: double[m].  With strict 0
// the columns left without a path receive the lowest unmatched rows in
// increasing order, so that every column is matched on return 0.  Returns 0;
// 1 the heap (capacity m, from pool) cannot be allocated; 5 strict and a
// column has no augmenting path.
int32_t nlpMatchWeighted(NlpHostPool* pool, int32_t m, int32_t n, const int32_t* colPtr,
                         const int32_t* rowInd, int32_t strict, const double* cost,
                         int32_t* colMatch, int32_t* rowMatch, int32_t* matched,
                         int32_t* intWork, double* dist);

// Costs of a column-scaled matrix for the matching: cost = ln(cmax_j / |a_ij|)
// with cmax_j the largest magnitude of column j, the largest finite double for
// a stored zero.  colMax: double[n] out.  Returns 0, or 5 for a column that is
// empty or all zero (checked for every column before any cost is written).
int32_t nlpMatchCosts(int32_t n, const int32_t* colPtr, const double* values, double* colMax,
                      double* cost);
