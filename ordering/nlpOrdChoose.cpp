// nlpOrdChoose.cpp - the ordering choice of the sparse LDL^T engine.
//
// Input: adjacency graph of a symmetric pattern (n, xadj, adjncy), 0-based,
// no diagonal, both directions stored.  The arguments and the pattern are
// checked first (code 9), the list starts and the capacity before any list
// is read.  Then: identity for an empty or dense pattern; otherwise the
// method asked for, or the automatic choice by a table over the matrix type
// and the average degree; nested dissection sets dense vertices aside, may
// compress identical vertices, falls back to minimum fill when coarsening
// makes no progress, and can move every separator vertex to the end.
#include "ordering/nlpOrdChoose.h"

#include <cmath>

#include "ordering/NlpNDControl.h"
#include "core/nlpHostHelpers.h"
#include "ordering/nlpND.h"
#include "ordering/nlpOrdAmd.h"

namespace {

// Strong 64-bit mixing of an ordered pair (splitmix finalizer).
uint64_t pairHash(uint32_t a, uint32_t b) {
  uint64_t z = (static_cast<uint64_t>(a) << 32 | b) + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// 0 when xadj starts at 0 and never decreases, so that xadj[n] bounds every
// list, else 9.  Reads xadj[0..n] only.
int32_t checkStarts(int32_t n, const int32_t* xadj) {
  if (xadj[0] != 0) return NLP_ORD_BAD_ARGUMENT;
  for (int32_t v = 0; v < n; ++v)
    if (xadj[v + 1] < xadj[v]) return NLP_ORD_BAD_ARGUMENT;
  return NLP_ORD_OK;
}

// 0 when the lists of (xadj, adjncy) form a symmetric graph without self
// loops or repeated entries, else 9.  xadj has passed checkStarts and
// adjncy holds at least xadj[n] entries.  mark: int32[n] workspace.
// Symmetry is checked by comparing the sums of a mixing hash over (v, u) and
// (u, v).
int32_t checkAdjacency(int32_t n, const int32_t* xadj, const int32_t* adjncy, int32_t* mark) {
  for (int32_t v = 0; v < n; ++v) mark[v] = -1;
  uint64_t forward = 0, backward = 0;
  for (int32_t v = 0; v < n; ++v) {
    // mark[u] == v for every u listed so far in v's list
    for (int32_t p = xadj[v]; p < xadj[v + 1]; ++p) {
      int32_t u = adjncy[p];
      if (u < 0 || u >= n || u == v || mark[u] == v) return NLP_ORD_BAD_ARGUMENT;
      mark[u] = v;
      forward += pairHash(static_cast<uint32_t>(v), static_cast<uint32_t>(u));
      backward += pairHash(static_cast<uint32_t>(u), static_cast<uint32_t>(v));
    }
  }
  return forward == backward ? NLP_ORD_OK : NLP_ORD_BAD_ARGUMENT;
}

void identity(int32_t n, int32_t* perm, int32_t* iperm) {
  for (int32_t i = 0; i < n; ++i) perm[i] = iperm[i] = i;
}

void inverse(int32_t n, const int32_t* iperm, int32_t* perm) {
  for (int32_t i = 0; i < n; ++i) perm[iperm[i]] = i;
}

// Expands group positions (iperm over l groups) to member positions (iperm
// over the h kept vertices).  perm: int32[l] workspace.
void expandGroups(int32_t l, const int32_t* groupStart, const int32_t* groupMembers,
                  int32_t* iperm, int32_t* perm) {
  inverse(l, iperm, perm);
  int32_t pos = 0;
  for (int32_t k = 0; k < l; ++k) {
    int32_t grp = perm[k];
    for (int32_t q = groupStart[grp]; q < groupStart[grp + 1]; ++q) iperm[groupMembers[q]] = pos++;
  }
}

// Kept vertices take their positions under their input numbers (vertex map
// work[0..n-1]); dense vertices take h..n-1 in the order of work[h..n-1].
// Leaves iperm and perm over all n input vertices.
void placeDense(int32_t n, int32_t h, const int32_t* map, int32_t* iperm, int32_t* perm) {
  for (int32_t j = 0; j < h; ++j) perm[map[j]] = iperm[j];
  for (int32_t i = h; i < n; ++i) perm[map[i]] = i;
  for (int32_t v = 0; v < n; ++v) iperm[v] = perm[v];
  inverse(n, iperm, perm);
}

}  // namespace

int32_t nlpOrdAutoChoice(int32_t type, int32_t n, double x, int32_t statDense) {
  struct Row { double bound; int32_t method; };
  auto pick = [x](const Row* rows, int32_t count, int32_t otherwise) {
    for (int32_t i = 0; i < count; ++i)
      if (x < rows[i].bound) return rows[i].method;
    return otherwise;
  };
  switch (type) {
    case 0: {
      if (n < 6000) return 1;
      static const Row r[] = {{11.25, 0}, {25.4, 2}, {31.5, 1}, {45, 2}, {46, 1},
                              {50, 2},    {58, 1},   {80, 2},   {118, 1}};
      return pick(r, 9, 2);
    }
    case 1: {
      static const Row r[] = {{3.3, 0}, {3.5, 2},  {3.6, 0}, {3.96, 1}, {4, 0},  {4.474, 2},
                              {4.5, 1}, {5.8, 2},  {6, 1},   {7.25, 2}, {19, 0}, {27, 2},
                              {29, 1},  {65, 2},   {70, 0}};
      return pick(r, 15, 2);
    }
    case 2: {
      if (n < 10000 || x < 5.8) return 1;
      static const Row r[] = {{5.97, 0}, {6.5, 2}, {7, 0}, {8, 2}, {10, 0}, {12, 1}, {14, 2}};
      return pick(r, 7, 0);
    }
    case 5:
      return (x <= 8.0 || n <= 5000) ? 0 : 2;
    default:
      break;
  }
  if (statDense == 0) {
    if (type == 7) return (n < 13000 || x < 5.6) ? 1 : 2;
    return n < 8500 ? 1 : 2;
  }
  static const Row r[] = {{3.5, 1}, {3.9, 2}, {5.1, 1}, {10.6, 2}, {20, 1},
                          {74, 2},  {79, 1},  {80, 2},  {85, 1},   {87, 0}};
  return pick(r, 10, 2);
}

double nlpOrdDefaultImbalance(int32_t type, int32_t tries, double x) {
  struct Row { double above; double value; };
  auto pick = [x](const Row* rows, int32_t count, double otherwise) {
    for (int32_t i = 0; i < count; ++i)
      if (x > rows[i].above) return rows[i].value;
    return otherwise;
  };
  switch (type) {
    case 1: {
      static const Row r[] = {{70, 1.5}, {63, 1.3}, {50, 1.35}, {5.8, 1.55}, {4.9, 1.35}};
      return pick(r, 5, 1.6);
    }
    case 3: {
      if (tries >= 2) {
        static const Row r[] = {{30, 1.3}, {18, 1.4}, {9, 1.45}};
        return pick(r, 3, 1.5);
      }
      static const Row r[] = {{37, 1.1}, {13.7, 1.2}, {10.1, 1.3}, {9.6, 1.4}, {5.6, 1.5}};
      return pick(r, 5, 1.6);
    }
    case 4: {
      if (tries >= 2) {
        static const Row r[] = {{44, 1.1}, {25, 1.2}};
        return pick(r, 2, 1.3);
      }
      static const Row r[] = {{15.3, 1.1}, {13.33, 1.2}, {12, 1.35}, {4.5, 1.4}};
      return pick(r, 4, 1.45);
    }
    case 6: {
      static const Row r[] = {{72, 1.1}, {10, 1.35}};
      return pick(r, 2, 1.4);
    }
    case 7:
      return x > 6 ? 1.3 : 1.5;
    default: {
      static const Row r[] = {{31, 1.1}, {22.5, 1.2}, {14.5, 1.35}, {13.5, 1.4}};
      return pick(r, 4, 1.45);
    }
  }
}

namespace {

// Layout of `work` on the nested-dissection path, with n input vertices, h of
// them kept (n - h dense) and l working vertices (l = h, or the number of
// groups after compression):
//   work[0 .. n-1]            vertex map: kept vertices in ascending order,
//                             then the dense ones from the end backwards
//   work[n .. n+h]            group starts of the compression (h+1)
//   work[n+h+1 .. n+2h]       group members, group by group (h)
//   work[n+2h+1 .. n+3h]      separator list in recording order (h; the
//                             compression's 3h scratch before that)
//   work[n+3h+1 .. n+3h+3l+1] nested dissection's scratch (3l+1); after the
//                             run, the separator ranks of separatorsToEnd
// The minimum-fill fallback takes its len, nv, head, elen and degree arrays
// from the separator list on (5l+1 entries, at most 8n+2 in all) and w and
// score from the workspace stack.
struct NDWork {
  int32_t* vertexMap;
  int32_t* groupStart;
  int32_t* groupMembers;
  int32_t* separatorList;
  int32_t* scratch;
};

NDWork ndWork(int32_t n, int32_t h, int32_t* work) {
  return {work, work + n, work + n + h + 1, work + n + 2 * static_cast<int64_t>(h) + 1,
          work + n + 3 * static_cast<int64_t>(h) + 1};
}

// Separator tries and component splitting by matrix type: types 3 and 4 whose
// graph compression reduced take two tries (type 3 splits components, type 4
// does not); types 1 to 4 otherwise one try and splitting; the other types
// one try without splitting.
void setTriesAndSplit(int32_t type, bool compressed, NlpNDControl* nd) {
  if ((type == 3 || type == 4) && compressed) {
    nd->separatorTries = 2;
    nd->splitComponents = type == 3 ? 1 : 0;
  } else if (type == 1 || type == 2 || type == 3 || type == 4) {
    nd->separatorTries = 1;
    nd->splitComponents = 1;
  } else {
    nd->separatorTries = 1;
    nd->splitComponents = 0;
  }
}

// Minimum fill on the working graph (l vertices in xadj/adjncy), when
// coarsening made no progress.  Writes iperm over the l working vertices
// and uses perm as output of the ordering (rewritten by the caller).
//   region  the separator list of the layout above (5l+1 entries).
//   stack   the workspace stack base (2l entries).
// Returns 0 or 13.
int32_t minimumFillFallback(int32_t type, int32_t l, int32_t* xadj, int32_t* adjncy,
                            int32_t adjCapacity, int32_t* region, int32_t* stack, int32_t* perm,
                            int32_t* iperm) {
  int32_t* len = region;
  int32_t* nv = region + l;
  int32_t* head = region + 2 * static_cast<int64_t>(l);
  int32_t* elen = region + 3 * static_cast<int64_t>(l) + 1;
  int32_t* degree = region + 4 * static_cast<int64_t>(l) + 1;
  int32_t* w = stack;
  int32_t* score = stack + l;
  for (int32_t v = 0; v < l; ++v) len[v] = xadj[v + 1] - xadj[v];
  return nlpOrdAMF(l, xadj, adjncy, len, adjCapacity, xadj[l], nv, iperm, perm, head, elen,
                   degree, w, score, 0, type, 1);
}

// Label mode output: domains keep labels 0 .. D-1, separator labels (handed
// out downwards from l-1) are lowered to follow them, the top-level
// separator highest; with compression every member takes its group's label.
// perm = the vertex map (kept vertices, then dense ones), iperm its inverse.
void labelOutput(int32_t n, int32_t l, bool compressed, const NlpNDControl& nd, const NDWork& wk,
                 int32_t* labels, int32_t* perm, int32_t* iperm) {
  const int32_t lower = l - nd.separatorLabels - nd.domainLabels;
  for (int32_t v = 0; v < l; ++v)
    if (labels[v] >= nd.domainLabels) labels[v] -= lower;
  if (compressed) {
    int32_t* tmp = perm;  // group labels, then members take them
    for (int32_t k = 0; k < l; ++k) tmp[k] = labels[k];
    for (int32_t k = 0; k < l; ++k)
      for (int32_t q = wk.groupStart[k]; q < wk.groupStart[k + 1]; ++q)
        labels[wk.groupMembers[q]] = tmp[k];
  }
  for (int32_t i = 0; i < n; ++i) perm[i] = wk.vertexMap[i];
  for (int32_t i = 0; i < n; ++i) iperm[perm[i]] = i;
}

// Moves every recorded separator vertex behind all other kept vertices: the
// first recorded takes position h-1, the next h-2, ...; the other kept
// vertices keep their relative order from position 0.  perm and iperm are
// over all n input vertices on entry and on return.
//   rankOf  int32[n] workspace (behind the separator list, so the group
//           arrays stay intact).
void separatorsToEnd(int32_t n, int32_t h, bool compressed, const NlpNDControl& nd,
                     const NDWork& wk, int32_t* rankOf, int32_t* perm, int32_t* iperm) {
  // rank of every separator vertex in recording order, as -2 - rank
  int32_t rank = 0;
  for (int32_t v = 0; v < n; ++v) rankOf[v] = -1;
  for (int32_t i = 0; i < nd.separatorCount; ++i) {
    int32_t s = nd.separatorList[i];
    if (compressed) {
      for (int32_t q = wk.groupStart[s]; q < wk.groupStart[s + 1]; ++q)
        rankOf[wk.vertexMap[wk.groupMembers[q]]] = -2 - rank++;
    } else {
      rankOf[wk.vertexMap[s]] = -2 - rank++;
    }
  }
  int32_t next = 0;
  // the non-separator vertices among perm[0 .. k-1] hold positions 0 .. next-1
  for (int32_t k = 0; k < h; ++k) {
    int32_t v = perm[k];
    iperm[v] = rankOf[v] == -1 ? next++ : h - 1 - (-2 - rankOf[v]);
  }
  inverse(n, iperm, perm);
}

// Nested dissection of the pattern (method other than 0 and 1): builds the
// working graph (dense vertices set aside), compresses it for types 0, 3 and
// 4, runs the recursion over it (or minimum fill when coarsening makes no
// progress), and expands the order back to the n input vertices.  Arguments
// as nlpOrdChoose's; `work` is laid out as above.
int32_t orderNestedDissection(const NlpOrdControl* control, int32_t n, int32_t* xadj,
                              int32_t* adjncy, int32_t adjCapacity, const int32_t* marks,
                              int32_t* perm, int32_t* iperm, int32_t* denseCount,
                              int32_t* method, double imbalance, int32_t separatorsLast,
                              double denseRatio, int32_t* labels, int32_t* work) {
  const int32_t type = control->matrixType;
  double x = static_cast<double>(xadj[n]) / n;
  NlpNDGraph graph;
  nlpNDGraphInit(&graph);
  double ratio = denseRatio == -1.0 ? 50.0 : denseRatio;
  int32_t code = nlpNDBuildGraph(&graph, n, xadj, adjncy, work, ratio, marks, control);
  if (code != 0) {
    nlpNDGraphReleaseBlocks(control, &graph);
    return code;
  }
  const int32_t h = graph.vertexCount;
  *denseCount = n - h;
  const NDWork wk = ndWork(n, h, work);
  bool compressed = false;
  if (type == 0 || type == 3 || type == 4) {
    nlpNDCompressGraph(&graph, wk.groupStart, wk.groupMembers, wk.separatorList);
    compressed = graph.vertexCount < h;
  }
  const int32_t l = graph.vertexCount;

  NlpNDControl nd{};
  nd.task = control->task;
  nd.control = control;
  nd.vertexCount = l;
  nd.separatorList = wk.separatorList;
  nd.scratch = wk.scratch;
  nd.labels = labels;
  nd.labelMode = control->ndLabels;
  setTriesAndSplit(type, compressed, &nd);
  if (nd.labelMode && labels == nullptr) {
    nlpNDGraphReleaseBlocks(control, &graph);
    return NLP_ORD_BAD_ARGUMENT;
  }
  // the best side array of two tries lives on the stack as well
  code = nlpNDWorkspaceCreate(&nd, &graph, nd.separatorTries >= 2 ? l + 32 : 0);
  if (code != 0) {
    nlpNDGraphReleaseBlocks(control, &graph);
    return code;
  }
  if (l < n) x = l > 0 ? static_cast<double>(graph.xadj[l]) / l : 0.0;
  if (imbalance == 0.0) {
    imbalance = nlpOrdDefaultImbalance(type, nd.separatorTries, x);
    if (type == 7 && x < 9.4) nd.splitComponents = 1;
  }
  nd.imbalance = imbalance;
  nd.randomState = 4321;
  nlpParkMillerNext(&nd.randomState);

  // the recursion consumes the working graph on every path
  if (l > 0) {
    code = nlpNDOrder(&nd, &graph, iperm, l);
  } else {
    nlpNDGraphReleaseBlocks(control, &graph);
  }
  if (code == NLP_ORD_NO_PROGRESS) {
    *method = 1;
    code = minimumFillFallback(type, l, xadj, adjncy, adjCapacity, nd.separatorList,
                               nd.stackBase, perm, iperm);
    nlpNDWorkspaceRelease(&nd);
    if (code != 0) return code;
    if (compressed) expandGroups(l, wk.groupStart, wk.groupMembers, iperm, perm);
    placeDense(n, h, wk.vertexMap, iperm, perm);
    return NLP_ORD_OK;
  }
  nlpNDWorkspaceRelease(&nd);
  if (code != 0) return code;

  if (nd.labelMode) {
    labelOutput(n, l, compressed, nd, wk, labels, perm, iperm);
    return NLP_ORD_OK;
  }
  // iperm holds positions of the l working vertices: groups to members, then
  // kept vertices to input numbers with the dense ones behind
  if (compressed) expandGroups(l, wk.groupStart, wk.groupMembers, iperm, perm);
  placeDense(n, h, wk.vertexMap, iperm, perm);
  if (separatorsLast == 1 && nd.separatorCount > 0)
    separatorsToEnd(n, h, compressed, nd, wk, wk.scratch, perm, iperm);
  return NLP_ORD_OK;
}

}  // namespace

int32_t nlpOrdChoose(const NlpOrdControl* control, int32_t n, int32_t* xadj, int32_t* adjncy,
                     int32_t adjCapacity, const int32_t* vertexMarks, int32_t statDense,
                     int32_t* perm, int32_t* iperm, int32_t* denseCount, int32_t* method,
                     double imbalance, int32_t separatorsLast, double denseRatio,
                     int32_t* labels, int32_t* work) {
  if (control == nullptr || control->pool == nullptr || method == nullptr || n < 0)
    return NLP_ORD_BAD_ARGUMENT;
  // an imbalance sets the side-weight limits of nested dissection: a ratio,
  // so finite and not negative (0.0 takes the default table)
  if (!(imbalance >= 0.0) || std::isinf(imbalance)) return NLP_ORD_BAD_ARGUMENT;
  if (denseCount) *denseCount = 0;
  if (n < 1) {
    *method = 3;
    return NLP_ORD_OK;
  }
  if (xadj == nullptr || adjncy == nullptr || perm == nullptr || iperm == nullptr ||
      work == nullptr)
    return NLP_ORD_BAD_ARGUMENT;
  // the starts and the capacity first: xadj[n] bounds every read of adjncy
  int32_t code = checkStarts(n, xadj);
  if (code != 0) return code;
  if (static_cast<int64_t>(adjCapacity) < static_cast<int64_t>(xadj[n]) + n)
    return NLP_ORD_BAD_ARGUMENT;
  code = checkAdjacency(n, xadj, adjncy, work);
  if (code != 0) return code;

  const double x = static_cast<double>(xadj[n]) / n;
  if (xadj[n] == 0 || x > n / 4) {
    *method = 3;
    identity(n, perm, iperm);
    return NLP_ORD_OK;
  }
  if (*method == -1) *method = nlpOrdAutoChoice(control->matrixType, n, x, statDense);
  const int32_t type = control->matrixType;
  if (*method == 0 || *method == 1) {
    int32_t* len = work;
    for (int32_t i = 0; i < n; ++i) len[i] = xadj[i + 1] - xadj[i];
    if (*method == 0)
      return nlpOrdAMD(n, xadj, adjncy, len, adjCapacity, xadj[n], work + n, iperm, perm,
                       work + 2 * static_cast<int64_t>(n), work + 3 * static_cast<int64_t>(n),
                       work + 4 * static_cast<int64_t>(n), work + 5 * static_cast<int64_t>(n),
                       0, type, 0);
    return nlpOrdAMF(n, xadj, adjncy, len, adjCapacity, xadj[n], work + n, iperm, perm,
                     work + 2 * static_cast<int64_t>(n), work + 3 * static_cast<int64_t>(n) + 1,
                     work + 4 * static_cast<int64_t>(n) + 1, work + 5 * static_cast<int64_t>(n) + 1,
                     work + 6 * static_cast<int64_t>(n) + 1, statDense, type, 0);
  }
  int32_t dummy = 0;
  return orderNestedDissection(control, n, xadj, adjncy, adjCapacity, vertexMarks, perm, iperm,
                               denseCount ? denseCount : &dummy, method, imbalance,
                               separatorsLast, denseRatio, labels, work);
}
