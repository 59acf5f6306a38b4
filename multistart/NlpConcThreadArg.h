// NlpConcThreadArg.h - concurrent runs (algorithm code 9): the interior-point
// solver (code 5) on thread 0 races the active-set solver (code 6) on every
// other thread, one host thread "Concurrent NLP thread" per solve context, and
// the best result is copied into the host's result.
//
// Each thread touches only its own context, its private options and result
// (made here, kept by the context after the run), its argument record, and its
// partner's stop flag (set without a lock by nlpCtxRequestStop when the thread
// ends Optimal or BestFeasible).  The main thread waits for every exit event
// ("Concurrent NLP thread exit event") before it reads any result, so no lock
// guards them.  On every exit path the run has seen every started thread end
// before it destroys events, thread objects or records: a thread that cannot
// be started, a failed wait and a trapped exception first ask the running
// threads to stop and wait for them.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpInstance;

struct NlpConcThreadArg {
  int32_t index;         // thread number 0..N-1
  int32_t* shared;       // one int32 of the run, 0
  int32_t resultCode;    // 0 when the local solve ended with a status, else its failure code
  NlpContext* context;   // context index of the instance
  NlpContext* partner;   // whose stop flag this thread sets: none for N = 1, context 1
                         // for thread 0, context 0 for every other thread
};

// The run (the instance prepared with one context per thread): returns 5 (no
// frame, no memory), 6 (an event or thread could not be made, or the wait
// failed), 7 (a trapped exception) or the largest thread code; a usable winner
// replaces the code by its own resultCode.  The winner's values, with its
// algorithm code in algorithmUsed, are in the host's result.
int32_t nlpConcSolve(NlpInstance* inst);

// The thread body: one local solve of the context's algorithm (5 "Interior
// Point", 6 "Active Set", any other: none) through the context's dispatch
// table.  Returns 0, 5 or 7 (the host posts it with the exit event).
int32_t nlpConcThread(NlpConcThreadArg* arg);

// Copies the best usable thread result into the host's result (no optional
// vectors) and returns that thread's resultCode; with none usable the host
// result's status becomes 20 and it returns 0.  A result is usable when the
// first element of its point, its objective, infeas and optError are present;
// its valid flag is set to match.  Threads 1.. forward their private journals
// to the instance's log handler first (when their printLevel > 0).
int32_t nlpConcPickBest(NlpInstance* inst, NlpConcThreadArg* args);

// The inner-thread share of a concurrent run: ceil(T / N), T = threads or, when
// 0, the host's CPU count; at least 1.
int32_t nlpConcInnerThreads(int32_t threads, int32_t contexts, int64_t cpuCount);
