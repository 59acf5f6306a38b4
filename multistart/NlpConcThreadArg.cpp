// NlpConcThreadArg.cpp - concurrent runs of interior point against active set.
// Contracts and the threading rules in NlpConcThreadArg.h.
#include "multistart/NlpConcThreadArg.h"

#include <thread>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/NlpInstance.h"
#include "core/NlpSolveTimer.h"
#include "core/nlpCodes.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpResultOps.h"
#include "multistart/nlpHostCpuCount.h"
#include "solve/nlpSolvePaths.h"

namespace {

constexpr NlpHostStatus kNoFrameStatus = 0x803fc002;

bool present(double v) { return !nlpIsMissing(v); }

int64_t threadEntry(void* arg) { return nlpConcThread(static_cast<NlpConcThreadArg*>(arg)); }

const char* algorithmName(int32_t algorithm) {
  if (algorithm == NLP_ALG_ACTIVE_SET) return "Active Set";
  if (algorithm == NLP_ALG_IPM) return "Interior Point";
  return nullptr;
}

// The arrays of one run, and how far the start-up got.
struct ConcRun {
  NlpInstance* inst = nullptr;
  int32_t n = 0;
  NlpHostThread** threads = nullptr;
  NlpConcThreadArg* args = nullptr;
  NlpHostEvent** events = nullptr;
  int32_t eventsMade = 0;
  int32_t started = 0;
  bool joined = true;  // true while no started thread may still run
  int32_t shared = 0;
};

// Sees every started thread end: asks them to stop (when the run is cut
// short), waits for all exit events, and when the wait itself fails polls each
// event until it is posted.  Returns true when the wait succeeded.
bool joinThreads(ConcRun* run, bool askStop) {
  if (run->joined || run->started == 0) {
    run->joined = true;
    return true;
  }
  if (askStop)
    for (int32_t i = 0; i < run->started; ++i) nlpCtxRequestStop(run->args[i].context);
  const NlpHostStatus st = nlpTaskWait(nullptr, run->started,
                                       reinterpret_cast<void**>(run->events), nullptr, 1, -1);
  if (st != 0) {
    for (int32_t i = 0; i < run->started; ++i) nlpCtxRequestStop(run->args[i].context);
    for (int32_t i = 0; i < run->started; ++i)
      while (!run->events[i]->query(run->events[i], nullptr)) std::this_thread::yield();
  }
  run->joined = true;
  return st == 0;
}

// True when some thread's solve was stopped by the caller's interrupt (its
// status Aborted) and no thread failed with a code.
bool raceAborted(const ConcRun* run) {
  bool aborted = false;
  for (int32_t i = 0; i < run->n; ++i) {
    const NlpConcThreadArg* a = &run->args[i];
    if (a->resultCode > 0) return false;
    const NlpResult* r = a->context ? a->context->result : nullptr;
    if (r && r->soln_status == NLP_STATUS_ABORTED) aborted = true;
  }
  return aborted;
}

// A race stopped before either solver had a point of its own: the host's
// result is Aborted at the start point, as a single local solve reports it.
void abortedAtStart(NlpInstance* inst) {
  NlpResult* res = inst->result;
  const int32_t n = inst->problem->n;
  const double missing = nlpMissingValue();
  res->soln_status = NLP_STATUS_ABORTED;
  res->algorithmUsed = NLP_ALG_IPM;
  res->objective = res->infeas = res->optError = missing;
  if (!res->x || !res->startX || n <= 0) return;
  for (int32_t j = 0; j < n; ++j) res->x[j] = res->startX[j];
  res->valid = 1;
}

// Steps 3 to 7 of the run inside the frame: the code of the run.
int32_t raceBody(ConcRun* run) {
  NlpInstance* inst = run->inst;
  NlpOptions* o = inst->options;
  const int32_t N = run->n;
  NlpContext* c0 = inst->contexts[0];
  int32_t err = 0;
  run->threads = static_cast<NlpHostThread**>(nlpAlloc(c0, nlpAllocSize(N, sizeof(void*)), &err));
  run->args = static_cast<NlpConcThreadArg*>(nlpAlloc(c0, nlpAllocSize(N, sizeof(NlpConcThreadArg)), &err));
  run->events = static_cast<NlpHostEvent**>(nlpAlloc(c0, nlpAllocSize(N, sizeof(void*)), &err));
  if (err != 0) return NLP_RC_NO_MEMORY;

  o->innerThreads = nlpConcInnerThreads(o->threads, N, o->threads == 0 ? nlpHostCpuCount() : 0);
  for (int32_t i = 0; i < N; ++i) {
    NlpContext* c = inst->contexts[i];
    NlpConcThreadArg* a = &run->args[i];
    a->index = i;
    a->context = c;
    a->partner = N == 1 ? nullptr : (i == 0 ? inst->contexts[1] : c0);
    a->shared = &run->shared;
  }
  for (int32_t i = 0; i < N; ++i) {
    NlpContext* c = inst->contexts[i];
    c->problem = inst->problem;
    auto* opts = static_cast<NlpOptions*>(nlpAlloc(c, sizeof(NlpOptions), &err));
    if (!opts) return NLP_RC_NO_MEMORY;
    *opts = *o;
    opts->interruptMsg = 1;
    opts->algorithm = i == 0 ? NLP_ALG_IPM : NLP_ALG_ACTIVE_SET;
    c->options = opts;
    NlpResult* r = nullptr;
    if (nlpResultCreate(c->pool, inst->problem, &r, 0) != 0) return NLP_RC_NO_MEMORY;
    r->startX = inst->result->startX;  // shared, read only
    // Nothing is usable until the thread's solve writes it.
    const double missing = nlpMissingValue();
    r->objective = r->infeas = r->optError = missing;
    for (int32_t j = 0; j < inst->problem->n; ++j) r->x[j] = missing;
    for (int32_t k = 0; k < inst->problem->m; ++k) r->conMult[k] = missing;
    c->result = r;
    nlpCtxClearStop(c);
  }
  NlpHostServices* svc = nlpHostServices;
  if (!svc || !svc->createEvent || !svc->startThread) return NLP_RC_THREAD_FAILED;
  for (int32_t i = 0; i < N; ++i) {
    NlpHostAttr3 attr{};
    run->events[i] = svc->createEvent(svc, &attr, 0, "Concurrent NLP thread exit event");
    if (!run->events[i]) return NLP_RC_THREAD_FAILED;
    run->eventsMade = i + 1;
    NlpHostThreadStart start{};
    start.fn = threadEntry;
    start.arg = &run->args[i];
    start.exitEvent = run->events[i];
    run->joined = false;
    run->threads[i] = svc->startThread(svc, &start, 0, "Concurrent NLP thread");
    if (!run->threads[i]) {
      if (inst->log)
        inst->log->print(inst->log, JNL_ERROR, u"Unable to start %hs %d.", 0,
                         "concurrent nonlinear optimization thread", i);
      return NLP_RC_THREAD_FAILED;
    }
    run->started = i + 1;
  }
  int32_t code = 0;
  if (!joinThreads(run, false)) code = NLP_RC_THREAD_FAILED;
  for (int32_t i = 0; i < N && code == 0; ++i) {
    int64_t exit = 0;
    if (!run->events[i]->query(run->events[i], &exit)) code = NLP_RC_THREAD_FAILED;
  }
  if (code == 0)
    for (int32_t i = 0; i < N; ++i) {
      int64_t exit = 0;
      run->events[i]->query(run->events[i], &exit);
      if (exit != 0 && int32_t(exit) > code) code = int32_t(exit);
    }
  const int32_t winner = nlpConcPickBest(inst, run->args);
  // A usable winner's status, point and code stand, whatever its status: the
  // race reports what the better solver alone would have reported.
  if (inst->result->valid > 0) return winner;
  if (code == 0 && raceAborted(run)) {
    abortedAtStart(inst);
    return 0;
  }
  // A failed race with no usable result never goes out as a success.
  if (inst->result->soln_status == NLP_STATUS_FAILURE && code == 0) code = NLP_RC_INTERNAL;
  return code;
}

}  // namespace

int32_t nlpConcInnerThreads(int32_t threads, int32_t contexts, int64_t cpuCount) {
  const int64_t T = threads != 0 ? threads : cpuCount;
  const int64_t N = contexts > 0 ? contexts : 1;
  const int64_t share = (T + N - 1) / N;
  return share < 1 ? 1 : int32_t(share);
}

int32_t nlpConcSolve(NlpInstance* inst) {
  ConcRun run;
  run.inst = inst;
  run.n = inst->options->numContexts;
  if (run.n > inst->numContexts) run.n = inst->numContexts;
  JnlLogHandler* log = inst->log;
  int32_t code = 0;
  // The race's time goes into the host's result (the pick copies no time).
  NlpSolveTimer timer{};
  NlpContext* first = inst->contexts && inst->numContexts > 0 ? inst->contexts[0] : nullptr;
  if (first) nlpTimerStart(first, inst->options, inst->result, &timer);
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    if (log)
      log->print(log, JNL_NOTE, u"%d %hs", 0, run.n,
                 "threads will be used for concurrent nonlinear optimization.");
    if (run.n < 1 || !inst->contexts) {
      code = NLP_RC_INTERNAL;
      return;
    }
    code = raceBody(&run);
  });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) {
    if (inst->options->runFlag > 2) nlpExcReport(&frame);
    code = NLP_RC_INTERNAL;
  }
  // Whatever ended the start-up or the race, no thread may outlive its objects.
  joinThreads(&run, true);
  bool cleanFailed = false;
  for (int32_t i = 0; i < run.eventsMade; ++i)
    if (run.events[i] && run.events[i]->destroy(run.events[i]) != 0) cleanFailed = true;
  for (int32_t i = 0; i < run.started; ++i)
    if (run.threads[i] && run.threads[i]->destroy(run.threads[i]) != 0) cleanFailed = true;
  if (cleanFailed && log) log->print(log, JNL_CLEANUP, u"Unable to free ZV service/resource.", 0);
  NlpContext* c0 = inst->contexts && inst->numContexts > 0 ? inst->contexts[0] : nullptr;
  if (c0) {
    nlpFree(c0, &run.threads);
    nlpFree(c0, &run.args);
    nlpFree(c0, &run.events);
  }
  if (first) inst->result->solveTime = nlpTimerElapsed(&timer);
  return code;
}

int32_t nlpConcThread(NlpConcThreadArg* a) {
  NlpContext* c = a->context;
  const NlpOptions* o = c->options;
  JnlLogHandler* log = c->log;
  int32_t code = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    const char* name = algorithmName(o->algorithm);
    if (name) {
      const bool talk = o->printLevel > 0 && log;
      if (talk) log->print(log, JNL_NOTE, u"Starting output by the %hs algorithm.", 0, name);
      const NlpSolveRoutes* r = c->routes;
      if (r && r->localSolverCreate(c) == 0) {
        a->resultCode = r->localSolverRun(c, c->result->startX);
        r->localSolverFree(c);
      } else {
        if (log) log->print(log, JNL_ERROR, u"Out of memory in local solver initialization.", 0);
        a->resultCode = NLP_RC_NO_MEMORY;
      }
      if (talk) log->print(log, JNL_NOTE, u"End of output by the %hs algorithm.", 0, name);
    }
    const int32_t st = c->result->soln_status;
    if (a->partner && (st == NLP_STATUS_OPTIMAL || st == NLP_STATUS_BEST_FEASIBLE))
      nlpCtxRequestStop(a->partner);
    code = a->resultCode > 0 ? a->resultCode : 0;
  });
  if (ran == NLP_EXC_NO_PUSH) {
    NlpHostServices* svc = nlpHostServices;
    NlpHostTask* task = svc && svc->currentTask ? svc->currentTask(svc) : nullptr;
    if (task && task->raise) task->raise(task, kNoFrameStatus);
    return NLP_RC_NO_MEMORY;  // nothing ran unprotected
  }
  if (ran == NLP_EXC_TRAPPED) {
    if (o->runFlag > 2) nlpExcReport(&frame);
    code = NLP_RC_INTERNAL;
  }
  if (code == NLP_RC_INTERNAL && log)
    log->print(log, JNL_ERROR, u"An internal error occurred in thread %d.", 0, a->index);
  if (code == NLP_RC_NO_MEMORY && log)
    log->print(log, JNL_ERROR, u"Out of memory in thread %d.", 0, a->index);
  return code;
}

int32_t nlpConcPickBest(NlpInstance* inst, NlpConcThreadArg* args) {
  const int32_t N = inst->options->numContexts < inst->numContexts ? inst->options->numContexts
                                                                    : inst->numContexts;
  const NlpProblem* prb = inst->problem;
  const double sign = prb->maximize ? -1.0 : 1.0;
  int32_t best = -1;
  for (int32_t i = 0; i < N; ++i) {
    NlpContext* c = args[i].context;
    NlpResult* r = c->result;
    // A problem without variables has a point with nothing missing.
    const bool usable = r && (prb->n == 0 || (r->x && present(r->x[0]))) && present(r->objective) &&
                        present(r->infeas) && present(r->optError);
    if (r) r->valid = usable ? 1 : 0;
    if (i >= 1 && c->options->printLevel > 0 && inst->log && c->journal)
      inst->log->forward(inst->log, c->journal, 0, nullptr);
    if (!usable) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const NlpResult* b = args[best].context->result;
    const double tol = c->options->feasTol;
    const bool bOpt = b->soln_status == NLP_STATUS_OPTIMAL || b->soln_status == NLP_STATUS_BEST_FEASIBLE;
    const bool rOpt = r->soln_status == NLP_STATUS_OPTIMAL || r->soln_status == NLP_STATUS_BEST_FEASIBLE;
    const bool lower = sign * r->objective < sign * b->objective;
    bool replace;
    if (bOpt)
      replace = rOpt && lower;
    else
      replace = rOpt || (b->infeas > tol && r->infeas < b->infeas) ||
                (b->infeas <= tol && r->infeas <= tol && lower);
    if (replace) best = i;
  }
  if (best < 0) {
    // Nothing usable: the failure goes out with the first thread's point (its
    // start when nothing could be evaluated), as either solver alone reports it.
    for (int32_t i = 0; i < N; ++i) {
      const NlpResult* r = args[i].context->result;
      if (r && prb->n > 0 && r->x && present(r->x[0]) && present(r->x[prb->n - 1])) {
        nlpResultCopy(prb, r, inst->result, 0);
        break;
      }
    }
    inst->result->valid = 0;
    inst->result->soln_status = NLP_STATUS_FAILURE;
    return 0;
  }
  NlpContext* w = args[best].context;
  w->result->algorithmUsed = w->options->algorithm;
  nlpResultCopy(prb, w->result, inst->result, 0);
  return args[best].resultCode;
}
