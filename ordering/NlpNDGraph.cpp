// NlpNDGraph.cpp - graph records of nested dissection: init and release,
// block layout, the working-graph builder (dense vertices set aside),
// compression of vertices with identical closed neighbourhoods, partition
// arrays with their edge-split and node-bisection data, and small helpers.
#include "ordering/NlpNDGraph.h"

#include <cstring>

void nlpNDGraphInit(NlpNDGraph* g) {
  std::memset(static_cast<void*>(g), 0, sizeof(*g));
  g->vertexCount = -1;
  g->edgeCount = -1;
  g->cut = -1;
}

void nlpNDGraphReleaseBlocks(const NlpOrdControl* control, NlpNDGraph* g) {
  nlpOrdRelease(control, &g->block);
  nlpOrdRelease(control, &g->partBlock);
  nlpOrdRelease(control, &g->label);
}

int32_t nlpNDGraphAllocBlock(const NlpOrdControl* control, NlpNDGraph* g, int32_t count,
                             int64_t edgeCapacity, bool withEdgeWeights) {
  int64_t entries = 4 * static_cast<int64_t>(count) + 1 +
                    (withEdgeWeights ? 2 : 1) * edgeCapacity;
  g->block = static_cast<int32_t*>(nlpOrdAlloc(control, static_cast<uint64_t>(entries), 4));
  if (g->block == nullptr) return NLP_ORD_NO_MEMORY;
  g->vertexCount = count;
  g->xadj = g->block;
  g->vertexWeight = g->xadj + count + 1;
  g->weightedDegree = g->vertexWeight + count;
  g->coarseMap = g->weightedDegree + count;
  g->adjncy = g->coarseMap + count;
  g->edgeWeight = withEdgeWeights ? g->adjncy + edgeCapacity : nullptr;
  return NLP_ORD_OK;
}

int32_t nlpNDBuildGraph(NlpNDGraph* g, int32_t n, int32_t* xadj, int32_t* adjncy, int32_t* work,
                        double ratio, const int32_t* vertexMarks, const NlpOrdControl* control) {
  int32_t avg = n > 0 ? xadj[n] / n : 0;
  double threshold = avg > 0 ? ratio * avg : ratio;
  // kept vertices first (ascending), dense vertices from the end backwards
  int32_t h = 0, top = n - 1;
  int64_t keptDegrees = 0;
  for (int32_t v = 0; v < n; ++v) {
    int32_t deg = xadj[v + 1] - xadj[v];
    if (deg < threshold) {
      work[h] = v;
      work[n + v] = h++;
      keptDegrees += deg;
    } else {
      work[top] = v;
      work[n + v] = top--;
    }
  }
  int32_t d = n - h;
  int64_t capacity = xadj[n];
  if (d > 0) {
    capacity = keptDegrees;
    int64_t alt = static_cast<int64_t>(d) * (d - 1) + 2 * keptDegrees - xadj[n];
    if (alt < capacity) capacity = alt;
    if (capacity < 0) capacity = 0;
  }
  int64_t entries = 3 * static_cast<int64_t>(n) + capacity;
  g->block = static_cast<int32_t*>(nlpOrdAlloc(control, static_cast<uint64_t>(entries + 1), 4));
  if (g->block == nullptr) return NLP_ORD_NO_MEMORY;
  g->vertexWeight = g->block;
  g->weightedDegree = g->vertexWeight + n;
  g->coarseMap = g->weightedDegree + n;
  g->edgeWeight = g->coarseMap + n;
  g->xadj = xadj;
  g->adjncy = adjncy;
  int32_t written = xadj[n];
  if (d > 0) {
    // compact in place: each kept vertex keeps its kept neighbours, renumbered.
    // xadj[j] is written only for j <= v, so xadj[v + 1] is still the input.
    int32_t pos = 0, j = 0, start = xadj[0];
    for (int32_t v = 0; v < n; ++v) {
      int32_t end = xadj[v + 1];
      if (work[n + v] < h) {
        xadj[j++] = pos;
        for (int32_t p = start; p < end; ++p) {
          int32_t u = work[n + adjncy[p]];
          if (u < h) {
            if (pos >= capacity) return NLP_ORD_STRUCTURE;
            adjncy[pos++] = u;  // pos <= p: reads stay ahead of writes
          }
        }
      }
      start = end;
    }
    xadj[h] = pos;
    written = pos;
  }
  g->vertexCount = h;
  g->edgeCount = written;
  for (int32_t j = 0; j < h; ++j) {
    g->vertexWeight[j] = vertexMarks ? vertexMarks[j] + 3 : 1;
    g->weightedDegree[j] = xadj[j + 1] - xadj[j];
  }
  for (int32_t p = 0; p < written; ++p) g->edgeWeight[p] = 1;
  g->label = static_cast<int32_t*>(nlpOrdAlloc(control, static_cast<uint64_t>(h) + 1, 4));
  if (g->label == nullptr) return NLP_ORD_NO_MEMORY;
  for (int32_t j = 0; j < h; ++j) g->label[j] = j;
  return NLP_ORD_OK;
}

int32_t nlpNDCompressGraph(NlpNDGraph* g, int32_t* groupStart, int32_t* groupMembers,
                           int32_t* scratch) {
  const int32_t nv = g->vertexCount;
  int32_t* xadj = g->xadj;
  int32_t* adj = g->adjncy;
  int32_t* mark = scratch;           // vertex -> opening vertex that marked it
  int32_t* group = scratch + nv;     // vertex -> group, -1 unassigned
  int32_t* key = scratch + 2 * nv;   // own number + sum of neighbours (wrapping)
  for (int32_t v = 0; v < nv; ++v) {
    uint32_t k = static_cast<uint32_t>(v);
    for (int32_t p = xadj[v]; p < xadj[v + 1]; ++p) k += static_cast<uint32_t>(adj[p]);
    key[v] = static_cast<int32_t>(k);
    mark[v] = -1;
    group[v] = -1;
  }
  int32_t groups = 0, m = 0;
  for (int32_t v = 0; v < nv; ++v) {
    if (group[v] != -1) continue;
    groupStart[groups] = m;
    group[v] = groups;
    groupMembers[m++] = v;
    mark[v] = v;
    for (int32_t p = xadj[v]; p < xadj[v + 1]; ++p) mark[adj[p]] = v;
    int32_t degV = xadj[v + 1] - xadj[v];
    for (int32_t p = xadj[v]; p < xadj[v + 1]; ++p) {
      int32_t u = adj[p];
      if (group[u] != -1 || key[u] != key[v] || xadj[u + 1] - xadj[u] != degV) continue;
      bool same = true;
      for (int32_t q = xadj[u]; q < xadj[u + 1] && same; ++q) same = mark[adj[q]] == v;
      if (same) {
        group[u] = groups;
        groupMembers[m++] = u;
      }
    }
    ++groups;
  }
  groupStart[groups] = m;
  if (!(groups < 0.85 * nv)) return groups;

  // rebuild in place, one vertex per group
  int32_t* newW = scratch;  // reuse: weights per group (mark no longer needed)
  for (int32_t k = 0; k < groups; ++k) {
    int32_t w = 0;
    for (int32_t q = groupStart[k]; q < groupStart[k + 1]; ++q) w += g->vertexWeight[groupMembers[q]];
    newW[k] = w;
  }
  // new lists: groups of the opening member's neighbours, no self, no repeat.
  // The opening member of group k is groupMembers[groupStart[k]], which is
  // ascending in k and never below k, so list k is read from old positions
  // at or after those already written.
  int32_t* stamp = key;  // reuse: group -> last group that listed it
  for (int32_t k = 0; k < groups; ++k) stamp[k] = -1;
  int32_t pos = 0;
  for (int32_t k = 0; k < groups; ++k) {
    int32_t v = groupMembers[groupStart[k]];
    int32_t s = xadj[v], e = xadj[v + 1];
    int32_t listStart = pos;
    stamp[k] = k;
    for (int32_t p = s; p < e; ++p) {
      int32_t gk = group[adj[p]];
      if (stamp[gk] == k) continue;
      stamp[gk] = k;
      adj[pos++] = gk;
    }
    g->weightedDegree[k] = pos - listStart;
    // xadj of later groups is still needed: keep starts in groupStart-free
    // storage; the coarseMap array (unused until coarsening) holds them.
    g->coarseMap[k] = listStart;
  }
  for (int32_t k = 0; k < groups; ++k) {
    xadj[k] = g->coarseMap[k];
    g->vertexWeight[k] = newW[k];
    g->label[k] = k;
  }
  xadj[groups] = pos;
  for (int32_t p = 0; p < pos; ++p) g->edgeWeight[p] = 1;
  g->vertexCount = groups;
  g->edgeCount = pos;
  return groups;
}

int32_t nlpNDPartitionAlloc(NlpNDGraph* g, const NlpOrdControl* control) {
  const int32_t nv = g->vertexCount;
  nlpOrdRelease(control, &g->partBlock);
  g->partBlock = static_cast<int32_t*>(
      nlpOrdAlloc(control, 5 * static_cast<uint64_t>(nv) + 37, 4));
  if (g->partBlock == nullptr) return NLP_ORD_NO_MEMORY;
  int32_t* b = g->partBlock;
  g->sideWeight = b;
  g->side = b + 3;
  g->boundaryPos = b + 3 + nv;
  g->boundaryList = b + 3 + 2 * static_cast<int64_t>(nv);
  int64_t degStart = ((3 * static_cast<int64_t>(nv) + 34) / 32) * 32;
  g->internalDegree = b + degStart;
  g->externalDegree = g->internalDegree + nv;
  g->sideNeighbourWeight = g->internalDegree;
  return NLP_ORD_OK;
}

void nlpNDPartitionParams(NlpNDGraph* g) {
  const int32_t nv = g->vertexCount;
  g->sideWeight[0] = g->sideWeight[1] = 0;
  int64_t cut2 = 0;
  int32_t nb = 0;
  for (int32_t v = 0; v < nv; ++v) {
    int32_t s = g->side[v];
    g->sideWeight[s] += g->vertexWeight[v];
    int32_t in = 0, ex = 0;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      if (g->side[g->adjncy[p]] == s)
        in += g->edgeWeight[p];
      else
        ex += g->edgeWeight[p];
    }
    g->internalDegree[v] = in;
    g->externalDegree[v] = ex;
    cut2 += ex;
    g->boundaryPos[v] = -1;
    if (ex > 0 || g->xadj[v] == g->xadj[v + 1]) {
      g->boundaryList[nb] = v;
      g->boundaryPos[v] = nb++;
    }
  }
  g->boundaryCount = nb;
  g->cut = static_cast<int32_t>(cut2 / 2);
}

void nlpNDNodeParams(NlpNDGraph* g) {
  const int32_t nv = g->vertexCount;
  g->sideWeight[0] = g->sideWeight[1] = g->sideWeight[2] = 0;
  int32_t nb = 0;
  for (int32_t v = 0; v < nv; ++v) {
    int32_t s = g->side[v];
    g->sideWeight[s] += g->vertexWeight[v];
    g->boundaryPos[v] = -1;
    if (s != 2) continue;
    g->boundaryList[nb] = v;
    g->boundaryPos[v] = nb++;
    int32_t w0 = 0, w1 = 0;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t u = g->adjncy[p];
      if (g->side[u] == 0)
        w0 += g->vertexWeight[u];
      else if (g->side[u] == 1)
        w1 += g->vertexWeight[u];
    }
    g->sideNeighbourWeight[2 * static_cast<int64_t>(v)] = w0;
    g->sideNeighbourWeight[2 * static_cast<int64_t>(v) + 1] = w1;
  }
  g->boundaryCount = nb;
  g->cut = g->sideWeight[2];
}

int32_t* nlpNDISet(int32_t count, int32_t value, int32_t* array) {
  for (int32_t i = 0; i < count; ++i) array[i] = value;
  return array;
}

int32_t nlpNDIArgMax(int32_t count, const int32_t* array) {
  int32_t best = 0;
  for (int32_t i = 1; i < count; ++i)
    if (array[i] > array[best]) best = i;
  return best;
}

int32_t nlpNDISum(int32_t count, const int32_t* array) {
  int32_t s = 0;
  for (int32_t i = 0; i < count; ++i) s += array[i];
  return s;
}
