// NlpMSJobBoard.cpp - the parallel multistart frame (NlpMSJobBoard.h): the
// driver shared by both techniques, the worker thread, the master's issue,
// pause and shutdown procedures, and the log relay of a distributed run.
//
// Clean-up guarantees: every started worker thread has ended before any
// object it uses is destroyed, on every path (a failed start, a failed lock
// or wait of the master, a trapped exception in the master): the clean-up
// first gives back the locks its own task holds, then tells every worker to
// exit and waits for all of them, unless the master's shutdown already did.
#include "multistart/NlpMSJobBoard.h"

#include <cfloat>
#include <cstring>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/NlpInstance.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpResultOps.h"
#include "multistart/NlpCNPQueue.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSOutcome.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSAlloc.h"
#include "multistart/nlpMSLogLine.h"

namespace {

constexpr int64_t kJobReady = 101, kPause = 102, kPaused = 103, kExit = 104;
constexpr int32_t kLogKind = 14, kFinishedKind = 15;

NlpHostTask* owner(NlpHostTask* const* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
void setOwner(NlpHostTask** word, NlpHostTask* t) { __atomic_store_n(word, t, __ATOMIC_RELAXED); }

NlpHostEvent* newEvent(const char* name) {
  NlpHostServices* svc = nlpHostServices;
  if (!svc || !svc->createEvent) return nullptr;
  NlpHostAttr3 attr = {};
  return svc->createEvent(svc, &attr, 0, name);
}

NlpHostLock* newLock(const char* name) {
  NlpHostServices* svc = nlpHostServices;
  if (!svc || !svc->createLock) return nullptr;
  NlpHostAttr3 attr = {};
  return svc->createLock(svc, &attr, 0, name);
}

bool posted(NlpHostEvent* ev, int64_t* code) { return ev && ev->query(ev, code) != 0; }

// Waits on the calling task for any (or all) of count objects; true when the wait worked.
bool waitFor(int64_t count, NlpHostEvent** objects, bool all) {
  int32_t index = -1;
  return nlpTaskWait(nullptr, count, reinterpret_cast<void**>(objects), &index, all ? 1 : 0,
                     -1) == 0;
}

// A queue push: 0, 5 for lack of memory, 7 otherwise.
int32_t pushCode(NlpCNPQueue* q, const void* item, uint64_t bytes) {
  const int32_t r = nlpCNPQueuePush(q, item, bytes);
  return r == NLP_CNPQ_OK ? 0 : (r == NLP_CNPQ_NO_MEMORY ? 5 : 7);
}

// ---- worker ------------------------------------------------------------------------

struct WorkerRun {
  NlpMSWorker* w;
  NlpHostTask* task;
  bool held = false;  // this worker holds the board lock
};

int32_t workerLock(WorkerRun* r) {
  NlpMSJobBoard* b = r->w->board;
  if (b->lock->acquire(b->lock, 0, 1) != 0) return -1;
  setOwner(&b->lockOwner, r->task);
  r->held = true;
  return 0;
}

int32_t workerUnlock(WorkerRun* r) {
  NlpMSJobBoard* b = r->w->board;
  setOwner(&b->lockOwner, nullptr);
  r->held = false;
  return b->lock->release(b->lock) == 0 ? 0 : -1;
}

// Waits idle for a handed job; the job, or null with *code set (0 exit, -1 failure).
NlpMSJob* waitIdle(NlpMSWorker* w, int32_t* code) {
  NlpHostEvent* objs[2] = {w->jobReady, w->pauseExit};
  for (;;) {
    if (!waitFor(2, objs, false)) {
      *code = -1;
      return nullptr;
    }
    // A handed job comes first, also when a pause is posted with it: the pause is
    // answered once the job is done and the worker is idle again.
    if (posted(w->jobReady, nullptr)) {
      w->jobReady->reset(w->jobReady);
      NlpMSJob* job = w->handedJob;
      w->handedJob = nullptr;
      if (job) return job;
      continue;
    }
    int64_t c = 0;
    if (!posted(w->pauseExit, &c)) continue;
    if (c == kExit) {
      *code = 0;
      return nullptr;
    }
    w->pauseExit->reset(w->pauseExit);
    if (c == kPause) w->jobDone->post(w->jobDone, kPaused);
  }
}

// Hands a job record back to the master (holding the lock): 0, -2 out of memory, -1.
int32_t handBack(NlpMSJobBoard* b, NlpMSJob* job) {
  const int32_t pc = pushCode(b->freeJobs, job, 0);
  if (pc != 0) return pc == 5 ? -2 : -1;
  b->bufferReady->post(b->bufferReady, kJobReady);
  return 0;
}

// Records the kept outcomes whose turn has come, in order, and hands their records back
// (holding the lock).  0, -2 (the bookkeeping ran out of memory), -1.
int32_t recordWaiting(NlpMSJobBoard* b, const NlpMSTechnique* tech) {
  for (;;) {
    int32_t k = 0;
    while (k < b->waitingCount && b->waiting[k]->order != b->solvesRecorded) ++k;
    if (k == b->waitingCount) return 0;
    NlpMSJob* job = b->waiting[k];
    b->waiting[k] = b->waiting[--b->waitingCount];
    NlpMSOutcome* out = job->kept;
    if (out->solved && nlpMSOutcomeRecord(out, tech->recordMinimum, nlpMSClusterLogLine, b) != 0)
      return -2;
    const int32_t hc = handBack(b, job);
    if (hc != 0) return hc;
    b->solvesRecorded += 1;
  }
}

int32_t workerLoop(WorkerRun* r) {
  NlpMSWorker* w = r->w;
  NlpMSJobBoard* b = w->board;
  NlpMSWorkerState* ws = w->workerState;
  const NlpMSTechnique* tech = w->tech;
  NlpContext* ctx = ws->context;
  const double msLimit = w->sampleState->localOptions.msTimeLimit;
  // The context's local solver is made here, on this worker's thread: the W set-ups (each
  // allocates and analyses the solver's workspace) run side by side instead of one after
  // the other on the driver's thread.  A set-up that fails ends the worker as out of memory.
  if (nlpMSWorkerMakeSolver(ws) != 0) return -2;
  if (workerLock(r) != 0) return -1;
  w->candCount = w->nearCount = 0;
  for (;;) {
    // Holding the lock: take a queued job, or wait idle.
    NlpMSJob* job = nullptr;
    if (nlpCNPQueueIsEmpty(b->jobQueue)) {
      if (w->exiting) return workerUnlock(r);
      const int32_t pc = pushCode(b->idleWorkers, w, 0);
      if (pc != 0) return pc == 5 ? -2 : -1;
      if (workerUnlock(r) != 0) return -1;
      int32_t code = 0;
      job = waitIdle(w, &code);
      if (!job) return code;
    } else {
      job = static_cast<NlpMSJob*>(nlpCNPQueuePop(b->jobQueue, nullptr, nullptr));
      if (workerUnlock(r) != 0) return -1;
    }
    // The job, without the lock.
    if (!w->stopped && msLimit < DBL_MAX && nlpMSHeadElapsed(w->sampleState) >= msLimit)
      w->stopped = 1;
    if (ctx->stopTest && ctx->stopTest(ctx) != 0) w->stopped = 1;
    if (!w->stopped) {
      const int32_t rc = tech->runJob(w, job);
      if (rc != 0) return rc;
    }
    if (workerLock(r) != 0) return -1;
    if (job->order >= 0 && job->order != b->solvesRecorded) {
      // An earlier local solve is still running: keep the outcome and the record until
      // its turn (a stopped worker's job keeps only its turn).
      const uint8_t solved = !w->stopped && job->kind == tech->localSolveKind;
      if (nlpMSOutcomeKeep(ctx, &job->kept, ws, w->jobSample, solved ? w->localOut : nullptr,
                           solved) != 0)
        return -2;
      w->localOut = nullptr;
      b->waiting[b->waitingCount++] = job;
      continue;
    }
    if (!w->stopped && job->kind == tech->localSolveKind) {
      const int32_t rc = tech->recordMinimum(ws, w->jobSample, w->localOut);
      w->localOut = nullptr;
      if (rc != 0) return -2;
      nlpMSClusterLogLine(ws, b);
    }
    const int32_t hc = handBack(b, job);
    if (hc != 0) return hc;
    if (job->order >= 0) {
      b->solvesRecorded += 1;
      const int32_t dc = recordWaiting(b, tech);
      if (dc != 0) return dc;
    }
  }
}

// ---- master helpers ----------------------------------------------------------------

int32_t masterLock(NlpMSJobBoard* b) {
  if (b->lock->acquire(b->lock, 0, 1) != 0) return 7;
  setOwner(&b->lockOwner, nlpHostCurrentTaskOrFallback());
  return 0;
}

int32_t masterUnlock(NlpMSJobBoard* b) {
  setOwner(&b->lockOwner, nullptr);
  return b->lock->release(b->lock) == 0 ? 0 : 7;
}

// The first worker whose exit event is posted gives the master's code (0 when none).
int32_t exitedWorkerCode(NlpMSMasterArg* a) {
  const int32_t W = a->board->workerCount;
  for (int32_t k = 0; k < W; ++k) {
    int64_t c = 0;
    if (posted(a->exitEvents[k], &c)) return nlpMSWorkerCodeToMaster(c);
  }
  return 0;
}

}  // namespace

int32_t nlpMSWorkerRecords(NlpContext* ctx, int32_t W, NlpMSWorker** workers) {
  constexpr uint64_t kLine = 64;
  auto lines = [](uint64_t bytes) { return (bytes + kLine - 1) / kLine * kLine; };
  const uint64_t slot = lines(sizeof(NlpMSWorker)) + lines(sizeof(NlpMSWorkerState));
  if (W < 1) return 5;
  // One line of slack, so that the first slot can start on a line boundary.
  char* block = nlpMSAlloc<char>(ctx, static_cast<int64_t>(slot) * W + kLine - 1);
  if (!block) return 5;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  char* base = block + ((kLine - at % kLine) % kLine);
  for (int32_t k = 0; k < W; ++k) {
    char* mine = base + slot * static_cast<uint64_t>(k);
    workers[k] = reinterpret_cast<NlpMSWorker*>(mine);
    workers[k]->workerState =
        reinterpret_cast<NlpMSWorkerState*>(mine + lines(sizeof(NlpMSWorker)));
  }
  return 0;
}

int32_t nlpMSWorkerCodeToMaster(int64_t workerCode) { return workerCode == -2 ? 5 : 7; }

int32_t nlpMSBoardLock(NlpMSJobBoard* board) { return masterLock(board); }
int32_t nlpMSBoardUnlock(NlpMSJobBoard* board) { return masterUnlock(board); }

int64_t nlpMSWorkerThread(void* arg) {
  WorkerRun r;
  r.w = static_cast<NlpMSWorker*>(arg);
  r.task = nlpHostCurrentTaskOrFallback();
  JnlLogHandler* log = r.w->sampleState->log;
  int32_t code = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, nullptr);
  const int32_t exc = nlpExcProtect(&frame, r.task, [&] { code = workerLoop(&r); });
  if (exc == NLP_EXC_NO_PUSH) return -2;
  if (exc == NLP_EXC_TRAPPED) code = -3;
  // Leaving: give the lock back when this worker still holds it.
  if (r.held && workerUnlock(&r) != 0 && log)
    log->print(log, JNL_CLEANUP, u"Unable to release lock in thread %d.", 0, r.w->index + 1);
  return code;
}

int32_t nlpMSIssueJob(NlpMSMasterArg* a, int32_t seq, int32_t kind, void* sample) {
  NlpMSJobBoard* b = a->board;
  const int32_t W = b->workerCount;
  if (masterLock(b) != 0) return 7;
  while (nlpCNPQueueIsEmpty(b->freeJobs)) {
    if (masterUnlock(b) != 0) return 7;
    if (!waitFor(W + 1, a->exitEvents, false)) return 7;
    // A worker that ended meanwhile ends the run.
    const int32_t wc = exitedWorkerCode(a);
    if (wc != 0) return wc;
    b->bufferReady->reset(b->bufferReady);
    if (masterLock(b) != 0) return 7;
  }
  NlpMSJob* job = static_cast<NlpMSJob*>(nlpCNPQueuePop(b->freeJobs, nullptr, nullptr));
  job->seq = seq;
  job->kind = kind;
  job->sample = sample;
  job->order = sample ? b->solvesOrdered++ : -1;
  int32_t code = 0;
  if (nlpCNPQueueIsEmpty(b->idleWorkers)) {
    code = pushCode(b->jobQueue, job, 0);
  } else {
    NlpMSWorker* w = static_cast<NlpMSWorker*>(nlpCNPQueuePop(b->idleWorkers, nullptr, nullptr));
    w->handedJob = job;
    w->jobReady->post(w->jobReady, kJobReady);
  }
  if (masterUnlock(b) != 0 && code == 0) code = 7;
  return code;
}

int32_t nlpMSPauseWorkers(NlpMSMasterArg* a) {
  NlpMSJobBoard* b = a->board;
  const int32_t W = b->workerCount;
  if (masterLock(b) != 0) return 7;
  for (int32_t k = 0; k < W; ++k) a->workers[k]->pauseExit->post(a->workers[k]->pauseExit, kPause);
  if (masterUnlock(b) != 0) return 7;
  for (int32_t k = 0; k < W; ++k) {
    NlpHostEvent* objs[2] = {a->exitEvents[k], a->workers[k]->jobDone};
    if (!waitFor(2, objs, false)) return 7;
    int64_t c = 0;
    if (posted(a->exitEvents[k], &c)) return nlpMSWorkerCodeToMaster(c);
    a->workers[k]->jobDone->reset(a->workers[k]->jobDone);
  }
  return 0;
}

int32_t nlpMSShutdown(NlpMSMasterArg* a, int32_t code) {
  NlpMSJobBoard* b = a->board;
  const int32_t W = b->workerCount;
  // Without the lock the exit flags stay unwritten, but 104 still reaches every worker
  // at its next wait, so the wait below ends and nothing is destroyed under a worker.
  const bool locked = masterLock(b) == 0;
  for (int32_t k = 0; k < W; ++k) {
    NlpMSWorker* w = a->workers[k];
    if (code != 0) nlpCtxRequestStop(w->workerState->context);
    if (locked) w->exiting = 1;
    w->pauseExit->post(w->pauseExit, kExit);
  }
  int32_t rc = code;
  if (!locked || masterUnlock(b) != 0) rc = 7;
  if (W > 0) {
    if (!waitFor(W, a->exitEvents, true)) return 7;
  }
  b->workersJoined = 1;
  for (int32_t k = 0; k < W; ++k) {
    int64_t c = 0;
    if (posted(a->exitEvents[k], &c) && c != 0) return nlpMSWorkerCodeToMaster(c);
  }
  return rc;
}

int32_t nlpMSPauseAndTransition(NlpMSMasterArg* a, const NlpMSStateHead* head,
                                int32_t (*transition)(NlpMSMasterArg* arg, void* state),
                                void* state) {
  int32_t rc = nlpMSPauseWorkers(a);
  if (rc != 0) return rc;
  const double limit = head->localOptions.msTimeLimit;
  if (limit < DBL_MAX && nlpMSHeadElapsed(head) >= limit) return 1;
  if (nlpCtxInterruptRequested(a->inst)) return 1;
  if (masterLock(a->board) != 0) return 7;
  rc = transition(a, state);
  if (masterUnlock(a->board) != 0 && rc == 0) rc = 7;
  return rc;
}

void* nlpMSNextSolveSample(NlpMSJobBoard* b, void* startSample, uint8_t* startUsed,
                           bool startLast) {
  if (startLast && b->jobsIssued == b->jobTarget && startSample && !(*startUsed & 1)) {
    *startUsed |= 1;
    return startSample;
  }
  void* sample = b->cursor ? b->cursor->item : nullptr;
  if (sample && sample == startSample) *startUsed |= 1;
  b->cursor = nlpTreeNext(b->cursor);
  return sample;
}

// ---- driver ----------------------------------------------------------------------------

namespace {

struct Driver {
  NlpInstance* inst;
  const NlpMSTechnique* tech;
  NlpContext* c0;
  void* state = nullptr;
  NlpMSStateHead* head = nullptr;
  bool stateReady = false;
  NlpMSJobBoard* board = nullptr;
  NlpMSWorker** workers = nullptr;
  NlpHostThread** threads = nullptr;
  NlpHostEvent** exitEvents = nullptr;
  int32_t W = 0;
  NlpMSMasterArg arg{};
  NlpHostEvent* masterExit = nullptr;
  NlpHostThread* masterThread = nullptr;
  bool masterRunning = false;
  bool summarised = false;
  bool freeFailed = false;
  NlpHostCommHandler savedHandler = nullptr;
  void* savedHandlerData = nullptr;
  bool handlerSaved = false;
};

int64_t masterThreadBody(void* p) {
  NlpMSMasterArg* a = static_cast<NlpMSMasterArg*>(p);
  const NlpMSTechnique* tech = a->workers[0]->tech;
  a->masterCode = tech->master(a);
  return a->masterCode;
}

// Log relay of a distributed node: forwards queued log records to the root until the
// master thread ends.  0, or 7 when a wait or a send failed.
int32_t relayLogs(Driver* d) {
  NlpMSJobBoard* b = d->board;
  NlpHostCommOps* ops = d->inst->comm->ops;
  const int64_t root = ops->rootNode(ops);
  NlpHostEvent* objs[2] = {b->logAvail, d->masterExit};
  for (;;) {
    if (!waitFor(2, objs, false)) return 7;
    if (posted(b->logAvail, nullptr)) {
      if (b->logLock->acquire(b->logLock, 0, 1) != 0) return 7;
      setOwner(&b->logLockOwner, nlpHostCurrentTaskOrFallback());
      while (!nlpCNPQueueIsEmpty(b->logQueue)) {
        NlpMSLogRecord rec;
        uint64_t size = sizeof rec;
        nlpCNPQueuePop(b->logQueue, &rec, &size);
        setOwner(&b->logLockOwner, nullptr);
        b->logLock->release(b->logLock);
        const int32_t kind = kLogKind;
        if (ops->send(ops, &kind, 4, root, 0) != 0 || ops->send(ops, &rec, 80, root, 0) != 0)
          return 7;
        if (b->logLock->acquire(b->logLock, 0, 1) != 0) return 7;
        setOwner(&b->logLockOwner, nlpHostCurrentTaskOrFallback());
      }
      b->logAvail->reset(b->logAvail);
      setOwner(&b->logLockOwner, nullptr);
      b->logLock->release(b->logLock);
      continue;
    }
    if (posted(d->masterExit, nullptr)) return 0;
  }
}

// Steps 4 to 16 of the driver; the run's code.
int32_t driverBody(Driver* d) {
  NlpInstance* inst = d->inst;
  const NlpMSTechnique* tech = d->tech;
  NlpHostServices* svc = nlpHostServices;
  const bool distributed = inst->comm != nullptr;
  NlpProblem* p = inst->problem;
  NlpOptions* o = inst->options;
  const int32_t n = p->n;

  // 5. Sample state.
  d->state = nlpMSAlloc<char>(d->c0, static_cast<int64_t>(tech->stateSize));
  if (!d->state) return 5;
  d->head = static_cast<NlpMSStateHead*>(d->state);
  d->stateReady = true;
  int32_t rc = tech->initState(inst, d->state);
  if (rc != 0) return rc;
  NlpMSStateHead* head = d->head;

  // 6. Board, locks, events.
  const int32_t W = o->numContexts;
  if (W < 1 || W > inst->numContexts) return 7;
  d->board = nlpMSAlloc<NlpMSJobBoard>(d->c0, 1);
  if (!d->board) return 5;
  NlpMSJobBoard* b = d->board;
  b->bufCount = 10 * W;
  b->lock = newLock("Parallel MS Lock");
  b->logLock = newLock("Parallel MS Lock 2");
  b->bufferReady = newEvent("Parallel MS buffer ready event");
  b->logAvail = newEvent("Parallel MS iterlog avail event");
  if (!b->lock || !b->logLock || !b->bufferReady || !b->logAvail) return 7;

  // 7. Queues and job records.
  b->freeJobs = nlpCNPQueueCreate(nullptr);
  if (!b->freeJobs) return 5;
  for (int32_t k = 0; k < b->bufCount; ++k) {
    NlpMSJob* job = nlpMSAlloc<NlpMSJob>(d->c0, 1);
    if (!job) return 5;
    rc = pushCode(b->freeJobs, job, 0);
    if (rc != 0) return rc;
  }
  b->waiting = nlpMSAlloc<NlpMSJob*>(d->c0, b->bufCount);
  if (!b->waiting) return 5;
  b->jobQueue = nlpCNPQueueCreate(nullptr);
  b->idleWorkers = nlpCNPQueueCreate(nullptr);
  b->logQueue = nlpCNPQueueCreate(nullptr);
  if (!b->jobQueue || !b->idleWorkers || !b->logQueue) return 5;
  nlpCNPQueueSetMode(b->logQueue, 1, sizeof(NlpMSLogRecord));

  // 8. Technique 1: the widest coordinate is cut into W slices (lowest index on ties).
  if (tech->technique == 1) {
    double widest = -1.0;
    for (int32_t j = 0; j < n; ++j) {
      const double w = head->upper[j] - head->lower[j];
      if (w > widest) {
        widest = w;
        b->splitCoord = j;
      }
    }
    b->sliceWidth = n > 0 ? widest / W : 0.0;
  }

  // 9. Arrays.
  d->threads = nlpMSAlloc<NlpHostThread*>(d->c0, W);
  d->workers = nlpMSAlloc<NlpMSWorker*>(d->c0, W);
  d->exitEvents = nlpMSAlloc<NlpHostEvent*>(d->c0, W + 1);
  if (!d->threads || !d->workers || !d->exitEvents) return 5;
  d->W = W;
  if (nlpMSWorkerRecords(d->c0, W, d->workers) != 0) return 5;

  // 10. Workers.
  const bool privateOptions = o->msTimeLimit != DBL_MAX;
  for (int32_t k = 0; k < W; ++k) {
    NlpMSWorker* w = d->workers[k];
    w->index = k;
    w->exiting = 0;
    w->sampleState = head;
    w->board = b;
    w->tech = tech;
    w->jobReady = newEvent("Parallel MS worker JOB_READY event");
    w->pauseExit = newEvent("Parallel MS worker PAUSE/EXIT event");
    w->jobDone = newEvent("Parallel MS job finished event");
    if (!w->jobReady || !w->pauseExit || !w->jobDone) return 7;
    NlpContext* ctx = inst->contexts[k];
    ctx->problem = p;
    nlpCtxClearStop(ctx);  // a stop asked in an earlier solve does not reach this run
    if (privateOptions) {
      NlpOptions* copy = nlpMSAlloc<NlpOptions>(d->c0, 1);
      if (!copy) return 5;
      *copy = head->localOptions;
      ctx->options = copy;
    } else {
      ctx->options = &head->localOptions;
    }
    NlpResult* res = nullptr;
    if (nlpResultCreate(inst->solverPool, p, &res, o->msStartOut ? NLP_RESULT_BOUNDMULT : 0) != 0)
      return 5;
    ctx->result = res;
    double* lo = nlpMSAlloc<double>(d->c0, n > 0 ? n : 1);
    double* up = nlpMSAlloc<double>(d->c0, n > 0 ? n : 1);
    if (!lo || !up) return 5;
    for (int32_t j = 0; j < n; ++j) {
      lo[j] = head->lower[j];
      up[j] = head->upper[j];
    }
    if (tech->technique == 1 && n > 0) {
      lo[b->splitCoord] = lo[b->splitCoord] + k * b->sliceWidth;
      up[b->splitCoord] = lo[b->splitCoord] + b->sliceWidth;
    }
    // The local solver is made by the worker itself, on its thread (nlpMSWorkerMakeSolver).
    rc = tech->initWorker(w->workerState, head, k, ctx, lo, up, 0);
    if (rc != 0) return rc == 5 ? 5 : 7;
    d->exitEvents[k] = newEvent("Parallel MS worker exit event");
    if (!d->exitEvents[k]) return 7;
  }
  // 11.
  d->exitEvents[W] = b->bufferReady;

  // 12. Threads, in index order.
  if (!svc || !svc->startThread) return 7;
  for (int32_t k = 0; k < W; ++k) {
    NlpHostThreadStart start = {};
    start.fn = nlpMSWorkerThread;
    start.arg = d->workers[k];
    start.exitEvent = d->exitEvents[k];
    d->threads[k] = svc->startThread(svc, &start, 0, "Parallel MS worker thread");
    if (!d->threads[k]) {
      if (inst->log)
        inst->log->print(inst->log, JNL_ERROR, u"Unable to start %hs %d.", 0,
                         "parallel multistart worker thread", k);
      return 7;
    }
    b->workerCount += 1;
  }

  // 13. The master's argument.
  NlpMSMasterArg* a = &d->arg;
  a->inst = inst;
  a->sampleState = d->state;
  a->board = b;
  a->workers = d->workers;
  a->exitEvents = d->exitEvents;
  a->isLead = 1;
  if (distributed) {
    NlpHostCommOps* ops = inst->comm->ops;
    if (ops->ownNode(ops) != inst->node) a->isLead = 0;
  }

  // 14. The master.
  if (!distributed) {
    rc = tech->master(a);
    if (rc != 0) return rc;
  } else {
    d->masterExit = newEvent("Parallel MS master exit event");
    if (!d->masterExit) return 7;
    NlpHostThreadStart start = {};
    start.fn = masterThreadBody;
    start.arg = a;
    start.exitEvent = d->masterExit;
    d->masterThread = svc->startThread(svc, &start, 0, "Parallel MS master thread");
    if (!d->masterThread) {
      if (inst->log)
        inst->log->print(inst->log, JNL_ERROR, u"Unable to start %hs %d.", 0,
                         "parallel multistart master thread", 0);
      return 7;
    }
    d->masterRunning = true;
    const int32_t relayed = relayLogs(d);  // a failed send leaves early
    int64_t masterCode = 0;
    if (posted(d->masterExit, &masterCode)) d->masterRunning = false;
    // The master's code is the run's, as on the calling thread; a relay that left early
    // leaves the master to the clean-up, which stops it.
    if (d->masterRunning) return relayed != 0 ? relayed : 7;
    if (masterCode != 0) return static_cast<int32_t>(masterCode);
    if (relayed != 0) return relayed;
  }

  // 15. Summary into the caller's result.
  NlpResult* res = inst->result;
  if (tech->summarize(d->state, o, res) != 0) {
    for (int32_t k = 0; k < b->workerCount; ++k)
      tech->mergeIncumbent(d->workers[k]->workerState, o, res);
  }
  d->summarised = true;
  // A run cut short by its time limit or an interrupt before any local solve gave a verdict
  // says so, as every other path does, rather than ending as a failure.
  if (res->soln_status == NLP_STATUS_FAILURE) {
    const double limit = head->localOptions.msTimeLimit;
    if (nlpCtxInterruptRequested(inst))
      res->soln_status = NLP_STATUS_ABORTED;
    else if (limit < DBL_MAX && nlpMSHeadElapsed(head) >= limit)
      res->soln_status = NLP_STATUS_TIME_LIMIT;
  }
  res->solveTime = nlpMSHeadElapsed(head);  // the run's time, by the run's clock
  // 16. Summary messages.
  nlpMSSummaryMessages(head, res);
  return 0;
}

// Step 17: everything goes, in an order that never destroys what a running thread uses.
void cleanUp(Driver* d) {
  NlpMSJobBoard* b = d->board;
  NlpHostTask* task = nlpHostCurrentTaskOrFallback();
  // 1. A master thread still running (the relay left early): stop and wait for it.
  if (d->masterRunning) {
    for (int32_t k = 0; k < (b ? b->workerCount : 0); ++k)
      nlpCtxRequestStop(d->workers[k]->workerState->context);
    if (!waitFor(1, &d->masterExit, true)) d->freeFailed = true;
    d->masterRunning = false;
  }
  // 2. Locks this task still holds (a trapped exception inside the master) go back first,
  // so that telling the workers to exit below can take the lock.
  if (b && b->lock && owner(&b->lockOwner) == task) {
    setOwner(&b->lockOwner, nullptr);
    if (b->lock->release(b->lock) != 0) d->freeFailed = true;
  }
  if (b && b->logLock && owner(&b->logLockOwner) == task) {
    setOwner(&b->logLockOwner, nullptr);
    if (b->logLock->release(b->logLock) != 0) d->freeFailed = true;
  }
  // 3. Workers started and not yet waited for: tell them to exit and wait.
  if (b && b->workerCount > 0 && !b->workersJoined) {
    NlpMSMasterArg* a = &d->arg;
    a->board = b;
    a->workers = d->workers;
    a->exitEvents = d->exitEvents;
    const bool locked = masterLock(b) == 0;
    for (int32_t k = 0; k < b->workerCount; ++k) {
      NlpMSWorker* w = d->workers[k];
      nlpCtxRequestStop(w->workerState->context);
      if (locked) w->exiting = 1;
      w->pauseExit->post(w->pauseExit, kExit);
    }
    if (locked && masterUnlock(b) != 0) d->freeFailed = true;
    // Never go on while a worker may still run: wait for each one in turn.
    for (int32_t k = 0; k < b->workerCount; ++k)
      while (!waitFor(1, &d->exitEvents[k], true)) {
      }
    b->workersJoined = 1;
  }
  // Outcomes still waiting for an earlier solve that never ended (a failed run): their
  // minimum records go.
  for (int32_t k = 0; b && d->head && k < b->waitingCount; ++k) {
    NlpMSOutcome* out = b->waiting[k]->kept;
    NlpMSMinimum* rec = out ? static_cast<NlpMSMinimum*>(out->record) : nullptr;
    nlpMSFreeMinimum(d->head, &rec);
    if (out) out->record = nullptr;
  }
  if (b) b->waitingCount = 0;
  // 4. Queues.
  if (b) {
    nlpCNPQueueDestroy(b->freeJobs);
    nlpCNPQueueDestroy(b->jobQueue);
    nlpCNPQueueDestroy(b->idleWorkers);
    nlpCNPQueueDestroy(b->logQueue);
    b->freeJobs = b->jobQueue = b->idleWorkers = b->logQueue = nullptr;
  }
  // 5. Workers' host objects and states.
  auto destroyEvent = [d](NlpHostEvent** ev) {
    if (*ev && (*ev)->destroy(*ev) != 0) d->freeFailed = true;
    *ev = nullptr;
  };
  for (int32_t k = 0; d->workers && k < d->W; ++k) {
    NlpMSWorker* w = d->workers[k];
    if (!w) continue;
    destroyEvent(&w->jobReady);
    destroyEvent(&w->pauseExit);
    destroyEvent(&w->jobDone);
    destroyEvent(&d->exitEvents[k]);
    if (d->threads[k]) {
      if (d->threads[k]->destroy(d->threads[k]) != 0) d->freeFailed = true;
      d->threads[k] = nullptr;
    }
    if (w->workerState) {
      // Every worker has ended: the stops this run asked of its contexts end with it, so
      // a later solve on the instance does not stop at its first test.
      nlpCtxClearStop(w->workerState->context);
      d->tech->freeWorker(w->workerState);
    }
  }
  // 6. Board objects.
  if (b) {
    destroyEvent(&b->bufferReady);
    destroyEvent(&b->logAvail);
    if (b->lock) b->lock->destroy(b->lock);
    if (b->logLock) b->logLock->destroy(b->logLock);
    b->lock = b->logLock = nullptr;
  }
  destroyEvent(&d->masterExit);
  if (d->masterThread) {
    if (d->masterThread->destroy(d->masterThread) != 0) d->freeFailed = true;
    d->masterThread = nullptr;
  }
  // 7. The sample state.
  if (d->stateReady) d->tech->freeState(d->state);
}

}  // namespace

int32_t nlpMSFrameSolve(NlpInstance* inst, const NlpMSTechnique* tech) {
  Driver d;
  d.inst = inst;
  d.tech = tech;
  d.c0 = (inst->contexts && inst->numContexts > 0) ? inst->contexts[0] : nullptr;
  NlpResult* res = inst->result;
  if (!d.c0) {
    if (res->soln_status == 0) res->soln_status = NLP_STATUS_FAILURE;
    return 7;
  }
  const bool distributed = inst->comm != nullptr;
  int32_t code = 0;
  bool setupFailed = false;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, inst->log);
  const int32_t exc = nlpExcProtect(&frame, nullptr, [&] {
    // 4. Distributed: the exchange of settings, box and seed.
    if (distributed) {
      NlpHostCommOps* ops = inst->comm->ops;
      d.savedHandler = ops->getMessageHandler(ops, &d.savedHandlerData);
      d.handlerSaved = true;
      ops->setMessageHandler(ops, nullptr, nullptr);
      code = tech->distSetup(inst);
      if (code != 0) {
        setupFailed = true;
        return;
      }
    }
    code = driverBody(&d);
  });
  if (exc == NLP_EXC_NO_PUSH) {
    code = 5;
  } else {
    if (exc == NLP_EXC_TRAPPED) code = 7;
    if (!setupFailed) cleanUp(&d);
    if (code != 0 && d.stateReady && d.head->solvesDone > 0 && inst->log)
      inst->log->message(inst->log, JNL_CLEANUP,
                         (int64_t)(code == 5 ? NLP_MSG_MS_NO_MEMORY_AFTER : NLP_MSG_MS_INTERNAL_AFTER));
  }
  // 18. Distributed: every node takes part in the gather.
  if (distributed) code = tech->gather(inst, d.stateReady ? d.state : nullptr, code);
  // 20.
  if (d.freeFailed && inst->log)
    inst->log->print(inst->log, JNL_CLEANUP, u"Unable to free resource/memory.", 0);
  // 21. Distributed: this node has finished.
  if (distributed) {
    NlpHostCommOps* ops = inst->comm->ops;
    const int32_t kind = kFinishedKind;
    ops->send(ops, &kind, 4, ops->rootNode(ops), 0);
    if (d.handlerSaved) ops->setMessageHandler(ops, d.savedHandler, d.savedHandlerData);
  }
  // 22.
  if (code != 0 && res->soln_status == 0) res->soln_status = NLP_STATUS_FAILURE;
  return code;
}
