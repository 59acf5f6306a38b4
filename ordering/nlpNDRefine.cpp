// nlpNDRefine.cpp - refinement and balance of a node separator
// (Fiduccia-Mattheyses style passes over gain queues).
//
// Moving separator vertex v into side s removes its weight from the separator
// and pulls its neighbours on the other side into it:
// gain(v, s) = vertexWeight[v] - sideNeighbourWeight[v][1 - s].  Each pass
// ends by rolling back to the best state seen.  Queue membership is tracked
// per vertex (bit s = in queue s), so every gain change of a queued vertex is
// applied to exactly the queues that hold it.
#include "ordering/NlpNDGainQueue.h"
#include "ordering/nlpND.h"

namespace {

int32_t absI(int32_t x) { return x < 0 ? -x : x; }

// Best state of a pass: separator weight, side difference, move number.
struct PassBest {
  int32_t cut;
  int32_t diff;
  int32_t order;
};

struct NodePass {
  NlpNDControl* c;
  NlpNDGraph* g;
  NlpNDGainQueue* q[2];   // null when the variant has no queue for that side
  int32_t* moved;         // move number in this pass, -1 unmoved
  int32_t* inq;           // bit s: vertex is in q[s]
  int32_t* swaps;         // moved vertices in move order
  int32_t* moveStart;     // start of each move's pulled-in vertices
  int32_t* pulled;        // vertices pulled into the separator
  int64_t pulledCap;
  int32_t nPulled;
  int32_t nSwaps;

  int32_t* snw(int32_t v) const { return g->sideNeighbourWeight + 2 * static_cast<int64_t>(v); }
  int32_t gain(int32_t v, int32_t s) const { return g->vertexWeight[v] - snw(v)[1 - s]; }

  void sepAdd(int32_t v) {
    g->boundaryList[g->boundaryCount] = v;
    g->boundaryPos[v] = g->boundaryCount++;
  }
  void sepRemove(int32_t v) {
    int32_t p = g->boundaryPos[v];
    int32_t last = g->boundaryList[--g->boundaryCount];
    g->boundaryList[p] = last;
    g->boundaryPos[last] = p;
    g->boundaryPos[v] = -1;
  }
  void qInsert(int32_t s, int32_t v) {
    if (q[s] == nullptr || (inq[v] >> s & 1)) return;
    nlpNDQueueInsert(q[s], v, gain(v, s));
    inq[v] |= 1 << s;
  }
  void qRemove(int32_t s, int32_t v) {
    if (q[s] == nullptr || !(inq[v] >> s & 1)) return;
    nlpNDQueueDelete(q[s], v, gain(v, s));
    inq[v] &= ~(1 << s);
  }
  // Room for the pulled-in neighbours of v.
  bool room(int32_t v) const {
    return nPulled + static_cast<int64_t>(g->xadj[v + 1] - g->xadj[v]) <= pulledCap;
  }

  // Moves separator vertex v into side `to`; the neighbours on the other
  // side enter the separator and, when never moved, q[to].
  void move(int32_t v, int32_t to, int32_t moveNo) {
    int32_t other = 1 - to;
    sepRemove(v);
    g->sideWeight[2] -= g->vertexWeight[v];
    g->sideWeight[to] += g->vertexWeight[v];
    g->side[v] = to;
    moved[v] = moveNo;
    swaps[nSwaps] = v;
    moveStart[nSwaps++] = nPulled;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
      int32_t k = g->adjncy[p];
      if (g->side[k] == 2) {
        // gain(k, other) falls
        int32_t old = gain(k, other);
        snw(k)[to] += g->vertexWeight[v];
        if (q[other] && (inq[k] >> other & 1)) nlpNDQueueUpdate(q[other], k, old, gain(k, other));
      } else if (g->side[k] == other) {
        sepAdd(k);
        g->sideWeight[other] -= g->vertexWeight[k];
        g->sideWeight[2] += g->vertexWeight[k];
        g->side[k] = 2;
        pulled[nPulled++] = k;
        // one sweep: k's neighbour weights, and the separator neighbours of k
        // lose k from their `other` weight
        int32_t w2[2] = {0, 0};
        for (int32_t r = g->xadj[k]; r < g->xadj[k + 1]; ++r) {
          int32_t m = g->adjncy[r];
          int32_t sm = g->side[m];
          if (sm != 2) {
            w2[sm] += g->vertexWeight[m];
            continue;
          }
          int32_t old = gain(m, to);
          snw(m)[other] -= g->vertexWeight[k];
          if (q[to] && (inq[m] >> to & 1)) nlpNDQueueUpdateUp(q[to], m, old, gain(m, to));
        }
        snw(k)[0] = w2[0];
        snw(k)[1] = w2[1];
        if (moved[k] == -1) qInsert(to, k);
      }
    }
  }

  // Judges moving separator vertex v into `to` as move m: a smaller
  // separator, or an equal one with better balance, is the new best state;
  // otherwise the pass stops (false) once `limit` moves passed since the best.
  // The move is then made.
  bool step(int32_t v, int32_t to, int32_t m, int32_t limit, PassBest& best) {
    int32_t other = 1 - to;
    int32_t* nw = snw(v);
    int32_t newCut = g->cut + nw[other] - g->vertexWeight[v];
    int32_t newDiff =
        absI(g->sideWeight[to] + g->vertexWeight[v] + nw[other] - g->sideWeight[other]);
    if (newCut < best.cut || (newCut == best.cut && newDiff < best.diff)) {
      best = {newCut, newDiff, m};
    } else if (m - best.order > limit) {
      return false;
    }
    g->cut = newCut;
    move(v, to, m);
    return true;
  }

  // Undoes the moves after position `keep` (exclusive) in reverse order.
  void rollback(int32_t keep) {
    for (int32_t i = nSwaps - 1; i > keep; --i) {
      int32_t v = swaps[i];
      int32_t to = g->side[v], other = 1 - to;
      int32_t end = i + 1 < nSwaps ? moveStart[i + 1] : nPulled;
      for (int32_t j = end - 1; j >= moveStart[i]; --j) {
        int32_t k = pulled[j];
        sepRemove(k);
        g->sideWeight[2] -= g->vertexWeight[k];
        g->sideWeight[other] += g->vertexWeight[k];
        g->side[k] = other;
        for (int32_t r = g->xadj[k]; r < g->xadj[k + 1]; ++r) {
          int32_t m = g->adjncy[r];
          if (g->side[m] == 2) snw(m)[other] += g->vertexWeight[k];
        }
      }
      g->side[v] = 2;
      g->sideWeight[to] -= g->vertexWeight[v];
      g->sideWeight[2] += g->vertexWeight[v];
      sepAdd(v);
      int32_t w2[2] = {0, 0};
      for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
        int32_t k = g->adjncy[p];
        int32_t sk = g->side[k];
        if (sk == 2)
          snw(k)[to] -= g->vertexWeight[v];
        else
          w2[sk] += g->vertexWeight[k];
      }
      snw(v)[0] = w2[0];
      snw(v)[1] = w2[1];
    }
    nSwaps = keep + 1;
    if (nSwaps < 0) nSwaps = 0;
  }

  // Clears the marks of every vertex this pass touched.
  void clearMarks() {
    for (int32_t i = 0; i < nSwaps; ++i) moved[swaps[i]] = -1, inq[swaps[i]] = 0;
    for (int32_t i = 0; i < nPulled; ++i) moved[pulled[i]] = -1, inq[pulled[i]] = 0;
    for (int32_t i = 0; i < g->boundaryCount; ++i)
      moved[g->boundaryList[i]] = -1, inq[g->boundaryList[i]] = 0;
  }
};

// Largest total neighbour weight of a vertex (queue span), widened by the
// largest vertex weight so that every gain stays within the span.
int32_t gainSpan(const NlpNDGraph* g) {
  int32_t best = 0, maxW = 0;
  for (int32_t v = 0; v < g->vertexCount; ++v) {
    int32_t s = 0;
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) s += g->vertexWeight[g->adjncy[p]];
    if (s > best) best = s;
    if (g->vertexWeight[v] > maxW) maxW = g->vertexWeight[v];
  }
  return best + maxW;
}

// Scratch of a pass: moved, inq, swaps, moveStart (n each), random order
// (n), pulled (the rest of the stack up to 4n).  Returns false on no room.
struct PassScratch {
  NlpNDControl* c;
  int32_t n;
  int64_t taken[6] = {0, 0, 0, 0, 0, 0};
  int32_t* a[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  bool take(NodePass& s) {
    int64_t sizes[6] = {n, n, n, n + 1, n, 0};
    int64_t room = nlpNDWorkspaceRoom(c) - 6 * 32 - (5 * static_cast<int64_t>(n) + 1);
    sizes[5] = room < 4 * static_cast<int64_t>(n) ? room : 4 * static_cast<int64_t>(n);
    if (sizes[5] < 1) sizes[5] = 1;  // a pass stops when its pulled list is full
    for (int i = 0; i < 6; ++i) {
      a[i] = nlpNDWorkspacePush(c, sizes[i]);
      if (a[i] == nullptr) return false;
      taken[i] = sizes[i];
    }
    s.moved = nlpNDISet(n, -1, a[0]);
    s.inq = nlpNDISet(n, 0, a[1]);
    s.swaps = a[2];
    s.moveStart = a[3];
    s.pulled = a[5];
    s.pulledCap = sizes[5];
    return true;
  }
  int32_t* order() const { return a[4]; }
  ~PassScratch() {
    for (int i = 5; i >= 0; --i)
      if (a[i]) nlpNDWorkspacePop(c, taken[i]);
  }
};

int32_t heavyLimitOf(const NlpNDControl* c, const NlpNDGraph* g) {
  double total = static_cast<double>(g->sideWeight[0]) + g->sideWeight[1] + g->sideWeight[2];
  return nlpNDTruncInt32(0.5 * c->imbalance * total);
}

// Inserts the separator vertices in a random order into the given queues.
void seed(NodePass& s, int32_t* order, bool q0, bool q1) {
  NlpNDGraph* g = s.g;
  nlpNDRandomPermute(g->boundaryCount, order, s.c);
  for (int32_t i = 0; i < g->boundaryCount; ++i) {
    int32_t v = g->boundaryList[order[i]];
    if (q0) s.qInsert(0, v);
    if (q1) s.qInsert(1, v);
  }
}

}  // namespace

int32_t nlpNDRefine(NlpNDControl* c, NlpNDGraph* g, int32_t passes) {
  const int32_t nv = g->vertexCount;
  NlpNDGainQueue q0, q1;
  int32_t span = gainSpan(g);
  if (nlpNDQueueInit(c, &q0, nv, span) != 0) return NLP_ORD_NO_MEMORY;
  if (nlpNDQueueInit(c, &q1, nv, span) != 0) {
    nlpNDQueueFree(c, &q0);
    return NLP_ORD_NO_MEMORY;
  }
  int32_t code = NLP_ORD_OK;
  {
    NodePass s{c, g, {&q0, &q1}, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    PassScratch ps{c, nv};
    if (!ps.take(s)) {
      code = NLP_ORD_NO_MEMORY;
    } else {
      const int32_t heavyLimit = heavyLimitOf(c, g);
      for (int32_t pass = 0; pass < passes; ++pass) {
        nlpNDQueueReset(&q0);
        nlpNDQueueReset(&q1);
        s.nSwaps = s.nPulled = 0;
        seed(s, ps.order(), true, true);
        const int32_t initialCut = g->cut;
        PassBest best{g->cut, absI(g->sideWeight[0] - g->sideWeight[1]), -1};
        const int32_t limit = 5 * g->boundaryCount < 400 ? 5 * g->boundaryCount : 400;
        for (int32_t m = 0; m < nv; ++m) {
          int32_t u0 = nlpNDQueuePeekMax(&q0), u1 = nlpNDQueuePeekMax(&q1);
          int32_t to;
          if (u0 == -1 && u1 == -1) break;
          if (u0 == -1) {
            if (g->sideWeight[1] + g->vertexWeight[u1] > heavyLimit) break;
            to = 1;
          } else if (u1 == -1) {
            if (g->sideWeight[0] + g->vertexWeight[u0] > heavyLimit) break;
            to = 0;
          } else {
            int32_t g1 = s.gain(u1, 1), g0 = s.gain(u0, 0);
            to = g1 > g0 ? 1 : g1 < g0 ? 0 : pass % 2;
            int32_t ut = to == 1 ? u1 : u0;
            if (g->sideWeight[to] + g->vertexWeight[ut] > heavyLimit) to = 1 - to;
          }
          int32_t other = 1 - to;
          int32_t v = to == 1 ? u1 : u0;
          if (!s.room(v)) break;
          s.qRemove(to, v);
          s.qRemove(other, v);
          if (!s.step(v, to, m, limit, best)) break;
        }
        s.rollback(best.order);
        g->cut = best.cut;
        s.clearMarks();
        if (!(best.order >= 0 && best.cut < initialCut)) break;
      }
    }
  }
  nlpNDQueueFree(c, &q1);
  nlpNDQueueFree(c, &q0);
  return code;
}

int32_t nlpNDRefineLevel(NlpNDControl* c, NlpNDGraph* g, int32_t passes) {
  const int32_t nv = g->vertexCount;
  NlpNDGainQueue q;
  if (nlpNDQueueInit(c, &q, nv, gainSpan(g)) != 0) return NLP_ORD_NO_MEMORY;
  int32_t code = NLP_ORD_OK;
  {
    int32_t from = g->sideWeight[0] < g->sideWeight[1] ? 1 : 0;
    int32_t to = 1 - from;
    NodePass s{c, g, {nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    PassScratch ps{c, nv};
    if (!ps.take(s)) {
      code = NLP_ORD_NO_MEMORY;
    } else {
      const int32_t heavyLimit = heavyLimitOf(c, g);
      for (int32_t pass = 1; pass <= passes; ++pass) {
        s.q[0] = s.q[1] = nullptr;
        s.q[to] = &q;
        nlpNDQueueReset(&q);
        s.nSwaps = s.nPulled = 0;
        seed(s, ps.order(), to == 0, to == 1);
        const int32_t initialCut = g->cut;
        PassBest best{g->cut, absI(g->sideWeight[0] - g->sideWeight[1]), -1};
        const int32_t limit = 5 * g->boundaryCount < 400 ? 5 * g->boundaryCount : 400;
        for (int32_t m = 0; m < nv; ++m) {
          int32_t v = nlpNDQueuePeekMax(&q);
          if (v == -1) break;
          if (g->sideWeight[to] + g->vertexWeight[v] > heavyLimit) break;
          if (!s.room(v)) break;
          s.qRemove(to, v);
          if (!s.step(v, to, m, limit, best)) break;
        }
        s.rollback(best.order);
        g->cut = best.cut;
        s.clearMarks();
        if (pass % 2 == 0 && !(best.order >= 0 && best.cut < initialCut)) break;
        from = 1 - from;
        to = 1 - to;
      }
    }
  }
  nlpNDQueueFree(c, &q);
  return code;
}

int32_t nlpNDBalance(NlpNDControl* c, NlpNDGraph* g) {
  const int32_t nv = g->vertexCount;
  int32_t diff = absI(g->sideWeight[0] - g->sideWeight[1]);
  int32_t total = g->sideWeight[0] + g->sideWeight[1] + g->sideWeight[2];
  if (nlpNDTruncInt32((c->imbalance - 1.0) * (g->sideWeight[0] + g->sideWeight[1])) > diff)
    return NLP_ORD_OK;
  if (nv > 0 && 3 * total / nv > diff) return NLP_ORD_OK;
  int32_t heavy = g->sideWeight[0] < g->sideWeight[1] ? 1 : 0, light = 1 - heavy;
  NlpNDGainQueue q;
  if (nlpNDQueueInit(c, &q, nv, gainSpan(g)) != 0) return NLP_ORD_NO_MEMORY;
  int32_t code = NLP_ORD_OK;
  {
    NodePass s{c, g, {nullptr, nullptr}, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    s.q[light] = &q;
    PassScratch ps{c, nv};
    if (!ps.take(s)) {
      code = NLP_ORD_NO_MEMORY;
    } else {
      seed(s, ps.order(), light == 0, light == 1);
      for (int32_t m = 0; m < nv; ++m) {
        int32_t v = nlpNDQueuePopMax(&q);
        if (v == -1) break;
        s.inq[v] = 0;
        s.moved[v] = m;
        int32_t* nw = s.snw(v);
        if (g->sideWeight[heavy] - nw[heavy] < (g->sideWeight[0] + g->sideWeight[1]) / 2)
          continue;
        if (!s.room(v)) break;
        s.move(v, light, m);
        s.nSwaps = s.nPulled = 0;  // nothing is rolled back
        if (g->sideWeight[heavy] < g->sideWeight[light]) break;
      }
      g->cut = g->sideWeight[2];
      // clear what the queue still holds and every mark
      nlpNDISet(nv, -1, s.moved);
    }
  }
  nlpNDQueueFree(c, &q);
  return code;
}
