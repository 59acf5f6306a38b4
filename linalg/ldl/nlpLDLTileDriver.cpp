// nlpLDLTileDriver.cpp - the frame both tile factorizations share: the
// phases of host threads (start, join), the two phases of a factorization
// (init tasks that fill the tile storage, then T workers with the calling
// thread as worker T - 1) and the common end (perturbation count, error
// codes, cancellation, inertia).
//
// Threads: T - 1 host threads per phase, started with the factor's exit
// events and joined before the phase's records or workspaces are reused.  A
// thread that cannot be started stops the others (the stop word) and the
// call returns 1 after joining those that started; a failed wait raises the
// stop word and polls the exit events until every thread has ended, so
// nothing a thread can touch is released while it runs.
#include <thread>

#include "core/nlpCore.h"
#include "linalg/ldl/NlpLDLInertia.h"
#include "linalg/ldl/NlpLDLTiles.h"

static_assert(sizeof(NlpTileInitTask) <= sizeof(NlpTileWorker), "init records share storage");

int32_t nlpLDLStartPhase(NlpLDLFactor* f, int32_t count, NlpHostThreadFn fn, void* records,
                         size_t stride) {
  NlpHostServices* svc = nlpHostServices;
  int32_t started = 0;
  for (int32_t k = 0; k < count; ++k) {
    NlpHostThreadStart st{};
    st.fn = fn;
    st.arg = static_cast<char*>(records) + k * stride;
    st.exitEvent = f->exitEvents[k];
    f->threadHandles[k] = svc->startThread(svc, &st, 0, "");
    if (f->threadHandles[k] == nullptr) break;
    ++started;
  }
  return started;
}

int32_t nlpLDLJoinPhase(NlpLDLFactor* f, int32_t started, volatile int32_t* stop) {
  if (started <= 0) return NLP_LDL_OK;
  const NlpHostStatus st = nlpTaskWait(nullptr, started, reinterpret_cast<void**>(f->exitEvents),
                                       nullptr, 1, -1);
  if (st != 0) {
    __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
    for (int32_t k = 0; k < started; ++k)
      while (!f->exitEvents[k]->query(f->exitEvents[k], nullptr)) std::this_thread::yield();
  }
  for (int32_t k = 0; k < started; ++k) {
    f->exitEvents[k]->reset(f->exitEvents[k]);
    f->threadHandles[k]->destroy(f->threadHandles[k]);
    f->threadHandles[k] = nullptr;
    __atomic_store_n(&f->threadTasks[k], nullptr, __ATOMIC_RELEASE);
  }
  return (st != 0) ? NLP_LDL_STRUCTURE : NLP_LDL_OK;
}

int32_t nlpLDLRunTilePhases(NlpLDLFactor* f, NlpLDLPattern* pattern, NlpTileWorker* proto,
                            NlpHostThreadFn worker, int32_t (*prepare)(NlpLDLFactor*, void*),
                            void* prepareArg, NlpHostLock** slotLock) {
  const int32_t T = f->factorThreads;
  NlpHostTask* task = nlpLDLCurrentTask();
  f->state = 1;
  f->threadTasks[T - 1] = task;
  volatile int32_t stop = 0;
  char* work = f->threadWork;
  const int64_t wb = f->threadWorkBytes;
  auto intWork = [&](int32_t k) {
    return reinterpret_cast<int32_t*>(work + k * wb + 8 * f->updateWork);
  };

  // First phase: the init tasks, cut by columns (a supernode cut by a
  // boundary belongs to the later task).
  auto* init = reinterpret_cast<NlpTileInitTask*>(f->threadRecords);
  const int32_t nInit = (T > 1) ? T - 1 : 1;
  const int64_t q = f->n / nInit;
  for (int32_t k = 0; k < nInit; ++k) {
    const int64_t lo = k * (q + 1), hi = (k + 1) * (q + 1);
    init[k].firstSuper = (lo >= f->n) ? f->nSuper : f->colSuper[lo];
    init[k].endSuper = (nInit == 1 || hi >= f->n) ? f->nSuper : f->colSuper[hi];
    init[k].factor = f;
    init[k].pattern = pattern;
    init[k].posMap = intWork(k);
    init[k].code = NLP_LDL_OK;
  }
  NlpTileTrace* trace = nlpLDLTileTrace;
  const int64_t initCpu0 = (trace != nullptr) ? nlpLDLThreadCpuNs() : 0;
  if (trace != nullptr) trace->initStart = nlpLDLTicks();
  int32_t started = 0;
  if (T == 1) nlpLDLFactorInitTask(&init[0]);
  else started = nlpLDLStartPhase(f, T - 1, nlpLDLFactorInitTask, init, sizeof(NlpTileInitTask));
  // Meanwhile: the scheme's words and locks, every slot free.
  int32_t code = prepare(f, prepareArg);
  for (int32_t k = 0; k < f->nSlots; ++k) f->slotPool.inUse[k] = 0;
  const int32_t joined = nlpLDLJoinPhase(f, started, &stop);
  if (code == NLP_LDL_OK) code = joined;
  if (trace != nullptr) {
    trace->initEnd = nlpLDLTicks();
    trace->initCpu = nlpLDLThreadCpuNs() - initCpu0;
  }
  if (code == NLP_LDL_OK && T > 1 && started < T - 1) code = NLP_LDL_NO_MEMORY;
  // The input as the init tasks found it: a pattern that is not the
  // analysed one before a value that is not finite, as the in-line path
  // reports them.
  for (int32_t k = 0; code == NLP_LDL_OK && k < nInit; ++k)
    if (init[k].code == NLP_LDL_STRUCTURE) code = NLP_LDL_STRUCTURE;
  for (int32_t k = 0; code == NLP_LDL_OK && k < nInit; ++k)
    if (init[k].code != NLP_LDL_OK) code = init[k].code;
  if (code == NLP_LDL_OK && nlpLDLTaskCancelled(task)) code = NLP_LDL_CANCELLED;
  if (code != NLP_LDL_OK) {
    f->threadTasks[T - 1] = nullptr;
    f->state = -1;
    return code;
  }

  // Second phase: T workers, the calling thread as worker T - 1.
  NlpTileWorker* wk = f->threadRecords;
  for (int32_t k = 0; k < T; ++k) {
    wk[k] = *proto;
    wk[k].factor = f;
    wk[k].index = k;
    wk[k].threads = T;
    wk[k].currentTile = -1;
    wk[k].nPerturbed = 0;
    wk[k].error = 0;
    wk[k].realWork = reinterpret_cast<double*>(work + k * wb);
    wk[k].intWork = intWork(k);
    // One tile of scratch closes each thread's block; the subtree tasks'
    // areas (proto->unitWork, T of them) belong to this factorization.
    wk[k].tileWork = reinterpret_cast<double*>(work + (k + 1) * wb) -
                     (int64_t{f->tileSize} * f->tileSize + 31) / 32 * 32;
    wk[k].unitWork = (proto->unitWork != nullptr) ? proto->unitWork + k * f->unitWork : nullptr;
    wk[k].slotLock = *slotLock;
    wk[k].stop = &stop;
  }
  if (trace != nullptr) trace->workStart = nlpLDLTicks();
  started = (T > 1) ? nlpLDLStartPhase(f, T - 1, worker, wk, sizeof(NlpTileWorker)) : 0;
  if (started < T - 1) {
    // A thread that did not start leaves its share undone: stop the others.
    __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    code = NLP_LDL_NO_MEMORY;
  } else {
    worker(&wk[T - 1]);
  }
  const int32_t joined2 = nlpLDLJoinPhase(f, started, &stop);
  if (trace != nullptr) trace->workEnd = nlpLDLTicks();
  f->threadTasks[T - 1] = nullptr;
  f->state = -1;
  if (code != NLP_LDL_OK) return code;
  if (joined2 != NLP_LDL_OK) return joined2;
  int32_t error = 0;
  for (int32_t k = 0; k < T; ++k)
    if (wk[k].error != 0) error = wk[k].error;
  if (error != 0) return error < 0 ? -error : error;
  if (stop != 0 || nlpLDLTaskCancelled(task)) return NLP_LDL_CANCELLED;
  return NLP_LDL_OK;
}

int32_t nlpLDLFinishTileFactor(NlpLDLControl* control, NlpLDLFactor* f, int32_t code) {
  // After a failure the records may still hold the init tasks: no count.
  int32_t perturbed = 0;
  if (code == NLP_LDL_OK)
    for (int32_t k = 0; k < f->factorThreads; ++k) perturbed += f->threadRecords[k].nPerturbed;
  f->nPerturbed = perturbed;
  if (code != NLP_LDL_OK) return code;
  NlpLDLInertia in;
  for (int32_t k = 0; k < f->factorThreads; ++k) in.add(f->threadRecords[k].inertia);
  if (!in.finite) return NLP_LDL_SOLVE_FAILED;  // a pivot overflowed
  in.write(control);
  return NLP_LDL_OK;
}
