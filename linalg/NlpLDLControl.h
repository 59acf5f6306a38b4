// NlpLDLControl.h - control and information record of the sparse LDL^T engine.
//
// One record per matrix owner.  It carries the memory pool every engine block
// comes from, thirty numbered parameters (ids 0..29) that steer analysis,
// factorization and solve, the outputs those phases leave behind (inertia
// counts, pivot ratio, refinement measures) and two optional attachments (a
// thread pool and a product hook), which nothing in this system attaches.
//
// Engine and ordering return codes are the NlpLDLCode values below; every
// engine operation reports one of them to the owner.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "ordering/NlpOrdControl.h"

// Return codes of the engine and of the orderings.
enum NlpLDLCode : int32_t {
  NLP_LDL_OK = 0,
  NLP_LDL_NO_MEMORY = 1,        // memory exhausted or a size that cannot be represented
  NLP_LDL_STRUCTURE = 2,        // structure mismatch
  NLP_LDL_TOO_LARGE = 4,        // the factor would need 2^64 bytes or more
  NLP_LDL_MATCHING = 5,         // a matching pre-ordering failed
  NLP_LDL_REFINE_CONVERGED = 6, // success
  NLP_LDL_REFINE_STOPPED = 7,   // success
  NLP_LDL_SOLVE_FAILED = 8,     // a solve inside the refinement failed or overflowed
  NLP_LDL_BAD_ARGUMENT = 9,     // null pool, id above 29, value out of range, bad pattern
  NLP_LDL_CANCELLED = 13,       // the current host task's state word read 1
  NLP_LDL_NO_HOOK_DATA = 15,    // product hook switched on without hook data
};

// Thread pool attachment: two host objects (destroyed through slot 2) around a
// block of the control's pool.
struct NlpLDLThreadPool {
  NlpHostThread* first;
  void* block;
  NlpHostThread* second;
};

// External product hook of the covariance service; 0 means it did the work.
typedef int32_t (*NlpLDLProductHook)(void* hookData, ...);

struct NlpLDLControl {
  NlpHostPool* pool;        // every engine block; allocate flags 0, released through free
  void* userData;           // stored only
  int32_t matrixType;       // [1] 0..7; this system uses 2
  int32_t orderingMethod;   // [7] -1 auto, 0 AMD, 1 AMF, 2..4 nested dissection; 3 after an
                            //     analysis also means the identity of an empty/dense pattern
  int32_t orderingRequest;  // the method parameter 7 was last set to (-1 auto): where every
                            //     analysis starts from, never overwritten by one
  int32_t threads;          // [0] threads the engine may use, capped by "host.cpucorecount"
  int32_t ndLabels;         // [2] label-mode nested dissection
  int32_t option6;          // [6] stored and reported only
  int32_t useMatching;      // [3] weighted-matching pre-ordering
  int32_t useMatching2Block;// [4] two-block matching pre-ordering
  int32_t block1Size;       // [5] first block of the two-block matching
  int32_t strictMatching;   // [8]
  int32_t computeInertia;   // [9]
  int32_t nPositive;        // [11] output
  int32_t nNonPositive;     // [10] output
  int32_t useGmres;         // [15]
  double pivotRatio;        // [12] output
  double pivotThreshold;    // [13] 2^-26.5
  int32_t option14;         // [14] stored and reported only
  int32_t maxRefineSteps;   // [16]
  int32_t gmresCount;       // [17]
  int32_t gmresRestart;     // [18]
  int32_t gmresMode;        // [19]
  double gmresTolerance;    // [20]
  double backwardError;     // [21] output
  double matrixNorm;        // [22] output
  int32_t orderedFactor;    // [23]
  int32_t option24;         // [24] stored and reported only
  int32_t option26;         // [26] stored and reported only
  int32_t option27;         // [27] reported only
  int32_t option28;         // [28] reported only
  NlpLDLThreadPool* threadPool;  // null in this system
  void* hookData;                // null in this system
  int32_t useHook;               // [29]
  NlpLDLProductHook hook;        // not set in this system
};

// Creates a record from `pool` with every default.  *status: 0 success, 1 the
// allocation failed, 9 `pool` is null (nothing allocated).  Returns the record
// or null.
NlpLDLControl* nlpLDLCreate(NlpHostPool* pool, void* userData, int32_t* status);

// Releases the thread pool when one is attached, frees the record through its
// own pool and sets *record to null.  Tolerates a null record.
void nlpLDLFree(NlpLDLControl** record);

// Sets integer parameter `id` to `value`.  0 success (ids without a setter
// store nothing and return 0), 9 id above 29 or value out of range (nothing
// stored), 15 `useHook` = 1 without `hookData` (`useHook` then cleared).
int32_t nlpLDLSetParam(NlpLDLControl* record, int32_t id, int32_t value);

// Integer value of parameter `id` into *value (0 for the real-valued ids 12,
// 13, 20, 21, 22 and for 25).  9 for id >= 30 or negative (nothing written).
int32_t nlpLDLGetParam(const NlpLDLControl* record, int32_t id, int32_t* value);

// Real value of parameter `id` (12, 13, 20, 21, 22; 0.0 for other ids up to
// 29).  9 above 29.
int32_t nlpLDLGetRealParam(const NlpLDLControl* record, int32_t id, double* value);

// Start of every analysis: the method written back by an earlier analysis
// (parameter 7) is reset to the one last requested through parameter 7 (-1,
// automatic choice, unless a method was set explicitly).  The analysis calls
// this before it reads the record.
void nlpLDLResetOrdering(NlpLDLControl* record);

// Engine allocation path: count * size bytes from the control's pool (flags
// 0).  Null when the product overflows 64 bits, on a zero request, or when the
// pool refuses.
void* nlpLDLAlloc(const NlpLDLControl* control, uint64_t count, uint64_t size);

// Returns a block to the control's pool and nulls *block; tolerates null.
template <typename T>
inline void nlpLDLRelease(const NlpLDLControl* control, T** block) {
  if (block && *block) {
    control->pool->free(control->pool, static_cast<void*>(*block));
    *block = nullptr;
  }
}

// The control of the ordering run of one analysis: the engine's pool, the
// current host task, the matrix type (parameter 1) and the label switch
// (parameter 2).  The orderings' codes are engine codes of the same values,
// handed on unchanged.
NlpOrdControl nlpLDLOrderingControl(const NlpLDLControl* control);

// The current host task, or null when there is no services table or no task
// (no cancellation then).
NlpHostTask* nlpLDLCurrentTask();

// 1 when `task` is not null and its state word reads 1 (stop requested).  The host
// stores the word from another thread: it is read atomically, here only.
inline int32_t nlpLDLTaskCancelled(const NlpHostTask* task) {
  return task != nullptr && nlpTaskStopRequested(task) == 1;
}
