// NlpLDLSystem.h - one symmetric matrix tied to one instance of the sparse
// LDL^T engine.
//
// The system owns its matrix (an NlpSpMat of order n holding both triangles,
// rows ascending in every column, capacity fixed at creation), the engine's
// control record with this system's settings, the analysis and factor state,
// the inertia counts of the last successful factorization and a saved copy of
// the analysed pattern.  Analysis runs only when the pattern changed since the
// last successful analysis; any engine failure releases the factor state, so
// the next analyse call analyses again.
//
// Lifecycle: create -> caller fills colPtr, rowInd, values -> analyse ->
// factor -> any number of solves -> new values -> factor -> ...; free.
// One owner thread per system; the engine may run worker threads of its own
// inside analysis, factorization and solve and joins them before returning or
// at release.
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct NlpContext;
struct NlpSpMat;
struct NlpLDLControl;
struct NlpLDLFactor;
struct NlpLDLPattern;

// Marker values of the saved pattern: after creation, and from the start of
// an analysis until it succeeds.  Never a valid index, so either makes the next
// comparison see a changed pattern.
enum : int32_t {
  NLP_LDLSYS_MARK_CREATED = -111111,
  NLP_LDLSYS_MARK_ANALYSING = -11111,
};

struct NlpLDLSystem {
  NlpSpMat* matrix;          // n x n, both triangles, capacity nzMax
  int32_t nPositive;         // engine parameter 11 after the last successful factorization
  int32_t nNonPositive;      // engine parameter 10 (negative and zero pivots)
  NlpLDLControl* control;    // engine control record
  NlpLDLFactor* factor;      // analysis and factor state; null when not analysed
  NlpLDLPattern* pattern;    // permuted pattern of the analysis; null when not analysed
  NlpHostPool* pool;         // the creating context's pool
  int32_t analysed;          // 1 after a successful analysis, 0 after a release
  int32_t* savedColPtr;      // [order+1] colPtr of the last analysed pattern
  int32_t* savedRowInd;      // [nzMax] rowInd of the last analysed pattern (same block)
  int32_t savedOrder;        // matrix order of the last analysed pattern (-1: none)
  int32_t capacityOrder;     // order given at creation: bound of the saved colPtr
  int32_t engineCode;        // engine code (NlpLDLCode) of the last analyse, factor or solve
};

// nlpLDLSystemCreate - sets up *sys (a record owned by the caller).
//   ctx      context: its pool serves the matrix, the saved pattern and the engine
//   n        order; nnz entry capacity of the matrix (both triangles)
//   threads  engine thread count the owning solver asks for (nlpLDLEngineThreads)
//   err      error counter, raised by every failed allocation
// Engine settings, in this order: matrixType 2, block1Size n, threads,
// computeInertia 1, strictMatching 1.
// Returns 0; 20 when the control record cannot be created, strictMatching is
// refused, the matrix record cannot be allocated or n or nnz is negative; -100
// when the matrix arrays or the saved pattern cannot be allocated.  A partly
// built system is released by nlpLDLSystemFree.
int32_t nlpLDLSystemCreate(NlpContext* ctx, int32_t n, int32_t nnz, int32_t threads,
                           NlpLDLSystem* sys, int32_t* err);

// Frees the matrix (arrays, then record), the saved pattern, the factor state
// when present and the control record; the NlpLDLSystem record itself stays
// the caller's.  Tolerates null and a partly built system.
void nlpLDLSystemFree(NlpContext* ctx, NlpLDLSystem* sys);

// Analyses the matrix unless its order, colPtr[0..n] and rowInd (all nzMax
// slots) equal the last successfully analysed pattern.  A changed pattern
// releases the old factor state first.  Returns 0, or 20 when the analysis
// fails (factor state released); engineCode tells why (1: out of memory).
int32_t nlpLDLSystemAnalyze(NlpContext* ctx, NlpLDLSystem* sys);

// Numeric factorization with the matrix's current values; on success
// nNonPositive and nPositive hold parameters 10 and 11.  Returns 0, or 20 when
// the engine fails (factor state released; engineCode tells why) or the system
// is not analysed.
int32_t nlpLDLSystemFactor(NlpContext* ctx, NlpLDLSystem* sys);

// x (order n) := A^-1 x in place.  Engine codes 0 and 6 give 0, and so does 7
// when the backward error it ended with is at most 2^-26 (the square root of
// the machine epsilon).  7 with a larger (or NaN) backward error is returned
// as 7 with the factor state kept: x holds the refinement's last iterate,
// which is no solution of A x = b; a caller that needs one applies its own
// correction (regularisation, inertia correction) and factors again, one that
// only preconditions may use it.  Any other code releases the factor state
// and is returned as it came.  A system without a factor state gives 9 (bad
// argument) and x untouched.
int32_t nlpLDLSystemSolve(NlpContext* ctx, NlpLDLSystem* sys, double* x);

// Operation form (NlpOperation) for preconditioned iterations, data = the
// NlpLDLSystem: y := x (order n), then solved in place as nlpLDLSystemSolve
// does.  Returns 0, or the failure code of the solve; after a failure y holds
// whatever the engine left and must not be used.
int32_t nlpLDLSystemSolveCallback(NlpContext* ctx, void* sys, const double* x, double* y);

// Releases the factor state (factor and pattern null, analysed 0), so that the
// next analyse call analyses even when the pattern did not change.  Used on
// every engine failure, and by owners that want the next factorization to
// start afresh.  Tolerates a system that is not analysed.
void nlpLDLSystemReset(NlpContext* ctx, NlpLDLSystem* sys);
