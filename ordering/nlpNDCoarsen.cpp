// nlpNDCoarsen.cpp - one level of coarsening: a random matching (first level
// of a bisection) or a heavy-edge matching over vertices sorted by degree
// (later levels), then contraction into the next coarser graph whose vertex
// and edge weights add up those of the finer graph.  Scratch comes from the
// run's workspace stack and is given back before returning.
#include "ordering/nlpND.h"

namespace {

// Appends the merged neighbour lists of u and v (v == u when unpaired) as
// coarse vertex j at cadj/cew[pos..], adding the weights of repeated coarse
// neighbours, removes the entry of j itself (the last entry takes its place)
// and returns the new end.  *selfWeight receives the removed weight.
// Listed neighbours are found through `table`: indexed by coarse number, or
// (Hashed) by its low 11 bits, a taken slot of another vertex falling back
// to a search of the current list.  Used entries are cleared on return.
template <bool Hashed>
int32_t mergeLists(const NlpNDGraph* g, const int32_t* xs, int32_t u, int32_t v, int32_t j,
                   int32_t* table, int32_t* cadj, int32_t* cew, int32_t pos,
                   int32_t* selfWeight) {
  const int32_t start = pos;
  int32_t self = -1;
  for (int32_t m = 0; m < (v != u ? 2 : 1); ++m) {
    int32_t x = m == 0 ? u : v;
    for (int32_t p = g->xadj[x]; p < g->xadj[x + 1]; ++p) {
      int32_t cj = xs[p];
      int32_t slot = Hashed ? (cj & 2047) : cj;
      int32_t at = table[slot];
      if (Hashed && at >= 0 && cadj[at] != cj) {
        at = -1;
        for (int32_t q = start; q < pos; ++q)
          if (cadj[q] == cj) {
            at = q;
            break;
          }
        if (at < 0) {
          cadj[pos] = cj;
          cew[pos] = g->edgeWeight[p];
          if (cj == j) self = pos;
          ++pos;
          continue;
        }
      }
      if (at < 0) {
        table[slot] = pos;
        cadj[pos] = cj;
        cew[pos] = g->edgeWeight[p];
        if (cj == j) self = pos;
        ++pos;
      } else {
        cew[at] += g->edgeWeight[p];
      }
    }
  }
  for (int32_t p = start; p < pos; ++p) table[Hashed ? (cadj[p] & 2047) : cadj[p]] = -1;
  *selfWeight = 0;
  if (self >= 0) {
    *selfWeight = cew[self];
    --pos;
    if (self != pos) {
      cadj[self] = cadj[pos];
      cew[self] = cew[pos];
    }
  }
  return pos;
}

}  // namespace

int32_t nlpNDContract(NlpNDControl* c, NlpNDGraph* g, int32_t cn, const int32_t* match,
                      const int32_t* order) {
  const int32_t nv = g->vertexCount;
  auto* cg = static_cast<NlpNDGraph*>(nlpOrdAlloc(c->control, 1, sizeof(NlpNDGraph)));
  if (cg == nullptr) return NLP_ORD_NO_MEMORY;
  nlpNDGraphInit(cg);
  int64_t fineEdges = g->xadj[nv];
  if (nlpNDGraphAllocBlock(c->control, cg, cn, fineEdges, true) != 0) {
    nlpOrdRelease(c->control, &cg);
    return NLP_ORD_NO_MEMORY;
  }
  g->coarser = cg;
  cg->finer = g;
  int32_t* xs = c->edgeScratch;
  for (int64_t p = 0; p < fineEdges; ++p) xs[p] = g->coarseMap[g->adjncy[p]];
  // direct table for few coarse vertices or a dense graph, else 2048 slots
  const bool hashed = !(cn < 16376 || (nv > 0 && g->edgeCount / nv > 15));
  const int32_t tableSize = hashed ? 2048 : cn;
  int32_t* table = nlpNDWorkspacePush(c, tableSize);
  if (table == nullptr) {
    nlpNDGraphReleaseBlocks(c->control, cg);
    nlpOrdRelease(c->control, &cg);
    g->coarser = nullptr;
    return NLP_ORD_NO_MEMORY;
  }
  nlpNDISet(tableSize, -1, table);
  int32_t* cx = cg->xadj;
  int32_t* cadj = cg->adjncy;
  int32_t* cew = cg->edgeWeight;
  cx[0] = 0;
  int32_t pos = 0, j = 0;
  for (int32_t k = 0; k < nv; ++k) {
    int32_t u = order[k];
    if (g->coarseMap[u] != j) continue;  // not the first member met
    int32_t v = match[u];
    cg->vertexWeight[j] = g->vertexWeight[u] + (v != u ? g->vertexWeight[v] : 0);
    int32_t wdeg = g->weightedDegree[u] + (v != u ? g->weightedDegree[v] : 0);
    int32_t selfWeight = 0;
    pos = hashed ? mergeLists<true>(g, xs, u, v, j, table, cadj, cew, pos, &selfWeight)
                 : mergeLists<false>(g, xs, u, v, j, table, cadj, cew, pos, &selfWeight);
    cg->weightedDegree[j] = wdeg - selfWeight;
    cx[++j] = pos;
  }
  nlpNDWorkspacePop(c, tableSize);
  cg->edgeCount = pos;
  if (pos > 100000 && pos < 0.7 * fineEdges) {
    // move the edge weights behind the used adjacency and shrink the block
    for (int32_t p = 0; p < pos; ++p) cadj[pos + p] = cew[p];
    int64_t entries = 4 * static_cast<int64_t>(cn) + 1 + 2 * static_cast<int64_t>(pos);
    NlpHostPool* pool = c->control->pool;
    auto* nb = static_cast<int32_t*>(pool->resize(pool, cg->block, 4 * static_cast<uint64_t>(entries), 0));
    if (nb == nullptr) return NLP_ORD_NO_MEMORY;
    cg->block = nb;
    cg->xadj = nb;
    cg->vertexWeight = nb + cn + 1;
    cg->weightedDegree = cg->vertexWeight + cn;
    cg->coarseMap = cg->weightedDegree + cn;
    cg->adjncy = cg->coarseMap + cn;
    cg->edgeWeight = cg->adjncy + pos;
  }
  return NLP_ORD_OK;
}

int32_t nlpNDCoarsenFirst(NlpNDControl* c, NlpNDGraph* g) {
  const int32_t nv = g->vertexCount;
  int32_t* match = nlpNDWorkspacePush(c, nv);
  int32_t* order = nlpNDWorkspacePush(c, nv);
  if (match == nullptr || order == nullptr) {
    if (order) nlpNDWorkspacePop(c, nv);
    if (match) nlpNDWorkspacePop(c, nv);
    return NLP_ORD_NO_MEMORY;
  }
  nlpNDISet(nv, -1, match);
  nlpNDRandomPermute(nv, order, c);
  int32_t k = 0;
  for (int32_t i = 0; i < nv; ++i) {
    int32_t v = order[i];
    if (match[v] != -1) continue;
    int32_t partner = v;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t u = g->adjncy[p];
      if (match[u] == -1 && g->vertexWeight[v] + g->vertexWeight[u] <= c->maxVertexWeight) {
        partner = u;
        break;
      }
    }
    match[v] = partner;
    match[partner] = v;
    g->coarseMap[v] = g->coarseMap[partner] = k++;
  }
  int32_t code = nlpNDContract(c, g, k, match, order);
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  return code;
}

int32_t nlpNDCoarsenNext(NlpNDControl* c, NlpNDGraph* g) {
  const int32_t nv = g->vertexCount;
  int32_t* match = nlpNDWorkspacePush(c, nv);
  int32_t* perm = nlpNDWorkspacePush(c, nv);
  int32_t* order = nlpNDWorkspacePush(c, nv);
  int32_t avg = nv > 0 ? g->xadj[nv] / nv : 0;
  int32_t cap = static_cast<int32_t>(0.7 * avg);
  int32_t* cnt = nlpNDWorkspacePush(c, cap + 2);
  if (match == nullptr || perm == nullptr || order == nullptr || cnt == nullptr) {
    if (cnt) nlpNDWorkspacePop(c, cap + 2);
    if (order) nlpNDWorkspacePop(c, nv);
    if (perm) nlpNDWorkspacePop(c, nv);
    if (match) nlpNDWorkspacePop(c, nv);
    return NLP_ORD_NO_MEMORY;
  }
  nlpNDISet(nv, -1, match);
  nlpNDRandomPermute(nv, perm, c);
  // counting sort by key min(degree, cap), ties in random order
  nlpNDISet(cap + 2, 0, cnt);
  auto key = [&](int32_t v) {
    int32_t d = g->xadj[v + 1] - g->xadj[v];
    return d < cap ? d : cap;
  };
  for (int32_t v = 0; v < nv; ++v) ++cnt[key(v) + 1];
  for (int32_t k = 1; k <= cap + 1; ++k) cnt[k] += cnt[k - 1];
  for (int32_t i = 0; i < nv; ++i) {
    int32_t v = perm[i];
    order[cnt[key(v)]++] = v;
  }
  int32_t k = 0;
  int32_t i = 0;
  // isolated vertices at the front pair with the last unmatched vertex of the
  // order that has neighbours
  int32_t tail = nv - 1;
  for (; i < nv; ++i) {
    int32_t v = order[i];
    if (match[v] != -1) continue;
    if (g->xadj[v + 1] > g->xadj[v]) break;
    int32_t partner = v;
    while (tail > i) {
      int32_t u = order[tail];
      if (match[u] == -1 && g->xadj[u + 1] > g->xadj[u]) {
        partner = u;
        break;
      }
      --tail;
    }
    match[v] = partner;
    match[partner] = v;
    g->coarseMap[v] = g->coarseMap[partner] = k++;
  }
  for (; i < nv; ++i) {
    int32_t v = order[i];
    if (match[v] != -1) continue;
    int32_t partner = v, best = 0;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t u = g->adjncy[p];
      if (match[u] != -1 || g->vertexWeight[v] + g->vertexWeight[u] > c->maxVertexWeight)
        continue;
      if (g->edgeWeight[p] > best) {
        best = g->edgeWeight[p];
        partner = u;
      }
    }
    match[v] = partner;
    match[partner] = v;
    g->coarseMap[v] = g->coarseMap[partner] = k++;
  }
  int32_t code = nlpNDContract(c, g, k, match, order);
  nlpNDWorkspacePop(c, cap + 2);
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  return code;
}
