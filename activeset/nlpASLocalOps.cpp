// nlpASLocalOps.cpp - the local-solver operations of the active-set solver
// (algorithm code 6): create, start, solve and free on an NlpASWork.
//
// A start that cannot be evaluated ends the local solve with code 19 when a
// stop was requested, else 2, passed through nlpASFinish.  The solve's code
// goes to the dispatcher as the solution status (10..20), or as the failure's
// return code (2 start not evaluable, 5 out of memory).
#include "activeset/NlpASWork.h"
#include "activeset/nlpASSetup.h"
#include "activeset/nlpASSolve.h"
#include "core/NlpContext.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"

namespace {

// The dispatcher's code from nlpASFinish's return code and the status it set.
int32_t dispatchCode(int32_t ret, const NlpResult* res) {
  if (ret == 0 || (ret >= 10 && ret <= 20)) return res->soln_status;
  return ret;
}

int32_t asCreate(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err) {
  const int32_t at = *err;
  auto* w = static_cast<NlpASWork*>(nlpAlloc(ctx, sizeof(NlpASWork), err));
  if (!w) return NLP_ERR_NO_MEMORY;
  ls->workspace = w;
  const int32_t rc = nlpASInit(ctx, ls->problem, ls->options, ls->result, w, err);
  if (rc != 0 || *err != at) return NLP_ERR_NO_MEMORY;
  ls->eval = w->eval;
  ls->projected = w->proj;
  ls->solverX = w->x;
  ls->solverY = w->y;
  return 0;
}

int32_t asStart(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpASWork*>(ls->workspace);
  // A hand-over: the multipliers in y (solverY) are also the estimates, the penalty
  // starts at 1.
  if (ls->warmStart == 1) {
    w->warmStart = 1.0;
    w->mu = 1.0;
    for (int32_t i = 0; i < w->m; ++i) w->ye[i] = w->y[i];
  }
  ls->warmStart = 0;
  const int32_t rc = nlpASStart(ctx, w);
  if (rc == 0) return 0;
  ls->iterations = 0;
  // An empty problem that was evaluated is solved.
  const int32_t code = rc == 10 ? 10 : (w->eval->status == NLP_ERR_STOP ? NLP_ERR_STOP : 2);
  if (code == 10) {
    w->result->objective = w->eval->fRaw;
    w->result->optError = 0.0;
    w->result->infeas = 0.0;
  }
  return dispatchCode(nlpASFinish(ctx, w, code), ls->result);
}

int32_t asSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpASWork*>(ls->workspace);
  const int32_t code = nlpASSolve(ctx, w);
  const int32_t ret = nlpASFinish(ctx, w, code);
  ls->iterations = w->iter;
  ls->lastMeasure = w->result->optError;
  return dispatchCode(ret, ls->result);
}

void asFree(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpASWork*>(ls->workspace);
  if (!w) return;
  nlpASFree(ctx, w);
  ls->eval = nullptr;
  ls->projected = nullptr;
  ls->solverX = ls->solverY = nullptr;
}

const NlpLocalSolverOps kASOps = {u"The Active Set algorithm", asCreate, asStart, asSolve, asFree};

}  // namespace

const NlpLocalSolverOps* nlpASLocalOps() { return &kASOps; }
