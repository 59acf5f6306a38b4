// nlpNDOrder.cpp - the nested-dissection recursion and the multilevel
// bisection that finds each separator.
//
// nlpNDOrder gives a graph's separator the last positions of its range
// [end - vertexCount, end), then orders the sides (or the connected
// components of the graph without its separator) the same way until they are
// small enough for the minimum-degree order of small parts.  Within a range
// the order is: side 1 (or the last component) first, side 0 (or the first
// component) next, the separator last.  Every graph handed to nlpNDOrder is
// released by it on every path.
#include "ordering/nlpND.h"

namespace {

// Releases a graph's blocks and, for pool-made records, the record.
void releaseCoarseChain(NlpNDControl* c, NlpNDGraph* g) {
  // every coarser graph of g's hierarchy was allocated as a record
  NlpNDGraph* x = g->coarser;
  // The link is read before the record is released, because x is gone afterwards.
  while (x != nullptr) {
    NlpNDGraph* nx = x->coarser;
    nlpNDGraphReleaseBlocks(c->control, x);
    nlpOrdRelease(c->control, &x);
    x = nx;
  }
  // Clearing the link makes a second call on the same graph do nothing. nlpNDOrder relies on this:
  // a failed nlpNDBisect has already released the chain when releaseGraph walks it again.
  g->coarser = nullptr;
}

// Frees what g points to but not the record itself, which belongs to the caller (an element of the
// component array or a local variable).
void releaseGraph(NlpNDControl* c, NlpNDGraph* g) {
  releaseCoarseChain(c, g);
  nlpNDGraphReleaseBlocks(c->control, g);
}

// Labels every vertex of a small part as one domain (label mode).
void labelDomain(NlpNDControl* c, const NlpNDGraph* g) {
  // Domain labels count upward from domainLabels, while nlpNDOrder hands out separator labels
  // downward from vertexCount.
  for (int32_t v = 0; v < g->vertexCount; ++v) c->labels[g->label[v]] = c->domainLabels;
  ++c->domainLabels;
}

// Orders a part of at most 200 vertices and releases it.
int32_t orderSmall(NlpNDControl* c, NlpNDGraph* g, int32_t* iperm, int32_t end) {
  int32_t code = NLP_ORD_OK;
  if (g->vertexCount > 0) {
    if (c->labelMode)
      labelDomain(c, g);
    else if (g->vertexCount == 1)
      iperm[g->label[0]] = end - 1;
    else
      code = nlpNDMmdSmall(c, g, iperm, end);
  }
  // Runs on success and on failure alike, so a caller must not release g again after this call.
  nlpNDGraphReleaseBlocks(c->control, g);
  return code;
}

}  // namespace

// Gives the vertex count at which coarsening stops: 100 from 3232 vertices up, nv / 32 from 1280
// on (2000 gives 62), 40 from 40 on, 5 from 6 on, and nv itself below that.
int32_t nlpNDCoarsenTarget(int32_t nv) {
  int32_t v = nv / 32;
  if (v > 100) return 100;
  if (v >= 40) return v;
  if (nv >= 40) return 40;
  return nv <= 5 ? nv : 5;
}

// Coarsens g, bisects the coarsest graph and carries the separator back level by level. On success
// g holds the partition and has no coarser graphs left. On failure g's own graph arrays are still
// allocated and the caller must release them.
int32_t nlpNDBisect(NlpNDControl* c, NlpNDGraph* g, const int32_t* t) {
  const int32_t nv = g->vertexCount;
  const int32_t a = nv > 0 ? g->edgeCount / nv : 0;
  const int32_t tries = (c->separatorTries >= 2 && nv >= 5000) ? 2 : 1;
  int32_t* bestSide = nullptr;
  if (tries == 2) {
    bestSide = nlpNDWorkspacePush(c, nv);
    if (bestSide == nullptr) return NLP_ORD_NO_MEMORY;
  }
  int32_t best = nv;
  c->coarsenTo = nlpNDCoarsenTarget(nv);
  // Caps a merged vertex at 1.6 times the mean weight it would have at the target size. With total
  // weight 6400 and target 100 the integer quotient is 64 and the cap 102.
  c->maxVertexWeight = static_cast<int32_t>(((t[0] + t[1]) / (c->coarsenTo > 0 ? c->coarsenTo : 1)) * 1.6);
  int32_t code = NLP_ORD_OK;
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    // ---- coarsen ---------------------------------------------------------
    NlpNDGraph* cur = g;
    bool first = attempt == 0;
    for (;;) {
      code = first ? nlpNDCoarsenFirst(c, cur) : nlpNDCoarsenNext(c, cur);
      first = false;
      if (code != 0) {
        releaseCoarseChain(c, g);
        if (bestSide) nlpNDWorkspacePop(c, nv);
        return code;
      }
      NlpNDGraph* cg = cur->coarser;
      // The count is compared with the control's vertexCount, not with that of cur. If that is
      // 1000, a coarse graph of 950 vertices ends the bisection when the mean degree is below 200.
      if (cg->vertexCount >= 0.9 * c->vertexCount && a < 200) {
        releaseCoarseChain(c, g);
        if (bestSide) nlpNDWorkspacePop(c, nv);
        return NLP_ORD_NO_PROGRESS;
      }
      cur = cg;
      // Another level is worth building only if the last one removed more than a tenth of the
      // vertices and enough edges remain. Going from 1000 to 950 stops; going from 1000 to 800
      // continues if the target is smaller and edgeCount exceeds 400.
      bool go = cur->vertexCount > c->coarsenTo &&
                cur->vertexCount < 0.9 * cur->finer->vertexCount &&
                cur->vertexCount / 2 < cur->edgeCount && !nlpNDCancelled(c);
      if (!go) break;
    }
    // Cancellation ends the loop above with code still 0, so it has to be tested again here.
    if (nlpNDCancelled(c)) code = NLP_ORD_CANCELLED;
    // ---- initial bisection and separator ---------------------------------
    if (code == 0) code = nlpNDInitialBisection(c, cur, t);
    if (code == 0 && nlpNDCancelled(c)) code = NLP_ORD_CANCELLED;
    if (code == 0) {
      nlpNDPartitionParams(cur);
      for (int32_t i = 0; i < cur->boundaryCount; ++i) {
        int32_t v = cur->boundaryList[i];
        // Turning the whole boundary into separator gives a wide first separator for nlpNDRefine
        // to thin out. A vertex without edges connects nothing and keeps its side.
        if (cur->xadj[v + 1] > cur->xadj[v]) cur->side[v] = 2;
      }
      // The sides were written directly, so the weights and the separator list that refinement
      // reads must be rebuilt first. The same holds after each projection below.
      nlpNDNodeParams(cur);
      code = nlpNDRefine(c, cur, 6);
    }
    // ---- project back, balancing and refining on every level -------------
    while (code == 0) {
      if (nlpNDCancelled(c)) {
        code = NLP_ORD_CANCELLED;
        break;
      }
      code = nlpNDBalance(c, cur);
      if (code == 0) code = nlpNDRefineLevel(c, cur, 8);
      // The finest level leaves here after its own balance and refinement, with its partition
      // still in place.
      if (code != 0 || cur == g) break;
      NlpNDGraph* fine = cur->finer;
      if (nlpNDPartitionAlloc(fine, c->control) != 0) {
        code = NLP_ORD_NO_MEMORY;
        break;
      }
      // Each fine vertex inherits the side of the coarse vertex it was merged into, so this copy
      // must come before cur is released.
      for (int32_t v = 0; v < fine->vertexCount; ++v) fine->side[v] = cur->side[fine->coarseMap[v]];
      nlpNDGraphReleaseBlocks(c->control, cur);
      nlpOrdRelease(c->control, &cur);
      // Without this, a later releaseCoarseChain from g would follow the link to the record just
      // freed.
      fine->coarser = nullptr;
      cur = fine;
      nlpNDNodeParams(cur);
    }
    if (code != 0) {
      releaseCoarseChain(c, g);
      nlpOrdRelease(c->control, &g->partBlock);
      if (bestSide) nlpNDWorkspacePop(c, nv);
      return code;
    }
    if (tries == 2) {
      int32_t cut = g->cut;
      // The strict test keeps the earlier attempt on a tie. The sides are saved because the
      // partition block is released before the next attempt.
      if (cut < best) {
        best = cut;
        for (int32_t v = 0; v < nv; ++v) bestSide[v] = g->side[v];
      }
      nlpOrdRelease(c->control, &g->partBlock);
      // No later attempt can beat an empty separator.
      if (cut == 0) break;
    }
  }
  if (tries == 2) {
    if (nlpNDPartitionAlloc(g, c->control) != 0) {
      nlpNDWorkspacePop(c, nv);
      return NLP_ORD_NO_MEMORY;
    }
    for (int32_t v = 0; v < nv; ++v) g->side[v] = bestSide[v];
    nlpNDWorkspacePop(c, nv);
    nlpNDNodeParams(g);
  }
  return NLP_ORD_OK;
}

// Breadth-first search in which verts is both queue and result: component i is verts[start[i]] up
// to but excluding verts[start[i + 1]]. On the path 0-1-2-3-4 with vertex 2 as separator, verts
// becomes 0, 1, 3, 4, start becomes 0, 2, 4, and 2 is returned.
int32_t nlpNDFindComponents(const NlpNDGraph* g, int32_t* mark, int32_t* start,
                            int32_t* verts) {
  const int32_t nv = g->vertexCount;
  int32_t placed = 0, outside = 0;
  for (int32_t v = 0; v < nv; ++v) {
    // Separator vertices count as visited from the outset, so a search neither starts at one nor
    // crosses it.
    mark[v] = g->side[v] == 2 ? 1 : 0;
    if (!mark[v]) ++outside;
  }
  int32_t count = 0, seed = 0;
  // While placed is below outside an unmarked vertex exists, so the seed scan stays in range. The
  // seed only moves forward, so all scans together cost one sweep.
  while (placed < outside) {
    while (mark[seed]) ++seed;
    start[count++] = placed;
    int32_t head = placed;
    verts[placed++] = seed;
    mark[seed] = 1;
    while (head < placed) {
      int32_t v = verts[head++];
      for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
        int32_t u = g->adjncy[p];
        if (!mark[u]) {
          mark[u] = 1;
          verts[placed++] = u;
        }
      }
    }
  }
  start[count] = placed;
  return count;
}

// Builds one independent graph per component from the lists of nlpNDFindComponents. On failure it
// releases the component blocks itself, leaving the caller only the comps array to free.
int32_t nlpNDSplitComponents(NlpNDControl* c, NlpNDGraph* g, NlpNDGraph* comps, int32_t count,
                             const int32_t* start, const int32_t* verts) {
  const int32_t nv = g->vertexCount;
  // Outside the separator boundaryPos is reused as a flag: -1 for a vertex with no separator
  // neighbour, 1 for one that has some.
  for (int32_t v = 0; v < nv; ++v)
    if (g->side[v] != 2) g->boundaryPos[v] = -1;
  for (int32_t i = 0; i < g->boundaryCount; ++i) {
    int32_t v = g->boundaryList[i];
    for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p)
      if (g->side[g->adjncy[p]] != 2) g->boundaryPos[g->adjncy[p]] = 1;
  }
  int32_t* local = nlpNDWorkspacePush(c, nv);
  if (local == nullptr) return NLP_ORD_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) nlpNDGraphInit(&comps[i]);
  for (int32_t i = 0; i < count; ++i) {
    NlpNDGraph* h = &comps[i];
    int32_t gsz = start[i + 1] - start[i];
    const int32_t* mem = verts + start[i];
    bool fail = false;
    // A small component in label mode needs only its size and labels, since labelDomain reads
    // nothing else.
    if (c->labelMode && gsz < 200) {
      h->vertexCount = gsz;
      h->label = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(gsz) + 1, 4));
      fail = h->label == nullptr;
      if (!fail)
        for (int32_t k = 0; k < gsz; ++k) h->label[k] = g->label[mem[k]];
    } else {
      // An upper bound, as it still counts entries that lead to the separator; edgeCount later
      // receives the number kept.
      int64_t f = 0;
      for (int32_t k = 0; k < gsz; ++k) {
        local[mem[k]] = k;
        f += g->xadj[mem[k] + 1] - g->xadj[mem[k]];
      }
      // nlpNDOrder chooses by edgeWeight between recursing and orderSmall, so this threshold
      // decides which components are dissected further.
      bool ew = gsz >= 200;
      fail = nlpNDGraphAllocBlock(c->control, h, gsz, f, ew) != 0;
      if (!fail) {
        h->label = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(gsz) + 1, 4));
        fail = h->label == nullptr;
      }
      if (!fail) {
        int32_t pos = 0;
        h->xadj[0] = 0;
        for (int32_t k = 0; k < gsz; ++k) {
          int32_t v = mem[k];
          int32_t s0 = pos;
          for (int32_t p = g->xadj[v]; p < g->xadj[v + 1]; ++p) {
            int32_t u = g->adjncy[p];
            // The flag lets interior vertices skip the side test. A kept neighbour lies in the
            // same component, so its local index was set above.
            if (g->boundaryPos[v] == -1 || g->side[u] != 2) h->adjncy[pos++] = local[u];
          }
          h->vertexWeight[k] = g->vertexWeight[v];
          h->label[k] = g->label[v];
          h->weightedDegree[k] = pos - s0;
          h->xadj[k + 1] = pos;
        }
        h->edgeCount = pos;
        if (ew)
          for (int32_t p = 0; p < pos; ++p) h->edgeWeight[p] = 1;
      }
    }
    if (fail) {
      nlpNDWorkspacePop(c, nv);
      for (int32_t k = 0; k <= i; ++k) nlpNDGraphReleaseBlocks(c->control, &comps[k]);
      return NLP_ORD_NO_MEMORY;
    }
  }
  nlpNDWorkspacePop(c, nv);
  return NLP_ORD_OK;
}

// Takes over g's blocks and fills iperm by original label. With 10 vertices, end 10, a separator
// of 2 and sides of 5 and 3, the separator gets 9 and 8, side 0 gets 3 to 7 and side 1 gets 0 to
// 2.
int32_t nlpNDOrder(NlpNDControl* c, NlpNDGraph* g, int32_t* iperm, int32_t end) {
  const int32_t W = nlpNDISum(g->vertexCount, g->vertexWeight);
  // The targets add up to W exactly; an odd weight of 7 gives 3 and 4.
  const int32_t t[2] = {W / 2, W - W / 2};
  int32_t code = nlpNDBisect(c, g, t);
  if (code == 0 && nlpNDCancelled(c)) code = NLP_ORD_CANCELLED;
  if (code != 0) {
    releaseGraph(c, g);
    return code;
  }
  // A bisection that left every vertex on one side (possible when the
  // imbalance lets a side hold the whole weight) splits nothing: recursing
  // on that side would never end, so the graph is ordered as one part.
  if (g->boundaryCount == 0) {
    int32_t onSide0 = 0;
    for (int32_t v = 0; v < g->vertexCount; ++v) onSide0 += g->side[v] == 0;
    // An empty separator with vertices on both sides is a valid split of a disconnected graph and
    // carries on below.
    if (onSide0 == 0 || onSide0 == g->vertexCount) {
      releaseCoarseChain(c, g);
      return orderSmall(c, g, iperm, end);
    }
  }
  // the separator takes the last positions (or the next separator label)
  if (c->labelMode) {
    ++c->separatorLabels;
    for (int32_t i = 0; i < g->boundaryCount; ++i)
      c->labels[g->label[g->boundaryList[i]]] = c->vertexCount - c->separatorLabels;
  } else {
    for (int32_t i = 0; i < g->boundaryCount; ++i) {
      int32_t v = g->boundaryList[i];
      iperm[g->label[v]] = end - 1 - i;
      // Appended before any recursion, so a separator precedes those found inside its parts.
      c->separatorList[c->separatorCount++] = g->label[v];
    }
    end -= g->boundaryCount;
  }

  if (c->splitComponents == 1) {
    // The three arrays need 3 * vertexCount + 1 entries: the marks, up to vertexCount + 1 starts,
    // then the vertices.
    int32_t* mark = c->scratch;
    int32_t* cstart = c->scratch + g->vertexCount;
    int32_t* cverts = c->scratch + 2 * static_cast<int64_t>(g->vertexCount) + 1;
    // the scratch is shared by every level; the component graphs are built
    // from it before any recursion
    int32_t count = nlpNDFindComponents(g, mark, cstart, cverts);
    auto* comps = static_cast<NlpNDGraph*>(
        nlpOrdAlloc(c->control, static_cast<uint64_t>(count) + 1, sizeof(NlpNDGraph)));
    if (comps == nullptr || nlpNDCancelled(c)) {
      releaseGraph(c, g);
      nlpOrdRelease(c->control, &comps);
      return comps == nullptr ? NLP_ORD_NO_MEMORY : NLP_ORD_CANCELLED;
    }
    code = nlpNDSplitComponents(c, g, comps, count, cstart, cverts);
    releaseGraph(c, g);
    if (code == 0 && nlpNDCancelled(c)) {
      for (int32_t k = 0; k < count; ++k) nlpNDGraphReleaseBlocks(c->control, &comps[k]);
      code = NLP_ORD_CANCELLED;
    }
    // Here the component blocks are already gone, released by the split itself or by the
    // cancellation branch above.
    if (code != 0) {
      nlpOrdRelease(c->control, &comps);
      return code;
    }
    int32_t s = 0;
    for (int32_t k = 0; k < count; ++k) {
      NlpNDGraph* h = &comps[k];
      // Saved now because the ordering call releases h before the offset is advanced.
      int32_t hv = h->vertexCount;
      if (h->edgeWeight != nullptr) {
        code = nlpNDOrder(c, h, iperm, end - s);
        if (code != 0) {
          // Starts at k + 1 because the failed call has already released component k.
          for (int32_t r = k + 1; r < count; ++r) nlpNDGraphReleaseBlocks(c->control, &comps[r]);
          nlpOrdRelease(c->control, &comps);
          return code;
        }
      } else {
        code = orderSmall(c, h, iperm, end - s);
        if (code != 0) {
          for (int32_t r = k + 1; r < count; ++r) nlpNDGraphReleaseBlocks(c->control, &comps[r]);
          nlpOrdRelease(c->control, &comps);
          return code;
        }
      }
      s += hv;
    }
    nlpOrdRelease(c->control, &comps);
    return NLP_ORD_OK;
  }

  NlpNDGraph g0, g1;
  code = nlpNDSplitGraph(c, g, &g0, &g1);
  releaseGraph(c, g);
  if (code == 0 && nlpNDCancelled(c)) {
    nlpNDGraphReleaseBlocks(c->control, &g0);
    nlpNDGraphReleaseBlocks(c->control, &g1);
    code = NLP_ORD_CANCELLED;
  }
  if (code != 0) return code;
  // Needed after g0 has been released, to place side 1 just below side 0.
  const int32_t n0 = g0.vertexCount;
  // A side of exactly 200 vertices is ordered as small here, whereas a component of 200 is
  // dissected again.
  if (n0 <= 200) {
    code = orderSmall(c, &g0, iperm, end);
  } else {
    code = nlpNDOrder(c, &g0, iperm, end);
  }
  if (code != 0) {
    nlpNDGraphReleaseBlocks(c->control, &g1);
    return code;
  }
  if (g1.vertexCount > 200) return nlpNDOrder(c, &g1, iperm, end - n0);
  return orderSmall(c, &g1, iperm, end - n0);
}
