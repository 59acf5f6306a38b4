// nlpLDLTileKernels.cpp - numeric steps of the tile factorization (layout and
// terms in NlpLDLTiles.h): the init task that scatters the input and zeroes
// and fills the tile storage, the mirror of a diagonal square, the
// formation of an external update block, its extend-add into an ancestor
// tile, and the inertia of a factored square.  Nothing here waits or synchronises; the
// scheme (nlpLDLFactorOrdered.cpp) decides who runs a step and when.
#include <cmath>
#include <cstring>

#include "linalg/ldl/NlpLDLInertia.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

// Scatters the input columns perm[j], j in [j0, j1), into the pattern's
// lower triangle at the column starts of the analysis: 0, 2 (a row out of
// range or a column whose count differs from the analysed one) or 8 (a
// value of those input columns, in either triangle, is not finite).
int32_t scatterColumns(const NlpLDLFactor* f, NlpLDLPattern* pat, int32_t j0, int32_t j1) {
  const int32_t n = f->n;
  const int32_t* colPtr = pat->inColPtr;
  const int32_t* rowInd = pat->inRowInd;
  const double* values = pat->inValues;
  const int32_t* cs = pat->colStart;
  bool finite = true;
  for (int32_t j = j0; j < j1; ++j) {
    const int32_t col = f->perm[j];
    int32_t k = cs[j];
    const int32_t end = cs[j + 1];
    for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p) {
      const int32_t row = rowInd[p];
      if (row < 0 || row >= n) return NLP_LDL_STRUCTURE;
      finite = finite && std::isfinite(values[p]);
      const int32_t i = f->iperm[row];
      if (i < j) continue;
      if (k >= end) return NLP_LDL_STRUCTURE;
      pat->rowInd[k] = i;
      pat->values[k] = values[p];
      ++k;
    }
    if (k != end) return NLP_LDL_STRUCTURE;
  }
  return finite ? NLP_LDL_OK : NLP_LDL_SOLVE_FAILED;
}

}  // namespace

int64_t nlpLDLFactorInitTask(void* arg) {
  auto* it = static_cast<NlpTileInitTask*>(arg);
  NlpLDLFactor* f = it->factor;
  const NlpLDLPattern* pat = it->pattern;
  int32_t* pos = it->posMap;
  it->code = NLP_LDL_OK;
  if (pat->inColPtr != nullptr && it->firstSuper < it->endSuper) {
    it->code = scatterColumns(f, it->pattern, f->superStart[it->firstSuper],
                              f->superStart[it->endSuper]);
    if (it->code == NLP_LDL_STRUCTURE) return 0;
  }
  for (int32_t s = it->firstSuper; s < it->endSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t* rows = f->rowIndex + f->rowStart[s];
    double* B = f->values + f->valueStart[s];
    // Zero the square's upper triangle with its diagonal and everything
    // after the square; the strict lower triangle is overwritten by the
    // mirror before the square is factored.
    for (int32_t c = 0; c < d.npan; ++c) {
      const int32_t w = d.width(c);
      double* P = B + d.panelOffset(c);
      for (int32_t k = 0; k < w; ++k) std::memset(P + int64_t{k} * w, 0, sizeof(double) * (k + 1u));
      const int64_t after = int64_t{w} * (d.nrows - c * d.nb - w);
      if (after > 0) std::memset(P + int64_t{w} * w, 0, sizeof(double) * static_cast<size_t>(after));
    }
    for (int32_t k = d.ncols; k < d.nrows; ++k) pos[rows[k]] = k;
    // Column y of the permuted lower triangle: entry (x, v) goes to array
    // entry (i, p - c*nb) of panel c, p the position of row x.
    const int32_t end = d.first + d.ncols;
    for (int32_t y = 0; y < d.ncols; ++y) {
      const int32_t c = y / d.nb, i = y - c * d.nb, w = d.width(c);
      double* P = B + d.panelOffset(c);
      const int32_t col = d.first + y;
      for (int32_t e = pat->colStart[col]; e < pat->colStart[col + 1]; ++e) {
        const int32_t x = pat->rowInd[e];
        const int32_t p = (x < end) ? x - d.first : pos[x];
        // A row outside the supernode's structure (pos[x] is then left over
        // from another supernode, or never set) is another pattern.
        if (x >= end && (p < d.ncols || p >= d.nrows || rows[p] != x)) {
          it->code = NLP_LDL_STRUCTURE;
          return 0;
        }
        P[i + int64_t{p - c * d.nb} * w] = pat->values[e];
      }
    }
  }
  return 0;
}

void nlpDenseSymmetrizeLower(int32_t w, double* sq) {
  for (int32_t k = 0; k < w; ++k)
    for (int32_t i = k + 1; i < w; ++i) sq[i + int64_t{k} * w] = sq[k + int64_t{i} * w];
}

namespace {

// Twice the usable slots (at least one more), up to the capacity, with the
// chunks they need.  Under the slot lock.  False when nothing could be added.
bool growSlots(NlpLDLFactor* f) {
  NlpTileSlotPool& sp = f->slotPool;
  const int64_t n0 = sp.firstSlots, nb2 = int64_t{f->tileSize} * f->tileSize;
  int64_t want = 2 * int64_t{f->nSlots};
  if (want > sp.capacity) want = sp.capacity;
  if (want <= f->nSlots) return false;
  for (int32_t j = 1; j < 32 && (n0 << (j - 1)) < want; ++j) {
    if (sp.chunks[j] != nullptr) continue;
    const uint64_t doubles = static_cast<uint64_t>(n0 << (j - 1)) * static_cast<uint64_t>(nb2);
    sp.chunks[j] = static_cast<double*>(sp.pool->allocate(sp.pool, 8 * doubles, 0));
    if (sp.chunks[j] == nullptr) {
      want = n0 << (j - 1);  // the chunks before j are there
      break;
    }
  }
  if (want <= f->nSlots) return false;
  for (int64_t k = f->nSlots; k < want; ++k) sp.inUse[k] = 0;
  f->nSlots = static_cast<int32_t>(want);
  return true;
}

// The rows below the columns that row tile i and column tile j of a
// supernode cover (dims d), in the supernode's row numbering, with the
// block's leading dimension (its column count) and whether it is a diagonal
// block.
NlpTileBlock pairBlock(const NlpTileDims& d, int32_t i, int32_t j) {
  const int32_t nb = d.nb;
  NlpTileBlock blk;
  blk.cs = (j * nb > d.ncols) ? j * nb : d.ncols;
  blk.ce = ((j + 1) * nb < d.nrows) ? (j + 1) * nb : d.nrows;
  blk.rs = (i * nb > d.ncols) ? i * nb : d.ncols;
  blk.re = ((i + 1) * nb < d.nrows) ? (i + 1) * nb : d.nrows;
  blk.sym = (i == j);
  blk.ld = blk.ce - blk.cs;
  return blk;
}

}  // namespace

int32_t nlpLDLTakeSlot(NlpTileWorker* wk, int32_t readers, bool grow) {
  NlpLDLFactor* f = wk->factor;
  int32_t k = -1;
  wk->slotLock->acquire(wk->slotLock, 1, 1);
  for (int32_t from = 0; k < 0;) {
    for (int32_t j = from; j < f->nSlots; ++j)
      if (f->slotPool.inUse[j] == 0) {
        f->slotPool.inUse[j] = 1;
        f->slotPool.readers[j] = readers;
        k = j;
        break;
      }
    from = f->nSlots;
    if (k >= 0 || !grow || !growSlots(f)) break;
  }
  wk->slotLock->release(wk->slotLock);
  return k;
}

void nlpLDLReleaseRead(NlpTileWorker* wk, int32_t k) {
  NlpLDLFactor* f = wk->factor;
  wk->slotLock->acquire(wk->slotLock, 1, 1);
  if (--f->slotPool.readers[k] == 0) f->slotPool.inUse[k] = 0;
  wk->slotLock->release(wk->slotLock);
}

int32_t nlpLDLDiagStep(NlpTileWorker* wk, int32_t s, int32_t c, bool grow, bool keepY) {
  NlpLDLFactor* f = wk->factor;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t w = d.width(c);
  double* P = f->values + f->valueStart[s] + d.panelOffset(c);
  int32_t* piv = f->pivotMarks + d.first + c * d.nb;
  if (d.ncols > 1) nlpDenseSymmetrizeLower(w, P);
  nlpBKFactorTile(w, P, w, f->pivotThreshold, piv, wk->realWork, &wk->nPerturbed);
  nlpLDLTileInertiaOf(f, s, c, &wk->inertia);
  const int32_t below = d.nrows - d.ncols, room = d.nb - w;
  const int32_t extra = below < room ? below : room;
  if (extra <= 0) return -1;
  if (!keepY) {
    // Nobody reads their Y: the scratch after the factor's workspace takes it.
    nlpBKSolveMulti(w, extra, P, w, piv, P + int64_t{w} * w, wk->tileWork);
    return -1;
  }
  // Rows below the columns in the diagonal row block: solve them into a slot
  // (at row offset w) read by the pairs (r, c), r >= c.
  const int32_t k = nlpLDLTakeSlot(wk, d.nrb - c, grow);
  if (k < 0) return -2;
  nlpBKSolveMulti(w, extra, P, w, piv, P + int64_t{w} * w, nlpLDLSlotBuffer(f, k) + int64_t{w} * w);
  return k;
}

void nlpLDLInternalUpdate(const NlpLDLFactor* f, int32_t s, int32_t c, int32_t i, int32_t j,
                          const double* Yj) {
  const NlpTileDims d = nlpLDLTileDims(f, s);
  int32_t nb = d.nb;
  const int32_t rows = d.blockRows(i);
  const double* tile = f->values + f->valueStart[s] + d.panelOffset(c) + int64_t{i - c} * nb * nb;
  int32_t wj = d.width(j);
  double* Pj = f->values + f->valueStart[s] + d.panelOffset(j);
  if (j < i) {
    // Off-diagonal target (i, j): every row of block i.
    nlpLDLTileGemm(wj, rows, nb, -1.0, Yj, nb, tile, nb, 1.0, Pj + int64_t{i - j} * nb * wj, wj);
  } else {
    // Diagonal target: the square's upper triangle, then the rows below the
    // columns that share the diagonal row block.
    nlpLDLTileGemmtUpper(wj, nb, -1.0, Yj, nb, tile, nb, 1.0, Pj, wj);
    if (rows > wj)
      nlpLDLTileGemm(wj, rows - wj, nb, -1.0, Yj, nb, tile + int64_t{wj} * nb, nb, 1.0,
                     Pj + int64_t{wj} * wj, wj);
  }
}

NlpTileBlock nlpLDLFormUpdate(const NlpLDLFactor* f, int32_t s, int32_t c, int32_t i, int32_t j,
                              const double* Yj, double* W) {
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t nb = d.nb, l = d.width(c);
  const NlpTileBlock blk = pairBlock(d, i, j);
  const int32_t m = blk.ce - blk.cs, t = blk.re - blk.rs;
  const double* Y = Yj + int64_t{l} * (blk.cs - j * nb);
  const double* L = f->values + f->valueStart[s] + d.panelOffset(c) + int64_t{l} * (blk.rs - c * nb);
  if (l == 1) {
    nlpDenseOuterProduct(m, t, Y, L, W);
  } else if (blk.sym) {
    nlpLDLTileGemmtUpper(m, l, 1.0, Y, l, L, l, 0.0, W, m);
  } else {
    nlpLDLTileGemm(m, t, l, 1.0, Y, l, L, l, 0.0, W, m);
  }
  return blk;
}

NlpTileBlock nlpLDLFormUpdateSum(const NlpLDLFactor* f, int32_t s, int32_t i, int32_t j,
                                 int32_t pFirst, int32_t pEnd, double* W, double* Y) {
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t nb = d.nb;
  const NlpTileBlock blk = pairBlock(d, i, j);
  const int32_t m = blk.ce - blk.cs, t = blk.re - blk.rs;
  const double* B = f->values + f->valueStart[s];
  for (int32_t p = pFirst; p < pEnd; ++p) {
    const int32_t w = d.width(p);
    const double* P = B + d.panelOffset(p);
    const double* Lj = P + int64_t{w} * (blk.cs - p * nb);
    const double* Li = P + int64_t{w} * (blk.rs - p * nb);
    const int32_t* piv = f->pivotMarks + d.first + p * nb;
    // Y = D L of the column side: D from the square, stored inverted (a 1x1
    // pivot as 1/d; a 2x2 block as a/b, 1/b, c/b), one pivot at a time over
    // all m rows, so that each pivot's coefficients are formed once.
    for (int32_t k = 0; k < w;) {
      if (piv[k] >= 0) {
        const double d = 1.0 / P[k + int64_t{k} * w];
        for (int32_t x = 0; x < m; ++x) Y[k + int64_t{x} * w] = Lj[k + int64_t{x} * w] * d;
        k += 1;
      } else {
        const double e = 1.0 / P[k + int64_t{k + 1} * w];
        const double a = P[k + int64_t{k} * w] * e, c = P[(k + 1) + int64_t{k + 1} * w] * e;
        for (int32_t x = 0; x < m; ++x) {
          const double* l = Lj + int64_t{x} * w;
          double* y = Y + int64_t{x} * w;
          y[k] = a * l[k] + e * l[k + 1];
          y[k + 1] = e * l[k] + c * l[k + 1];
        }
        k += 2;
      }
    }
    const double beta = (p == pFirst) ? 0.0 : 1.0;
    if (blk.sym) nlpLDLTileGemmtUpper(m, w, 1.0, Y, w, Li, w, beta, W, m);
    else nlpLDLTileGemm(m, t, w, 1.0, Y, w, Li, w, beta, W, m);
  }
  return blk;
}

void nlpLDLExtendAdd(const NlpLDLFactor* f, int32_t s, const NlpTileBlock& blk, const double* W,
                     int32_t t, int32_t q, const NlpTileDims& dt, int32_t a, int32_t b, int32_t k,
                     int32_t k2, const int32_t* rel) {
  const int32_t* rows = f->rowIndex + f->rowStart[s];
  const int32_t m = blk.ld;
  const int32_t ld = dt.width(q);
  double* base = f->values + f->valueStart[t] + dt.panelOffset(q);
  const int32_t col0 = dt.first + q * dt.nb;
  // The run's columns in pieces of consecutive target columns: piece e is
  // rows[cut[e] .. cut[e+1]).  Pieces of 4 columns or more on average are
  // subtracted over consecutive memory; shorter ones one entry at a time.
  constexpr int32_t kMaxCuts = 2049;  // tile edges are at most 1936
  int32_t cut[kMaxCuts];
  int32_t nCut = 0;
  if (b - a < kMaxCuts) {
    cut[nCut++] = a;
    for (int32_t p = a + 1; p < b; ++p)
      if (rows[p] != rows[p - 1] + 1) cut[nCut++] = p;
    cut[nCut] = b;
    if (4 * nCut > b - a) nCut = 0;
  }
  for (int32_t kk = k; kk < k2; ++kk) {
    double* dst = base + int64_t{rel[kk - k]} * ld;
    const double* wq = W + int64_t{kk - blk.rs} * m;  // W(:, kk)
    const int32_t pEnd = (blk.sym && kk + 1 < b) ? kk + 1 : b;
    if (nCut > 0) {
      for (int32_t e = 0; e < nCut && cut[e] < pEnd; ++e) {
        const int32_t p1 = cut[e + 1] < pEnd ? cut[e + 1] : pEnd;
        nlpLDLAccumulateRun<true>(dst + (rows[cut[e]] - col0), wq + (cut[e] - blk.cs),
                                  p1 - cut[e]);
      }
    } else {
      for (int32_t p = a; p < pEnd; ++p) dst[rows[p] - col0] -= wq[p - blk.cs];
    }
  }
}

void nlpLDLTileInertiaOf(const NlpLDLFactor* f, int32_t s, int32_t c, NlpLDLInertia* sum) {
  // Counted in a local copy and written back once: the sum sits in the
  // worker's record, which other threads' lines border.
  NlpLDLInertia local = *sum;
  NlpLDLInertia* in = &local;
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const int32_t w = d.width(c);
  const double* sq = f->values + f->valueStart[s] + d.panelOffset(c);
  const int32_t* piv = f->pivotMarks + d.first + c * d.nb;
  for (int32_t j = 0; j < w;) {
    if (piv[j] >= 0) {
      in->one(1.0 / sq[j + int64_t{j} * w]);
      j += 1;
    } else {
      const double b = 1.0 / sq[j + int64_t{j + 1} * w];
      in->two(sq[j + int64_t{j} * w] * b, b, sq[(j + 1) + int64_t{j + 1} * w] * b);
      j += 2;
    }
  }
  *sum = local;
}
