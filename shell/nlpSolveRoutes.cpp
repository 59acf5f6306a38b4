// nlpSolveRoutes.cpp - the table of solve paths in force: the real entry
// points, or a test's scripted fakes.
#include "solve/nlpSolvePaths.h"

namespace {
const NlpSolveRoutes kReal = {
    nlpLPSolve,        nlpMSSerialSolve,     nlpMSClusterSolve, nlpMSSingleSolve,
    nlpConcSolve,      nlpLBFGSOptimize,     nlpTRSolve,        nlpAlgo4Solve,
    nlpLocalSolverCreate, nlpLocalSolverRun, nlpLocalSolverFree, nlpFeasSeekSetup,
    nlpFeasSeekFinish, nlpHybridSolve,       nlpIPMDriver,
};
}  // namespace

const NlpSolveRoutes* nlpSolveRoutes = &kReal;

const NlpSolveRoutes* nlpSolveRoutesReal() { return &kReal; }

const NlpSolveRoutes* nlpSolveRoutesSet(const NlpSolveRoutes* routes) {
  const NlpSolveRoutes* old = nlpSolveRoutes;
  nlpSolveRoutes = routes ? routes : &kReal;
  return old;
}
