// NlpLDLControl.cpp - creation, release and parameter access of the sparse
// LDL^T engine's control record.
//
// Parameters are addressed by id 0..29.  The thread count (id 0) is capped by
// the host option "host.cpucorecount" (one thread when the option or the
// services table is absent).  Nothing here prints; failures are return codes.
#include "linalg/NlpLDLControl.h"

#include <cstring>

#include "core/nlpHostHelpers.h"

namespace {

// Cap of the thread count: "host.cpucorecount" when it exists and reads as a
// 64-bit integer of at least 1, else 1.
int64_t threadCap() {
  NlpHostServices* svc = nlpHostServices;
  // The two entry points are checked along with the table itself, so a table with either one unset
  // gives a cap of 1 instead of a call through null.
  if (svc == nullptr || svc->optionExists == nullptr || svc->zvNameValueGet == nullptr) return 1;
  static const char kName[] = "host.cpucorecount";
  // 17 is the length of the name without its terminating null; it must change together with kName.
  if (!svc->optionExists(svc, kName, 17)) return 1;
  int64_t value = 0;
  int64_t size = 8;
  NlpHostStatus st = svc->zvNameValueGet(svc, kName, 17, NLP_NV_INT64, &value, &size);
  // Refusing values below 1 keeps the cap at 1 or more, which nlpLDLSetParam relies on: it stores
  // the smaller of request and cap, so a cap of 0 would give zero threads.
  if (st != 0 || value < 1) return 1;
  return value;
}

}  // namespace

// Takes the record from the pool and keeps that pool in it, so that nlpLDLFree and nlpLDLAlloc
// need no pool argument. The pool must therefore outlive the record. Failures return null, with
// the reason in status when the caller passed one.
NlpLDLControl* nlpLDLCreate(NlpHostPool* pool, void* userData, int32_t* status) {
  if (pool == nullptr) {
    if (status) *status = NLP_LDL_BAD_ARGUMENT;
    return nullptr;
  }
  auto* c = static_cast<NlpLDLControl*>(pool->allocate(pool, sizeof(NlpLDLControl), 0));
  if (c == nullptr) {
    if (status) *status = NLP_LDL_NO_MEMORY;
    return nullptr;
  }
  // Clears the whole record first, so a field without an assignment below still starts at zero. It
  // has to come before the assignments, which it would otherwise wipe.
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->pool = pool;
  c->userData = userData;
  c->matrixType = 1;
  c->orderingMethod = -1;
  c->orderingRequest = -1;
  c->threads = 1;
  c->ndLabels = 0;
  c->option6 = 1;
  c->useMatching = 0;
  c->useMatching2Block = 0;
  c->block1Size = 0;
  c->strictMatching = 0;
  c->computeInertia = 0;
  c->nPositive = 0;
  c->nNonPositive = 0;
  c->useGmres = 1;
  c->pivotRatio = 0.0;
  c->pivotThreshold = 1.0536712127723509e-08;  // 2^-26.5
  c->option14 = 0;
  c->maxRefineSteps = 64;
  c->gmresCount = 4;
  c->gmresRestart = 16;
  c->gmresMode = 0;
  c->gmresTolerance = 1e-16;
  c->backwardError = 0.0;
  c->matrixNorm = 0.0;
  c->orderedFactor = 1;
  c->option24 = -1;
  c->option26 = 1;
  c->option27 = 464;
  c->option28 = 64;
  c->threadPool = nullptr;
  c->hookData = nullptr;
  c->useHook = 0;
  c->hook = nullptr;
  if (status) *status = NLP_LDL_OK;
  return c;
}

// Takes the address of the caller's pointer so that it can null it; a second call on the same
// pointer then returns at once.
void nlpLDLFree(NlpLDLControl** record) {
  if (record == nullptr || *record == nullptr) return;
  NlpLDLControl* c = *record;
  // Copied out because the record that holds the pool pointer is itself given back to that pool.
  NlpHostPool* pool = c->pool;
  // The members are released through tp, so the block holding tp goes back to the pool after them.
  if (c->threadPool != nullptr) {
    NlpLDLThreadPool* tp = c->threadPool;
    if (tp->first) tp->first->destroy(tp->first);
    if (tp->block) pool->free(pool, tp->block);
    if (tp->second) tp->second->destroy(tp->second);
    pool->free(pool, tp);
    c->threadPool = nullptr;
  }
  pool->free(pool, c);
  *record = nullptr;
}

// Each range is checked before the store, so a value outside it leaves the field as it was.
int32_t nlpLDLSetParam(NlpLDLControl* c, int32_t id, int32_t value) {
  if (c == nullptr || id < 0 || id > 29) return NLP_LDL_BAD_ARGUMENT;
  auto inRange = [&](int32_t lo, int32_t hi) { return value >= lo && value <= hi; };
  const int32_t big = INT32_MAX;
  switch (id) {
    case 0: {
      int64_t cap = threadCap();  // read before the value is judged
      if (value < 0) return NLP_LDL_BAD_ARGUMENT;
      // A request of 0 counts as 1, then the cap applies: with a cap of 8, 0 stores 1, 4 stores 4
      // and 12 stores 8. The minimum is never above the 32-bit request, so the cast loses nothing
      // even when the cap is larger than INT32_MAX.
      int64_t v = value == 0 ? 1 : value;
      c->threads = static_cast<int32_t>(v < cap ? v : cap);
      return NLP_LDL_OK;
    }
    case 1: if (!inRange(0, 7)) return NLP_LDL_BAD_ARGUMENT; c->matrixType = value; break;
    case 2: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->ndLabels = value; break;
    case 3: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->useMatching = value; break;
    case 4: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->useMatching2Block = value; break;
    case 5: if (!inRange(0, big)) return NLP_LDL_BAD_ARGUMENT; c->block1Size = value; break;
    case 6: if (!inRange(1, big)) return NLP_LDL_BAD_ARGUMENT; c->option6 = value; break;
    case 7:
      if (!inRange(-1, 4)) return NLP_LDL_BAD_ARGUMENT;
      // Both fields are written so that nlpLDLResetOrdering later returns to this value.
      c->orderingMethod = c->orderingRequest = value;
      break;
    case 8: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->strictMatching = value; break;
    case 9: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->computeInertia = value; break;
    case 14: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->option14 = value; break;
    case 15: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->useGmres = value; break;
    case 16: if (!inRange(0, big)) return NLP_LDL_BAD_ARGUMENT; c->maxRefineSteps = value; break;
    case 17: if (!inRange(1, big)) return NLP_LDL_BAD_ARGUMENT; c->gmresCount = value; break;
    case 18: if (!inRange(1, big)) return NLP_LDL_BAD_ARGUMENT; c->gmresRestart = value; break;
    case 19: if (!inRange(0, 2)) return NLP_LDL_BAD_ARGUMENT; c->gmresMode = value; break;
    case 23: if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT; c->orderedFactor = value; break;
    // Negative values are accepted here, as the initial -1 is; 0 alone is refused.
    case 24: if (value == 0) return NLP_LDL_BAD_ARGUMENT; c->option24 = value; break;
    case 26: if (!inRange(1, big)) return NLP_LDL_BAD_ARGUMENT; c->option26 = value; break;
    case 29:
      if (!inRange(0, 1)) return NLP_LDL_BAD_ARGUMENT;
      // Switching the hook on needs hookData to be set beforehand. A refused request also switches
      // the hook off, so an earlier setting of 1 does not survive it. A value of 0 needs no data.
      if (value == 1 && c->hookData == nullptr) {
        c->useHook = 0;
        return NLP_LDL_NO_HOOK_DATA;
      }
      c->useHook = value;
      break;
    // These ids return NLP_LDL_OK with nothing stored.
    default:  // 10, 11, 12, 13, 20, 21, 22, 25, 27, 28: no setter
      break;
  }
  return NLP_LDL_OK;
}

int32_t nlpLDLGetParam(const NlpLDLControl* c, int32_t id, int32_t* value) {
  // The unsigned cast covers both ends of the range in one test: -1 becomes 4294967295 and is
  // refused like 30. On refusal *value is not written.
  if (c == nullptr || value == nullptr || static_cast<uint32_t>(id) >= 30u)
    return NLP_LDL_BAD_ARGUMENT;
  int32_t v = 0;
  switch (id) {
    case 0: v = c->threads; break;
    case 1: v = c->matrixType; break;
    case 2: v = c->ndLabels; break;
    case 3: v = c->useMatching; break;
    case 4: v = c->useMatching2Block; break;
    case 5: v = c->block1Size; break;
    case 6: v = c->option6; break;
    case 7: v = c->orderingMethod; break;
    case 8: v = c->strictMatching; break;
    case 9: v = c->computeInertia; break;
    case 10: v = c->nNonPositive; break;
    case 11: v = c->nPositive; break;
    case 14: v = c->option14; break;
    case 15: v = c->useGmres; break;
    case 16: v = c->maxRefineSteps; break;
    case 17: v = c->gmresCount; break;
    case 18: v = c->gmresRestart; break;
    case 19: v = c->gmresMode; break;
    case 23: v = c->orderedFactor; break;
    case 24: v = c->option24; break;
    case 26: v = c->option26; break;
    case 27: v = c->option27; break;
    case 28: v = c->option28; break;
    case 29: v = c->useHook; break;
    // An id without an integer value reads as 0 with NLP_LDL_OK. Of these, all but 25 are read
    // through nlpLDLGetRealParam.
    default: v = 0; break;  // 12, 13, 20, 21, 22, 25
  }
  *value = v;
  return NLP_LDL_OK;
}

// Counterpart of nlpLDLGetParam for the double fields; an id that belongs to an integer field
// gives 0.0 and NLP_LDL_OK, so the caller must pick the getter that fits the id.
int32_t nlpLDLGetRealParam(const NlpLDLControl* c, int32_t id, double* value) {
  if (c == nullptr || value == nullptr || static_cast<uint32_t>(id) >= 30u)
    return NLP_LDL_BAD_ARGUMENT;
  double v = 0.0;
  switch (id) {
    case 12: v = c->pivotRatio; break;
    case 13: v = c->pivotThreshold; break;
    case 20: v = c->gmresTolerance; break;
    case 21: v = c->backwardError; break;
    case 22: v = c->matrixNorm; break;
    default: break;
  }
  *value = v;
  return NLP_LDL_OK;
}

// Undoes a change made to orderingMethod alone, going back to the last value set through id 7, or
// to -1 if there was none.
void nlpLDLResetOrdering(NlpLDLControl* c) {
  if (c) c->orderingMethod = c->orderingRequest;
}

// Null stands for an empty request as well as for a failure, so a caller that may pass a zero
// count must not take null as out of memory.
void* nlpLDLAlloc(const NlpLDLControl* control, uint64_t count, uint64_t size) {
  if (control == nullptr || count == 0 || size == 0) return nullptr;
  // Dividing tests for overflow without causing it: for size 8 the largest count let through is
  // 2^61 - 1, whose product still fits 64 bits.
  if (count > UINT64_MAX / size) return nullptr;
  return control->pool->allocate(control->pool, count * size, 0);
}

constexpr bool sameCode(int32_t ord, int32_t ldl) { return ord == ldl; }
// Stops the build if the two sets of codes drift apart, since a code passed on without translation
// would then change its meaning.
static_assert(sameCode(NLP_ORD_OK, NLP_LDL_OK) && sameCode(NLP_ORD_NO_MEMORY, NLP_LDL_NO_MEMORY) &&
                  sameCode(NLP_ORD_STRUCTURE, NLP_LDL_STRUCTURE) &&
                  sameCode(NLP_ORD_BAD_ARGUMENT, NLP_LDL_BAD_ARGUMENT) &&
                  sameCode(NLP_ORD_CANCELLED, NLP_LDL_CANCELLED),
              "the engine hands the orderings' codes on unchanged");

// Returns a snapshot by value: a later nlpLDLSetParam does not reach it, and the task is the one
// current at this call. Fields not set here are zero from the initializer. The control must not be
// null.
NlpOrdControl nlpLDLOrderingControl(const NlpLDLControl* control) {
  NlpOrdControl ord{};
  ord.pool = control->pool;
  ord.task = nlpLDLCurrentTask();
  ord.matrixType = control->matrixType;
  ord.ndLabels = control->ndLabels;
  return ord;
}

NlpHostTask* nlpLDLCurrentTask() { return nlpHostCurrentTask(); }
