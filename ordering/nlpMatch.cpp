// nlpMatch.cpp - weighted bipartite matching (see nlpMatch.h).
//
// Zero lists: the zero-reduced-cost entries of column j form a list from
// zeroHead[j] threaded through the cost slots of its entries (each holds the
// next entry's index as a double) until the greedy pass ends; then every
// entry still listed gets reduced cost 0.
//
// The search for column j keeps per row a tentative distance (the sum of the
// reduced costs of the entries entering the path), a finished flag, and its
// place: in the heap, in the batch list (rows within a relative 1e-14 of the
// heap minimum, handled together without heap operations) or absent.  Only the
// rows touched are reset after each search.
#include "ordering/nlpMatch.h"

#include <cfloat>
#include <cmath>

#include "ordering/NlpMatchHeap.h"

namespace {

constexpr double kUnusable = DBL_MAX;

// Unlinks entry e (previous entry prev, -1 at the head) from column j's list.
inline void unlink(double* cost, int32_t* zeroHead, int32_t j, int32_t prev, int32_t e) {
  const int32_t next = static_cast<int32_t>(cost[e]);
  if (prev < 0) zeroHead[j] = next;
  else cost[prev] = next;
  cost[e] = 0.0;
}

}  // namespace

int32_t nlpMatchCosts(int32_t n, const int32_t* colPtr, const double* values, double* colMax,
                      double* cost) {
  for (int32_t j = 0; j < n; ++j) {
    if (colPtr[j + 1] <= colPtr[j]) return NLP_MATCH_FAILED;
    double cmax = 0.0;
    for (int32_t e = colPtr[j]; e < colPtr[j + 1]; ++e) cmax = std::fmax(cmax, std::fabs(values[e]));
    if (!(cmax > 0.0)) return NLP_MATCH_FAILED;
    colMax[j] = cmax;
  }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t e = colPtr[j]; e < colPtr[j + 1]; ++e)
      cost[e] = (values[e] != 0.0) ? std::log(colMax[j] / std::fabs(values[e])) : kUnusable;
  return NLP_MATCH_OK;
}

int32_t nlpMatchDuals(int32_t m, int32_t n, const int32_t* colPtr, const int32_t* rowInd,
                      double* cost, double* rowDual, int32_t* colMatch, int32_t* rowMatch,
                      int32_t* matched, int32_t* zeroHead) {
  for (int32_t i = 0; i < m; ++i) {
    rowDual[i] = kUnusable;
    rowMatch[i] = -1;
  }
  for (int32_t j = 0; j < n; ++j) colMatch[j] = -1;
  // Row duals: the smallest cost of each row.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t e = colPtr[j]; e < colPtr[j + 1]; ++e)
      if (cost[e] < rowDual[rowInd[e]]) rowDual[rowInd[e]] = cost[e];
  for (int32_t i = 0; i < m; ++i)
    if (rowDual[i] == kUnusable) return NLP_MATCH_FAILED;
  // Reduced costs; the zero entries of each column are listed from its last
  // to its first.
  for (int32_t j = 0; j < n; ++j) {
    double v = kUnusable;
    for (int32_t e = colPtr[j]; e < colPtr[j + 1]; ++e) {
      cost[e] -= rowDual[rowInd[e]];
      if (cost[e] < v) v = cost[e];
    }
    zeroHead[j] = -1;
    for (int32_t e = colPtr[j]; e < colPtr[j + 1]; ++e) {
      const double d = cost[e] - v;
      if (d != 0.0) {
        cost[e] = d;
      } else {
        cost[e] = zeroHead[j];
        zeroHead[j] = e;
      }
    }
  }
  // Greedy pass.
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    bool done = false;
    for (int32_t prev = -1, e = zeroHead[j]; e != -1;) {
      const int32_t next = static_cast<int32_t>(cost[e]);
      if (rowMatch[rowInd[e]] == -1) {
        colMatch[j] = rowInd[e];
        rowMatch[rowInd[e]] = j;
        unlink(cost, zeroHead, j, prev, e);
        ++count;
        done = true;
        break;
      }
      prev = e;
      e = next;
    }
    if (done) continue;
    // One-step exchange: a row r of j's list matched to k, and k can move to
    // an unmatched row of its own list.
    for (int32_t prev = -1, e = zeroHead[j]; e != -1 && !done;) {
      const int32_t next = static_cast<int32_t>(cost[e]);
      const int32_t r = rowInd[e];
      const int32_t k = rowMatch[r];
      if (zeroHead[k] == -1) break;
      for (int32_t kp = -1, f = zeroHead[k]; f != -1;) {
        const int32_t fn = static_cast<int32_t>(cost[f]);
        const int32_t r2 = rowInd[f];
        if (rowMatch[r2] == -1) {
          unlink(cost, zeroHead, k, kp, f);
          colMatch[k] = r2;
          rowMatch[r2] = k;
          unlink(cost, zeroHead, j, prev, e);
          colMatch[j] = r;
          rowMatch[r] = j;
          ++count;
          done = true;
          break;
        }
        kp = f;
        f = fn;
      }
      prev = e;
      e = next;
    }
  }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t e = zeroHead[j]; e != -1;) {
      const int32_t next = static_cast<int32_t>(cost[e]);
      cost[e] = 0.0;
      e = next;
    }
  *matched = count;
  return NLP_MATCH_OK;
}

int32_t nlpMatchWeighted(NlpHostPool* pool, int32_t m, int32_t n, const int32_t* colPtr,
                         const int32_t* rowInd, int32_t strict, const double* cost,
                         int32_t* colMatch, int32_t* rowMatch, int32_t* matched,
                         int32_t* intWork, double* dist) {
  int32_t* prevCol = intWork;
  int32_t* finished = intWork + n;
  int32_t* batch = finished + m;
  int32_t* pos = batch + m;
  NlpMatchHeap heap{};
  if (nlpMatchHeapCreate(pool, &heap, m, pos) != 0) return NLP_MATCH_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    finished[i] = -1;
    pos[i] = -1;
    dist[i] = kUnusable;
  }
  int32_t count = *matched;
  for (int32_t j = 0; j < n && count < n; ++j) {
    if (colMatch[j] != -1) continue;
    prevCol[j] = -1;
    double best = kUnusable, low = 0.0, cur = 0.0;
    int32_t l = 0, k = 0, c = j, endRow = -1, endCol = -1;
    bool augmentNow = false;
    for (;;) {
      // Scan column c at distance cur.
      const bool longColumn = (colPtr[c + 1] - colPtr[c]) > 0.1 * m;
      for (int32_t e = colPtr[c]; e < colPtr[c + 1]; ++e) {
        const int32_t r = rowInd[e];
        if (finished[r] != -1) continue;
        const double d = cur + cost[e];
        if (!(d < best)) continue;
        if (rowMatch[r] == -1) {
          endRow = r;
          endCol = c;
          if (longColumn || heap.count > 100) {
            augmentNow = true;
            break;
          }
          best = d;
        } else if (d < dist[r]) {
          dist[r] = d;
          prevCol[rowMatch[r]] = c;
          if (pos[r] == -1) {
            if (d <= low) {
              batch[k++] = r;
              pos[r] = -2;
            } else {
              nlpMatchHeapInsert(&heap, r, d);
            }
          } else if (pos[r] >= 0) {
            nlpMatchHeapDecrease(&heap, r, d);
          }
        }
      }
      if (augmentNow) break;
      // Next batch: the rows within a relative 1e-14 of the heap minimum.
      if (l == k) {
        if (heap.count == 0) break;
        cur = nlpMatchHeapTop(&heap).key;
        low = cur * 1.00000000000001;
        while (heap.count > 0 && nlpMatchHeapTop(&heap).key <= low) {
          const int32_t r = nlpMatchHeapTop(&heap).row;
          nlpMatchHeapPop(&heap);
          batch[k++] = r;
          pos[r] = -2;
        }
      }
      if (cur >= best) break;
      const int32_t r = batch[l++];
      finished[r] = 1;
      pos[r] = -1;
      c = rowMatch[r];
    }
    // Reset the rows touched: batch rows (finished or not) and heap rows.
    for (int32_t t = 0; t < k; ++t) {
      finished[batch[t]] = -1;
      dist[batch[t]] = kUnusable;
      pos[batch[t]] = -1;
    }
    for (int32_t t = 0; t < heap.count; ++t) dist[heap.entries[t].row] = kUnusable;
    nlpMatchHeapClear(&heap);
    if (endRow == -1) {
      if (strict) {
        nlpMatchHeapFree(pool, &heap);
        return NLP_MATCH_FAILED;
      }
      continue;
    }
    // Augment along the path back to column j.
    for (int32_t r = endRow, cc = endCol;;) {
      rowMatch[r] = cc;
      if (prevCol[cc] == -1) {
        colMatch[cc] = r;
        break;
      }
      const int32_t rNext = colMatch[cc];
      colMatch[cc] = r;
      r = rNext;
      cc = prevCol[cc];
    }
    ++count;
  }
  nlpMatchHeapFree(pool, &heap);
  *matched = count;
  // Completion: leftover columns take the lowest unmatched rows.
  if (count < n) {
    int32_t r = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (colMatch[j] != -1) continue;
      while (r < m && rowMatch[r] != -1) ++r;
      if (r >= m) return NLP_MATCH_INCONSISTENT;
      colMatch[j] = r;
      rowMatch[r] = j;
    }
  }
  return NLP_MATCH_OK;
}
