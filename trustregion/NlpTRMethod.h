// NlpTRMethod.h - a trust-region subproblem method as a work record and five operations,
// and the record the unconstrained driver hands to its iteration.
//
// Slot order: setDefaults, create, updateRadius, solve, free.  The work record is one
// zero-filled allocation of the method's record size, made by the method's owner and
// freed by it after `free`.  All operations return 0 on success; -100 is out of memory.
//   setDefaults  writes the method's defaults into the options (at least hessFormat,
//                precFormat, lineSearch, printLevel) and into its work record; 0
//   create       builds the method's vectors and operators after the Hessian set-up; an
//                allocation failure increments *err (and the method returns -100)
//   updateRadius the method's own radius rule, run at the start of every outer iteration
//                before the shared update; methods without one use nlpReturnZero
//   solve        computes the iterate's step and sets gs, sBs, sMs and alpha; nonzero
//                ends the run with that code
//   free         releases what create built; tolerates a partial create
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpTROptions;
struct NlpTRIterate;
struct NlpLineSearch;

struct NlpTRMethod {
  void* work;  // the method's work record
  int32_t (*setDefaults)(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
  int32_t (*create)(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                    int32_t* err);
  int32_t (*updateRadius)(NlpContext* ctx, NlpTRIterate* it, void* work);
  int32_t (*solve)(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
  int32_t (*free)(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work);
};

// What the unconstrained driver hands to its iteration.
struct NlpTRRun {
  NlpTRIterate* iterate;
  NlpTROptions* options;
  NlpLineSearch* lineSearch;
  NlpTRMethod method;
};
