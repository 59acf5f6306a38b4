// nlpNDSplit.cpp - the two side graphs of a node bisection, and the
// minimum-degree order of small parts (sides and components of at most 200
// vertices).
//
// Small parts are ordered by the library's approximate minimum degree
// elimination (square-root dense rule), run on a copy of the part's lists
// with elbow room, taken from the workspace stack or, when it has no room,
// from the engine pool.
#include "ordering/nlpND.h"
#include "ordering/nlpOrdAmd.h"

int32_t nlpNDSplitGraph(NlpNDControl* c, NlpNDGraph* g, NlpNDGraph* g0, NlpNDGraph* g1) {
  const int32_t nv = g->vertexCount;
  nlpNDGraphInit(g0);
  nlpNDGraphInit(g1);
  int32_t* local = nlpNDWorkspacePush(c, nv);
  if (local == nullptr) return NLP_LDL_NO_MEMORY;
  int32_t count[2] = {0, 0};
  int64_t cap[2] = {0, 0};
  for (int32_t v = 0; v < nv; ++v) {
    int32_t s = g->side[v];
    if (s == 2) continue;
    local[v] = count[s]++;
    cap[s] += g->xadj[v + 1] - g->xadj[v];
  }
  NlpNDGraph* sg[2] = {g0, g1};
  for (int32_t s = 0; s < 2; ++s) {
    if (nlpNDGraphAllocBlock(c->control, sg[s], count[s], cap[s], true) != 0) {
      nlpNDWorkspacePop(c, nv);
      nlpNDGraphReleaseBlocks(c->control, g0);
      nlpNDGraphReleaseBlocks(c->control, g1);
      return NLP_LDL_NO_MEMORY;
    }
    sg[s]->edgeCount = static_cast<int32_t>(cap[s]);
    sg[s]->label = static_cast<int32_t*>(nlpLDLAlloc(c->control, static_cast<uint64_t>(count[s]) + 1, 4));
    if (sg[s]->label == nullptr) {
      nlpNDWorkspacePop(c, nv);
      nlpNDGraphReleaseBlocks(c->control, g0);
      nlpNDGraphReleaseBlocks(c->control, g1);
      return NLP_LDL_NO_MEMORY;
    }
    sg[s]->xadj[0] = 0;
  }
  // neighbours of the separator are marked 1 in boundaryPos
  for (int32_t v = 0; v < nv; ++v)
    if (g->side[v] != 2) g->boundaryPos[v] = -1;
  for (int32_t i = 0; i < g->boundaryCount; ++i) {
    int32_t v = g->boundaryList[i];
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t u = g->adjncy[p];
      if (g->side[u] != 2) g->boundaryPos[u] = 1;
    }
  }
  int32_t pos[2] = {0, 0};
  for (int32_t v = 0; v < nv; ++v) {
    int32_t s = g->side[v];
    if (s == 2) continue;
    NlpNDGraph* h = sg[s];
    int32_t j = local[v];
    int32_t start = pos[s];
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t u = g->adjncy[p];
      if (g->boundaryPos[v] == -1 || g->side[u] == s) h->adjncy[pos[s]++] = local[u];
    }
    h->vertexWeight[j] = g->vertexWeight[v];
    h->label[j] = g->label[v];
    h->weightedDegree[j] = pos[s] - start;
    h->xadj[j + 1] = pos[s];
  }
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t p = 0; p < pos[s]; ++p) sg[s]->edgeWeight[p] = 1;
  nlpNDWorkspacePop(c, nv);
  return NLP_LDL_OK;
}

int32_t nlpNDMmdSmall(NlpNDControl* c, NlpNDGraph* g, int32_t* iperm, int32_t end) {
  const int32_t n = g->vertexCount;
  if (n <= 0) return NLP_LDL_OK;
  const int32_t e = g->xadj[n];
  // pe (n+1), iw (e + n elbow room), len, nv, next, last, head, elen, degree, w
  int64_t need = static_cast<int64_t>(n) + 1 + e + n + 9 * static_cast<int64_t>(n);
  bool fromPool = false;
  int32_t* a = nlpNDWorkspacePush(c, need);
  if (a == nullptr) {
    a = static_cast<int32_t*>(nlpLDLAlloc(c->control, static_cast<uint64_t>(need), 4));
    if (a == nullptr) return NLP_LDL_NO_MEMORY;
    fromPool = true;
  }
  int32_t* pe = a;
  int32_t* iw = pe + n + 1;
  int32_t* len = iw + e + n;
  int32_t* nv = len + n;
  int32_t* next = nv + n;
  int32_t* last = next + n;
  int32_t* head = last + n;
  int32_t* elen = head + n;
  int32_t* degree = elen + n;
  int32_t* w = degree + n;
  for (int32_t v = 0; v <= n; ++v) pe[v] = g->xadj[v];
  for (int32_t p = 0; p < e; ++p) iw[p] = g->adjncy[p];
  for (int32_t v = 0; v < n; ++v) len[v] = g->xadj[v + 1] - g->xadj[v];
  int32_t code = nlpOrdAMD(n, pe, iw, len, e + n, e, nv, next, last, head, elen, degree, w, 0, 0, 1);
  if (code == 0)
    for (int32_t v = 0; v < n; ++v) iperm[g->label[v]] = end - n + next[v];
  if (fromPool)
    nlpLDLRelease(c->control, &a);
  else
    nlpNDWorkspacePop(c, need);
  return code;
}
