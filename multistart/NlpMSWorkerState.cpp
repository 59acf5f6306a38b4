// NlpMSWorkerState.cpp - initialisation and release of a multistart worker's
// state (NlpMSWorkerState.h).
#include "multistart/NlpMSWorkerState.h"

#include <cfloat>
#include <cstring>

#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/nlpCodes.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpTree.h"
#include "multistart/nlpMSAlloc.h"
#include "solve/nlpSolvePaths.h"

namespace {

// Creation and release of the solver both ask this, so the algorithm option must not change
// between the two, or the release would be passed over.
bool isLocalAlgorithm(int32_t a) {
  return a == NLP_ALG_IPM || a == NLP_ALG_ACTIVE_SET || a == NLP_ALG_IPDIRECT;
}

}  // namespace

int32_t nlpMSInitWorkerCommon(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                              NlpContext* ctx, double* lower, double* upper, int32_t withFrame,
                              int32_t makeSolver) {
  ws->sampleState = st;
  ws->index = index;
  std::memset(&ws->stream, 0, sizeof ws->stream);
  // Worker k gets the (k+1)-th value of the run's Park-Miller sequence.
  int64_t state = static_cast<uint32_t>(st->seed);
  const int64_t v = nlpParkMillerNext(&state);
  // Writing the value back is what moves the next worker on in the sequence, so the workers must
  // be initialised one after another in index order.
  st->seed = static_cast<int32_t>(v);
  ws->stream.requestedSeed = static_cast<double>(v);
  // The context is not set yet, so after this return a zero-filled record still has null context
  // and tree, which nlpMSFreeWorker accepts.
  if (rngStreamOpen(&ws->stream) != 0) return 7;
  ws->lower = lower;
  ws->upper = upper;
  ws->context = ctx;
  ws->solveRc = 0;
  if (withFrame) {
    ws->excFrame = nlpMSAlloc<NlpExcFrame>(ctx, 1);
    if (!ws->excFrame) return 5;
    nlpExcFrameInit(ws->excFrame, 1, nullptr);
  }
  if (makeSolver && nlpMSWorkerMakeSolver(ws) != 0) return 5;
  ws->incumbent = nullptr;
  ws->incX = nullptr;
  // With this start value the first sample whose violation is below DBL_MAX becomes the incumbent,
  // whatever its objective.
  ws->incObj = ws->incInfeas = DBL_MAX;
  ws->tree = nlpTreeCreate(st->pool, nlpMSKeyCompare);
  return ws->tree ? 0 : 5;
}

int32_t nlpMSInitWorker(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                        NlpContext* ctx, double* lower, double* upper, int32_t makeSolver) {
  return nlpMSInitWorkerCommon(ws, st, index, ctx, lower, upper, 1, makeSolver);
}

// Any other algorithm returns 0 with solverReady still 0, and a repeated call creates nothing.
int32_t nlpMSWorkerMakeSolver(NlpMSWorkerState* ws) {
  NlpContext* ctx = ws->context;
  if (ws->solverReady || !isLocalAlgorithm(ctx->options->algorithm)) return 0;
  if (ctx->routes->localSolverCreate(ctx) != 0) return 5;
  ws->solverReady = 1;
  return 0;
}

void nlpMSUpdateIncumbent(NlpMSWorkerState* ws, void* sample, const double* x, double obj,
                          double infeas) {
  const double tol = ws->context->options->feasTol;
  // With tol 1e-6 and an incumbent violation of 0.5, a sample at 0.1 wins even with a worse
  // objective. Once the incumbent is within tol, only a sample also within tol and with a strictly
  // lower objective replaces it; ties keep the older one.
  const bool better = ws->incInfeas <= tol ? (infeas <= tol && obj < ws->incObj)
                                           : infeas < ws->incInfeas;
  if (!better) return;
  ws->incumbent = sample;
  // Only the pointer is kept, so x must outlive its time as incumbent.
  ws->incX = x;
  ws->incObj = obj;
  ws->incInfeas = infeas;
}

void nlpMSFreeWorkerSolver(NlpMSWorkerState* ws) {
  NlpContext* ctx = ws->context;
  if (!ctx || !ws->solverReady) return;
  if (isLocalAlgorithm(ctx->options->algorithm)) ctx->routes->localSolverFree(ctx);
  ws->solverReady = 0;
}

void nlpMSFreeWorker(NlpMSWorkerState* ws) {
  nlpMSFreeWorkerSolver(ws);
  if (!ws->tree) return;
  // The samples are reached through the tree, so they go before nlpTreeFreeNodes releases the
  // nodes and the tree record.
  nlpMSFreeSamples(ws->context, ws->tree);
  nlpTreeFreeNodes(ws->tree);
  ws->tree = nullptr;
}
