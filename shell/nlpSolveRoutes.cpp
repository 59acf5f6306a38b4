// nlpSolveRoutes.cpp - the dispatch table of this build: every route of solve
// and every local-solver algorithm code bound to the subsystem that serves it.
#include "shell/nlpSolveRoutes.h"

#include "core/nlpCodes.h"
#include "solve/NlpLocalSolver.h"

namespace {

// Local-solver operations by algorithm code: 6 Active Set, 7 Interior Point
// Direct, 5 and every other code Interior Point.
const NlpLocalSolverOps* localOpsFor(int32_t algorithm) {
  switch (algorithm) {
    case NLP_ALG_ACTIVE_SET: return nlpASLocalOps();
    case NLP_ALG_IPDIRECT: return nlpIPALLocalOps();
    default: return nlpIPMLocalOps();
  }
}

const NlpSolveRoutes kRoutes = {
    /* lpSolve           */ nlpLPSolve,
    /* msSerialSolve     */ nlpMSSerialSolve,
    /* msClusterSolve    */ nlpMSClusterSolve,
    /* msSingleSolve     */ nlpMSSingleSolve,
    /* concSolve         */ nlpConcSolve,
    /* lbfgsOptimize     */ nlpLBFGSOptimize,
    /* trSolve           */ nlpTRSolve,
    /* algo4Solve        */ nlpAlgo4Solve,
    /* localSolverCreate */ nlpLocalSolverCreate,
    /* localSolverRun    */ nlpLocalSolverRun,
    /* localSolverFree   */ nlpLocalSolverFree,
    /* feasSeekSetup     */ nlpFeasSeekSetup,
    /* feasSeekFinish    */ nlpFeasSeekFinish,
    /* hybridSolve       */ nlpHybridSolve,
    /* ipmDriver         */ nlpIPMDriver,
    /* localOps          */ localOpsFor,
};

}  // namespace

const NlpSolveRoutes* nlpSolveRoutesReal() { return &kRoutes; }
