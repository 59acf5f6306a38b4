// NlpInstSolve.cpp - the instance's solve operation: one call per solve after
// prepare.  It protects the solve with an exception frame (both classes),
// announces the algorithm, dispatches (LP-only, multistart, or the algorithm
// code), adds context 0's evaluation totals into the result and maps the
// solution status to the return code the host receives.  The paths are
// reached through the instance's dispatch table (NlpInstance::routes,
// shell/nlpSolveRoutes.cpp).
//
// Context 0 is bound to the instance's problem, options and result when one
// context is asked for, on the LP-only path, and whenever a path that runs on
// context 0 (serial multistart, algorithm codes 1 to 7) is taken with more
// contexts than one.
#include <cstring>

#include "nlp_messages.h"
#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/NlpInstance.h"
#include "core/nlpCodes.h"
#include "multistart/nlpMSDist.h"
#include "multistart/nlpMSDistComm.h"
#include "shell/nlpInstOps.h"
#include "shell/nlpOptionsCheck.h"
#include "shell/nlpProblemCheck.h"
#include "shell/nlpSolveRoutes.h"
#include "solve/nlpSolvePaths.h"

namespace {

// Announcement id by algorithm code; 0 = none (code 8 prints a text).
int64_t announcementId(int32_t algorithm) {
  switch (algorithm) {
    case NLP_ALG_LBFGS: return NLP_MSG_ALG_LBFGS;
    case NLP_ALG_TR_NEWTON: return NLP_MSG_ALG_TR_NEWTON;
    case NLP_ALG_TR_MCG: return NLP_MSG_ALG_TR_BOUNDS;
    case NLP_ALG_IPM: return NLP_MSG_ALG_IPM;
    case NLP_ALG_ACTIVE_SET: return NLP_MSG_ALG_ACTIVE_SET;
    case NLP_ALG_IPDIRECT: return NLP_MSG_ALG_IPDIRECT;
    case NLP_ALG_CONCURRENT: return NLP_MSG_ALG_CONCURRENT;
    default: return 0;
  }
}

void announce(JnlLogHandler* log, int32_t algorithm) {
  log->message(log, JNL_NOTE, NLP_MSG_SOLVER_CALLED);
  if (algorithm == NLP_ALG_FILTER_IP) {
    log->print(log, JNL_NOTE, u"The Filter Linesearch Interior Point algorithm is used.", 0);
    return;
  }
  const int64_t id = announcementId(algorithm);
  if (id) log->message(log, JNL_NOTE, id);
}

// The communicator's operation record answers the number of nodes.
int64_t commNodeCount(NlpHostComm* comm) { return comm->ops->nodeCount(comm->ops); }

// True when the instance has a context 0 (read again after a feasibility seek
// replaced or restored the contexts: it keeps the problem it was given there).
bool hasContext0(const NlpInstance* inst) {
  return inst->contexts && inst->numContexts >= 1 && inst->contexts[0];
}

bool bindContext0(NlpInstance* inst) {
  if (!hasContext0(inst)) return false;
  NlpContext* c0 = inst->contexts[0];
  c0->problem = inst->problem;
  c0->options = inst->options;
  c0->result = inst->result;
  return true;
}

// Adds the handle's evaluation totals to the counts the result held before the
// solve (`before`, three words). The handle counts every callback the solve made,
// so the figures a solver wrote into evalCounts for the same calls are replaced,
// not added to (adding them counted each evaluation twice).
void addEvalTotals(NlpResult* res, const int32_t before[3], const NlpEvalHandle* h) {
  if (!h) return;
  res->evalCounts[0] = before[0] + (h->objCountA > h->conCountA ? h->objCountA : h->conCountA);
  res->evalCounts[1] = before[1] + (h->objCountB > h->conCountB ? h->objCountB : h->conCountB);
  res->evalCounts[2] = before[2] + (h->hessCount1 > h->hessCount2 ? h->hessCount1 : h->hessCount2);
  res->evalTimes[0] += h->objTime;
  res->evalTimes[1] += h->conTime;
  res->evalTimes[2] += h->hessTime1 + h->hessTime2;
}

// Status -> return code for the host.
int32_t mapStatus(const NlpResult* res, int32_t pathCode) {
  switch (res->soln_status) {
    case NLP_STATUS_OPTIMAL: case NLP_STATUS_COND_OPTIMAL: case NLP_STATUS_BEST_FEASIBLE:
    case NLP_STATUS_LOCAL_INFEAS: case NLP_STATUS_UNBOUNDED:
      return res->valid ? 0 : NLP_RC_INTERNAL;
    case NLP_STATUS_INFEASIBLE:
      return (res->lpInfo[0] || res->lpInfo[1] || res->valid) ? 0 : NLP_RC_INTERNAL;
    case NLP_STATUS_TIME_LIMIT: case NLP_STATUS_ITER_LIMIT: case NLP_STATUS_FUNC_LIMIT:
    case NLP_STATUS_ABORTED:
      return 0;
    case NLP_STATUS_FAILURE:
      switch (pathCode) {
        case NLP_RC_OK: case NLP_RC_EVAL_FAILED: case NLP_RC_EVAL_FAILED2: case NLP_RC_EXCEPTION:
        case NLP_RC_NO_MEMORY: case NLP_RC_INTERNAL: case NLP_RC_INTERNAL2:
          return pathCode;
        default:
          return NLP_RC_INTERNAL;
      }
    default:
      return NLP_RC_INTERNAL;
  }
}

struct SolveState {
  NlpInstance* inst;
  int32_t code = 0;
  bool bound = false;
  bool lpReturned = false;
};

void noContext(NlpInstance* inst, SolveState* st) {
  if (inst->log)
    inst->log->print(inst->log, JNL_ERROR,
                     u"The solve has no solve context: prepare was not called.", 0);
  inst->result->soln_status = NLP_STATUS_FAILURE;
  st->code = NLP_RC_INTERNAL;
}

// Parallel multistart: the notes, then the technique the options ask for (any
// other technique runs nothing and leaves the code 0).
void parallelMultistart(NlpInstance* inst, const NlpSolveRoutes* r, SolveState* st) {
  NlpOptions* o = inst->options;
  JnlLogHandler* log = inst->log;
  if (log) {
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_PARALLEL);
    log->message(log, JNL_NOTE,
                 (int64_t)(o->msMsgChoice == 1 ? NLP_MSG_MS_SEEDED_STREAM : NLP_MSG_MS_RANDOM_STREAM));
    if (inst->comm) {
      log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_NODES, commNodeCount(inst->comm) - 1);
    } else {
      log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_THIS_NODE);
    }
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_THREADS, (int64_t)o->numContexts);
  }
  if (o->msTechnique == 1) {
    if (log && o->msPrintLevel > 2) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_CLUSTERING);
    st->code = r->msClusterSolve(inst);
  } else if (o->msTechnique == 2) {
    if (log && o->msPrintLevel > 2) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SINGLE_PASS);
    st->code = r->msSingleSolve(inst);
  }
}

// The valid flag of algorithm codes 1 to 4 (the code the solve was asked for, read
// before the run), after whichever branch ran: a solution is there unless its first
// component is missing (no vector is no solution either; for a problem without
// variables, unless both its violation and its objective are: codes 1 to 3 leave the
// violation of a problem without rows unset).
// A point returned without its objective (a run stopped before it evaluated one) gets
// the objective evaluated there in the problem's own sense; when that fails the
// result holds no valid solution.
void setValidFlag(NlpInstance* inst, int32_t algorithm) {
  if (algorithm < NLP_ALG_LBFGS || algorithm > NLP_ALG_HYBRID) return;
  NlpResult* res = inst->result;
  const NlpProblem* p = inst->problem;
  const bool point = p->n == 0 ? !nlpIsMissing(res->infeas) || !nlpIsMissing(res->objective)
                                : res->x && !nlpIsMissing(res->x[0]);
  res->valid = point ? 1 : 0;
  if (!res->valid || !nlpIsMissing(res->objective)) return;
  double f = 0.0;
  if (!hasContext0(inst) || !p->objFn ||
      p->objFn(inst->contexts[0]->evalHandle, res->x, &f, nullptr) != 0) {
    res->valid = 0;
    return;
  }
  res->objective = p->maximize == 1 ? -f : f;  // the callback's value is minimised
}

void dispatch(SolveState* st) {
  NlpInstance* inst = st->inst;
  NlpOptions* o = inst->options;
  NlpResult* res = inst->result;
  const NlpSolveRoutes* r = inst->routes ? inst->routes : nlpSolveRoutesReal();
  JnlLogHandler* log = inst->log;

  if (nlpProblemCheck(log, inst->problem, o, hasContext0(inst) ? inst->contexts[0] : nullptr) !=
          0 ||
      nlpOptionsCheck(log, o) != 0) {
    res->soln_status = NLP_STATUS_FAILURE;
    st->code = NLP_RC_INTERNAL;
    return;
  }
  if (o->numContexts == 1 || o->lpOnly) st->bound = bindContext0(inst);

  if (o->lpOnly) {
    st->lpReturned = true;
    if (!st->bound) return noContext(inst, st);
    st->code = r->lpSolve(inst->contexts[0]);
    if (st->code == 0 && res->soln_status == 0) res->soln_status = NLP_STATUS_OPTIMAL;
    return;
  }

  if (o->multistart) {
    if (!o->msParallel) {
      if (log) {
        log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SERIAL);
        log->print(log, JNL_NOTE, u"No clustering technique will be used.", 0);
      }
      if (!st->bound) st->bound = bindContext0(inst);
      if (!st->bound) return noContext(inst, st);
      inst->contexts[0]->log = inst->log;
      st->code = r->msSerialSolve(inst->contexts[0]);
    } else {
      parallelMultistart(inst, r, st);
    }
    setValidFlag(inst, o->algorithm);
    return;
  }

  const int32_t algorithm = o->algorithm;
  if (algorithm >= NLP_ALG_LBFGS && algorithm <= NLP_ALG_IPDIRECT && !st->bound) {
    st->bound = bindContext0(inst);
    if (!st->bound) return noContext(inst, st);
  }
  switch (algorithm) {
    case NLP_ALG_LBFGS:
      st->code = r->lbfgsOptimize(inst->contexts[0]);
      break;
    case NLP_ALG_TR_NEWTON:
    case NLP_ALG_TR_MCG:
      st->code = r->trSolve(inst->contexts[0]);
      break;
    case NLP_ALG_HYBRID:
      st->code = r->algo4Solve(inst->contexts[0]);
      break;
    case NLP_ALG_IPM:
    case NLP_ALG_ACTIVE_SET:
    case NLP_ALG_IPDIRECT: {
      if (o->Formulation > 0) {
        // The seek replaces the contexts by one over its enlarged problem and
        // result: context 0 is read again, not bound to the host's records.
        st->code = r->feasSeekSetup(inst);
        st->bound = hasContext0(inst);
        if (!st->bound) return noContext(inst, st);
      }
      if (st->code == 0) {
        NlpContext* c0 = inst->contexts[0];
        const int32_t created = r->localSolverCreate(c0);
        if (created == NLP_RC_EXCEPTION) {
          st->code = created;  // trapped and released by the creation itself
        } else if (created != 0) {
          if (inst->log)
            inst->log->print(inst->log, JNL_ERROR,
                             u"Out of memory in local solver initialization.", 0);
          st->code = NLP_RC_NO_MEMORY;
        } else {
          st->code = r->localSolverRun(c0, c0->result->startX);
        }
        r->localSolverFree(c0);
      }
      if (o->Formulation > 0) {
        st->code = r->feasSeekFinish(inst, st->code);
        st->bound = hasContext0(inst);  // the restored context 0, bound above
      }
      break;
    }
    case NLP_ALG_CONCURRENT:
      st->code = r->concSolve(inst);
      break;
    default:  // 8 and every code outside 1..9
      if (inst->log && (algorithm < NLP_ALG_LBFGS || algorithm > NLP_ALG_CONCURRENT))
        inst->log->print(inst->log, JNL_ERROR, u"Algorithm code %d is not supported.", 0,
                         algorithm);
      st->code = NLP_RC_INTERNAL;
      break;
  }
  setValidFlag(inst, algorithm);
}

// One solve on this node (see nlpInstSolve).
int32_t solveHere(NlpInstance* inst) {
  if (!inst->options || !inst->result) {  // solve before prepare
    if (inst->result) inst->result->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_INTERNAL;
  }
  NlpOptions* o = inst->options;
  NlpResult* res = inst->result;
  o->runFlag = 0;
  o->runWord = 0;
  // A stop asked in an earlier solve (a partner's win in a concurrent run, a failed
  // multistart, an iteration report's answer) does not carry into this one.
  for (int32_t k = 0; inst->contexts && k < inst->numContexts; ++k)
    nlpCtxClearStop(inst->contexts[k]);

  SolveState st;
  st.inst = inst;
  const int32_t countsBefore[3] = {res->evalCounts[0], res->evalCounts[1], res->evalCounts[2]};
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, inst->log);
  const int32_t ran = nlpExcProtect(&frame, nullptr, [&] {
    const bool quiet = inst->callerName && std::strcmp(inst->callerName, "PROC_QUIRVANE") == 0;
    if (!quiet && inst->log) announce(inst->log, o->algorithm);
    dispatch(&st);
  });
  if (ran == NLP_EXC_NO_PUSH) {
    res->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_NO_MEMORY;
  }
  if (ran == NLP_EXC_TRAPPED) {
    if (o->runFlag > 2) nlpExcReport(&frame);
    res->soln_status = NLP_STATUS_FAILURE;
    return NLP_RC_INTERNAL;
  }
  if (st.lpReturned) return st.code;
  if (st.bound) addEvalTotals(res, countsBefore, inst->contexts[0]->evalHandle);
  return mapStatus(res, st.code);
}

}  // namespace

// With a communicator in the instance every solving node takes part in the distributed
// exchange and gather on every path: a solve that did not run a distributed multistart
// (another path, or a failure before it) declines, so no other node waits for it.
int32_t nlpInstSolve(NlpInstance* inst, void*, void*, void*) {
  if (!inst) return NLP_RC_INTERNAL;
  inst->distStarted = 0;
  int32_t code = solveHere(inst);
  if (nlpMSCommUsable(inst->comm) && !inst->distStarted && inst->options && inst->result &&
      inst->problem)
    code = nlpMSDistDecline(inst, code);
  return code;
}
