// NlpContext.h - one solve context: the first argument of nearly every function.
//
// A context is the per-thread environment of a solve: the pool it allocates from, the log
// handler it prints through (null = silent), the host evaluation handle it passes to the
// problem callbacks, the records it works on, the zvtune handle, the local-solver handle
// and the stop machinery.  Prepare (shell/nlpInstOps.cpp) makes one per requested thread,
// zero-filled, in the instance's solver pool; release throws them away with the pool.
// The stop flag is the one word another thread writes: it is read and written atomically
// (relaxed) through nlpCtxStopTest and nlpCtxRequestStop only.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

struct JnlLogHandler;
struct NlpContext;
struct NlpLocalSolver;
struct NlpInstance;
struct NlpSolveRoutes;

extern "C" {

typedef int32_t (*NlpStopTestFn)(NlpContext* ctx);

struct NlpContext {
  NlpHostPool* pool;             // the instance's solver pool
  JnlLogHandler* log;            // where the context prints; null = silent
  NlpHostJournal* journal;       // private journal (second context of a concurrent run)
  NlpEvalHandle* evalHandle;     // first argument of every problem callback
  NlpProblem* problem;
  NlpOptions* options;
  NlpResult* result;
  NlpHostExtension* tuneExt;     // the instance's zvtune handle
  NlpLocalSolver* localSolver;   // set by the local-solver dispatcher
  NlpStopTestFn stopTest;        // nlpCtxStopTest
  NlpIterReportFn iterReport;    // null when multistart is on
  NlpNewPointFn newPoint;
  uint8_t stopFlag;              // atomic, set by nlpCtxRequestStop
  NlpInterruptFn interruptFn;    // nonzero = stop
  void* interruptArg;
  const NlpSolveRoutes* routes;  // the instance's dispatch table (set by prepare)
};

}  // extern "C"

// Stop test: bit 0 when the context has an interrupt function and it returns nonzero for
// its argument; bit 1 when the stop flag is set.
int32_t nlpCtxStopTest(NlpContext* ctx);

// Sets the context's stop flag to 1 (from any thread, no lock).  Null does nothing.
void nlpCtxRequestStop(NlpContext* ctx);

// True when the instance's environment has an interrupt function and it returns nonzero.
bool nlpCtxInterruptRequested(NlpInstance* inst);

// A zero-filled block of size bytes from the context's pool.  0 bytes: null, no error.
// A failed allocation (or a size that overflows) returns null and increments *err.
void* nlpAlloc(NlpContext* ctx, uint64_t size, int32_t* err);

// Size in bytes of count elements of size elem, for nlpAlloc: UINT64_MAX (which no pool
// satisfies, so nlpAlloc fails) when the product overflows or count is negative.
uint64_t nlpAllocSize(int64_t count, uint64_t elem);

// Frees *block into the context's pool when not null; always sets *block to null.
void nlpFreeBlock(NlpContext* ctx, void** block);
template <class T>
inline void nlpFree(NlpContext* ctx, T** block) {
  void* p = *block;
  nlpFreeBlock(ctx, &p);
  *block = nullptr;
}

// Does nothing; stands where an operation slot or hook needs a function.
void nlpNoOp();
