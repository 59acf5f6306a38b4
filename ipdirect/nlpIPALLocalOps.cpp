// nlpIPALLocalOps.cpp - the local-solver operations of the Interior Point Direct solver
// (algorithm code 7): create, start, solve and free on an NlpIPAL workspace.
//
// A refused set-up (HESSTYPE=PRODUCT, fixed variables, a bad type letter) creates nothing
// more and makes the start end the local solve with status 20 (return code 0).  The solve's
// status goes to the dispatcher as a return code: the status itself (10..20), except that a
// failure keeps its cause: 2 the start cannot be evaluated, 3 a callback failed, 4 a host
// exception was trapped, 5 out of memory.
#include "core/NlpContext.h"
#include "ipdirect/NlpIPAL.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"

namespace {

struct NlpIPALWork {
  NlpIPAL ipal;
  int32_t createCode;  // nonzero: the set-up was refused
};

int32_t ipalCreate(NlpContext* ctx, NlpLocalSolver* ls, int32_t* err) {
  auto* w = static_cast<NlpIPALWork*>(nlpAlloc(ctx, sizeof(NlpIPALWork), err));
  if (!w) return NLP_ERR_NO_MEMORY;
  ls->workspace = w;
  const int32_t errBefore = *err;
  const int32_t rc = nlpIPALCreate(ctx, ls->problem, ls->options, ls->result, &w->ipal, err);
  if (rc == NLP_ERR_NO_MEMORY || *err != errBefore) return NLP_ERR_NO_MEMORY;
  w->createCode = rc;
  ls->eval = w->ipal.eval;
  ls->projected = nullptr;
  ls->solverX = ls->result->x;
  ls->solverY = w->ipal.conMultOut;
  return 0;
}

int32_t ipalStart(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPALWork*>(ls->workspace);
  if (w->createCode != 0) {
    ls->result->soln_status = NLP_STATUS_FAILURE;
    return NLP_STATUS_FAILURE;
  }
  const int32_t rc = nlpIPALInitialize(ctx, &w->ipal, w->ipal.prb);
  if (rc == 0) return 0;
  return nlpLocalSolverFailureCode(rc, nlpIPALReportStatus(ctx, &w->ipal, rc));
}

int32_t ipalSolve(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPALWork*>(ls->workspace);
  NlpIPAL* ipal = &w->ipal;
  const int32_t rc = nlpIPALSolve(ctx, ipal, ipal->prb);
  const int32_t status = nlpIPALReportStatus(ctx, ipal, rc);
  ls->iterations = ipal->outerIter;
  ls->lastMeasure = ipal->prb->measOptError;
  return nlpLocalSolverFailureCode(rc, status);
}

void ipalFree(NlpContext* ctx, NlpLocalSolver* ls) {
  auto* w = static_cast<NlpIPALWork*>(ls->workspace);
  if (!w) return;
  nlpIPALFree(ctx, &w->ipal);
  ls->eval = nullptr;
  ls->solverX = ls->solverY = nullptr;
}

const NlpLocalSolverOps kIPALOps = {u"The Interior Point Direct algorithm", ipalCreate, ipalStart,
                                    ipalSolve, ipalFree};

}  // namespace

const NlpLocalSolverOps* nlpIPALLocalOps() { return &kIPALOps; }
