// nlpASSetup.cpp - set-up, start and release of the active-set workspace
// (contracts in nlpASSetup.h).
#include "activeset/nlpASSetup.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/NlpASKJt.h"
#include "activeset/NlpASWork.h"
#include "activeset/nlpASEvaluate.h"
#include "activeset/nlpASMerit.h"
#include "activeset/nlpASTest.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpVec.h"
#include "nlp_messages.h"
#include "quasinewton/NlpDenseQN.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/NlpEval.h"
#include "solve/NlpProjected.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/NlpTRSubproblem.h"

namespace {

// Typed front end of nlpAlloc for count elements of T, with failure reported through err.
// nlpASFree tests the pointers inside the records made here, so those not yet set must read as
// null.
template <class T>
T* allocN(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

// The subproblem's metric: y := M x with the diagonal N x N matrix in data.
int32_t metricMultiply(NlpContext* ctx, void* data, const double* x, double* y) {
  return nlpSpMatMultiply(ctx, static_cast<const NlpSpMat*>(data), x, y);
}

void message(NlpContext* ctx, int64_t severity, uint32_t id) {
  if (ctx->log) ctx->log->message(ctx->log, severity, id);
}

// A diagonal matrix of order n with the identity's values, or -100.
int32_t makeIdentity(NlpContext* ctx, int32_t n, NlpSpMat** M, int32_t* err) {
  *M = allocN<NlpSpMat>(ctx, 1, err);
  if (!*M) return NLP_ERR_NO_MEMORY;
  const int32_t at = *err;
  // The entry capacity is kept at 1 or more, so a matrix of order 0 is still created with a valid
  // size. A failure can show in the return code or in the counter, so both are tested.
  if (nlpSpMatCreate(ctx, n, n, std::max(n, 1), *M, err) != 0 || *err != at)
    return NLP_ERR_NO_MEMORY;
  if (n > 0) nlpSpMatSetIdentity(ctx, *M);
  return 0;
}

// Two steps: first the storage held inside the matrix, then the record itself.
void freeMatrix(NlpContext* ctx, NlpSpMat** M) {
  if (*M) nlpSpMatFree(ctx, *M);
  nlpFree(ctx, M);
}

// The body of nlpASInit; every failure returns -100 at once.
int32_t initBody(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result,
                 NlpASWork* work, int32_t* err) {
  // err is a running count that may already be above zero on entry, so failure means a change from
  // this snapshot, not a nonzero value.
  const int32_t at = *err;
  auto failed = [&]() { return *err != at; };
  // 1.
  work->hessKind = options->HESSTYPE == NLP_HESS_DENSE_QN ? 1
                   : options->HESSTYPE == NLP_HESS_LIMITED ? 2
                                                           : 0;
  work->hostHint = problem->hint == 1 ? 1 : 0;
  work->ctx = ctx;
  work->result = result;
  work->problem = problem;
  work->options = options;
  // Becomes d in nlpASMeritHessProduct, the shift added to the x and s diagonal when there are
  // rows.
  work->kjtReg = 0.001;
  // 2.
  work->proj = allocN<NlpProjected>(ctx, 1, err);
  if (!work->proj) return NLP_ERR_NO_MEMORY;
  if (nlpProjection(ctx, problem, work->proj, err) != 0 || failed()) return NLP_ERR_NO_MEMORY;
  const int32_t n = work->proj->n, m = work->proj->m;
  // Summed in 64 bits because n + 2m can exceed int32. The limit INT32_MAX / 4 also keeps later
  // int32 expressions such as 2 * N in range. No allocation has failed at this point, so the
  // counter is raised by hand.
  const int64_t N64 = int64_t{n} + 2 * int64_t{m};
  if (N64 > INT32_MAX / 4) {
    ++*err;
    return NLP_ERR_NO_MEMORY;
  }
  const int32_t N = (int32_t)N64;
  work->n = n;
  work->m = m;
  work->nAll = N;
  // With n = 10 and m = 4, N is 18 and the size is min(24, 70) = 24; with n = 100 and m = 0 it is
  // min(106, 50) = 50.
  work->krylovMem = std::min(N + 6, m < 1 ? 50 : 70);
  work->kjtPhase = m >= 1 ? 1 : 0;
  // 3.
  if (!result->x) {
    // Only a missing solution vector is made and filled from startX. One that is already there is
    // taken as the start point and startX is not read. With n = 0 a null result is accepted.
    result->x = allocN<double>(ctx, n, err);
    if (n > 0 && !result->x) return NLP_ERR_NO_MEMORY;
    for (int32_t j = 0; j < n; ++j) result->x[j] = result->startX ? result->startX[j] : 0.0;
  }
  // 4. The vector block: 14N + 6m doubles.
  work->wsFlags = allocN<int32_t>(ctx, N, err);
  if (m > 0) work->rowPartner = allocN<int32_t>(ctx, m, err);
  // One block backs every vector below. The N-long slices take 12N (v, five, then six), the m-long
  // ones 6m, and kjtCheck gets the remaining 2N. For n = 3 and m = 2, N = 7 and the block has 110
  // doubles, with kjtCheck at 96 to 109. A new slice needs a larger size here.
  double* b = allocN<double>(ctx, 14 * N64 + 6 * int64_t{m}, err);
  if (failed()) {
    // The block is not yet stored in the workspace, so nlpASFree could not reach it. wsFlags and
    // rowPartner are already stored there and are left to it.
    nlpFree(ctx, &b);
    return NLP_ERR_NO_MEMORY;
  }
  // v owns the block; the other pointers are views into it and must not be freed. x, s and y lie
  // next to each other, so v can be passed as one primal-dual point.
  work->v = b;
  work->x = b;
  work->s = b + n;
  work->y = b + n + m;
  b += N;
  double** pieces[] = {&work->hessMult, &work->kktResid, &work->evalPoint, &work->vLower,
                       &work->vUpper};
  for (double** p : pieces) {
    *p = b;
    b += N;
  }
  double** mPieces[] = {&work->ye, &work->pi, &work->resid, &work->residMu};
  for (double** p : mPieces) {
    *p = b;
    b += m;
  }
  double** nPieces[] = {&work->meritGrad, &work->projGrad, &work->bestX, &work->vWork,
                        &work->qnWork, &work->lagGradPi};
  for (double** p : nPieces) {
    *p = b;
    b += N;
  }
  work->yPrev = b;
  work->yStep = b + m;
  work->kjtCheck = b + 2 * m;
  const NlpProjected* pr = work->proj;
  for (int32_t j = 0; j < n; ++j) {
    work->vLower[j] = pr->xl[j];
    work->vUpper[j] = pr->xu[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    work->vLower[n + i] = pr->cl[i];
    work->vUpper[n + i] = pr->cu[i];
    // Multipliers are unbounded, so the clamp in nlpASStart leaves finite values of y as they are.
    work->vLower[n + m + i] = -DBL_MAX;
    work->vUpper[n + m + i] = DBL_MAX;
  }
  work->mu = 1.0;
  for (int32_t j = 0; j < n; ++j) work->x[j] = work->bestX[j] = result->x[j];
  work->bestViolLimit = 1e24;
  // 5.
  work->eval = allocN<NlpEval>(ctx, 1, err);
  if (!work->eval) return NLP_ERR_NO_MEMORY;
  nlpEvalCreate(ctx, problem, options, result, work->eval, err);
  if (failed()) return NLP_ERR_NO_MEMORY;
  work->eval->projected = work->proj;
  // Points into the evaluation record, so it is valid only as long as eval is.
  work->jac = &work->eval->jac;
  // 6. The trust-region objects.
  work->trSet = allocN<NlpASTRSet>(ctx, 1, err);
  if (!work->trSet) return NLP_ERR_NO_MEMORY;
  NlpASTRSet* T = work->trSet;
  // These allocations share the one check further down. Until then the pointers may be copied, as
  // for work->sub, but not dereferenced.
  T->iterate = allocN<NlpTRIterate>(ctx, 1, err);
  T->options = allocN<NlpTROptions>(ctx, 1, err);
  T->lineSearch = allocN<NlpLineSearch>(ctx, 1, err);
  T->sub = allocN<NlpTRSubproblem>(ctx, 1, err);
  work->sub = T->sub;
  work->kjt = allocN<NlpASKJt>(ctx, 1, err);
  work->precond = allocN<NlpIdentityPrec>(ctx, 1, err);
  if (failed()) return NLP_ERR_NO_MEMORY;
  // The sizes come from the evaluation record, so eval must be created before this.
  if (nlpASKJtCreate(ctx, n, m, work->eval->jacNnz, work->eval->hess.nzMax, work->kjt, err) != 0 ||
      failed())
    return NLP_ERR_NO_MEMORY;
  if (makeIdentity(ctx, n, &work->identN, err) != 0) return NLP_ERR_NO_MEMORY;
  if (makeIdentity(ctx, N, &work->metric, err) != 0) return NLP_ERR_NO_MEMORY;
  work->precond->n = N;
  work->precond->apply = nlpPrecondIdentity;
  NlpTRIterate* it = T->iterate;
  it->work = allocN<double>(ctx, 3 * N64, err);
  if (failed()) return NLP_ERR_NO_MEMORY;
  it->problem = problem;
  it->hostOptions = options;
  it->n = N;
  // The handle is the workspace under another type; nlpASEvaluateFn takes it back as such, so the
  // two must be set together.
  it->evalHandle = reinterpret_cast<NlpEvalHandle*>(work);
  it->objFn = nlpASEvaluateFn;
  it->evalFn = nlpTREvalCounted;
  // The iterate works directly on the workspace's point and gradient, so a step it takes is seen
  // at once in x, s and y. It does not own either vector.
  it->x = work->v;
  it->g = work->meritGrad;
  it->sign = problem->maximize ? -1 : 1;
  it->alpha = -1.0;
  NlpTROptions* to = T->options;
  to->maxIter = options->maxIter;
  to->initRadius = 1.0;
  to->shrinkRatio = 0.01;
  to->expandRatio = 0.1;
  to->xNormLimit = 1e20;
  to->gradTol = options->optTol;
  to->fLimit = 1e20;
  to->logFreq = 1;
  to->minRadius = 1e-9;
  NlpTRSubproblem* sub = T->sub;
  sub->kind = NLP_TR_SUB_LANCZOS;
  // nlpASMeritHessProduct casts this pointer back to NlpASWork. The operator must not be applied
  // before the quasi-Newton step below, because for hessKind 1 it dereferences dqn.
  sub->hessStore = work;
  sub->hessApply = nlpASMeritHessProduct;
  sub->metricStore = work->metric;
  sub->metricApply = metricMultiply;
  sub->precInvStore = work->precond;
  sub->precInvApply = nlpPrecondIdentity;
  if (nlpLSCreate(ctx, it, T->lineSearch, err) != 0 || failed()) return NLP_ERR_NO_MEMORY;
  if (nlpTRReducedCreate(ctx, it, sub, err) != 0 || failed()) return NLP_ERR_NO_MEMORY;
  if (nlpTRSubCreate(ctx, to, it, sub, work->vLower, work->vUpper, err) != 0 || failed())
    return NLP_ERR_NO_MEMORY;
  // At least 40 inner iterations: N = 7 gives 40, N = 30 gives 60.
  to->maxInner = std::max(40, 2 * N);
  it->radius = to->initRadius;
  // 7.
  work->stepStats = allocN<NlpASStepStats>(ctx, 1, err);
  if (!work->stepStats) return NLP_ERR_NO_MEMORY;
  // 8. The quasi-Newton approximation.
  if (work->hessKind == 1) {
    work->dqn = allocN<NlpDenseQN>(ctx, 1, err);
    if (!work->dqn) return NLP_ERR_NO_MEMORY;
    if (nlpDenseQNCreate(ctx, n, 1, 2, work->dqn, err) != 0 || failed()) return NLP_ERR_NO_MEMORY;
    work->jacPrev = allocN<NlpSpMat>(ctx, 1, err);
    if (!work->jacPrev) return NLP_ERR_NO_MEMORY;
    // Same shape as work->jac (n rows, one column per constraint). nlpASMeritGradient multiplies
    // by it to form the Lagrangian gradient at the previous point.
    if (nlpSpMatCreate(ctx, n, m, work->eval->jacNnz, work->jacPrev, err) != 0 || failed())
      return NLP_ERR_NO_MEMORY;
    work->gradPrev = allocN<double>(ctx, N64, err);
    if (failed()) return NLP_ERR_NO_MEMORY;
    work->dqn->damping = m == 0 ? 0.08 : 0.1;
    work->dqn->trustWeight = 1.0;
  } else if (work->hessKind == 2) {
    work->lmqn = allocN<NlpLMQN>(ctx, 1, err);
    if (!work->lmqn) return NLP_ERR_NO_MEMORY;
    // Receives the address of the evaluation record's Jacobian, which is why nlpASFree releases
    // lmqn before eval.
    if (nlpLMQNCreate(ctx, options, n, n, m, work->eval->jac.nzMax, &work->eval->jac, work->lmqn,
                      err, 0) != 0 ||
        failed())
      return NLP_ERR_NO_MEMORY;
  }
  // 9. The histories.
  work->histLongLen = 6;
  work->histShortLen = 3;
  work->histLong = allocN<double>(ctx, 6, err);
  work->histShort = allocN<double>(ctx, 3, err);
  if (failed()) return NLP_ERR_NO_MEMORY;
  // Only the last slot of each history is set here, index 5 of 6 and index 2 of 3, to a very large
  // value.
  work->histLong[5] = 1e12;
  work->histShort[2] = 1e12;
  return 0;
}

// The Hessian-store check of the start and the restart.
int32_t hessianStoreCheck(NlpContext* ctx, NlpASWork* work) {
  const NlpEval* ev = work->eval;
  // The limited-memory kind keeps a diagonal of order n in the store.
  const int64_t need = work->hessKind == 2 ? work->n : ev->hessCount;
  // The comparison is against capacity, not entries in use. For the limited-memory kind with n =
  // 5, a capacity of 4 returns 20.
  if (ev->hess.nzMax >= need) {
    work->trSet->iterate->innerIters = 0;
    // In nlpASMeritValue the penalty terms are weighted by 1 / (2 mu), so going from mu = 1 to 0.1
    // raises that weight from 0.5 to 5. At smaller objective sizes mu is left as the caller set
    // it.
    if (std::fabs(ev->fScaled) > 1e6) work->mu = 0.1;
    return 0;
  }
  if (ctx->log)
    ctx->log->print(ctx->log, JNL_PLAIN, u"There is insufficient memory to store new Hessian", 0);
  return 20;
}

}  // namespace

int32_t nlpASInit(NlpContext* ctx, NlpProblem* problem, NlpOptions* options, NlpResult* result,
                  NlpASWork* work, int32_t* err) {
  const int32_t at = *err;
  const int32_t rc = initBody(ctx, problem, options, result, work, err);
  // Some steps report failure by return code alone. Raising the counter here, only if nobody has,
  // lets a caller rely on either signal.
  if (rc != 0 && *err == at) ++*err;
  return rc;
}

// Needs current constraint values and slacks. A raw value of 5 against [1, 3] gives a violation of
// 2, and a value of 2 gives 0. Without rows both results are 0.
void nlpASConstraintViolation(NlpContext*, NlpASWork* work) {
  const NlpEval* ev = work->eval;
  const int32_t m = work->m;
  double viol = 0.0, gap = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double c = ev->cRaw[i];
    if (ev->cl[i] > -NLP_INFINITY) viol = std::max(viol, ev->cl[i] - c);
    if (ev->cu[i] < NLP_INFINITY) viol = std::max(viol, c - ev->cu[i]);
    // std::max(viol, NaN) would return viol and hide the bad value. Once viol is NaN, later
    // std::max calls keep it, since it is their first argument.
    if (std::isnan(c)) viol = c;
    gap = std::max(gap, std::fabs(ev->cScaled[i] - work->s[i]));
  }
  work->conViol = viol;
  work->slackGap = gap;
}

// The order matters: the point is clamped, then evaluated, then scaled, and only then are slacks
// and multipliers set, because they use the scaled bounds and row scales. For a warm start the
// caller sets warmStart to 1 and puts the multipliers in ye, as asStart does.
int32_t nlpASStart(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  NlpTRIterate* it = work->trSet->iterate;
  const int32_t n = work->n, m = work->m, N = work->nAll;
  // 1.
  work->smallStepCount = 0;
  work->bestObj = 1e20;
  work->iter = 0;
  work->restartCount = 0;
  work->stallIter = 0;
  for (int32_t j = 0; j < n; ++j) work->x[j] = work->result->x[j];
  // 2. Nothing to optimise: evaluate once.
  if (N == 0) {
    double f = 0.0;
    // Goes through the iterate's callback, so the evaluation record is filled too; asStart reads
    // the objective from there when this returns 10.
    const int32_t rc = it->evalFn(it, work->v, &f, work->meritGrad);
    it->fPrev = f;
    it->f = f;
    if (rc == NLP_ERR_STOP) return rc;
    if (rc == 0) {
      message(ctx, JNL_NOTE, NLP_MSG_NO_VARIABLES);
      return 10;
    }
    message(ctx, JNL_CLEANUP, NLP_MSG_EVAL_START);
    return 20;
  }
  // 3. Clamp v into its bounds.  A start entry that is not a number (or infinite) would
  // be clamped to the infinite bound (1e20) and the run would start there: it takes a
  // finite bound (or 0), as the other solvers do.
  bool moved = nlpFiniteStart(n, work->x, work->proj->xl, work->proj->xu) > 0;
  for (int32_t k = 0; k < N; ++k) {
    const double c = std::min(work->vUpper[k], std::max(work->vLower[k], work->v[k]));
    // All of v is clamped, but only a change in x counts as a moved start; slacks are set again
    // below.
    if (c != work->v[k] && k < n) moved = true;
    work->v[k] = c;
  }
  if (moved) message(ctx, JNL_NOTE, NLP_MSG_START_INTO_BOUNDS);
  // 4. Evaluate; on failure push the variables inside their bounds and retry.  A
  // handed-over objective scale survives the evaluation's own scaling.
  const bool warm = work->warmStart == 1.0;
  const double handedScale = ev->objScale;
  int32_t rc = nlpEvalRestart(ctx, work->x, ev);
  if (rc != 0) {
    if (ev->status == NLP_ERR_STOP) return NLP_ERR_STOP;
    // A push that moves nothing would only repeat the failed evaluation, so the start gives up.
    // Otherwise there is exactly one retry. A requested stop is tested first and is not retried.
    if (nlpPushInsideBounds(n, work->x, work->proj->xl, work->proj->xu, work->proj->varCode) == 0)
      return NLP_RC_EVAL_FAILED;
    rc = nlpEvalRestart(ctx, work->x, ev);
    if (rc != 0) return ev->status == NLP_ERR_STOP ? int32_t{NLP_ERR_STOP} : int32_t{NLP_RC_EVAL_FAILED};
    if (!work->options->multistart) message(ctx, JNL_NOTE, NLP_MSG_START_MOVED_EVAL);
  }
  // Restored after the last evaluation and before nlpASScaleAndStartQN applies the scaling. A
  // zero, negative, infinite or NaN scale is ignored and the evaluation's own one stays.
  if (warm && handedScale > 0.0 && std::isfinite(handedScale)) ev->objScale = handedScale;
  // 5-7. Scaling and the quasi-Newton start.
  rc = nlpASScaleAndStartQN(ctx, work);
  if (rc != 0) return rc;
  // 8. Slacks at the point of [cl, cu] nearest to zero; multipliers zero, or the
  // handed-over ones in the solver's rows: a host multiplier h of row i is
  // y_i = -h sigma / cs_i (+ for a G row, 0 for a free row; nlpASHostMultipliers).
  for (int32_t i = 0; i < m; ++i) {
    // Bounds [2, 5] give 2, [-3, -1] give -1 and [-1, 4] give 0.
    work->s[i] = std::min(work->vUpper[n + i], std::max(work->vLower[n + i], 0.0));
    double yi = 0.0;
    if (warm) {
      const char t = work->problem->conType ? work->problem->conType[i] : 'E';
      const double cs = ev->conScale[i] > 0.0 ? ev->conScale[i] : 1.0;
      // With ye = 3 and cs = 2 a G row gets 1.5, an F row 0 and other rows -1.5. ye is read here
      // before it is overwritten below. Without conType every row counts as E.
      yi = t == 'F' ? 0.0 : (t == 'G' ? work->ye[i] : -work->ye[i]) / cs;
      if (!std::isfinite(yi)) yi = 0.0;
    }
    // Equal y and ye make the term mu (y - ye) of the merit function start at zero.
    work->ye[i] = yi;
    work->y[i] = yi;
  }
  // 9.
  nlpASConstraintViolation(ctx, work);
  // 10.
  return hessianStoreCheck(ctx, work);
}

void nlpASFree(NlpContext* ctx, NlpASWork* work) {
  if (!work) return;
  nlpFree(ctx, &work->histLong);
  nlpFree(ctx, &work->histShort);
  if (work->lmqn) nlpLMQNFree(ctx, work->lmqn);
  nlpFree(ctx, &work->lmqn);
  nlpFree(ctx, &work->gradPrev);
  freeMatrix(ctx, &work->jacPrev);
  if (work->dqn) nlpDenseQNFree(ctx, work->dqn);
  nlpFree(ctx, &work->dqn);
  NlpASTRSet* T = work->trSet;
  if (T) {
    if (T->sub) {
      // The subproblem's release takes the options and the iterate, so those records are freed
      // only after it.
      nlpTRSubFree(ctx, T->options, T->iterate, T->sub);
      nlpTRReducedFree(ctx, T->sub);
    }
    if (T->lineSearch) nlpLSFree(ctx, T->lineSearch);
    if (T->iterate) nlpFree(ctx, &T->iterate->work);
    nlpFree(ctx, &T->sub);
    nlpFree(ctx, &T->lineSearch);
    nlpFree(ctx, &T->iterate);
    nlpFree(ctx, &T->options);
    nlpFree(ctx, &work->trSet);
  }
  work->sub = nullptr;
  freeMatrix(ctx, &work->metric);
  nlpFree(ctx, &work->precond);
  freeMatrix(ctx, &work->identN);
  if (work->kjt) nlpASKJtFree(ctx, work->kjt);
  nlpFree(ctx, &work->kjt);
  nlpFree(ctx, &work->stepStats);
  if (work->eval) nlpEvalFree(ctx, work->eval);
  nlpFree(ctx, &work->eval);
  work->jac = nullptr;
  nlpFree(ctx, &work->wsFlags);
  nlpFree(ctx, &work->rowPartner);
  // Releases the whole vector block; the remaining slice pointers into it are invalid from here
  // on.
  nlpFree(ctx, &work->v);
  work->x = work->s = work->y = nullptr;
  // Released after eval, which holds a pointer to the projection.
  if (work->proj) nlpProjectionFree(ctx, work->proj);
  nlpFree(ctx, &work->proj);
}

// Needs an evaluated x. The stored gradient and Jacobian become the previous point of the first
// quasi-Newton pair. The raw gradient is used, matching the raw one in nlpASMeritGradient; mixing
// scaled and raw values would spoil the difference. hessKind 0 needs nothing.
int32_t nlpASStartQN(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  if (work->hessKind == 1) {
    const int32_t rc = nlpDenseQNStart(ctx, work->dqn, work->x, ev->gRaw);
    if (rc != 0) return rc;
    work->qnRestart = 1;
    for (int32_t j = 0; j < work->n; ++j) work->gradPrev[j] = ev->gRaw[j];
    nlpSpMatCopy(ctx, work->jac, work->jacPrev);
  } else if (work->hessKind == 2) {
    nlpASLimitedMemoryRestart(ctx, work);
  }
  return 0;
}

int32_t nlpASScaleAndStartQN(NlpContext* ctx, NlpASWork* work) {
  NlpEval* ev = work->eval;
  const int32_t n = work->n;
  // The constraint bounds of v from the unscaled bounds, then scaled.
  for (int32_t i = 0; i < work->m; ++i) {
    // The bounds are copied afresh because the scaling call works on them in place. On a second
    // call without this, a row scale of 0.5 would act as 0.25.
    work->vLower[n + i] = work->proj->cl[i];
    work->vUpper[n + i] = work->proj->cu[i];
  }
  ev->scaleOn = 1;
  nlpEvalApplyScaling(ctx, ev, work->vLower + n, work->vUpper + n);
  work->jac = &ev->jac;
  return nlpASStartQN(ctx, work);
}

// Not a pure query: on success it also clears the inner count and may lower mu.
int32_t nlpASHessianStoreCheck(NlpContext* ctx, NlpASWork* work) {
  return hessianStoreCheck(ctx, work);
}
