// nlpOrdMatching.cpp - weighted matching pre-ordering (see nlpOrdMatching.h).
//
// Workspace during the run (integers: the pivotMarks array, 6n entries):
//   [0, n)    colMatch, then the marks        [n, 2n)  rowMatch
//   [2n, 3n)  zero-list heads; the search's previous columns; cycle ends
//   [3n, 4n)  the search's finished flags; cycle members, cycle after cycle
//   [4n, 5n)  the search's batch list; row markers of the overlap count
//   [5n, 6n)  the search's heap positions
// Reals (nnz + 2n): costs then reduced costs; row duals then the pair scores
// (per variable); column maxima then the tentative distances.
#include "ordering/nlpOrdMatching.h"

#include <utility>

#include "ordering/nlpMatch.h"

namespace {

// |S(a) and S(b)| / |S(a) or S(b)| of the row sets of columns a and b; the
// rows of the shorter column are marked in mark (all -1 before and after).
double overlap(const int32_t* colPtr, const int32_t* rowInd, int32_t a, int32_t b, int32_t* mark) {
  const int32_t la = colPtr[a + 1] - colPtr[a], lb = colPtr[b + 1] - colPtr[b];
  if (lb < la) std::swap(a, b);
  for (int32_t e = colPtr[a]; e < colPtr[a + 1]; ++e) mark[rowInd[e]] = a;
  int32_t common = 0;
  for (int32_t e = colPtr[b]; e < colPtr[b + 1]; ++e) common += (mark[rowInd[e]] == a) ? 1 : 0;
  for (int32_t e = colPtr[a]; e < colPtr[a + 1]; ++e) mark[rowInd[e]] = -1;
  const int32_t uni = la + lb - common;
  return uni > 0 ? static_cast<double>(common) / uni : 0.0;
}

}  // namespace

int32_t nlpOrdMatching(NlpHostPool* pool, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                       const double* values, int32_t strict, int32_t* prePerm, int32_t* nSingles,
                       int32_t* nPairs, int32_t* pivotMarks, double* realWork) {
  if (n < 0) return NLP_MATCH_INCONSISTENT;
  const int64_t nnz = colPtr[n];
  int32_t* iw = pivotMarks;
  int32_t* colMatch = iw;
  int32_t* rowMatch = iw + n;
  double* cost = realWork;
  double* rowDual = realWork + nnz;
  double* colMax = realWork + nnz + n;
  int32_t code = nlpMatchCosts(n, colPtr, values, colMax, cost);
  if (code != NLP_MATCH_OK) return code;
  int32_t matched = 0;
  code = nlpMatchDuals(n, n, colPtr, rowInd, cost, rowDual, colMatch, rowMatch, &matched, iw + 2 * n);
  if (code != NLP_MATCH_OK) return code;
  if (matched < n) {
    code = nlpMatchWeighted(pool, n, n, colPtr, rowInd, strict, cost, colMatch, rowMatch, &matched,
                            iw + 2 * n, colMax);
    if (code != NLP_MATCH_OK) return code;
  }

  // Cycle split of sigma(j) = colMatch[j]; colMatch becomes the marks.
  int32_t* cycleEnd = iw + 2 * n;
  int32_t* members = iw + 3 * n;
  int32_t* mark = iw + 4 * n;
  double* score = rowDual;
  for (int32_t i = 0; i < n; ++i) mark[i] = -1;
  int32_t out = 0, singles = 0, pairs = 0, nCycles = 0, nMembers = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (colMatch[j] < 0) continue;
    const int32_t s = colMatch[j];
    if (s >= n) return NLP_MATCH_INCONSISTENT;
    if (s == j) {
      colMatch[j] = -2;
      prePerm[out++] = j;
      ++singles;
      continue;
    }
    if (colMatch[s] < 0) return NLP_MATCH_INCONSISTENT;
    if (colMatch[s] == j) {
      colMatch[j] = colMatch[s] = -1;
      prePerm[out++] = j;
      prePerm[out++] = s;
      ++pairs;
      continue;
    }
    // A longer cycle: members in cycle order, all marked -1.
    const int32_t first = nMembers;
    for (int32_t c = j;;) {
      const int32_t next = colMatch[c];
      members[nMembers++] = c;
      colMatch[c] = -1;
      if (next == j) break;
      if (next < 0 || next >= n || colMatch[next] < 0) return NLP_MATCH_INCONSISTENT;
      c = next;
    }
    const int32_t L = nMembers - first;
    const int32_t* cm = members + first;
    for (int32_t k = 0; k < L; ++k) {
      const double rho = overlap(colPtr, rowInd, cm[k], cm[(k + 1) % L], mark);
      score[cm[k]] = (k < 2) ? rho : rho * score[cm[k - 2]];
    }
    cycleEnd[nCycles++] = nMembers;
  }
  // Long cycles, in the order found, behind the singles and short pairs.
  for (int32_t q = 0, begin = 0; q < nCycles; begin = cycleEnd[q++]) {
    const int32_t* cm = members + begin;
    const int32_t L = cycleEnd[q] - begin;
    auto sc = [&](int32_t k) { return score[cm[k]]; };
    auto emitPairs = [&](int32_t from, int32_t to) {  // (c_from, c_from+1), ... below to
      for (int32_t k = from; k + 1 < to; k += 2) {
        prePerm[out++] = cm[k];
        prePerm[out++] = cm[k + 1];
        ++pairs;
      }
    };
    if (L % 2 == 0) {
      if (sc(L - 2) > sc(L - 1)) {
        emitPairs(0, L);
      } else {
        prePerm[out++] = cm[0];
        prePerm[out++] = cm[L - 1];
        ++pairs;
        emitPairs(1, L - 1);
      }
      continue;
    }
    // Odd: the member left single maximises the product of the remaining
    // pairs' ratios (ties keep the earliest).
    int32_t best = 0;
    double bestValue = sc(L - 2);
    const double v1 = sc(0) > 0.0 ? sc(L - 1) / sc(0) : 0.0;
    if (v1 > bestValue) {
      best = 1;
      bestValue = v1;
    }
    for (int32_t t = 0; t <= L - 3; ++t) {
      const int32_t x = ((L - 2 - t) % 2 == 0) ? L - 1 : L - 2;
      const double v = sc(t + 1) > 0.0 ? sc(t) * sc(x) / sc(t + 1) : 0.0;
      if (v > bestValue) {
        best = t + 2;
        bestValue = v;
      }
    }
    int32_t end = L;
    if (best % 2 == 1) {
      prePerm[out++] = cm[0];
      prePerm[out++] = cm[L - 1];
      ++pairs;
      emitPairs(1, best);
      end = L - 1;
    } else {
      emitPairs(0, best);
    }
    prePerm[out++] = cm[best];
    colMatch[cm[best]] = -2;
    ++singles;
    emitPairs(best + 1, end);
  }
  if (out != n || singles + 2 * pairs != n) return NLP_MATCH_INCONSISTENT;
  *nSingles = singles;
  *nPairs = pairs;
  return NLP_MATCH_OK;
}
