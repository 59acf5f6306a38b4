// nlpSolveRoutes.cpp - the dispatch table of this build: every route of solve
// and every local-solver algorithm code bound to the subsystem that serves it,
// or to the stand-in that answers "not available in this build"
// (nlpSolveUnavailable.h) while that subsystem is not built.  When a subsystem
// lands, its entry here changes from the stand-in to its own function.
#include "shell/nlpSolveRoutes.h"

#include "core/nlpCodes.h"
#include "shell/nlpSolveUnavailable.h"
#include "solve/NlpLocalSolver.h"

namespace {

// Local-solver operations by algorithm code: 6 Active Set, 7 Interior Point
// Direct, 5 and every other code Interior Point.
const NlpLocalSolverOps* localOpsFor(int32_t algorithm) {
  switch (algorithm) {
    case NLP_ALG_ACTIVE_SET: return nlpUnavailableASOps();
    case NLP_ALG_IPDIRECT: return nlpIPALLocalOps();
    default: return nlpIPMLocalOps();
  }
}

const NlpSolveRoutes kRoutes = {
    /* lpSolve           */ nlpLPSolve,
    /* msSerialSolve     */ nlpUnavailableMSSerialSolve,
    /* msClusterSolve    */ nlpMSClusterSolve,
    /* msSingleSolve     */ nlpMSSingleSolve,
    /* concSolve         */ nlpUnavailableConcSolve,
    /* lbfgsOptimize     */ nlpLBFGSOptimize,
    /* trSolve           */ nlpUnavailableTRSolve,
    /* algo4Solve        */ nlpAlgo4Solve,
    /* localSolverCreate */ nlpLocalSolverCreate,
    /* localSolverRun    */ nlpLocalSolverRun,
    /* localSolverFree   */ nlpLocalSolverFree,
    /* feasSeekSetup     */ nlpUnavailableFeasSeekSetup,
    /* feasSeekFinish    */ nlpUnavailableFeasSeekFinish,
    /* hybridSolve       */ nlpUnavailableHybridSolve,
    /* ipmDriver         */ nlpIPMDriver,
    /* localOps          */ localOpsFor,
};

}  // namespace

const NlpSolveRoutes* nlpSolveRoutesReal() { return &kRoutes; }
