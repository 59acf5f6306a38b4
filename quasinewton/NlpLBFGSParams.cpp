// NlpLBFGSParams.cpp - the built-in defaults of the limited-memory BFGS engine and the
// copy of the options that feed it.
#include "quasinewton/NlpLBFGSParams.h"

#include <cfloat>

#include "nlp_records.h"

namespace {

const NlpLBFGSParams kDefaults = {
    6,        // historySize
    1e-5,     // epsilon
    0,        // past
    1e-5,     // delta
    0,        // maxIterations
    40,       // maxLineSearch
    1e-20,    // minStep
    1e20,     // maxStep
    1e-4,     // ftol
    0.9,      // wolfe
    0.9,      // gtol
    1e-16,    // xtol
    1e20,     // objLimit
    DBL_MAX,  // timeLimit
    0.0,      // l1Weight
    1,        // printLevel
    1,        // reportPeriod
    500,      // maxRestarts
    6,        // restartTries
    1,        // threads
    2147483647,  // maxEvaluations
};

}  // namespace

void nlpLBFGSDefaultParams(NlpLBFGSParams* params) { *params = kDefaults; }

void nlpLBFGSParamsFromOptions(NlpLBFGSParams* params, const NlpOptions* options) {
  params->historySize = options->lmHistory;
  params->epsilon = options->optTol;
  params->past = options->lbfgsPast;
  params->delta = options->lbfgsDelta;
  params->maxIterations = options->maxIter;
  params->maxLineSearch = options->lsMaxTrials;
  params->maxStep = options->lsMaxStep;
  params->ftol = options->lsFtol;
  params->wolfe = options->lsWolfe;
  params->objLimit = options->objLimit;
  params->timeLimit = options->timeLimit;
  params->l1Weight = options->l1Weight;
  params->printLevel = options->printLevel;
  params->reportPeriod = options->ipLog;
  params->threads = options->threads;
}
