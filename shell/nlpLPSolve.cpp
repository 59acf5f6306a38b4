// nlpLPSolve.cpp - the LP-only path: the problem's linear rows and the variable bounds go
// to the LP sibling zvsolvlib as a feasibility problem (all objective coefficients 0), and
// its verdict becomes the solution status.  The row coefficients are the Jacobian at the
// start point (constant for linear rows).
//
// Outcomes: a feasible point found -> that point is the solution (objective and measures
// evaluated there), status left 0 for the solve to report as optimal, or status 20 (return
// 0) when the point violates a nonlinear row beyond the feasibility tolerance; LP infeasible ->
// status 13 with the two detail words in lpInfo; the LP's time limit passed -> status 16
// and solveTime the elapsed time; any other LP status (unbounded, a time limit the elapsed
// time does not confirm, a failure) -> status 20 and return 20; an LP solve out of memory
// -> 5.  The loaded sibling is released on every path.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpResultOps.h"
#include "nlp_messages.h"
#include "shell/nlpLPSolve.h"
#include "solve/NlpProjected.h"
#include "solve/nlpSolvePaths.h"

namespace {

constexpr double kInf = NLP_INFINITY;  // the bound threshold of the LP rows
constexpr int64_t kMsgStartMoved = 0x937fca65;
constexpr const char16_t* kNoVerdict = u"The LP solver reached no verdict on the linear system.";

void printFailure(NlpContext* ctx, const char16_t* text) {
  if (ctx->log) ctx->log->print(ctx->log, JNL_PLAIN, u"%s", 0, text);
}

// The arrays of one LP-only run, all from the context's pool.
struct LPWork {
  double* x;        // [n] the start point (moved inside its bounds when needed), then the LP's
  double* obj;      // [n] zeros
  double* c;        // [m] constraint values
  double* jac;      // [jacNnz] Jacobian values at the start point
  char* rowType;    // [rows]
  double* rhs;      // [rows]
  double* range;    // [rows]
  int64_t* rowStart;  // [rows]
  int32_t* rowLen;    // [rows]
  int32_t* colInd;    // [nnz]
  double* values;     // [nnz]
  int32_t* codes;     // [n] bound codes for the push inside
};

void freeWork(NlpContext* ctx, LPWork* w) {
  nlpFree(ctx, &w->x);
  nlpFree(ctx, &w->obj);
  nlpFree(ctx, &w->c);
  nlpFree(ctx, &w->jac);
  nlpFree(ctx, &w->rowType);
  nlpFree(ctx, &w->rhs);
  nlpFree(ctx, &w->range);
  nlpFree(ctx, &w->rowStart);
  nlpFree(ctx, &w->rowLen);
  nlpFree(ctx, &w->colInd);
  nlpFree(ctx, &w->values);
  nlpFree(ctx, &w->codes);
}

template <class T>
T* take(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

// Objective and constraints (values and Jacobian) at w->x: 0 when both succeed, else the
// message that says which callback failed (atStart: the start point's wording).
int64_t evaluate(NlpContext* ctx, LPWork* w, double* f, bool atStart) {
  const NlpProblem* p = ctx->problem;
  if (!p->objFn || p->objFn(ctx->evalHandle, w->x, f, nullptr) != 0)
    return atStart ? NLP_MSG_EVAL_START : NLP_MSG_OBJ_FAILED;
  if (p->m == 0) return 0;
  if (!p->conFn || p->conFn(ctx->evalHandle, w->x, w->c, w->jac) != 0)
    return atStart ? NLP_MSG_CON_START : NLP_MSG_CON_FAILED;
  return 0;
}

void failureNote(NlpContext* ctx, int64_t message) {
  if (ctx->log) ctx->log->message(ctx->log, JNL_ERROR, message);
}

// The solution: the point, its objective in the problem's own sense, the constraint values
// and the largest violation of a bound or a row.
void writeSolution(NlpContext* ctx, LPWork* w, double f) {
  const NlpProblem* p = ctx->problem;
  NlpResult* res = ctx->result;
  std::memcpy(res->x, w->x, sizeof(double) * size_t(p->n));
  double viol = 0.0;
  for (int32_t j = 0; j < p->n; ++j) {
    if (p->xl[j] > -kInf) viol = std::max(viol, p->xl[j] - w->x[j]);
    if (p->xu[j] < kInf) viol = std::max(viol, w->x[j] - p->xu[j]);
  }
  for (int32_t i = 0; i < p->m; ++i) {
    if (p->cl[i] > -kInf) viol = std::max(viol, p->cl[i] - w->c[i]);
    if (p->cu[i] < kInf) viol = std::max(viol, w->c[i] - p->cu[i]);
    if (res->conValues) res->conValues[i] = w->c[i];
  }
  res->objective = p->maximize == 1 ? -f : f;  // the host hands a maximised objective negated
  res->objValue = res->objective;
  res->infeas = viol;
  res->valid = 1;
}

// The largest violation of the rows the LP does not see (those not marked linear) at the
// constraint values c[m]; 0 without such rows.
double nonlinearViolation(const NlpProblem* p, const double* c) {
  double viol = 0.0;
  for (int32_t i = 0; i < p->m; ++i) {
    if (p->conKind[i] == 1) continue;
    if (std::isnan(c[i])) return c[i];
    viol = std::max(viol, nlpBoundViolation(c[i], p->cl[i], p->cu[i], p->cl[i] > -kInf,
                                            p->cu[i] < kInf));
  }
  return viol;
}

}  // namespace

void nlpLPRowType(double lo, double up, char* type, double* rhs, double* range) {
  const bool hasLo = lo > -kInf, hasUp = up < kInf;
  *range = 0.0;
  if (hasLo && hasUp) {
    if (lo == up) {
      *type = 'E';
      *rhs = lo;
    } else {
      *type = 'R';
      *rhs = up;
      *range = up - lo;
    }
  } else if (hasLo) {
    *type = 'G';
    *rhs = lo;
  } else if (hasUp) {
    *type = 'L';
    *rhs = up;
  } else {
    *type = 0;
    *rhs = 0.0;
  }
}

namespace {

// The path; nlpLPSolve marks every failure with the failure status.
int32_t lpSolve(NlpContext* ctx) {
  NlpProblem* p = ctx->problem;
  NlpOptions* o = ctx->options;
  NlpResult* res = ctx->result;
  const int32_t n = p->n, m = p->m;
  LPWork w{};
  int32_t err = 0;
  w.x = take<double>(ctx, n, &err);
  w.obj = take<double>(ctx, n, &err);
  w.c = take<double>(ctx, m, &err);
  w.jac = take<double>(ctx, p->jacNnz, &err);
  w.codes = take<int32_t>(ctx, n, &err);
  if (err) {
    freeWork(ctx, &w);
    return NLP_RC_NO_MEMORY;
  }

  // The start point; when the callbacks fail there, the point moved inside its bounds.
  if (n > 0) std::memcpy(w.x, res->startX, sizeof(double) * size_t(n));
  double f = 0.0;
  if (const int64_t failed = evaluate(ctx, &w, &f, true)) {
    int32_t nLo, nUp, nSpare, nTwo;
    nlpClassifyBounds(n, kInf, p->xl, p->xu, w.codes, &nLo, &nUp, &nSpare, &nTwo);
    int64_t again = failed;
    if (nlpPushInsideBounds(n, w.x, p->xl, p->xu, w.codes) == 0 ||
        (again = evaluate(ctx, &w, &f, true)) != 0) {
      failureNote(ctx, again);
      freeWork(ctx, &w);
      return NLP_RC_FAILURE;
    }
    if (ctx->log && !o->multistart) ctx->log->message(ctx->log, JNL_NOTE, kMsgStartMoved);
  }

  // The linear rows, their types and right-hand sides, and their coefficients row by row.
  int32_t rows = 0;
  int64_t nnz = 0;
  for (int32_t i = 0; i < m; ++i)
    if (p->conKind[i] == 1) {
      ++rows;
      nnz += p->jacRowStart[i + 1] - p->jacRowStart[i];
    }
  if (rows != p->numLinear) {
    printFailure(ctx, u"Failed to create LP extension.");
    freeWork(ctx, &w);
    return NLP_RC_FAILURE;
  }
  w.rowType = take<char>(ctx, rows, &err);
  w.rhs = take<double>(ctx, rows, &err);
  w.range = take<double>(ctx, rows, &err);
  w.rowStart = take<int64_t>(ctx, rows, &err);
  w.rowLen = take<int32_t>(ctx, rows, &err);
  w.colInd = take<int32_t>(ctx, nnz, &err);
  w.values = take<double>(ctx, nnz, &err);
  if (err) {
    freeWork(ctx, &w);
    return NLP_RC_NO_MEMORY;
  }
  for (int32_t i = 0, r = 0, k = 0; i < m; ++i) {  // rows 0..r-1 and entries 0..k-1 are built
    if (p->conKind[i] != 1) continue;
    nlpLPRowType(p->cl[i], p->cu[i], &w.rowType[r], &w.rhs[r], &w.range[r]);
    w.rowStart[r] = k;
    w.rowLen[r] = p->jacRowStart[i + 1] - p->jacRowStart[i];
    for (int32_t q = p->jacRowStart[i]; q < p->jacRowStart[i + 1]; ++q, ++k) {
      w.colInd[k] = p->jacCol[q];
      w.values[k] = w.jac[q];
    }
    ++r;
  }

  // The sibling and its instance.
  NlpHostServices* svc = nlpHostServices;
  NlpHostExtension* ext =
      svc && svc->loadExtension ? svc->loadExtension(svc, u"zvsolvlib", 9, 0) : nullptr;
  if (!ext) {
    printFailure(ctx, u"Failed to create ZVMODGEN extension.");
    freeWork(ctx, &w);
    return NLP_RC_FAILURE;
  }
  NlpHostStatus status = 0;
  auto create = reinterpret_cast<NlpSolvLibCreateFn>(nlpHostExtOp(ext, NLP_SOLVLIB_CREATE));
  NlpLPInstance* lp = create ? create(ext, &status, "nlpLPS", 2, 0, 0, 0) : nullptr;
  int32_t code = 0;
  if (!lp || status != 0) {
    printFailure(ctx, u"Failed to create LP extension.");
    if (lp) lp->free(lp);
    lp = nullptr;
    code = NLP_RC_FAILURE;
  } else if (lp->data->load(lp, n, rows, nnz, 1, w.obj, p->xl, p->xu, w.rowType, w.rhs, w.range,
                            w.rowStart, w.rowLen, w.colInd, w.values, nullptr, nullptr, nullptr,
                            3) != 0) {
    printFailure(ctx, u"Failed to input data.");
    code = NLP_RC_FAILURE;
  } else if (lp->setInt(lp, NLP_LP_PARAM_METHOD, NLP_LP_METHOD_SIMPLEX) != 0) {
    printFailure(ctx, u"Failed to change algorithm.");
    code = NLP_RC_FAILURE;
  } else if (lp->setDouble(lp, NLP_LP_PARAM_TIME_LIMIT, o->timeLimit) != 0) {
    printFailure(ctx, u"Failed to set time limit.");
    code = NLP_RC_FAILURE;
  } else {
    res->soln_status = 0;
    int32_t a = 0, b = 0, lpStatus = 0;
    const int32_t solved = lp->data->solve(lp, 0, &a, &b, res->lpIn[1], res->lpIn[0]);
    if (solved == 1 || solved == 13) {
      code = NLP_RC_NO_MEMORY;
    } else if (solved != 0 || lp->getInt(lp, NLP_LP_PARAM_STATUS, &lpStatus) != 0) {
      printFailure(ctx, kNoVerdict);
      code = NLP_RC_FAILURE;
    } else if (lpStatus == NLP_LP_STATUS_INFEASIBLE) {
      res->soln_status = NLP_STATUS_INFEASIBLE;
      res->lpInfo[0] = b;
      res->lpInfo[1] = a;
    } else if (lpStatus == NLP_LP_STATUS_OPTIMAL) {
      // The feasible point the LP found is the solution.
      int64_t failed = 0;
      if (lp->getSolution(lp, w.x) != 0) {
        code = NLP_RC_FAILURE;
      } else if ((failed = evaluate(ctx, &w, &f, false)) != 0) {
        failureNote(ctx, failed);
        code = NLP_RC_FAILURE;
      } else {
        writeSolution(ctx, &w, f);
        // The LP saw the linear rows only: a point that violates a nonlinear row beyond the
        // feasibility tolerance is no solution of the problem, whatever the LP said.
        const double v = nonlinearViolation(p, w.c);
        if (!(v <= o->feasTol)) {  // NaN included
          if (ctx->log)
            ctx->log->print(ctx->log, JNL_ERROR,
                            u"The point the LP solver found violates the nonlinear constraints "
                            u"by %g.",
                            0, v);
          res->soln_status = NLP_STATUS_FAILURE;
        }
      }
    } else {
      double elapsed = 0.0;
      if (lpStatus == NLP_LP_STATUS_TIME_LIMIT &&
          lp->getDouble(lp, NLP_LP_PARAM_ELAPSED, &elapsed) == 0 && elapsed > o->timeLimit) {
        res->soln_status = NLP_STATUS_TIME_LIMIT;
        res->solveTime = elapsed;
      } else {
        printFailure(ctx, kNoVerdict);  // unbounded, failed, or a limit not reached
        code = NLP_RC_FAILURE;
      }
    }
  }

  // Clean-up: the instance, then the sibling, whatever happened before.
  if (lp && lp->free(lp) != 0) printFailure(ctx, u"Failed to free the LP instance.");
  if (ext->release) ext->release(ext);
  freeWork(ctx, &w);
  return code;
}

}  // namespace

int32_t nlpLPSolve(NlpContext* ctx) {
  const int32_t code = lpSolve(ctx);
  if (code != 0) ctx->result->soln_status = NLP_STATUS_FAILURE;
  return code;
}
