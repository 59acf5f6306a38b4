// NlpTRMCGWork.cpp - the MCG method: the modified operator, defaults, create, free, the
// radius rule (tau), the solve with its warm start, modifications and preconditioner
// policy, and the LDL^T preconditioner build.
#include "trustregion/NlpTRMCGWork.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlp_blas.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/nlpVec.h"
#include "nlp_records.h"
#include "solve/nlpLDLThreads.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpTRHessian.h"

namespace {

// Failure shows as a null pointer. Callers sizing by n accept null when n is 0, so their checks
// read n > 0 && !ptr.
template <class T>
T* allocArray(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

double dot(int32_t n, const double* x, const double* y) { return nlpBlasDot(n, x, 1, y, 1); }
double nrm2(int32_t n, const double* x) { return nlpBlasNrm2(n, x, 1); }

// r := v - alpha Hp.
void residualFrom(int32_t n, const double* v, double alpha, const double* Hp, double* r) {
  nlpBlasCopy(n, v, 1, r, 1);
  nlpBlasAxpy(n, -alpha, Hp, 1, r, 1);
}

// A shift that makes H + shift D positive definite by diagonal dominance (D > 0).
double gershgorinShift(const NlpSpMat* H, const NlpSpMat* D) {
  // For each column this finds the shift at which the diagonal equals the sum of the off-diagonal
  // magnitudes, and keeps the largest. With H = [1 3; 3 2] and D = diag(2, 2) the columns ask for
  // (3 - 1)/2 = 1 and (3 - 2)/2 = 0.5, so the result is 1.01 + 1e-8 and the diagonal becomes about
  // 3.02 and 4.02, both above 3.
  double shift = 0.0;
  for (int32_t j = 0; j < H->nCols; ++j) {
    double diag = 0.0, off = 0.0;
    for (int32_t k = H->colPtr[j]; k < H->colPtr[j + 1]; ++k) {
      if (H->rowInd[k] == j) {
        diag += H->values[k];
      } else {
        off += std::fabs(H->values[k]);
      }
    }
    // Indexing values by the column number relies on D holding exactly one entry per column, in
    // order. A non-positive entry counts as 1 to keep the division defined.
    const double d = D->values[j] > 0.0 ? D->values[j] : 1.0;
    shift = std::fmax(shift, (off - diag) / d);
  }
  // The margin turns equality into strict dominance; since shift starts at 0, the result is at
  // least 1e-8.
  return 1.01 * shift + 1e-8;
}

// K := shift diagM + H, analysed and factored; *pd 1 without non-positive pivots.
int32_t formFactor(NlpContext* ctx, NlpTRMCGWork* W, double shift, int32_t* pd) {
  *pd = 0;
  // The sum goes into the system's own matrix, so the Hessian stays untouched and can be shifted
  // again. A failing stage skips the later ones and leaves *pd at 0.
  int32_t rc = nlpSpMatAddScaled(ctx, shift, &W->diagM, W->hessCSC, W->ldl->matrix);
  if (rc == 0) rc = nlpLDLSystemAnalyze(ctx, W->ldl);
  if (rc == 0) rc = nlpLDLSystemFactor(ctx, W->ldl);
  if (rc == 0) *pd = W->ldl->nNonPositive == 0 ? 1 : 0;
  return rc;
}

}  // namespace

// The low-rank part costs two matrix-vector products: t = V'x, t scaled by w, then y += V t. With
// one column v = (1, 0), w = 3 and x = (2, 5), t goes from 2 to 6 and y gains (6, 0), which raises
// x'y by 12.
int32_t nlpTRMCGModifiedApply(NlpContext* ctx, void* data, const double* x, double* y) {
  auto* op = static_cast<NlpTRMCGModOp*>(data);
  const int32_t rc = op->innerApply(ctx, op->innerData, x, y);
  if (rc != 0 || op->k == 0 || op->n == 0) return rc;
  // The size matches the capacity of 6 set at create, so k must not exceed it.
  double t[6];
  // Columns are packed with stride op->n; columns written under another order would be misread, so
  // the solve drops them when n changes.
  nlpBlasDgemv('T', op->n, op->k, 1.0, op->V, op->n, x, 1, 0.0, t, 1);
  for (int32_t i = 0; i < op->k; ++i) t[i] *= op->w[i];
  nlpBlasDgemv('N', op->n, op->k, 1.0, op->V, op->n, t, 1, 1.0, y, 1);
  return 0;
}

void nlpTRMCGOpFree(NlpContext* ctx, NlpTRMCGModOp* op) {
  if (!op) return;
  nlpFree(ctx, &op->block);
  // These point into the block just freed.
  op->V = op->w = op->work = nullptr;
}

int32_t nlpTRMCGDefaults(NlpContext* /*ctx*/, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  W->resTol = 1e-8;
  W->tau = 1.0;
  W->eta = options->expandRatio;
  W->fPrev = it->fPrev;
  options->printLevel = 0;
  // The limit is n/2 held between 40 and 200: n = 60 gives 40, n = 300 gives 150, n = 1000 gives
  // 200.
  int32_t inner = it->n / 2 > 40 ? it->n / 2 : 40;
  options->maxInner = inner < 200 ? inner : 200;
  options->lineSearch = 1;
  const int32_t hessType = it->hostOptions ? it->hostOptions->HESSTYPE : 0;
  options->hessFormat = nlpHessIsExact(hessType) ? NLP_TR_HESS_SPARSE : nlpTRProductFormat(it);
  options->precFormat = NLP_TR_PREC_IDENTITY;
  it->lsStatus = 0;
  return 0;
}

// Parts are built in sequence and the first failure returns at once, leaving a partly built record
// for nlpTRMCGFree to release.
int32_t nlpTRMCGCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                       int32_t* err) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  const int32_t n = it->n;
  W->n = W->lastN = n;
  W->block = allocArray<double>(ctx, 9 * int64_t{n}, err);
  if (n > 0 && !W->block) return NLP_ERR_NO_MEMORY;
  for (int64_t i = 0; i < 9 * int64_t{n}; ++i) W->block[i] = 0.0;
  double** slots[7] = {&W->s, &W->Bs, &W->stepOut, &W->workN,
                       &W->ritzVec, &W->ritzImage, &W->lanczosImage};
  // The seven vectors lie one after another in the block, n entries apart, and are not freed
  // singly.
  for (int32_t i = 0; i < 7; ++i) *slots[i] = W->block ? W->block + int64_t{i} * n : nullptr;
  // The Krylov and operator creates report failure through the error counter, so a change from
  // this value is the test.
  const int32_t before = *err;
  nlpKrylovCreate(ctx, n, &W->krylov, err);
  if (*err != before) return NLP_ERR_NO_MEMORY;
  int32_t rc = nlpSpMatCreate(ctx, n, n, n, &W->diagM, err);
  if (rc != 0) return rc;
  if (n > 0 && (rc = nlpSpMatSetIdentity(ctx, &W->diagM)) != 0) return rc;
  // The metric decides what a shift means. Without constraints it is diagM, the same matrix
  // formFactor adds, so the CG operator and the LDL^T factor describe one shifted Hessian.
  if (options->constrained) {
    nlpOperatorCreate(ctx, n, &W->shifted, it->hessVec, it->hess, it->precApply, it->prec, 0.0,
                      err);
  } else {
    nlpOperatorCreate(ctx, n, &W->shifted, it->hessVec, it->hess, nlpTRSpMatApply, &W->diagM,
                      0.0, err);
  }
  if (*err != before) return NLP_ERR_NO_MEMORY;
  W->modOp = allocArray<NlpTRMCGModOp>(ctx, 1, err);
  if (!W->modOp) return NLP_ERR_NO_MEMORY;
  NlpTRMCGModOp* op = W->modOp;
  *op = NlpTRMCGModOp{};
  op->n = n;
  op->capacity = 6;
  op->innerData = &W->shifted;
  op->innerApply = nlpOperatorApplyShifted;
  op->precData = NlpScaledIdentityPrec{n, 1.0, nlpPrecondScaledIdentity};
  op->precApply = nlpPrecondScaledIdentity;
  // Layout: work takes n entries, w 6 and V 6n. For n = 100 that is 706 entries, with w at 100 and
  // V at 106.
  op->block = allocArray<double>(ctx, 7 * int64_t{n} + 6, err);
  if (!op->block) return NLP_ERR_NO_MEMORY;
  op->work = op->block;
  op->w = op->block + n;
  op->V = op->w + 6;
  W->modApply = nlpTRMCGModifiedApply;
  rc = nlpSubspaceCreate(ctx, &W->subspace, n, 4, it->hessVec, it->hess, it->precApply, it->prec,
                         1, 1, err);
  if (rc != 0) return rc;
  // The small trust-region solve behind the subspace steps needs an iteration limit.
  W->subspace.small.maxIter = 50;
  rc = nlpLanczosCreate(ctx, n, 3, 10, &W->lanczos, err);
  if (rc != 0) return rc;
  if (!W->qnVariant) {
    W->warmBlock = allocArray<double>(ctx, 2 * int64_t{n}, err);
    if (n > 0 && !W->warmBlock) return NLP_ERR_NO_MEMORY;
    for (int64_t i = 0; i < 2 * int64_t{n}; ++i) W->warmBlock[i] = 0.0;
    W->warmGrad = W->warmBlock;
    W->warmStep = W->warmBlock ? W->warmBlock + n : nullptr;
  }
  W->precMode = options->precLevel >= 2 ? 0 : 3;
  // Lets the first solve build its preconditioner before any end-of-solve policy has run.
  W->ldlRequested = 1;
  it->krylov = &W->krylov;
  it->lanczos = &W->lanczos;
  it->subspace = &W->subspace;
  it->step = W->stepOut;
  return 0;
}

int32_t nlpTRMCGFree(NlpContext* ctx, NlpTROptions* /*options*/, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  if (!W) return 0;
  // A solve may have lowered the order, so the allocated one is restored before the workspace is
  // released.
  W->krylov.n = W->krylov.nAlloc;
  nlpKrylovFree(ctx, &W->krylov);
  nlpSpMatFree(ctx, &W->diagM);
  nlpOperatorFree(ctx, &W->shifted);
  if (W->modOp) {
    // The block goes first, because it is reached through the record freed next.
    nlpTRMCGOpFree(ctx, W->modOp);
    nlpFree(ctx, &W->modOp);
  }
  nlpSubspaceFree(ctx, &W->subspace);
  nlpLanczosFree(ctx, &W->lanczos);
  if (W->ldl) {
    nlpLDLSystemFree(ctx, W->ldl);
    nlpFree(ctx, &W->ldl);
  }
  nlpFree(ctx, &W->warmBlock);
  nlpFree(ctx, &W->qnBlock);
  nlpFree(ctx, &W->block);
  // These pointers lay inside the three blocks just freed. The Hessian in hessCSC is borrowed from
  // the iterate and is not freed here.
  W->warmGrad = W->warmStep = W->qnScratch = W->subStep = W->subStepImage = nullptr;
  W->s = W->Bs = W->stepOut = W->workN = W->ritzVec = W->ritzImage = W->lanczosImage = nullptr;
  if (it) {
    it->krylov = nullptr;
    it->lanczos = nullptr;
    it->subspace = nullptr;
    it->step = nullptr;
  }
  return 0;
}

int32_t nlpTRMCGUpdateRadius(NlpContext* /*ctx*/, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  // At iteration 0 there is no earlier step to judge, so tau is merely clamped and fPrev recorded.
  if (it->iter > 0) {
    if (it->lsStatus != 0) {
      W->tau *= 2.0;
    } else {
      const double a = it->alpha;
      // Positive curvature is left out of the prediction; negative curvature adds to it. With a =
      // 1 and gs = -2, sBs = 3 predicts 2 while sBs = -1 predicts 2.5.
      const double pred = -(a * it->gs + 0.5 * a * a * std::fmin(0.0, it->sBs));
      const double ared = W->fPrev - it->f;
      const bool modified = W->modOp && W->modOp->modified;
      // With eta = 0.01 both thresholds come to 0.1 of the prediction. A poor step of an
      // unmodified solve leaves tau alone, unless the line search cut alpha below 1e-13 outside
      // the quasi-Newton variant.
      if (ared < std::fmax(W->eta, 0.1) * pred) {
        if (modified || (!W->qnVariant && a < 1e-13)) W->tau *= 2.0;
      } else if (ared > std::fmin(10.0 * W->eta, 0.2) * pred && modified) {
        W->tau *= 0.5;
      }
    }
  }
  W->tau = std::fmin(1e12, std::fmax(1e-12, W->tau));
  // Recorded on every call, so the next actual decrease is measured from here; a second call in
  // one iteration would lose the reference value.
  W->fPrev = it->f;
  return 0;
}

int32_t nlpTRMCGBuildLDL(NlpContext* ctx, NlpTROptions* /*options*/, NlpTRIterate* it,
                         NlpTRMCGWork* W) {
  const int32_t hessType = it->hostOptions ? it->hostOptions->HESSTYPE : 0;
  if (W->precMode == 3 || !W->ldlRequested || !nlpHessIsExact(hessType)) return 0;
  // Taken once and kept, so the iterate's Hessian object must stay at the same address between
  // solves.
  if (!W->hessCSC) W->hessCSC = static_cast<NlpSpMat*>(it->hess);
  // The copy already holds the Hessian at x: the driver refreshed it for this iteration.
  int32_t rc = nlpSpMatDiagFloor(ctx, W->hessCSC, &W->diagM, 2.0);
  // Mode 0 needs just the refreshed diagonal and stops here with 0.
  if (rc != 0 || W->precMode != 2) return rc;
  if (!W->ldl) {
    int32_t err = 0;
    W->ldl = allocArray<NlpLDLSystem>(ctx, 1, &err);
    if (!W->ldl) return NLP_ERR_NO_MEMORY;
    *W->ldl = NlpLDLSystem{};
    rc = nlpLDLSystemCreate(ctx, W->n, W->hessCSC->nzMax, nlpLDLEngineThreads(it->hostOptions),
                            W->ldl, &err);
    if (rc != 0) {
      // Both the partial system and its record are dropped, so a later call starts the creation
      // afresh.
      nlpLDLSystemFree(ctx, W->ldl);
      nlpFree(ctx, &W->ldl);
      return rc;
    }
  }
  int32_t pd = 0;
  // The solve has set the shift to 0 by now, so the first attempt factors the plain Hessian.
  rc = formFactor(ctx, W, W->shifted.shift, &pd);
  if (rc != 0) return rc;
  if (pd) return 1;
  // Indefinite: shift by twice the smallest curvature known, or, without an estimate, by a
  // diagonal-dominance bound (a sentinel curvature would give a useless shift of 2e20).
  const double lam = W->subspace.lambdaMin;
  // For example, a smallest curvature of -3 gives a shift of 6.
  const double shift = std::fabs(lam) < 1e19 && lam < 0.0 ? 2.0 * std::fabs(lam)
                                                           : gershgorinShift(W->hessCSC, &W->diagM);
  // Stored before factoring, so the CG operator carries the shift even when the factor turns out
  // indefinite and the solve falls back to the diagonal.
  W->shifted.shift = shift;
  rc = formFactor(ctx, W, shift, &pd);
  if (rc != 0) return rc;
  return pd ? 1 : -1;
}

// Adding gamma v v' to the operator, with v the residual before the step and v'p = rho, adds gamma
// rho^2 to p'Bp and gamma rho v to Bp. Hp, curvature, alpha and r can therefore be corrected
// without another operator product.
void nlpTRMCGModify(NlpTRMCGWork* W, double gnorm, int32_t* counter, int32_t limit) {
  NlpKrylovWork* K = &W->krylov;
  NlpTRMCGModOp* op = W->modOp;
  const int32_t n = W->n;
  const double* v = op->V + int64_t{op->k} * n;
  // With capacity 6 this holds from k = 4, the fifth modification. nlpTRMCGStep writes the
  // residual into column k before it knows whether it is needed, so a free column must remain for
  // it.
  if (op->k >= op->capacity - 2) *counter = limit;
  const double rho = K->rho;
  double c = K->curvature;
  if (c < 0.0 && rho > 1e8) W->tau = std::fmin(1.0, W->tau);
  const double pn = nrm2(n, K->p);
  const double target = W->tau * gnorm * pn * pn;
  // Chosen so the curvature lands exactly on target: c = -1, target = 3 and rho = 2 give gamma =
  // 1, since -1 + 1 * 4 = 3, and alpha = 2/3.
  double gamma = (target - c) / (rho * rho);
  c = target;
  double total = gamma;
  nlpBlasAxpy(n, rho * gamma, v, 1, K->Hp, 1);
  double alpha = rho / c;
  residualFrom(n, v, alpha, K->Hp, K->r);
  double rn = nrm2(n, K->r);
  // While the residual is still huge, up to five doublings stiffen the direction further. Starting
  // from gamma = 1, the total runs 1, 3, 7. The residual is rebuilt from v each time because alpha
  // and Hp have both changed.
  for (int32_t t = 0; t < 5 && rn > 1000.0 * gnorm && rn > 1e-5; ++t) {
    gamma *= 2.0;
    c += gamma * rho * rho;
    nlpBlasAxpy(n, rho * gamma, v, 1, K->Hp, 1);
    total += gamma;
    alpha = rho / c;
    residualFrom(n, v, alpha, K->Hp, K->r);
    rn = nrm2(n, K->r);
  }
  // The finiteness test also catches NaN, which fails both comparisons. The flag makes the solve
  // stop after this iteration.
  W->blowUp = (rn > 1e12 || total > 1e12 || !std::isfinite(total)) ? 1 : 0;
  // The weight is the total added along v, so that later applications of B_mod agree
  // with the curvature this direction was given.
  op->w[op->k] = total;
  // Counted after its weight is stored, so the apply does not see a column without one.
  ++op->k;
  op->modified = 1;
  K->alpha = alpha;
  K->curvature = c;
}

// Must follow the preconditioner build, which reads ldlRequested, and the warm-start product,
// which still uses the previous solve's columns.
void nlpTRMCGReset(NlpTRMCGWork* W, const double* grad) {
  NlpKrylovWork* K = &W->krylov;
  W->ldlRequested = 0;
  for (int32_t i = 0; i < W->n; ++i) K->r[i] = -grad[i];
  K->first = 1;
  K->updateResidual = 1;
  K->alpha = 0.0;
  W->lanczos.fresh = 1;
  W->modOp->k = 0;
  W->modOp->modified = 0;
  W->blowUp = 0;
}

int32_t nlpTRMCGStep(NlpContext* ctx, NlpTRMCGWork* W, NlpOperation P, void* Pdata,
                     const double* grad, double gnorm, int32_t* counter, int32_t limit,
                     bool* needMod, double* rn) {
  const int32_t n = W->n;
  NlpKrylovWork* K = &W->krylov;
  NlpTRMCGModOp* op = W->modOp;
  // Saved now because the PCG step overwrites r; nlpTRMCGModify needs the old residual as its
  // direction v.
  nlpBlasCopy(n, K->r, 1, op->V + int64_t{op->k} * n, 1);
  const int32_t code = nlpKrylovPCGStep(ctx, W->modApply, op, P, Pdata, K);
  // On this return *needMod and *rn are left as the caller set them.
  if (code != 0 && code != -800) return code;
  // Too little curvature means p'Bp below tau ||g|| ||p||^2: with tau = 1, ||g|| = 2 and ||p|| = 3
  // the bound is 18, so a curvature of 10 is modified and one of 20 passes.
  const double pn = nrm2(n, K->p);
  *needMod = code == -800 || W->tau * gnorm * pn * pn > K->curvature ||
             dot(n, W->s, grad) + K->alpha * dot(n, K->p, grad) > 0.0;
  if (*needMod) nlpTRMCGModify(W, gnorm, counter, limit);
  *rn = nrm2(n, K->r);
  return code;
}

// Call it after a possible modification, which rewrites alpha and Hp. Updating Bs alongside s lets
// the solve evaluate the model without another operator product.
void nlpTRMCGAddStep(NlpTRMCGWork* W) {
  const NlpKrylovWork* K = &W->krylov;
  nlpBlasAxpy(W->n, K->alpha, K->p, 1, W->s, 1);
  nlpBlasAxpy(W->n, K->alpha, K->Hp, 1, W->Bs, 1);
}

void nlpTRMCGFinish(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, NlpTRMCGWork* W,
                    const double* chosen, double gnorm, int32_t started, int32_t limit) {
  const int32_t n = W->n;
  if (chosen != W->stepOut) nlpBlasCopy(n, chosen, 1, W->stepOut, 1);
  it->step = W->stepOut;
  // The plain Hessian is used, without shift or columns; the radius rule later predicts the
  // decrease from this value and gs.
  it->sBs = nlpOperatorQuadForm(ctx, n, it->hessVec, it->hess, W->stepOut, W->stepOut, W->workN);
  it->sMs = nlpOperatorQuadForm(ctx, n, it->precApply, it->prec, W->stepOut, W->stepOut, W->workN);
  it->gs = dot(n, W->stepOut, it->g);
  it->alpha = 1.0;
  // Preconditioner policy.
  if (!W->modOp->modified && options->precLevel == 2) {
    // The count selects solves 1, 8, 15 and so on for a factorization even when CG did well;
    // otherwise the limit, two or more CG steps or a small gradient call for it.
    ++W->troubleCount;
    if (started >= limit || W->troubleCount % 7 == 1 || started >= 2 || gnorm < 0.001) {
      W->ldlRequested = 1;
      W->precMode = 2;
    } else {
      W->ldlRequested = 0;
    }
  } else if (started <= 1) {
    // One CG step or none was enough, so the next solve returns to the diagonal.
    W->ldlRequested = 0;
    W->precMode = 0;
  } else if (W->precMode == 2) {
    ++W->troubleCount;
  } else {
    W->troubleCount = 0;
  }
}

int32_t nlpTRMCGSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMCGWork*>(work);
  const int32_t n = W->n;
  const double* g = it->g;
  NlpKrylovWork* K = &W->krylov;
  NlpTRMCGModOp* op = W->modOp;
  // A changed order (free variables of a bound-constrained owner) drops the warm start and
  // the previous columns: they belong to other coordinates.
  if (n != W->lastN) {
    // A zero warm step fails the test below, so the solve starts from the plain gradient.
    nlpVecFill(n, 0.0, W->warmStep, 1);
    op->k = 0;
    W->lastN = n;
  }
  op->n = K->n = W->shifted.n = n;
  op->precData.n = n;
  // Tolerances and the curvature bound refer to this norm of g, even when CG starts from the
  // warm-start gradient.
  const double gnorm = nrm2(n, g);
  // 1. Warm start from the previous step.
  if (nlpVecNormInf(n, W->warmStep, 1) > 0.0 && dot(n, g, W->warmStep) < 0.0) {
    // The previous solve's columns and shift are still in force here; both are cleared further
    // down.
    const int32_t rc = W->modApply(ctx, op, W->warmStep, W->Bs);
    if (rc != 0) return rc;
    const double c = dot(n, W->warmStep, W->Bs);
    const double gw = dot(n, g, W->warmStep);
    // Positive curvature gives the exact minimiser along the warm step: gw = -4 and c = 2 give 2.
    // Zero curvature keeps the length, and negative curvature gives a positive multiple: c = -2
    // gives 4.
    const double a0 = c > 0.0 ? -gw / c : (c == 0.0 ? 1.0 : 2.0 * gw / c);
    nlpBlasScal(n, a0, W->warmStep, 1);
    nlpBlasScal(n, a0, W->Bs, 1);
    // CG then solves for a correction to the warm step, whose gradient this is.
    for (int32_t i = 0; i < n; ++i) W->warmGrad[i] = g[i] + W->Bs[i];
  } else {
    nlpBlasCopy(n, g, 1, W->warmGrad, 1);
    nlpVecFill(n, 0.0, W->warmStep, 1);
  }
  // 2-3. No shift; the preconditioner.
  W->shifted.shift = 0.0;
  // The scaled identity stays in use when no branch below replaces it, for instance when mode 2
  // returns 0 or a matrix failure.
  NlpOperation P = op->precApply;
  void* Pdata = &op->precData;
  if (options->constrained) {
    // Set again on each constrained solve, because the closing policy may have changed the mode.
    W->precMode = 3;
    P = W->precInvApply;
    Pdata = W->precInv;
  } else if (W->precMode == 3) {
    P = it->precApply;
    Pdata = it->prec;
  } else if (W->precMode == 0) {
    // Other failures are not fatal: the diagonal from diagM is used as it stands.
    if (nlpTRMCGBuildLDL(ctx, options, it, W) == NLP_ERR_NO_MEMORY) return NLP_ERR_NO_MEMORY;
    P = nlpPrecondDiagonal;
    Pdata = &W->diagM;
  } else if (W->precMode == 2) {
    const int32_t built = nlpTRMCGBuildLDL(ctx, options, it, W);
    if (built == NLP_ERR_NO_MEMORY) return built;
    if (built == 1) {
      P = nlpLDLSystemSolveCallback;
      Pdata = W->ldl;
    } else if (built == -1) {
      W->precMode = 0;
      P = nlpPrecondDiagonal;
      Pdata = &W->diagM;
    }
  }
  // 4. Reset.
  nlpVecFill(n, 0.0, W->s, 1);
  // The warm start used Bs as scratch; it must now match s = 0.
  nlpVecFill(n, 0.0, W->Bs, 1);
  nlpTRMCGReset(W, W->warmGrad);
  double qOld = 0.0;
  double rn = gnorm;
  const int32_t limit = options->maxInner;
  int32_t counter = 0, started = 0;
  bool recover = false;
  // 5. Modified PCG.
  while (counter < limit) {
    // The absolute floor 1e-10 holds from the first CG step on: a gradient below it but
    // not zero (a finely scaled objective, or a tight tolerance) still gets that step,
    // where stopping at once would return a zero step at a point that is not optimal.
    if (rn < W->resTol * gnorm || (rn < 1e-10 && (started > 0 || gnorm == 0.0))) break;
    // Counts the iterations truly begun; counter cannot serve the closing policy, since a
    // modification may jump it to the limit.
    ++started;
    bool needMod = false;
    const int32_t code = nlpTRMCGStep(ctx, W, P, Pdata, W->warmGrad, gnorm, &counter, limit,
                                      &needMod, &rn);
    if (code != 0 && code != -800) {
      recover = true;
      break;
    }
    if (rn < W->resTol * gnorm || rn < 1e-10) {
      // Converged: this last step is added before leaving, even if counter already stands at the
      // limit.
      nlpTRMCGAddStep(W);
      break;
    }
    if (counter < limit) {
      nlpTRMCGAddStep(W);
      const double sg = dot(n, W->s, W->warmGrad);
      const double qNew = sg + 0.5 * dot(n, W->s, W->Bs);
      const bool stall = needMod ? (std::fabs(qNew - qOld) < 1e-4 * std::fabs(qNew) || W->blowUp)
                                 : std::fabs(qNew - qOld) < std::fmin(0.01, -sg) * std::fabs(qNew);
      // An unmodified iteration stops on a small relative model change: with sg = -0.5, qOld =
      // -9.95 and qNew = -10 the change 0.05 is below 0.01 * 10. After a modification the factor
      // is 1e-4, or blowUp ends the run.
      if (stall) break;
      qOld = qNew;
    }
    ++counter;
  }
  // 7. Recovery after a failed PCG step: steepest descent from the warm start.
  if (recover) {
    // The partial CG step is discarded, not extended.
    for (int32_t i = 0; i < n; ++i) W->s[i] = -W->warmGrad[i];
    const int32_t rc = W->modApply(ctx, op, W->s, W->Bs);
    if (rc != 0) return rc;
  }
  // 6. Finish.
  nlpBlasAxpy(n, 1.0, W->warmStep, 1, W->s, 1);
  nlpBlasCopy(n, W->s, 1, W->warmStep, 1);
  nlpTRMCGFinish(ctx, options, it, W, W->s, gnorm, started, limit);
  return 0;
}
