// nlpNDInitialBisection.cpp - edge bisection of the coarsest graph: side 0 is
// grown breadth-first from random start vertices several times, each attempt
// is balanced and refined by single-vertex moves, and the attempt with the
// smallest edge cut is kept.  Also the two edge-split balancing routines.
//
// Edge-split data: side (0/1), sideWeight[0..1], internal/external degrees,
// boundary (external degree > 0 or no neighbours), cut; gain of moving v is
// externalDegree[v] - internalDegree[v].
#include "ordering/NlpNDGainQueue.h"
#include "ordering/nlpND.h"
#include "core/nlpHostHelpers.h"

namespace {

int32_t absI(int32_t x) { return x < 0 ? -x : x; }

// The caller checks that boundaryPos[v] is -1; adding a listed vertex again would leave a second
// entry that boundaryPos no longer finds.
void boundaryAdd(NlpNDGraph* g, int32_t v) {
  g->boundaryList[g->boundaryCount] = v;
  g->boundaryPos[v] = g->boundaryCount++;
}

// Removes in constant time by moving the last list entry into v's slot, so the order of the list
// is not kept.
void boundaryRemove(NlpNDGraph* g, int32_t v) {
  int32_t p = g->boundaryPos[v];
  int32_t last = g->boundaryList[--g->boundaryCount];
  g->boundaryList[p] = last;
  g->boundaryPos[last] = p;
  // Written last because v may itself be the last entry, in which case the line above has just set
  // its position to p.
  g->boundaryPos[v] = -1;
}

// Moves v to the other side of an edge split, keeping degrees and boundary
// up to date.  Queue work on each neighbour k that is unmoved (moved[k] ==
// -1) and accepted, in the queue of its side: mode 0 none; mode 1 delete when
// it leaves the boundary, update, insert when it joins; mode 2 update only.
template <typename Accept>
void moveVertex(NlpNDGraph* g, int32_t v, NlpNDGainQueue* const* qs, const int32_t* moved,
                int32_t mode, Accept accept) {
  int32_t from = g->side[v], to = 1 - from;
  g->sideWeight[from] -= g->vertexWeight[v];
  g->sideWeight[to] += g->vertexWeight[v];
  g->side[v] = to;
  // Every neighbour that was on v's side is now opposite and the reverse, so the two degrees
  // simply trade places and v's gain changes sign. Callers therefore adjust the cut before
  // calling; this routine leaves g->cut alone.
  int32_t t = g->internalDegree[v];
  g->internalDegree[v] = g->externalDegree[v];
  g->externalDegree[v] = t;
  bool hasNb = g->xadj[v + 1] > g->xadj[v];
  if (g->externalDegree[v] == 0 && hasNb && g->boundaryPos[v] != -1) boundaryRemove(g, v);
  if (g->externalDegree[v] > 0 && g->boundaryPos[v] == -1) boundaryAdd(g, v);
  for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
    int32_t k = g->adjncy[p];
    int32_t w = g->edgeWeight[p];
    // Taken before the degrees change, since the queue calls below need the gain k was filed
    // under. An edge of weight w shifts the gain by 2w: with w 3, external 5 and internal 2, a
    // neighbour on the destination side goes from gain 3 to -3.
    int32_t oldGain = g->externalDegree[k] - g->internalDegree[k];
    if (g->side[k] == to) {
      g->internalDegree[k] += w;
      g->externalDegree[k] -= w;
    } else {
      g->internalDegree[k] -= w;
      g->externalDegree[k] += w;
    }
    int32_t newGain = g->externalDegree[k] - g->internalDegree[k];
    // Vertices already moved stay out of the queues, so none moves twice in a pass. In mode 0 the
    // test stops before moved and qs are read, which is why the rollback may pass a null qs.
    bool queued = mode != 0 && moved[k] == -1 && accept(k);
    NlpNDGainQueue* q = queued ? qs[g->side[k]] : nullptr;
    if (g->boundaryPos[k] != -1) {
      if (g->externalDegree[k] == 0) {
        boundaryRemove(g, k);
        if (queued) {
          if (mode == 1)
            nlpNDQueueDelete(q, k, oldGain);
          else
            nlpNDQueueUpdate(q, k, oldGain, newGain);
        }
      } else if (queued) {
        nlpNDQueueUpdate(q, k, oldGain, newGain);
      }
    } else {
      if (g->externalDegree[k] > 0) boundaryAdd(g, k);
      if (queued) {
        // In mode 2 k is queued although it was off the boundary, because the general balance
        // queues accepted vertices wherever they lie.
        if (mode == 2)
          nlpNDQueueUpdate(q, k, oldGain, newGain);
        else if (g->externalDegree[k] > 0)
          nlpNDQueueInsert(q, k, newGain);
      }
    }
  }
}

// Bound on the size of a gain, used to dimension the queues: external minus internal degree cannot
// exceed the weighted degree in magnitude.
int32_t maxWeightedDegree(const NlpNDGraph* g) {
  if (g->vertexCount < 1) return 0;
  return g->weightedDegree[nlpNDIArgMax(g->vertexCount, g->weightedDegree)];
}

// Common balancing; `general` takes all vertices of side `from` as candidates.
int32_t balance(NlpNDControl* c, NlpNDGraph* g, const int32_t* t, bool general) {
  const int32_t nv = g->vertexCount;
  int32_t mindiff = absI(t[0] - g->sideWeight[0]);
  int32_t from = g->sideWeight[0] < t[0] ? 1 : 0, to = 1 - from;
  NlpNDGainQueue q;
  if (nlpNDQueueInit(c, &q, nv, maxWeightedDegree(g)) != 0) return NLP_ORD_NO_MEMORY;
  int32_t* moved = nlpNDWorkspacePush(c, nv);
  int32_t* perm = nlpNDWorkspacePush(c, nv);
  if (moved == nullptr || perm == nullptr) {
    if (perm) nlpNDWorkspacePop(c, nv);
    if (moved) nlpNDWorkspacePop(c, nv);
    nlpNDQueueFree(c, &q);
    return NLP_ORD_NO_MEMORY;
  }
  nlpNDISet(nv, -1, moved);
  // mindiff stays at its entry value. With targets 50/50 and weights 60/40 it is 10, so a vertex
  // of weight 12 is never queued, as it alone would overshoot.
  auto accept = [&](int32_t k) {
    return g->side[k] == from && g->vertexWeight[k] <= mindiff;
  };
  int32_t nc = general ? nv : g->boundaryCount;
  nlpNDRandomPermute(nc, perm, c);
  for (int32_t i = 0; i < nc; ++i) {
    int32_t v = general ? perm[i] : g->boundaryList[perm[i]];
    if (accept(v)) nlpNDQueueInsert(&q, v, g->externalDegree[v] - g->internalDegree[v]);
  }
  for (int32_t m = 0; m < nv; ++m) {
    int32_t v = nlpNDQueuePopMax(&q);
    if (v == -1) break;
    // The popped vertex has not been moved yet, so stopping here leaves the split consistent.
    // Lighter candidates still queued are not tried.
    if (g->sideWeight[to] + g->vertexWeight[v] > t[to]) break;
    g->cut -= g->externalDegree[v] - g->internalDegree[v];
    moved[v] = m;
    // Both sides share one queue because accept admits only vertices of side `from`.
    NlpNDGainQueue* qs[2] = {&q, &q};
    moveVertex(g, v, qs, moved, general ? 2 : 1, accept);
  }
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  nlpNDQueueFree(c, &q);
  return NLP_ORD_OK;
}

// At most 4 passes of single-vertex moves keeping the best cut seen.
int32_t refineEdgeSplit(NlpNDControl* c, NlpNDGraph* g, const int32_t* t) {
  const int32_t nv = g->vertexCount;
  NlpNDGainQueue q[2];
  int32_t maxGain = maxWeightedDegree(g);
  if (nlpNDQueueInit(c, &q[0], nv, maxGain) != 0) return NLP_ORD_NO_MEMORY;
  if (nlpNDQueueInit(c, &q[1], nv, maxGain) != 0) {
    nlpNDQueueFree(c, &q[0]);
    return NLP_ORD_NO_MEMORY;
  }
  int32_t* moved = nlpNDWorkspacePush(c, nv);
  int32_t* swaps = nlpNDWorkspacePush(c, nv);
  int32_t* perm = nlpNDWorkspacePush(c, nv);
  if (moved == nullptr || swaps == nullptr || perm == nullptr) {
    if (perm) nlpNDWorkspacePop(c, nv);
    if (swaps) nlpNDWorkspacePop(c, nv);
    if (moved) nlpNDWorkspacePop(c, nv);
    nlpNDQueueFree(c, &q[1]);
    nlpNDQueueFree(c, &q[0]);
    return NLP_ORD_NO_MEMORY;
  }
  nlpNDISet(nv, -1, moved);
  // Number of moves without improvement a pass tolerates, 1% of the vertices held within 15 to
  // 100: 500 vertices give 15, 4000 give 40, 20000 give 100.
  int32_t limit = static_cast<int32_t>(0.01 * nv);
  if (limit < 15) limit = 15;
  if (limit > 100) limit = 100;
  int32_t total = g->sideWeight[0] + g->sideWeight[1];
  // Balance slack for accepting a smaller cut: twice the mean vertex weight, at most a twentieth
  // of the total. A total of 1000 gives 10 with 200 vertices and 50 with 20.
  int32_t avgWeight = nv > 0 ? 2 * total / nv : 0;
  if (total / 20 < avgWeight) avgWeight = total / 20;
  auto any = [](int32_t) { return true; };
  for (int32_t pass = 0; pass < 4; ++pass) {
    nlpNDQueueReset(&q[0]);
    nlpNDQueueReset(&q[1]);
    int32_t origDiff = absI(t[0] - g->sideWeight[0]);
    nlpNDRandomPermute(g->boundaryCount, perm, c);
    for (int32_t i = 0; i < g->boundaryCount; ++i) {
      int32_t v = g->boundaryList[perm[i]];
      nlpNDQueueInsert(&q[g->side[v]], v, g->externalDegree[v] - g->internalDegree[v]);
    }
    int32_t initialCut = g->cut, mincut = g->cut, mindiff = origDiff, bestOrder = -1;
    int32_t nswaps = 0;
    for (; nswaps < nv; ++nswaps) {
      // Takes from the side with the larger excess over its target; for targets 50/50 and weights
      // 55/45 that is side 0. A tie takes side 1.
      int32_t from = (t[0] - g->sideWeight[0] < t[1] - g->sideWeight[1]) ? 0 : 1;
      int32_t v = nlpNDQueuePopMax(&q[from]);
      if (v == -1) break;
      int32_t newCut = g->cut - (g->externalDegree[v] - g->internalDegree[v]);
      int32_t w0 = g->sideWeight[0] + (from == 0 ? -g->vertexWeight[v] : g->vertexWeight[v]);
      int32_t newDiff = absI(t[0] - w0);
      g->cut = newCut;
      // A smaller cut counts only if the imbalance stays within the starting one plus the slack;
      // an equal cut must improve the balance. Worse moves are still made, in the hope of a later
      // gain, and undone below.
      if ((newCut < mincut && origDiff + avgWeight >= newDiff) ||
          (newCut == mincut && newDiff < mindiff)) {
        mincut = newCut;
        mindiff = newDiff;
        bestOrder = nswaps;
      } else if (nswaps - bestOrder > limit) {
        g->cut += g->externalDegree[v] - g->internalDegree[v];
        break;
      }
      moved[v] = nswaps;
      swaps[nswaps] = v;
      NlpNDGainQueue* qs[2] = {&q[0], &q[1]};
      moveVertex(g, v, qs, moved, 1, any);
    }
    // roll back the moves after the best one
    for (int32_t i = 0; i < nswaps; ++i) moved[swaps[i]] = -1;
    // With 9 moves and the best at index 3, moves 8 down to 4 are reversed; a bestOrder of -1
    // reverses them all. Moving a vertex a second time restores its side, weights and degrees.
    for (int32_t i = nswaps - 1; i > bestOrder; --i) {
      int32_t v = swaps[i];
      moveVertex(g, v, nullptr, moved, 0, any);
    }
    g->cut = mincut;
    // A pass that only improved the balance keeps its moves but ends the refinement.
    if (bestOrder == -1 || mincut == initialCut) break;
  }
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  nlpNDWorkspacePop(c, nv);
  nlpNDQueueFree(c, &q[1]);
  nlpNDQueueFree(c, &q[0]);
  return NLP_ORD_OK;
}

}  // namespace

// Candidates come from the boundary, so nothing moves when it is empty.
int32_t nlpNDBoundaryBalance(NlpNDControl* c, NlpNDGraph* g, const int32_t* t) {
  return balance(c, g, t, false);
}

int32_t nlpNDGeneralBalance(NlpNDControl* c, NlpNDGraph* g, const int32_t* t) {
  return balance(c, g, t, true);
}

int32_t nlpNDInitialBisection(NlpNDControl* c, NlpNDGraph* g, const int32_t* t) {
  const int32_t nv = g->vertexCount;
  if (nlpNDPartitionAlloc(g, c->control) != 0) return NLP_ORD_NO_MEMORY;
  const double b = c->imbalance;
  // Window for the weight of side 1 while side 0 grows: a target of 100 and an imbalance of 1.2
  // give 83 to 120.
  const int32_t maxSide1 = nlpNDTruncInt32(b * t[1]);
  const int32_t minSide1 = nlpNDTruncInt32(t[1] / b);
  const int32_t attempts = nv <= c->coarsenTo ? 3 : 8;
  int64_t sumDeg = 0;
  for (int32_t v = 0; v < nv; ++v) sumDeg += g->weightedDegree[v];
  // One more than any possible cut, so the first attempt is always stored in best.
  int64_t bestCut = sumDeg + 1;
  int32_t* best = c->scratch;
  int32_t* queue = c->scratch + nv;
  int32_t* touched = c->scratch + 2 * static_cast<int64_t>(nv);
  for (int32_t att = 0; att < attempts && nv > 0; ++att) {
    // grow side 0 breadth-first
    nlpNDISet(nv, 1, g->side);
    nlpNDISet(nv, 0, touched);
    // Starting from the sum of the targets assumes that they add up to the graph's total vertex
    // weight.
    int32_t w1 = t[0] + t[1], w0 = 0;
    int32_t untouched = nv;
    int32_t qh = 0, qt = 0;
    int32_t start = (static_cast<int32_t>(nlpParkMillerNext(&c->randomState)) / 8) % nv;
    queue[qt++] = start;
    touched[start] = 1;
    --untouched;
    for (;;) {
      // The queue ran dry before side 0 was large enough, as happens in a disconnected graph;
      // growth resumes from a random untouched vertex. r counts down on untouched vertices only
      // and starts below their number, so a pick is found.
      if (qh == qt) {
        if (untouched == 0) break;
        int32_t r = (static_cast<int32_t>(nlpParkMillerNext(&c->randomState)) / 8) % untouched;
        int32_t pick = -1;
        for (int32_t v = 0; v < nv; ++v)
          if (!touched[v] && r-- == 0) {
            pick = v;
            break;
          }
        queue[qt++] = pick;
        touched[pick] = 1;
        --untouched;
      }
      int32_t v = queue[qh++];
      int32_t w1n = w1 - g->vertexWeight[v];
      // The first vertex is taken whatever its weight, so side 0 does not stay empty. Later ones
      // are refused if side 1 would fall below its minimum; a refused vertex stays on side 1 and
      // its neighbours are not queued.
      if (w0 == 0 || w1n >= minSide1) {
        g->side[v] = 0;
        w0 += g->vertexWeight[v];
        w1 = w1n;
        if (w1n > maxSide1) {
          for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
            int32_t u = g->adjncy[p];
            if (!touched[u]) {
              touched[u] = 1;
              --untouched;
              queue[qt++] = u;
            }
          }
        } else {
          break;
        }
      } else if (qh == qt) {
        break;
      }
    }
    // If growth swallowed the whole graph, one random vertex goes back to side 1.
    if (w1 == 0) g->side[(static_cast<int32_t>(nlpParkMillerNext(&c->randomState)) / 8) % nv] = 1;
    nlpNDPartitionParams(g);
    int32_t p0 = g->sideWeight[0], p1 = g->sideWeight[1];
    int32_t heavy = p0 > t[0] ? 0 : 1;
    int32_t heavyW = heavy == 0 ? p0 : p1;
    // Balancing is skipped when side 0 is within about three mean vertex weights of its target, or
    // the heavy side is within the allowed imbalance.
    bool skip = absI(t[0] - p0) < 3 * (p0 + p1) / nv ||
                heavyW < nlpNDTruncInt32(t[heavy] * b);
    if (!skip) {
      // An empty boundary offers no candidates, so all vertices are considered instead.
      int32_t code = g->boundaryCount > 0 ? nlpNDBoundaryBalance(c, g, t)
                                          : nlpNDGeneralBalance(c, g, t);
      if (code != 0) return code;
    }
    if (refineEdgeSplit(c, g, t) != 0) return NLP_ORD_NO_MEMORY;
    // On equal cuts the earlier attempt is kept.
    if (g->cut < bestCut) {
      bestCut = g->cut;
      for (int32_t v = 0; v < nv; ++v) best[v] = g->side[v];
      if (bestCut == 0) break;
    }
  }
  // Only side and cut are put back; side weights, degrees and boundary still describe the last
  // attempt run.
  for (int32_t v = 0; v < nv; ++v) g->side[v] = best[v];
  g->cut = static_cast<int32_t>(bestCut);
  return NLP_ORD_OK;
}
