// nlpOrdMatching2Block.cpp - two-block matching pre-ordering (see
// nlpOrdMatching.h).
//
// The off-diagonal block B has o = min(n1, n2) columns (the variables of the
// smaller block) and t = max(n1, n2) rows (those of the larger block).
// Workspace during the run (integers: the pivotMarks array, 6n entries):
//   [0, o)  B's colMatch, the marks of all n variables at the end
//   [n, n + t)  B's rowMatch          [2n, 2n + o + 1)  B's column starts
//   from 2n + o + 1: zero-list heads, then the search's previous columns (o),
//   finished flags, batch list and heap positions (t each)
// Reals (nnz + 2n): B's values then costs [0, J); from h = nnz/2 the row
// duals (t), the column maxima then distances (t), then B's row indices as
// int32, two per slot.
#include "ordering/nlpOrdMatching.h"

#include "ordering/nlpMatch.h"

int32_t nlpOrdMatching2Block(NlpHostPool* pool, int32_t n, int32_t n1, int32_t n2,
                             const int32_t* colPtr, const int32_t* rowInd, const double* values,
                             int32_t strict, int32_t* prePerm, int32_t* nSingles, int32_t* nPairs,
                             int32_t* pivotMarks, double* realWork) {
  if (n < 0 || n1 < 0 || n2 < 0 || int64_t{n1} + n2 != n) return NLP_MATCH_INCONSISTENT;
  const int64_t nnz = colPtr[n];
  const bool firstSmaller = n1 < n2;
  const int32_t o = firstSmaller ? n1 : n2, t = firstSmaller ? n2 : n1;
  // B's column k: variable k (first block smaller, rows n1.. shifted down)
  // or variable n1 + k (rows below n1).
  auto inB = [&](int32_t row) { return firstSmaller ? row >= n1 : row < n1; };
  auto column = [&](int32_t k) { return firstSmaller ? k : n1 + k; };
  int64_t J = 0;
  for (int32_t k = 0; k < o; ++k)
    for (int32_t e = colPtr[column(k)]; e < colPtr[column(k) + 1]; ++e) J += inB(rowInd[e]) ? 1 : 0;
  const int64_t h = nnz / 2;
  if (J > h || h + 2 * int64_t{t} + (J + 1) / 2 > nnz + 2 * int64_t{n}) return NLP_MATCH_INCONSISTENT;
  int32_t* iw = pivotMarks;
  int32_t* colMatch = iw;
  int32_t* rowMatch = iw + n;
  int32_t* bStart = iw + 2 * n;
  int32_t* zeroHead = bStart + o + 1;
  double* bValues = realWork;
  double* rowDual = realWork + h;
  double* colMax = rowDual + t;
  int32_t* bRows = reinterpret_cast<int32_t*>(colMax + t);
  // B column by column, entries in storage order.
  int32_t q = 0;
  bStart[0] = 0;
  for (int32_t k = 0; k < o; ++k) {
    for (int32_t e = colPtr[column(k)]; e < colPtr[column(k) + 1]; ++e)
      if (inB(rowInd[e])) {
        bRows[q] = firstSmaller ? rowInd[e] - n1 : rowInd[e];
        bValues[q] = values[e];
        ++q;
      }
    bStart[k + 1] = q;
  }
  int32_t code = nlpMatchCosts(o, bStart, bValues, colMax, bValues);
  if (code != NLP_MATCH_OK) return code;
  int32_t matched = 0;
  code = nlpMatchDuals(t, o, bStart, bRows, bValues, rowDual, colMatch, rowMatch, &matched, zeroHead);
  if (code != NLP_MATCH_OK) return code;
  if (matched < o) {
    code = nlpMatchWeighted(pool, t, o, bStart, bRows, strict, bValues, colMatch, rowMatch, &matched,
                            zeroHead, colMax);
    if (code != NLP_MATCH_OK) return code;
  }
  // Along the larger block: matched rows make pairs (first-block variable
  // first), the others stay single.
  int32_t out = 0, singles = 0, pairs = 0;
  for (int32_t r = 0; r < t; ++r) {
    const int32_t v = firstSmaller ? n1 + r : r;
    const int32_t k = rowMatch[r];
    if (k < 0) {
      prePerm[out++] = v;
      pivotMarks[v] = -2;
      ++singles;
    } else {
      const int32_t u = firstSmaller ? k : n1 + k;
      prePerm[out++] = firstSmaller ? u : v;
      prePerm[out++] = firstSmaller ? v : u;
      pivotMarks[u] = pivotMarks[v] = -1;
      ++pairs;
    }
  }
  if (singles + 2 * pairs != n) return NLP_MATCH_INCONSISTENT;
  *nSingles = singles;
  *nPairs = pairs;
  return NLP_MATCH_OK;
}
