// nlpLDLTileUnits.cpp - subtree tasks of the ordered tile factorization
// (see NlpLDLTiles.h): their choice by the analysis and their numeric
// factorization by one worker each.
//
// A task is the subtree of its root R: the supernodes unitFirst .. R (a
// postordered subtree is a contiguous range of supernode numbers).  Every
// row below a supernode of the task is a column of a task supernode or of
// an ancestor of R, and the rows of the latter kind all lie in R's row list
// below R's columns.  So the task's effect on the rest of the factor is one
// symmetric block C over R's rows below its columns (mR = nrows(R) -
// ncols(R) of them): the sum of the update blocks' parts whose columns lie
// outside the task, in a fixed order (supernodes increasing, panels
// increasing), assembled into the top tiles at the end of the task.
//
// Worker workspace (unitWork doubles), laid out per task: Y, the D-scaled
// rows of one panel (at most nb x nrows of a task supernode); W, the update
// block of one task supernode below its columns (m x m, upper triangle
// used); C (mR x mR, upper triangle used), column-major with the column side
// as rows.  Any worker may take any task, so unitWork is the largest need of
// a single task (its own Y, W and C together), not the sum of the largest of
// each.  Neither the solve nor the refinement reads it: each factorization
// allocates it for its workers and frees it when it ends.
#include <algorithm>
#include <cstring>

#include "core/nlpCore.h"
#include "core/nlp_blas.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "linalg/nlpBK.h"
#include "linalg/nlpDenseBlock.h"

namespace {

int64_t roundUp32(int64_t x) { return (x + 31) / 32 * 32; }

// Work measure of supernode s (the terms of superWork).
double superWorkOf(const NlpTileDims& d) {
  double w = 0.0;
  const double r = d.nrows;
  for (int32_t j = 0; j < d.ncols; ++j) w += (r - j) * (r - j - 1.0);
  return w;
}

// Layout of task u's workspace: W at offW, C at offC, size doubles in all
// (every part a multiple of 32 doubles).
struct UnitArea {
  int64_t offW = 0, offC = 0, size = 0;
};

// Area of the task unitFirst[u] .. unitRoot[u] from its supernodes' shapes.
UnitArea unitArea(const NlpLDLFactor* f, int32_t u) {
  const int32_t R = f->unitRoot[u];
  int64_t needY = 0, needW = 0, needC = 0;
  for (int32_t s = f->unitFirst[u]; s <= R; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int64_t w0 = d.width(0), m = d.nrows - d.ncols;
    needY = std::max(needY, w0 * (d.nrows - w0));
    if (s < R) needW = std::max(needW, m * m);
    else needC = m * m;
  }
  UnitArea a;
  a.offW = roundUp32(needY);
  a.offC = a.offW + roundUp32(needW);
  a.size = a.offC + roundUp32(needC);
  return a;
}

}  // namespace

int32_t nlpLDLTileUnits(NlpLDLControl* control, NlpLDLFactor* f) {
  const int32_t ns = f->nSuper;
  f->nUnits = 0;
  f->nUnitSupers = 0;
  f->unitWork = 0;
  f->superUnit = static_cast<int32_t*>(nlpLDLAlloc(control, ns + 1ull, 4));
  if (f->superUnit == nullptr) return NLP_LDL_NO_MEMORY;
  for (int32_t s = 0; s < ns; ++s) f->superUnit[s] = -1;
  if (!f->subtreeTasks || ns == 0) return NLP_LDL_OK;

  // Subtree work S, largest block row count mm and supernode count of every
  // subtree (children precede their parents).
  double* S = static_cast<double*>(nlpLDLAlloc(control, ns, 8));
  int64_t* mm = static_cast<int64_t*>(nlpLDLAlloc(control, ns, 8));
  int32_t* size = static_cast<int32_t*>(nlpLDLAlloc(control, ns, 4));
  if (!S || !mm || !size) {
    nlpLDLRelease(control, &S);
    nlpLDLRelease(control, &mm);
    nlpLDLRelease(control, &size);
    return NLP_LDL_NO_MEMORY;
  }
  for (int32_t s = 0; s < ns; ++s) {
    S[s] = 0.0;
    mm[s] = 0;
    size[s] = 0;
  }
  double total = 0.0;
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    S[s] += superWorkOf(d);
    mm[s] = std::max<int64_t>(mm[s], d.nrows - d.ncols);
    size[s] += 1;
    const int32_t p = f->superParent[s];
    if (p >= 0) {
      S[p] += S[s];
      mm[p] = std::max(mm[p], mm[s]);
      size[p] += size[s];
    } else {
      total += S[s];
    }
  }
  const double tau = total / kNlpUnitShare;
  auto ok = [&](int32_t s) { return S[s] <= tau && mm[s] <= kNlpUnitMaxRows; };
  int32_t nUnits = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t p = f->superParent[s];
    if (ok(s) && (p < 0 || !ok(p))) ++nUnits;
  }
  f->unitRoot = static_cast<int32_t*>(nlpLDLAlloc(control, nUnits + 1ull, 4));
  f->unitFirst = static_cast<int32_t*>(nlpLDLAlloc(control, nUnits + 1ull, 4));
  if (!f->unitRoot || !f->unitFirst) {
    nlpLDLRelease(control, &S);
    nlpLDLRelease(control, &mm);
    nlpLDLRelease(control, &size);
    return NLP_LDL_NO_MEMORY;
  }
  int32_t u = 0;
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t p = f->superParent[s];
    if (ok(s) && (p < 0 || !ok(p))) f->unitRoot[u++] = s;
  }
  // Dealt smallest work first, ties by root number.
  std::sort(f->unitRoot, f->unitRoot + nUnits, [S](int32_t a, int32_t b) {
    return S[a] != S[b] ? S[a] < S[b] : a < b;
  });
  int32_t inside = 0;
  for (u = 0; u < nUnits; ++u) {
    const int32_t R = f->unitRoot[u];
    f->unitFirst[u] = R - size[R] + 1;
    for (int32_t s = f->unitFirst[u]; s <= R; ++s) f->superUnit[s] = u;
    f->unitWork = std::max(f->unitWork, unitArea(f, u).size);
    inside += size[R];
  }
  f->nUnits = nUnits;
  f->nUnitSupers = inside;
  nlpLDLRelease(control, &S);
  nlpLDLRelease(control, &mm);
  nlpLDLRelease(control, &size);
  return NLP_LDL_OK;
}

double nlpLDLCriticalPath(const NlpLDLFactor* f, const int32_t* perPanel, double* total,
                          double* pathSub) {
  const int32_t ns = f->nSuper;
  *total = 0.0;
  for (int32_t s = 0; s < ns; ++s) pathSub[s] = 0.0;
  double longest = 0.0;
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const double own = superWorkOf(d), nb = d.nb;
    *total += own;
    const bool inTask = f->superUnit != nullptr && f->superUnit[s] >= 0;
    double path = 0.0;
    if (inTask) {
      path = own;
    } else {
      for (int32_t c = 0; c < d.npan; ++c) {
        const double w = d.width(c);
        path += w * w * w / 3.0;                          // the square
        if (d.nrb > c + 1) path += w * w * nb;            // one tile's solve
        if (c + 1 < d.npan) path += 2.0 * nb * nb * w;    // one internal update
      }
      if (d.nrows > d.ncols) {
        const double k = (perPanel != nullptr && perPanel[s]) ? d.width(d.npan - 1) : d.ncols;
        path += 2.0 * nb * nb * k;  // one pair block, the others beside it
      }
    }
    pathSub[s] += path;
    const int32_t p = f->superParent[s];
    if (p < 0) {
      longest = std::max(longest, pathSub[s]);
    } else if (f->superUnit != nullptr && f->superUnit[p] >= 0) {
      pathSub[p] += pathSub[s];  // one worker runs the task's supernodes
    } else {
      pathSub[p] = std::max(pathSub[p], pathSub[s]);
    }
  }
  return longest;
}

int32_t nlpLDLPanelPairs(NlpLDLControl* control, NlpLDLFactor* f) {
  const int32_t ns = f->nSuper;
  nlpLDLRelease(control, &f->superPanelPairs);
  if (!f->panelPairs || ns == 0) return NLP_LDL_OK;
  double* S = static_cast<double*>(nlpLDLAlloc(control, ns, 8));
  if (S == nullptr) return NLP_LDL_NO_MEMORY;
  // A wide tree: the sums everywhere.
  double total = 0.0;
  const double path = nlpLDLCriticalPath(f, nullptr, &total, S);
  if (!(path * kNlpPanelPairBound > total)) {
    nlpLDLRelease(control, &S);
    return NLP_LDL_OK;
  }
  f->superPanelPairs = static_cast<int32_t*>(nlpLDLAlloc(control, ns, 4));
  if (f->superPanelPairs == nullptr) {
    nlpLDLRelease(control, &S);
    return NLP_LDL_NO_MEMORY;
  }
  // Subtree work (children precede their parents), then the share rule.
  for (int32_t s = 0; s < ns; ++s) S[s] = 0.0;
  for (int32_t s = 0; s < ns; ++s) {
    S[s] += superWorkOf(nlpLDLTileDims(f, s));
    const int32_t p = f->superParent[s];
    if (p >= 0) S[p] += S[s];
  }
  const double tau = total / kNlpPanelPairShare;
  for (int32_t s = 0; s < ns; ++s) {
    const bool inTask = f->superUnit != nullptr && f->superUnit[s] >= 0;
    f->superPanelPairs[s] = (!inTask && S[s] > tau) ? 1 : 0;
  }
  nlpLDLRelease(control, &S);
  return NLP_LDL_OK;
}

namespace {

// Adds the part of the update block W (m x m, leading dimension m, upper
// triangle) of task supernode s whose columns lie outside the task (block
// rows p0 .. m-1) into C, the block of the task's root R (mR x mR).  The
// rows of s there are rows of R's list below its columns; pos receives
// their positions in it (m - p0 int32).
void addToRootBlock(const NlpLDLFactor* f, int32_t s, int32_t R, const double* W, int32_t m,
                    int32_t p0, double* C, int32_t mR, int32_t* pos) {
  const NlpTileDims d = nlpLDLTileDims(f, s);
  const NlpTileDims dR = nlpLDLTileDims(f, R);
  const int32_t* rows = f->rowIndex + f->rowStart[s] + d.ncols;
  const int32_t* rowsR = f->rowIndex + f->rowStart[R] + dR.ncols;
  int32_t k = 0;
  for (int32_t p = p0; p < m; ++p) {  // forward merge of two ascending lists
    while (rowsR[k] != rows[p]) ++k;
    pos[p - p0] = k;
  }
  for (int32_t q = p0; q < m; ++q) {
    double* Cq = C + int64_t{pos[q - p0]} * mR;
    const double* Wq = W + int64_t{q} * m;
    if (pos[q - p0] - pos[0] == q - p0) {  // consecutive positions
      nlpLDLAccumulateRun<false>(Cq + pos[0], Wq + p0, q - p0 + 1);
    } else {
      for (int32_t p = p0; p <= q; ++p) Cq[pos[p - p0]] += Wq[p];
    }
  }
}

}  // namespace

int32_t nlpLDLFactorUnit(int32_t u, NlpTileWorker* wk) {
  NlpLDLFactor* f = wk->factor;
  const int32_t R = f->unitRoot[u];
  const NlpTileDims dR = nlpLDLTileDims(f, R);
  const int32_t mR = dR.nrows - dR.ncols;
  const int32_t endR = f->superStart[R + 1];
  const UnitArea area = unitArea(f, u);
  double* Y = wk->unitWork;
  double* Wb = wk->unitWork + area.offW;
  double* C = wk->unitWork + area.offC;
  if (mR > 0) std::memset(C, 0, sizeof(double) * static_cast<size_t>(int64_t{mR} * mR));
  for (int32_t s = f->unitFirst[u]; s <= R; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t nb = d.nb, m = d.nrows - d.ncols;
    double* B = f->values + f->valueStart[s];
    double* W = (s == R) ? C : Wb;
    // Every update from the task's earlier supernodes is in: factor s panel
    // by panel.  Panel c's rows after its square, solved at once, give L
    // (in place) and Y; they update the later panels and the block W.
    for (int32_t c = 0; c < d.npan; ++c) {
      const int32_t w = d.width(c);
      double* P = B + d.panelOffset(c);
      int32_t* piv = f->pivotMarks + d.first + c * nb;
      if (d.ncols > 1) nlpDenseSymmetrizeLower(w, P);
      nlpBKFactorTile(w, P, w, f->pivotThreshold, piv, wk->realWork, &wk->nPerturbed);
      nlpLDLTileInertiaOf(f, s, c, &wk->inertia);
      const int32_t after = d.nrows - c * nb - w;
      if (after <= 0) continue;
      double* L = P + int64_t{w} * w;  // array column x: position c*nb + w + x
      nlpBKSolveMulti(w, after, P, w, piv, L, Y);
      for (int32_t j = c + 1; j < d.npan; ++j) {
        const int32_t wj = d.width(j);
        const int32_t off = (j - c - 1) * nb;  // position j*nb
        double* Pj = B + d.panelOffset(j);
        nlpLDLTileGemmtUpper(wj, w, -1.0, Y + int64_t{w} * off, w, L + int64_t{w} * off, w, 1.0,
                             Pj, wj);
        const int32_t rest = d.nrows - j * nb - wj;
        if (rest > 0)
          nlpLDLTileGemm(wj, rest, w, -1.0, Y + int64_t{w} * off, w, L + int64_t{w} * (off + wj),
                         w, 1.0, Pj + int64_t{wj} * wj, wj);
      }
      if (m > 0) {
        const int32_t off = d.ncols - (c * nb + w);  // position ncols
        const double beta = (s == R || c > 0) ? 1.0 : 0.0;
        nlpLDLTileGemmtUpper(m, w, 1.0, Y + int64_t{w} * off, w, L + int64_t{w} * off, w, beta,
                             W, m);
      }
    }
    if (s == R || m == 0) continue;
    // W's columns inside the task (rows of s below endR... are outside):
    // straight into the task's tiles; the others into C.
    const int32_t* rows = f->rowIndex + f->rowStart[s] + d.ncols;
    int32_t p0 = 0;
    while (p0 < m && rows[p0] < endR) ++p0;
    if (p0 > 0) {
      NlpTileBlock blk{d.ncols, d.ncols + p0, d.ncols, d.nrows, true, m};
      nlpLDLForEachTarget(f, s, blk.cs, blk.ce, blk.rs, blk.re, true, wk->intWork,
                          [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a,
                              int32_t b, int32_t k, int32_t k2, const int32_t* rel) {
                            (void)rb;
                            nlpLDLExtendAdd(f, s, blk, W, t, q, dt, a, b, k, k2, rel);
                          });
    }
    if (p0 < m) addToRootBlock(f, s, R, W, m, p0, C, mR, wk->intWork);
    if (nlpLDLTaskCancelled(wk->task) || __atomic_load_n(wk->stop, __ATOMIC_ACQUIRE) != 0)
      return NLP_LDL_CANCELLED;
  }
  if (mR == 0) return NLP_LDL_OK;
  wk->currentTile = f->tileBase[R];
  const NlpTileBlock blk{dR.ncols, dR.nrows, dR.ncols, dR.nrows, true, mR};
  return nlpLDLAssembleUpdate(wk, R, blk, C);
}
