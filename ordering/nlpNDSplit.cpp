// nlpNDSplit.cpp - the two side graphs of a node bisection: each vertex
// outside the separator goes to its side's graph, keeping its neighbours on
// its own side, renumbered to local numbers.
#include "ordering/nlpND.h"

// Numbers and counts the vertices of each side, sizes both graphs from those counts, then copies
// the filtered lists in one sweep. Once pushed, the scratch map of local numbers is popped on
// every exit, and a failed allocation releases both graphs. Entries of g's boundaryPos outside the
// separator are overwritten as marks.
int32_t nlpNDSplitGraph(NlpNDControl* c, NlpNDGraph* g, NlpNDGraph* g0, NlpNDGraph* g1) {
  const int32_t nv = g->vertexCount;
  nlpNDGraphInit(g0);
  nlpNDGraphInit(g1);
  int32_t* local = nlpNDWorkspacePush(c, nv);
  if (local == nullptr) return NLP_ORD_NO_MEMORY;
  int32_t count[2] = {0, 0};
  int64_t cap[2] = {0, 0};
  for (int32_t v = 0; v < nv; ++v) {
    int32_t s = g->side[v];
    if (s == 2) continue;
    // Sides 0, 2, 1, 0 give local numbers 0, unset, 0, 1.
    local[v] = count[s]++;
    // Full degrees, separator neighbours included, so cap is an upper bound on the entries copied.
    cap[s] += g->xadj[v + 1] - g->xadj[v];
  }
  NlpNDGraph* sg[2] = {g0, g1};
  for (int32_t s = 0; s < 2; ++s) {
    if (nlpNDGraphAllocBlock(c->control, sg[s], count[s], cap[s], true) != 0) {
      nlpNDWorkspacePop(c, nv);
      nlpNDGraphReleaseBlocks(c->control, g0);
      nlpNDGraphReleaseBlocks(c->control, g1);
      return NLP_ORD_NO_MEMORY;
    }
    sg[s]->edgeCount = static_cast<int32_t>(cap[s]);
    sg[s]->label = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(count[s]) + 1, 4));
    if (sg[s]->label == nullptr) {
      nlpNDWorkspacePop(c, nv);
      nlpNDGraphReleaseBlocks(c->control, g0);
      nlpNDGraphReleaseBlocks(c->control, g1);
      return NLP_ORD_NO_MEMORY;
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
      // Mark -1 means no separator neighbour, so the side test is skipped; this relies on no edge
      // joining sides 0 and 1 directly.
      if (g->boundaryPos[v] == -1 || g->side[u] == s) h->adjncy[pos[s]++] = local[u];
    }
    h->vertexWeight[j] = g->vertexWeight[v];
    h->label[j] = g->label[v];
    // Equals the neighbour count because every edge weight is set to 1 below.
    h->weightedDegree[j] = pos[s] - start;
    // Local numbers rise with v, so list j ends where list j + 1 starts.
    h->xadj[j + 1] = pos[s];
  }
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t p = 0; p < pos[s]; ++p) sg[s]->edgeWeight[p] = 1;
  nlpNDWorkspacePop(c, nv);
  return NLP_ORD_OK;
}
