// NlpNDControl.cpp - the nested-dissection run record: its Park-Miller
// generator, the workspace stack (one pool block) and the random permutation.
#include "ordering/NlpNDControl.h"
#include "core/nlpHostHelpers.h"


// Gives a run its scratch memory and random orderings. One block holds the edge scratch and, from
// the next multiple of 8 entries, the int32 stack. Pushes advance `stackTop` and pops move it
// back, so pieces must be returned in reverse order with the counts they were taken with.
// Releasing the block ends the use of every piece.
int32_t nlpNDWorkspaceCreate(NlpNDControl* c, const NlpNDGraph* g, int64_t extraEntries) {
  int64_t cap = 17 * static_cast<int64_t>(g->vertexCount) + 6216;
  if (cap < 1400) cap = 1400;
  cap += extraEntries;
  uint64_t edges = static_cast<uint64_t>(g->edgeCount > 0 ? g->edgeCount : 0);
  uint64_t bytes = 4 * edges + 4 * static_cast<uint64_t>(cap) + 66;
  c->core = nlpOrdAlloc(c->control, bytes, 1);
  if (c->core == nullptr) return NLP_ORD_NO_MEMORY;
  c->edgeScratch = static_cast<int32_t*>(c->core);
  c->stackBase = c->edgeScratch + ((edges + 7) / 8) * 8;
  c->stackCapacity = cap;
  c->stackTop = 0;
  return NLP_ORD_OK;
}

void nlpNDWorkspaceRelease(NlpNDControl* c) {
  nlpOrdRelease(c->control, &c->core);
  c->edgeScratch = nullptr;
  c->stackBase = nullptr;
  c->stackTop = 0;
}

static int64_t roundUp32(int64_t count) { return ((count + 31) / 32) * 32; }

int32_t* nlpNDWorkspacePush(NlpNDControl* c, int64_t count) {
  // Room is tested on the rounded size: 33 entries need 64. A refused push leaves the stack
  // unchanged.
  int64_t take = roundUp32(count);
  if (take > c->stackCapacity - c->stackTop) return nullptr;
  int32_t* p = c->stackBase + c->stackTop;
  c->stackTop += take;
  return p;
}

void nlpNDWorkspacePop(NlpNDControl* c, int64_t count) { c->stackTop -= roundUp32(count); }

void nlpNDRandomPermute(int32_t count, int32_t* a, NlpNDControl* c) {
  for (int32_t i = 0; i < count; ++i) a[i] = i;
  if (count < 5) return;
  int32_t rounds = (count + 15) / 16;
  for (int32_t k = 0; k < rounds; ++k) {
    int32_t r1 = static_cast<int32_t>(nlpParkMillerNext(&c->randomState));
    int32_t r2 = static_cast<int32_t>(nlpParkMillerNext(&c->randomState));
    // Starts lie in 0..count-5, so four entries always fit. Swaps keep the array a permutation
    // even when the two blocks overlap.
    int32_t a1 = (r2 / 8) % (count - 4);
    int32_t a2 = (r1 / 8) % (count - 4);
    for (int32_t j = 0; j < 4; ++j) {
      int32_t t = a[a1 + j];
      a[a1 + j] = a[a2 + j];
      a[a2 + j] = t;
    }
  }
}
