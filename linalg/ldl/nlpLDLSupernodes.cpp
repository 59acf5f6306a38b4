// nlpLDLSupernodes.cpp - relaxed supernodes, storage layout of L and the
// thread and tile tuning of the sparse LDL^T analysis.
//
// Input: the postordered elimination tree (parent), the column counts of L
// (diagonal included) and the pattern read through perm/iperm.  Output: the
// supernode fields of NlpLDLFactor (superStart, colSuper, superParent,
// rowStart, rowIndex, valueStart, nRowIndices, nStored, updateWork,
// panelWork, superWork) and the tuning decisions.  Supernode blocks are full
// column-major rectangles of r rows by their columns (the in-line layout).
//
// With the tile path (parallel 1) the blocks hold the tile layout of
// NlpLDLTiles.h instead: per panel only the positions from its first column
// on, so the diagonal blocks keep no upper part beyond the tiles' squares.
#include <cstddef>

#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/ldl/nlpLDLSymbolic.h"

namespace {

constexpr int64_t kPanel = 96;

int32_t upTo(int32_t T, int32_t k) { return T < k ? T : k; }

int32_t findRep(int32_t* link, int32_t x) {
  int32_t r = x;
  while (link[r] != r) r = link[r];
  while (link[x] != r) {
    const int32_t nx = link[x];
    link[x] = r;
    x = nx;
  }
  return r;
}

// True when s absorbs the group that follows it (the amalgamation rules).
bool absorb(int64_t e, int64_t f, int64_t g, int64_t rs, int64_t zGroup, int64_t* zOut) {
  const int64_t d = e + g;
  const int64_t h = e * (e + f - rs);
  const int64_t z = h + zGroup;
  const int64_t m = d * (d - 1) / 2 + d * (f - g);
  const double ratio = (m > 0) ? static_cast<double>(z) / static_cast<double>(m) : 0.0;
  if (h == 0) {
    *zOut = 0;
    return true;
  }
  *zOut = z;
  if (d <= 4) return true;
  if (ratio < 0.005) return true;
  if (d <= 16 && z < 128) return true;
  if (d <= 48 && ratio < 0.1) return true;
  if (m < 25000000 && ratio < 0.05) return true;
  return false;
}

// superStart, colSuper, superParent and superWork of the nSuper supernodes
// given by their first columns (fsStart, nSuper + 1 entries), column counts
// and first-column row counts r.
void setSupernodes(NlpLDLFactor* f, int32_t n, const int32_t* parent, const int32_t* fsStart,
                   const int32_t* ncols, const int32_t* rS) {
  const int32_t nSuper = f->nSuper;
  double superWork = 0.0;
  for (int32_t s = 0; s <= nSuper; ++s) f->superStart[s] = fsStart[s];
  for (int32_t s = 0; s < nSuper; ++s) {
    for (int32_t k = fsStart[s]; k < fsStart[s + 1]; ++k) f->colSuper[k] = s;
    const double r = rS[s];
    for (int32_t j = 0; j < ncols[s]; ++j) superWork += (r - j) * (r - j - 1.0);
  }
  f->superStart[nSuper] = n;
  for (int32_t s = 0; s < nSuper; ++s) {
    const int32_t p = parent[fsStart[s + 1] - 1];
    f->superParent[s] = (p == -1) ? -1 : f->colSuper[p];
  }
  f->superWork = superWork;
}

}  // namespace

int32_t nlpLDLRegroupLeaves(int32_t nSuper, int32_t* fsStart, int32_t* ncols, int32_t* rS,
                      const int32_t* sParent, int32_t* desc) {
  for (int32_t s = 0; s < nSuper; ++s) desc[s] = 0;
  for (int32_t s = 0; s < nSuper; ++s)
    if (sParent[s] != -1) desc[sParent[s]] += desc[s] + 1;
  int32_t out = 0;
  for (int32_t s = 0; s < nSuper;) {
    int32_t a = s;
    if (desc[s] == 0)
      while (sParent[a] != -1 && fsStart[sParent[a] + 1] - fsStart[s] < 32) a = sParent[a];
    // Supernodes s .. a become supernode `out` (out <= s: the writes trail the reads).
    const int32_t first = fsStart[s];
    const int32_t below = rS[a] - ncols[a];
    const int32_t cols = fsStart[a + 1] - first;
    fsStart[out] = first;
    ncols[out] = cols;
    rS[out] = cols + below;
    ++out;
    s = a + 1;
  }
  fsStart[out] = fsStart[nSuper];
  return out;
}


void nlpLDLTuneFactorThreads(const NlpLDLControl* control, NlpLDLFactor* f, int32_t hasMarks,
                             double x) {
  (void)hasMarks;  // pivot marks always exist in this engine
  const int32_t T = control->threads;
  const bool type3 = control->matrixType == 3;
  const double W = f->superWork;
  const double c = (f->nnzL > 0.0) ? f->superWork / f->nnzL : 0.0;
  int32_t threads = 0;  // 0 = in line
  bool tile = false;
  if (T <= 1) {
    tile = type3 ? !(W < 9.5e8) : (c > 3700.0);
    if (tile) f->orderedScheme = 1;
    f->parallel = tile ? 1 : 0;
    f->factorThreads = 1;
    return;
  }
  if (type3 && control->orderedFactor) {
    if (c > 1400.0 && W > 1.1e11) threads = 30;
    else if (W > 4.5e9) threads = 8;
    else if (W > 6e8) threads = 7;
    else if (W > 5e7) threads = 5;
    else if (W > 3e7) threads = 3;
    tile = threads > 0;
  } else if (type3) {
    if (W > 3.6e9) threads = 32;
    else if (W > 1.25e9) threads = 16;
    else if (W > 4.1e8) threads = 8;
    else if (W > 2.8e8) threads = 4;
    else if (W > 1e8) threads = 3;
    else if (W > 8e7) threads = 2;
    tile = threads > 0;
  } else if (control->orderedFactor) {
    if (c > 9000.0) threads = 30;
    else if (c > 6000.0) threads = 28;
    else if (c > 3000.0) threads = 10;
    else if (c > 350.0) threads = 8;
    else if (c > 45.0) threads = 7;
    tile = c > 45.0 && x >= 380.0;
  } else {
    if (W > 1.4e10) threads = 32;
    else if (c > 550.0) threads = 16;
    else if (c > 200.0) threads = 8;
    tile = threads > 0;
  }
  f->parallel = tile ? 1 : 0;
  f->factorThreads = tile ? upTo(T, threads) : 1;
}

void nlpLDLTuneSolveThreads(const NlpLDLControl* control, NlpLDLFactor* f, int32_t hasMarks) {
  (void)hasMarks;
  const int32_t F = f->factorThreads;
  const double c = (f->nnzL > 0.0) ? f->superWork / f->nnzL : 0.0;
  int32_t s = 1;
  if (F > 1) {
    if (control->matrixType == 3) {
      if (f->orderedScheme) s = (c > 1900.0) ? 6 : (c > 1400.0) ? 5 : (c > 280.0) ? 4 : 1;
    } else if (f->orderedScheme) {
      s = (c > 23000.0) ? 7 : (c > 9500.0) ? 6 : (c > 3400.0) ? 5 : 1;
    } else {
      s = (c > 3400.0) ? 8 : 1;
    }
    s = upTo(F, s);
  }
  f->solveThreads = s;
}

void nlpLDLChooseTileSize(NlpLDLFactor* f, int32_t hasMarks, int32_t matrixType) {
  (void)hasMarks;
  const double b = (f->nnzL > 0.0) ? f->colWork / f->nnzL : 0.0;
  const int32_t F = f->factorThreads;
  const bool ord = f->orderedScheme != 0;
  int32_t t = 384;
  if (matrixType == 3 && F <= 1) {
    t = (b < 2100.0) ? 464 : (b < 40000.0) ? 968 : 1936;
  } else if (F <= 1) {
    t = 384;
  } else if (F == 2) {
    t = ord ? ((b < 600) ? 80 : (b < 1000) ? 136 : (b < 1090) ? 168 : (b < 1800) ? 200
               : (b < 2080) ? 232 : 320)
            : ((b < 240) ? 168 : (b < 640) ? 272 : (b < 2050) ? 384 : 464);
  } else if (F <= 4) {
    t = ord ? ((b < 800) ? 80 : (b < 1080) ? 104 : (b < 2000) ? 136 : (b < 2500) ? 168
               : (b < 4700) ? 200 : 320)
            : ((b < 204) ? 168 : (b < 460) ? 200 : (b < 595) ? 232 : (b < 2050) ? 320
               : (b < 5000) ? 384 : 464);
  } else if (F <= 8) {
    t = ord ? ((b < 1300) ? 80 : (b < 2500) ? 104 : (b < 4700) ? 136 : (b < 10000) ? 168 : 320)
            : ((b < 580) ? 136 : (b < 1300) ? 168 : (b < 4000) ? 232 : (b < 5000) ? 272
               : (b < 8540) ? 320 : 384);
  } else if (F <= 32) {
    const int32_t queued = (b < 500) ? 136 : (b < 900) ? 168 : (b < 1300) ? 200 : (b < 6000) ? 232
                           : (b < 10500) ? 272 : 320;
    if (F <= 16)
      t = ord ? ((b < 1070) ? 104 : (b < 4000) ? 136 : (b < 5000) ? 168 : (b < 8600) ? 192 : 232)
              : queued;
    else
      t = ord ? 232 : queued;
  } else {
    t = ord ? 232 : 320;
  }
  f->tileSize = t;
}

int32_t nlpLDLSupernodes(NlpLDLControl* control, int32_t n, const int32_t* colPtr,
                         const int32_t* rowInd, int64_t nnzU, const int32_t* parent,
                         const int32_t* counts, NlpLDLFactor* f, NlpLDLPattern* pattern) {
  // Scratch: child count, fundamental start, link, columns, r, zeros (int64), map.
  int32_t* childCount = static_cast<int32_t*>(nlpLDLAlloc(control, 6ull * (n + 1ull), 4));
  int64_t* zeros = static_cast<int64_t*>(nlpLDLAlloc(control, n + 1ull, 8));
  f->colSuper = static_cast<int32_t*>(nlpLDLAlloc(control, n + 1ull, 4));
  int32_t code = NLP_LDL_OK;
  if (childCount == nullptr || zeros == nullptr || f->colSuper == nullptr) {
    nlpLDLRelease(control, &childCount);
    nlpLDLRelease(control, &zeros);
    return NLP_LDL_NO_MEMORY;
  }
  int32_t* fsStart = childCount + (n + 1);
  int32_t* link = fsStart + (n + 1);
  int32_t* ncols = link + (n + 1);
  int32_t* rS = ncols + (n + 1);
  int32_t* sParent = rS + (n + 1);
  int32_t* colSuper = f->colSuper;

  // 1. Fundamental supernodes: k joins k-1 when k has exactly one child (then
  //    k-1) and c(k-1) = c(k) + 1.
  for (int32_t j = 0; j < n; ++j) childCount[j] = 0;
  for (int32_t j = 0; j < n; ++j)
    if (parent[j] != -1) ++childCount[parent[j]];
  int32_t ns = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (k == 0 || !(childCount[k] == 1 && counts[k - 1] == counts[k] + 1)) {
      fsStart[ns] = k;
      rS[ns] = counts[k];
      ++ns;
    }
    colSuper[k] = ns - 1;
  }
  fsStart[ns] = n;
  for (int32_t s = 0; s < ns; ++s) {
    ncols[s] = fsStart[s + 1] - fsStart[s];
    const int32_t p = parent[fsStart[s + 1] - 1];
    sParent[s] = (p == -1) ? -1 : colSuper[p];
    link[s] = s;
    zeros[s] = 0;
  }

  // 2. Relaxed amalgamation from the back: s absorbs the group right after it
  //    when that group holds its parent and the new zeros are few.
  for (int32_t s = ns - 2; s >= 0; --s) {
    zeros[s] = 0;
    if (sParent[s] == -1 || findRep(link, sParent[s]) != s + 1) continue;
    int64_t z = 0;
    if (absorb(ncols[s], rS[s + 1], ncols[s + 1], rS[s], zeros[s + 1], &z)) {
      rS[s] = ncols[s] + rS[s + 1];
      ncols[s] += ncols[s + 1];
      zeros[s] = z;
      link[s + 1] = s;
    }
  }

  // 3. Surviving representatives become the supernodes (s is one when its
  //    link points to itself); recompute colSuper, superParent, superWork.
  int32_t nSuper = 0;
  for (int32_t s = 0; s < ns; ++s)
    if (link[s] == s) {
      fsStart[nSuper] = fsStart[s];
      ncols[nSuper] = ncols[s];
      rS[nSuper] = rS[s];
      ++nSuper;
    }
  fsStart[nSuper] = n;
  f->nSuper = nSuper;
  f->superStart = static_cast<int32_t*>(nlpLDLAlloc(control, nSuper + 1ull, 4));
  f->superParent = static_cast<int32_t*>(nlpLDLAlloc(control, nSuper + 1ull, 4));
  f->rowStart = static_cast<int64_t*>(nlpLDLAlloc(control, nSuper + 1ull, 8));
  f->valueStart = static_cast<int64_t*>(nlpLDLAlloc(control, nSuper + 1ull, 8));
  if (!f->superStart || !f->superParent || !f->rowStart || !f->valueStart) {
    code = NLP_LDL_NO_MEMORY;
    goto done;
  }
  setSupernodes(f, n, parent, fsStart, ncols, rS);
  for (int32_t s = 0; s < nSuper; ++s) sParent[s] = f->superParent[s];

  // 4. Tuning: the tile layout with the ordered scheme, or the supernodal
  //    layout in line on one thread.  The state records what runs: the
  //    ordered scheme is the tile scheme of this engine.
  {
    const double x = (nnzU >= 1) ? f->superWork / static_cast<double>(nnzU) : 0.0;
    nlpLDLTuneFactorThreads(control, f, 1, x);
    f->tileSize = 0;
    f->solveThreads = 1;
    if (f->parallel) {
      nlpLDLTuneSolveThreads(control, f, 1);
      nlpLDLChooseTileSize(f, 1, control->matrixType);
      if (control->matrixType == 3 || f->factorThreads > 1) {
        nSuper = nlpLDLRegroupLeaves(nSuper, fsStart, ncols, rS, sParent, childCount);
        f->nSuper = nSuper;
        setSupernodes(f, n, parent, fsStart, ncols, rS);
      }
    }
  }

  // 5-6. In-line layout: each supernode a full r x columns rectangle.
  f->hasPivotMarks = 1;
  f->rowStart[0] = 0;
  f->valueStart[0] = 0;
  {
    uint64_t rows = 0, stored = 0;
    int64_t u = 0, P = 0;
    for (int32_t s = 0; s < nSuper; ++s) {
      const uint64_t r = static_cast<uint64_t>(rS[s]), c = static_cast<uint64_t>(ncols[s]);
      rows += r;
      const uint64_t size = f->parallel
                                ? nlpLDLTileBlockSize(c, r, static_cast<uint64_t>(f->tileSize))
                                : r * c;
      if (size > UINT64_MAX / 8 - stored) {
        code = NLP_LDL_TOO_LARGE;
        goto done;
      }
      stored += size;
      f->rowStart[s + 1] = static_cast<int64_t>(rows);
      f->valueStart[s + 1] = static_cast<int64_t>(stored);
      const int64_t below = static_cast<int64_t>(r - c);
      if (below > u) u = below;
      const int64_t need = below > 0 ? static_cast<int64_t>(r * c) : kPanel * static_cast<int64_t>(c);
      if (need > P) P = need;
    }
    if (stored > UINT64_MAX / 8) {
      code = NLP_LDL_TOO_LARGE;
      goto done;
    }
    f->nRowIndices = static_cast<int64_t>(rows);
    f->nStored = static_cast<int64_t>(stored);
    // 8. Workspace of the in-line path: update block u^2 (multiple of 32) and
    //    the panel workspace P.
    const uint64_t u2 = static_cast<uint64_t>(u) * static_cast<uint64_t>(u);
    if (u2 > (UINT64_MAX / 8) - 32) {
      code = NLP_LDL_TOO_LARGE;
      goto done;
    }
    f->updateWork = static_cast<int64_t>((u2 + 31) / 32 * 32);
    f->panelWork = P;
    f->maxUpdateRows = static_cast<int32_t>(u);
    pattern->panelSize = static_cast<int32_t>(kPanel);
  }

  // 7. Row structures: own columns first, then row o appended to every
  //    supernode on the supernodal-tree path from colSuper[i] (i < o in
  //    column o) up to the one already marked with o.
  f->rowIndex = static_cast<int32_t*>(nlpLDLAlloc(control, static_cast<uint64_t>(f->nRowIndices), 4));
  if (f->rowIndex == nullptr && f->nRowIndices > 0) {
    code = NLP_LDL_NO_MEMORY;
    goto done;
  }
  {
    int64_t* fill = zeros;  // fill pointer per supernode
    int32_t* mark = link;   // last row o that reached each supernode
    for (int32_t s = 0; s < nSuper; ++s) {
      fill[s] = f->rowStart[s];
      mark[s] = -1;
    }
    const int32_t* perm = f->perm;
    const int32_t* iperm = f->iperm;
    for (int32_t s = 0; s < nSuper; ++s) {
      for (int32_t o = fsStart[s]; o < fsStart[s + 1]; ++o) f->rowIndex[fill[s]++] = o;
      for (int32_t o = fsStart[s]; o < fsStart[s + 1]; ++o) {
        mark[s] = o;
        const int32_t col = perm[o];
        for (int32_t p = colPtr[col]; p < colPtr[col + 1]; ++p) {
          const int32_t i = iperm[rowInd[p]];
          if (i >= o) continue;
          for (int32_t t = colSuper[i]; t != -1 && mark[t] != o; t = f->superParent[t]) {
            if (fill[t] >= f->rowStart[t + 1]) {
              code = NLP_LDL_STRUCTURE;  // counts and structure disagree
              goto done;
            }
            f->rowIndex[fill[t]++] = o;
            mark[t] = o;
          }
        }
      }
    }
    for (int32_t s = 0; s < nSuper; ++s)
      if (fill[s] != f->rowStart[s + 1]) {
        code = NLP_LDL_STRUCTURE;
        goto done;
      }
  }

done:
  nlpLDLRelease(control, &childCount);
  nlpLDLRelease(control, &zeros);
  return code;
}
