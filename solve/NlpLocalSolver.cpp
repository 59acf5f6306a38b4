// NlpLocalSolver.cpp - the local-solver dispatcher (create/init, start, solve,
// check, status mapping, run, free) and the algorithm-4 driver.  Contracts and the sign convention in
// NlpLocalSolver.h.
#include "solve/NlpLocalSolver.h"

#include <cfloat>

#include "core/JnlLogHandler.h"
#include "core/nlpCodes.h"
#include "core/NlpContext.h"
#include "solve/NlpEval.h"
#include "core/NlpExcFrame.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpResultOps.h"
#include "nlp_messages.h"
#include "solve/nlpSolvePaths.h"

namespace {

// The operations table of the context's dispatch table for an algorithm code;
// null when the context has no table.
const NlpLocalSolverOps* opsFor(NlpContext* ctx, int32_t algorithm) {
  return (ctx->routes && ctx->routes->localOps) ? ctx->routes->localOps(algorithm) : nullptr;
}

bool present(double v) { return !nlpIsMissing(v); }

// Offers a candidate (minimisation-sense objective o, violation v, measure) to
// the handle's best point.
void offerCandidate(NlpLocalSolver* ls, int32_t code, double o, double v, double meas,
                    const double* x) {
  if (!present(v) || !present(o)) return;
  if ((code == 2 || code == 3) && !present(meas)) return;
  ls->sawCandidate = 1;
  const double tol = ls->options->feasTol;
  const double tolV = tol > v ? tol : v;
  const double tolB = tol > ls->bestViolation ? tol : ls->bestViolation;
  if (!(ls->bestViolation > tolV || (v <= tolB && o < ls->bestObjective))) return;
  const int32_t n = ls->problem->n;
  if (ls->bestX && x)
    for (int32_t j = 0; j < n; ++j) ls->bestX[j] = x[j];
  ls->bestObjective = o;
  ls->bestViolation = v;
  ls->bestMeasure = meas;
  ls->bestCode = code;
  ls->hasBest = 1;
}

// Shared by create and init: fills the handle and runs the creating step.
// Returns the creating step's code (-100 on an allocation failure).
int32_t initHandle(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err) {
  ls->options = ctx->options;
  ls->result = ctx->result;
  ls->problem = ctx->problem;
  ls->code = NLP_STATUS_FAILURE;
  ls->iterations = 0;
  ls->bestObjective = ls->bestViolation = ls->bestMeasure = DBL_MAX;
  ls->bestCode = 8;
  ls->sign = ctx->problem->maximize ? -1 : 1;
  ls->startTime = nlpClock(nullptr);
  ls->lastMeasure = nlpMissingValue();
  ls->algorithm = ctx->options->algorithm;
  ls->ops = opsFor(ctx, ls->algorithm);
  if (!ls->ops) {
    if (ctx->log)
      ctx->log->print(ctx->log, JNL_ERROR, u"No local solver is bound to algorithm code %d.", 0,
                      ls->algorithm);
    return NLP_RC_INTERNAL;
  }
  if (ls->algorithm != NLP_ALG_ACTIVE_SET && ls->algorithm != NLP_ALG_IPDIRECT) ls->result->soln_status = NLP_STATUS_FAILURE;
  const int32_t errAtStart = *err;
  const int32_t rc = ls->ops->create(ctx, ls, err);
  if (*err != errAtStart) return NLP_ERR_NO_MEMORY;
  if (rc != 0) return rc;
  ls->result->soln_status = 0;
  ls->bestX =
      static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(ctx->problem->n, sizeof(double)), err));
  if (*err != errAtStart) return NLP_ERR_NO_MEMORY;
  return 0;
}

}  // namespace

int32_t nlpLocalSolverCreate(NlpContext* ctx) {
  int32_t err = 0;
  auto* ls = static_cast<NlpLocalSolver*>(nlpAlloc(ctx, sizeof(NlpLocalSolver), &err));
  if (!ls) return NLP_RC_NO_MEMORY;
  ctx->localSolver = ls;
  // The creating step runs under a frame of its own: an exception raised inside it must
  // not reach the solve's frame past the handle it leaves behind.
  int32_t rc = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] { rc = initHandle(ctx, ls, &err); });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) {
    if (ctx->options->runFlag > 2) nlpExcReport(&frame);
    nlpLocalSolverFree(ctx);
    ctx->result->soln_status = NLP_STATUS_FAILURE;
    ctx->result->valid = 0;
    return NLP_RC_EXCEPTION;
  }
  return (rc != 0 || err != 0) ? NLP_RC_NO_MEMORY : 0;
}

int32_t nlpLocalSolverInit(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err) {
  return initHandle(ctx, ls, err);
}

int32_t nlpLocalSolverStart(NlpContext* ctx, NlpLocalSolver* ls, const double* x0) {
  NlpResult* res = ls->result;
  res->soln_status = 0;
  res->valid = 0;
  res->objective = res->infeas = res->optError = nlpMissingValue();
  res->iterations = 0;
  ls->iterations = 0;
  ls->lastMeasure = nlpMissingValue();
  ls->sawCandidate = 0;
  const int32_t n = ls->problem->n;
  if (x0) {
    if (res->startX && res->startX != x0)
      for (int32_t j = 0; j < n; ++j) res->startX[j] = x0[j];
    double* into = (ls->algorithm == NLP_ALG_ACTIVE_SET || ls->algorithm == NLP_ALG_IPDIRECT) ? res->x : ls->solverX;
    if (into && into != x0)
      for (int32_t j = 0; j < n; ++j) into[j] = x0[j];
  }
  return ls->ops->start(ctx, ls);
}

int32_t nlpLocalSolverSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  NlpResult* res = ls->result;
  ls->lastMeasure = nlpMissingValue();
  res->valid = 0;
  ++ls->numSolves;
  int32_t code = ls->ops->solve(ctx, ls);
  res->iterations = ls->iterations;
  if (code >= 10) {
    res->valid = 1;
    if (code == NLP_STATUS_OPTIMAL && res->optError > ls->options->optTol)
      code = NLP_STATUS_BEST_FEASIBLE;
  }
  ls->code = code;
  // The solver's objective is in the minimisation sense already.
  offerCandidate(ls, code, res->objective, res->infeas, res->optError, res->x);
  if (ls->numSolves == 1) ls->bestCode = code;
  if (ls->options->bestPoint == 1 && ls->eval && ls->eval->best.violation != DBL_MAX) {
    const NlpEvalBest& b = ls->eval->best;
    offerCandidate(ls, code, b.objective, b.violation, b.measure, b.x);
    if (ls->numSolves == 1) ls->bestCode = code;
  }
  return code;
}

int32_t nlpLocalSolverFailureCode(int32_t internal, int32_t status) {
  if (status != NLP_STATUS_FAILURE) return status;
  switch (internal) {
    case NLP_RC_EVAL_FAILED: return NLP_RC_EVAL_FAILED;
    case NLP_ERR_CALLBACK: return NLP_RC_EVAL_FAILED2;
    case NLP_RC_EXCEPTION: return NLP_RC_EXCEPTION;
    case NLP_ERR_NO_MEMORY:
    case NLP_RC_NO_MEMORY: return NLP_RC_NO_MEMORY;
    default: return status;
  }
}

int32_t nlpLocalSolverCheckResult(NlpContext* ctx) {
  NlpResult* res = ctx->result;
  const NlpProblem* prb = ctx->problem;
  const int32_t n = prb->n, m = prb->m;
  const double sign = prb->maximize ? -1.0 : 1.0;
  const int32_t status = ctx->localSolver ? ctx->localSolver->code : res->soln_status;
  // Back to the problem's own sense.
  if (present(res->objective)) res->objective *= sign;
  // A problem without variables has a solution vector with nothing missing.
  const bool xPresent = n == 0 || (res->x && present(res->x[0]) && present(res->x[n - 1]));
  if (xPresent) {
    if (!present(res->objective)) {
      double f = 0.0;
      if (prb->objFn(ctx->evalHandle, res->x, &f, nullptr) != 0) {
        res->valid = 0;  // a value is missing
        return 3;
      }
      res->objective = sign * f;  // the callback's value is in the minimisation sense
    }
    if (!present(res->infeas)) {
      double* c = nullptr;
      double* temp = nullptr;
      if (m > 0) {
        int32_t err = 0;
        c = res->conValues;
        if (!c) {
          temp = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(double)), &err));
          if (!temp) {
            res->valid = 0;
            return 5;
          }
          c = temp;
        }
        if (prb->conFn(ctx->evalHandle, res->x, c, nullptr) != 0) {
          nlpFree(ctx, &temp);
          res->valid = 0;
          return 3;
        }
      }
      nlpMaxViolation(prb, res->x, c, &res->infeas);
      nlpFree(ctx, &temp);
    }
  }
  if (!xPresent || !present(res->objective) || !present(res->infeas)) {
    res->valid = 0;
    return 0;
  }
  // A solve that ended without a status (a failure code, or a start that
  // failed) has no solution to offer, whatever values its point has.
  res->valid = status >= 10 ? 1 : 0;
  if (status == NLP_STATUS_OPTIMAL || status == NLP_STATUS_COND_OPTIMAL) {
    const bool multOk =
        m == 0 || (res->conMult && present(res->conMult[0]) && present(res->conMult[m - 1]));
    if (!multOk || !present(res->optError)) {
      res->valid = 0;
      return NLP_RC_INTERNAL;
    }
  }
  return 0;
}

int32_t nlpLocalSolverStatus(int32_t code, NlpResult* result) {
  if (code >= 10 && code <= 20) {
    result->soln_status = code;
    return 0;
  }
  switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
      result->soln_status = NLP_STATUS_FAILURE;
      return code;
    default:
      return code;
  }
}

// The frames of a local solve take both exception classes: the structured
// exceptions of nlpPow and nlpExp (class 2) must end the local solve with code
// 4 and status 20, not pass to the solve's frame.
int32_t nlpLocalSolverRun(NlpContext* ctx, const double* x0) {
  NlpLocalSolver* ls = ctx->localSolver;
  NlpResult* res = ctx->result;
  int32_t code = 0, checked = 0;
  bool checkStarted = false;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, ctx->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    code = nlpLocalSolverStart(ctx, ls, x0);
    if (code == 0) {
      code = nlpLocalSolverSolve(ctx, ls);
    } else if (ls) {
      ls->code = code;
    }
    checkStarted = true;
    checked = nlpLocalSolverCheckResult(ctx);
  });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) {
    if (ctx->options->runFlag > 2) nlpExcReport(&frame);
    if (ctx->log) ctx->log->message(ctx->log, JNL_CLEANUP, NLP_MSG_TRAPPED);
    code = NLP_RC_EXCEPTION;
    res->soln_status = NLP_STATUS_FAILURE;
    if (ls) ls->code = code;
    // The check runs once more unless it was what raised (it may have
    // restored the objective's sign already).
    checked = 0;
    res->valid = 0;
    if (!checkStarted) {
      NlpExcFrame again;
      nlpExcFrameInit(&again, 3, ctx->log);
      if (nlpExcProtect(&again, nullptr, [&] { checked = nlpLocalSolverCheckResult(ctx); }) ==
          NLP_EXC_TRAPPED)
        res->valid = 0;
    }
  }
  return nlpLocalSolverStatus(code > checked ? code : checked, res);
}

void nlpLocalSolverRelease(NlpContext* ctx, NlpLocalSolver* ls) {
  if (!ls) return;
  nlpFree(ctx, &ls->bestX);
  if (ls->ops) ls->ops->free(ctx, ls);
  nlpFree(ctx, &ls->workspace);
}

void nlpLocalSolverFree(NlpContext* ctx) {
  if (!ctx || !ctx->localSolver) return;
  nlpLocalSolverRelease(ctx, ctx->localSolver);
  nlpFree(ctx, &ctx->localSolver);
}

int32_t nlpAlgo4Solve(NlpContext* ctx) {
  NlpResult* res = ctx->result;
  res->iterations = 0;
  res->objective = res->infeas = res->optError = nlpMissingValue();
  res->valid = 0;
  res->soln_status = NLP_STATUS_FAILURE;
  int32_t code = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, ctx->log);  // both classes, as in nlpLocalSolverRun
  const NlpSolveRoutes* r = ctx->routes;
  if (!r) return NLP_RC_INTERNAL;
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    code = ctx->options->hybrid ? r->hybridSolve(ctx, ctx->problem, ctx->options, res)
                                : r->ipmDriver(ctx, ctx->problem, ctx->options, res);
  });
  if (ran == NLP_EXC_NO_PUSH) return NLP_RC_NO_MEMORY;
  if (ran == NLP_EXC_TRAPPED) return NLP_RC_EXCEPTION;
  return code;
}
