// NlpTRMSWork.cpp - the More-Sorensen method: defaults, create, free, the scaled Hessian
// product, the shifted operator and the solve (warm start, Newton iteration on the shift
// with the hard case, choice among four candidates).
#include "trustregion/NlpTRMSWork.h"

#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "core/nlp_blas.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "linalg/nlpPrecond.h"
#include "linalg/nlpVec.h"
#include "nlp_records.h"
#include "solve/nlpLDLThreads.h"
#include "trustregion/NlpKrylovWork.h"
#include "trustregion/NlpSubspace.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRLanczosWork.h"
#include "trustregion/NlpTROptions.h"
#include "trustregion/nlpSmallEigen.h"
#include "trustregion/nlpTRHessian.h"

namespace {

// Hands out raw pool memory: no constructor runs, so records that need a known start, such as the
// operator in nlpTRMSCreate, are assigned an empty value afterwards. A failure shows as null,
// which callers test before use.
template <class T>
T* allocArray(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
}

// Bound on the passes of newtonIteration; reaching it is no error, since the candidates are
// compared afterwards in the same way.
enum : int32_t { kMaxNewton = 500 };

double dot(int32_t n, const double* x, const double* y) { return nlpBlasDot(n, x, 1, y, 1); }

// v'Av through an operation (w receives A v; its code is not examined).
double form(NlpContext* ctx, int32_t n, NlpOperation apply, void* data, const double* v,
            double* w) {
  return nlpOperatorQuadForm(ctx, n, apply, data, v, v, w);
}

// The safeguard of the shift: back inside (sigmaL, sigmaU].
void safeguard(NlpTRMSWork* W) {
  if (W->sigmaL >= W->sigma || W->relErr > 1000.0)
    W->sigma = std::fmax(0.001 * W->sigmaU, std::sqrt(std::fmax(0.0, W->sigmaL * W->sigmaU)));
  W->sigma = std::fmin(W->sigma, W->sigmaU);
}

// The inner CG preconditioner: diagonal division by M, or the solve with SM.
void useDiagonal(NlpTRIterate* it, NlpTRMSWork* W) {
  W->lanczosWork->cgPrecApply = nlpPrecondDiagonal;
  W->lanczosWork->cgPrecData = W->shiftM ? static_cast<void*>(W->shiftM) : it->prec;
}
// Needs factors in SM that have just solved successfully. The choice stays in the inner method's
// record after the iteration, so a pass that finds no usable factorisation must switch back with
// useDiagonal.
void useShiftedSolve(NlpTRMSWork* W) {
  W->lanczosWork->cgPrecApply = nlpOperatorSolveShifted;
  W->lanczosWork->cgPrecData = W->SM;
}

// Warm start, and a second try with the diagonal preconditioner in unconstrained mode.
int32_t warmStart(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, NlpTRMSWork* W) {
  int32_t rc = nlpTRLanczosSolve(ctx, options, it, W->lanczosWork);
  if (rc == 0 || options->constrained) return rc;
  useDiagonal(it, W);
  return nlpTRLanczosSolve(ctx, options, it, W->lanczosWork);
}

// Whether the Newton iteration runs (progress test included).
bool wantNewton(const NlpTROptions* options, const NlpTRIterate* it, NlpTRMSWork* W, double gnorm,
                double ratio) {
  if (options->precLevel < 2 || !W->shiftedForm) return false;
  const bool newton = options->msNewton != 0;
  // The threshold is min(2n, 250) inner iterations: 100 for n = 50, 250 for n = 200.
  const int32_t heavy = 2 * W->n < 250 ? 2 * W->n : 250;
  if (it->innerIters >= heavy) return newton;
  if (options->msSkipProgressTest) return false;
  // fOld is 1e20 until the first progress test, and that value must not enter maxChange, or later
  // relative changes would all look tiny.
  if (W->fOld < 1e19) W->maxChange = std::fmax(W->maxChange, std::fabs(W->fOld - it->f));
  const double pchange =
      (W->fOld - it->f) / std::fmax(std::fmax(W->maxChange, 1.0), gnorm);
  W->fOld = it->f;
  if (it->gs >= -1e-9) return newton;
  if (pchange > 1e-5 && ratio > 0.0) return false;
  ++W->stallCount;
  // A nonpositive ratio means the subspace model gave no decrease, so Newton runs at once.
  // Otherwise it runs on stalls 2, 12, 22 and so on, which limits the factorisations spent on a
  // slow run.
  return newton && (ratio <= 0.0 || W->stallCount % 10 == 2);
}

// The Newton iteration on the shift (the Hessian is the sparse copy).  Returns the code of
// the last factorisation (0 when it succeeded), or -100.
int32_t newtonIteration(NlpContext* ctx, NlpTRIterate* it, NlpTRMSWork* W,
                        const NlpTRLanczosWork* L) {
  const int32_t n = W->n;
  const double radius = it->radius;
  NlpOperator* SM = W->SM;
  double* D = W->shiftM->values;
  // Slices 0 to 7 of the block are the named vectors, 8 to 12 the estimator's work and 13 the
  // hard-case step. With n = 10 the estimator ends at entry 129 and the hard-case step starts at
  // 130, so they do not overlap.
  double* est1 = W->block + 8 * int64_t{n};  // estimator: v, xi, w[3n]
  double* est2 = est1 + n;
  double* est3 = est2 + n;
  // Scaled gradient norm, 1-norm estimate and smallest-eigenvalue estimate.
  nlpBlasCopy(n, it->g, 1, W->tmp1, 1);
  nlpVecDivSqrt(n, D, 1, W->tmp1, 1);
  const double gsn = nlpBlasNrm2(n, W->tmp1, 1);
  W->normEst = 0.0;
  if (n > 0) {
    const int32_t rc = nlpOperatorNorm1Estimate(ctx, n, nlpTRMSScaledHessVec, it, est1, est2,
                                                est3, &W->normEst);
    if (rc != 0) return rc;
  }
  W->eigMin = L->subspace->lambdaMin;
  // On the boundary, gsn / radius lies between sigma plus the smallest and sigma plus the largest
  // eigenvalue of the scaled Hessian, and the 1-norm bounds both in size. With gsn 6, radius 2 and
  // norm 1 the interval is [2, 4], provided eigMin is at least -2.
  W->sigmaU = gsn / radius + W->normEst;
  W->sigmaL = std::fmax(std::fmax(0.0, -W->eigMin), gsn / radius - W->normEst);
  W->qSaved = W->savedNorm = 0.0;
  nlpVecFill(n, 0.0, W->saved, 1);
  int32_t last = 0;
  for (int32_t k = 0; k < kMaxNewton; ++k) {
    // Shift choice.
    bool keep = false;
    if (k == 0) {
      // A zero shift at the zero lower end is tried as it is, so that an unshifted interior
      // solution can be found; the safeguard would make it positive.
      keep = W->sigma == W->sigmaL && W->sigma == 0.0;
    } else if (W->state == 2) {
      if (W->sigma == W->sigmaL) {
        keep = true;
      } else if (W->sigmaNewton <= W->sigmaL) {
        // The Newton value fell to or below the lower end, so the shift is placed just inside, 1%
        // of the way towards the previous one: sigmaL 1 and sigmaPrev 2 give 1.01.
        W->sigma = std::fmin(0.99 * W->sigmaL + 0.010000000000000009 * W->sigmaPrev, W->sigmaU);
        keep = true;
      }
    }
    if (!keep) safeguard(W);
    SM->shift = W->sigma;
    ++it->newtonIters;
    int32_t posDef = 0;
    // Factors with the shift stored just above, so that assignment must come first. Failures other
    // than lack of memory are treated like an indefinite matrix and lead to a larger shift.
    last = nlpOperatorFormShifted(ctx, SM, &posDef);
    if (last == NLP_ERR_NO_MEMORY) return last;
    bool pd = last == 0 && posDef == 1;
    // This candidate is taken from any factorisation that succeeded, even an indefinite one, since
    // candidate() later orients and rescales it. A length of twice the radius or more drops it; a
    // nonpositive s'Ms is given length 1e20 so that it is dropped too.
    if (k == 0 && last == 0) {
      nlpBlasCopy(n, W->negG, 1, W->tmp2, 1);
      if (nlpOperatorSolveShifted(ctx, SM, W->negG, W->tmp2) == 0) {
        const double sMs = form(ctx, n, SM->shiftApply, SM->shiftData, W->tmp2, W->tmp1);
        W->savedNorm = sMs > 0.0 ? std::sqrt(sMs) : 1e20;
        W->qSaved = 0.5 * form(ctx, n, it->hessVec, it->hess, W->tmp2, W->tmp1) +
                    dot(n, it->g, W->tmp2);
        if (W->savedNorm < 2.0 * radius) {
          nlpBlasCopy(n, W->tmp2, 1, W->saved, 1);
          if (W->qSaved <= std::fmin(0.0, L->subspace->model) && W->savedNorm > 0.5 * radius)
            useShiftedSolve(W);
        } else {
          nlpVecFill(n, 0.0, W->saved, 1);
          W->qSaved = W->savedNorm = 0.0;
        }
      } else {
        pd = false;
      }
    }
    bool done = false;
    if (pd && nlpOperatorSolveShifted(ctx, SM, W->negG, W->tmp2) != 0) pd = false;
    double q = 0.0;
    if (pd) {
      q = 0.5 * form(ctx, n, it->hessVec, it->hess, W->tmp2, W->tmp1) + dot(n, it->g, W->tmp2);
      // A step without model decrease is handled as if the matrix were not positive definite, so
      // the shift grows.
      if (q >= -1e-20) pd = false;
    }
    if (!pd) {
      W->state = 1;
      useDiagonal(it, W);
      // Raising sigmaL to the current shift makes the safeguard of the next pass pick a new one:
      // with sigma 1 and sigmaU 100 it moves to 10.
      W->sigmaL = std::fmax(std::fmax(W->sigma, W->sigmaL), -W->eigMin);
    } else {
      nlpBlasCopy(n, W->tmp2, 1, W->step, 1);
      useShiftedSolve(W);
      W->sMs = form(ctx, n, SM->shiftApply, SM->shiftData, W->step, W->tmp1);
      W->relErr = (std::sqrt(std::fmax(0.0, W->sMs)) - radius) / radius;
      bool update = false;
      if (std::fabs(W->relErr) < W->tol) {
        done = true;  // boundary solution
      } else if (W->relErr < 0.0 && W->sigma <= 1e-10) {
        done = true;  // interior solution
      } else if (W->relErr < 0.0) {
        // Hard-case test along the null-vector estimate.
        W->state = 2;
        double est = 0.0;
        // The estimator runs on the inverse of the shifted operator with zVec among its vectors,
        // and the power iteration then starts from zVec. The estimate itself is not used.
        int32_t rc = nlpOperatorNorm1Estimate(ctx, n, nlpOperatorSolveShifted, SM, est1, W->zVec,
                                              est3, &est);
        if (rc != 0) return rc;
        nlpVecDivSqrt(n, D, 1, W->zVec, 1);
        double lambda = 0.0;
        rc = nlpPowerIteration(ctx, n, nlpTRMSScaledHessVec, it, 1, W->zVec, W->powWork2, &lambda);
        if (rc != 0 && rc != NLP_RC_FAILURE) return rc;
        // Returns from the scaled coordinates of D^-1/2 H D^-1/2 to those of the step, where
        // lengths are measured with M.
        nlpVecDivSqrt(n, D, 1, W->zVec, 1);
        // The new vector counts only when it lowers the eigenvalue estimate; otherwise, or when
        // the power iteration failed, the best earlier one is used, at first the warm start's Ritz
        // vector.
        if (rc == 0 && lambda < W->eigMin) {
          W->eigMin = lambda;
          nlpBlasCopy(n, W->zVec, 1, W->eigVec, 1);
        } else {
          nlpBlasCopy(n, W->eigVec, 1, W->zVec, 1);
        }
        const double zMz = form(ctx, n, SM->shiftApply, SM->shiftData, W->zVec, W->tmp1);
        if (zMz > 0.0) nlpBlasScal(n, 1.0 / std::sqrt(zMz), W->zVec, 1);
        SM->shiftApply(ctx, SM->shiftData, W->step, W->tmp1);
        const double a = dot(n, W->tmp1, W->zVec);
        // With z'Mz = 1, tau solves tau^2 + 2 a tau = b, which puts s + tau z on the boundary.
        // Dividing by a plus the root of the same sign gives the smaller root without
        // cancellation. For radius 5, s'Ms 9 and a 3: b is 16, the root 5, tau 16 / 8 = 2, and 9 +
        // 12 + 4 = 25.
        const double b = radius * radius - W->sMs;
        const double root = std::sqrt(std::fmax(0.0, a * a + b));
        const double den = a + (a >= 0.0 ? root : -root);
        const double tau = den != 0.0 ? b / den : 0.0;
        const double zKz = form(ctx, n, nlpOperatorApplyShifted, SM, W->zVec, W->tmp1);
        const double sKs = form(ctx, n, nlpOperatorApplyShifted, SM, W->step, W->tmp1);
        // The completed step s + tau z (on the boundary) is kept as a candidate whatever
        // the test says: the iteration may end by its interval before the test passes.
        double* hard = W->block + 13 * int64_t{n};
        nlpBlasCopy(n, W->step, 1, hard, 1);
        nlpBlasAxpy(n, tau, W->zVec, 1, hard, 1);
        W->haveHard = 1;
        if (tau * tau * zKz < (2.0 - W->tol) * W->tol * (sKs + W->sigma * radius * radius)) {
          nlpBlasAxpy(n, tau, W->zVec, 1, W->step, 1);
          done = true;  // hard-case solution
        } else {
          // z'Kz - sigma is a Rayleigh quotient of H in the metric M and so lies no lower than the
          // smallest eigenvalue; the shift must therefore be at least sigma - z'Kz. Sigma 3 and
          // z'Kz 0.5 give a lower end of 2.5.
          W->sigmaL = std::fmax(std::fmax(W->sigmaL, W->sigma - zKz), -W->eigMin);
          W->sigmaU = std::fmin(W->sigma, W->sigmaU);
          update = true;
        }
      } else {
        W->state = 3;
        // The step length falls as the shift grows, so a step outside the radius makes the current
        // shift a lower bound.
        W->sigmaL = std::fmax(std::fmax(W->sigma, W->sigmaL), -W->eigMin);
        update = true;
      }
      if (update) {
        // Newton step on the secular equation 1/||s(sigma)|| = 1/radius.
        SM->shiftApply(ctx, SM->shiftData, W->step, W->tmp1);
        double w = 0.0;
        // w is (Ms)'(H + sigma M)^-1(Ms). In one dimension with H = M = 1, g = -6, radius 2 and
        // sigma 0: s is 6, w is 36 and the new shift is 2, which gives s = 6 / 3 = 2. If the solve
        // fails, w stays 0, the shift does not move and the loop ends as at a fixed point.
        if (nlpOperatorSolveShifted(ctx, SM, W->tmp1, W->tmp3) == 0) w = dot(n, W->tmp1, W->tmp3);
        W->sigmaNewton = W->sigma;
        if (radius != 0.0 && w != 0.0)
          W->sigmaNewton =
              W->sigma + (std::sqrt(std::fmax(0.0, W->sMs)) - radius) / radius * W->sMs / w;
        if (std::fabs(W->sigma - W->sigmaNewton) < 1e-10) {
          done = true;  // fixed point
        } else {
          W->sigmaPrev = W->sigma;
          W->sigma = W->sigmaNewton;
          if (W->sigma != W->sigmaL) safeguard(W);
        }
      }
    }
    if (done) break;
    // A closed interval ends the loop only on a pass that produced a step; after an indefinite
    // pass W->step would still be an older one.
    if (W->sigmaU - W->sigmaL < 1e-4 && pd) break;
  }
  return last;
}

// The model value of candidate v scaled to the radius or to its minimiser along v; the
// scaled (and oriented) candidate goes to out.
double candidate(NlpContext* ctx, NlpTRIterate* it, NlpTRMSWork* W, const double* v, double* out) {
  const int32_t n = W->n;
  nlpBlasCopy(n, v, 1, out, 1);
  double gv = dot(n, it->g, out);
  if (gv == 0.0) return 0.0;
  if (gv > 0.0) {
    nlpBlasScal(n, -1.0, out, 1);
    gv = -gv;
  }
  const double vHv = form(ctx, n, it->hessVec, it->hess, out, W->tmp3);
  const double vMv = std::fabs(form(ctx, n, it->precApply, it->prec, out, W->tmp3));
  if (vMv == 0.0) return 0.0;
  double t = it->radius / std::sqrt(vMv);
  if (vHv > 0.0 && -gv / vHv < t) t = -gv / vHv;
  nlpBlasScal(n, t, out, 1);
  return (0.5 * vHv * t + gv) * t;
}

}  // namespace

// Scaling on both sides keeps the operator symmetric, which the eigenvalue estimates rely on. The
// iterate's prec must be a diagonal NlpSpMat here, and x is left unchanged because the division
// works on a copy.
int32_t nlpTRMSScaledHessVec(NlpContext* ctx, void* data, const double* x, double* y) {
  auto* it = static_cast<NlpTRIterate*>(data);
  const int32_t n = it->krylov ? it->krylov->n : it->n;
  const double* D = static_cast<const NlpSpMat*>(it->prec)->values;
  double* scratch = it->work + 7 * int64_t{it->n};
  nlpBlasCopy(n, x, 1, scratch, 1);
  nlpVecDivSqrt(n, D, 1, scratch, 1);
  const int32_t rc = it->hessVec(ctx, it->hess, scratch, y);
  nlpVecDivSqrt(n, D, 1, y, 1);
  return rc;
}

int32_t nlpTRShiftedCreate(NlpContext* ctx, NlpTRIterate* it, NlpOperator* SM, NlpSpMat** M,
                           int32_t* err) {
  const int32_t n = it->n;
  const auto* H = static_cast<const NlpSpMat*>(it->hess);
  *M = allocArray<NlpSpMat>(ctx, 1, err);
  if (!*M) return NLP_ERR_NO_MEMORY;
  int32_t rc = nlpSpMatCreate(ctx, n, n, n, *M, err);
  if (rc != 0) return rc;
  if (n > 0 && (rc = nlpSpMatSetIdentity(ctx, *M)) != 0) return rc;
  // The operator's create call reports failure through the error counter, so a raised count is the
  // sign to stop.
  const int32_t before = *err;
  nlpOperatorCreate(ctx, n, SM, nlpTRSpMatApply, it->hess, nlpTRSpMatApply, *M, 0.0, err);
  if (*err != before) return NLP_ERR_NO_MEMORY;
  SM->ldl = allocArray<NlpLDLSystem>(ctx, 1, err);
  if (!SM->ldl) return NLP_ERR_NO_MEMORY;
  rc = nlpLDLSystemCreate(ctx, n, H->nzMax, nlpLDLEngineThreads(it->hostOptions), SM->ldl, err);
  if (rc != 0) return rc;
  SM->solveData = SM->ldl;
  SM->applyShifted = nlpOperatorApplyShifted;
  SM->solveShifted = nlpOperatorSolveShifted;
  SM->formShifted = nlpOperatorFormShifted;
  return 0;
}

void nlpTRShiftedFree(NlpContext* ctx, NlpOperator* SM, NlpSpMat** M) {
  // solveData is an alias of ldl, so it is cleared with it, before the operator itself is
  // released.
  if (SM && SM->ldl) {
    nlpLDLSystemFree(ctx, SM->ldl);
    nlpFree(ctx, &SM->ldl);
    SM->solveData = nullptr;
  }
  if (M && *M) {
    nlpSpMatFree(ctx, *M);
    nlpFree(ctx, M);
  }
  if (SM) nlpOperatorFree(ctx, SM);
}

int32_t nlpTRMSDefaults(NlpContext* /*ctx*/, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMSWork*>(work);
  W->tol = 0.001;
  W->qBest = 0.0;
  options->lineSearch = 1;
  options->printLevel = 0;
  options->maxInner = 100;
  const int32_t hessType = it->hostOptions ? it->hostOptions->HESSTYPE : 0;
  const int32_t algorithm = it->hostOptions ? it->hostOptions->algorithm : 0;
  options->hessFormat = nlpHessIsExact(hessType) ? NLP_TR_HESS_SPARSE : nlpTRProductFormat(it);
  // Precision level 0 here makes nlpTRMSCreate choose the plain form and wantNewton refuse the
  // Newton iteration.
  if ((hessType == NLP_HESS_DENSE_QN || hessType == NLP_HESS_SR1) &&
      algorithm != NLP_ALG_ACTIVE_SET) {
    options->precLevel = 0;
    options->hessFormat = NLP_TR_HESS_FD;
  }
  options->precFormat = NLP_TR_PREC_DIAGONAL;
  options->msSkipProgressTest = 0;
  return 0;
}

int32_t nlpTRMSCreate(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work,
                      int32_t* err) {
  auto* W = static_cast<NlpTRMSWork*>(work);
  const int32_t n = it->n;
  W->n = n;
  W->sigma = 10.0;
  W->fOld = 1e20;
  W->maxChange = 0.0;
  W->stallCount = 0;
  W->block = allocArray<double>(ctx, 14 * int64_t{n} + 30, err);
  if (!W->block) return NLP_ERR_NO_MEMORY;
  for (int64_t i = 0; i < 14 * int64_t{n} + 30; ++i) W->block[i] = 0.0;
  double* v = W->block;
  double** slots[8] = {&W->step, &W->zVec, &W->eigVec, &W->negG,
                       &W->saved, &W->tmp1, &W->tmp2, &W->tmp3};
  for (int32_t i = 0; i < 8; ++i) *slots[i] = v + int64_t{i} * n;
  W->powWork2 = allocArray<double>(ctx, nlpPowerIterationWorkSize(n), err);
  if (!W->powWork2) return NLP_ERR_NO_MEMORY;
  W->SM = allocArray<NlpOperator>(ctx, 1, err);
  if (!W->SM) return NLP_ERR_NO_MEMORY;
  *W->SM = NlpOperator{};
  // Fixed here for the life of the record: nlpTRMSFree uses it to pick the matching release, and
  // wantNewton to know whether SM can be factored.
  W->shiftedForm = options->precLevel == 2 && !options->constrained &&
                   options->hessFormat == NLP_TR_HESS_SPARSE;
  if (W->shiftedForm) {
    const int32_t rc = nlpTRShiftedCreate(ctx, it, W->SM, &W->shiftM, err);
    if (rc != 0) return rc;
  } else {
    const int32_t before = *err;
    nlpOperatorCreate(ctx, n, W->SM, it->hessVec, it->hess, it->precApply, it->prec, 0.0, err);
    if (*err != before) return NLP_ERR_NO_MEMORY;
  }
  // The inner method keeps the formats the defaults chose.
  W->lanczosWork = allocArray<NlpTRLanczosWork>(ctx, 1, err);
  if (!W->lanczosWork) return NLP_ERR_NO_MEMORY;
  *W->lanczosWork = NlpTRLanczosWork{};
  // The inner defaults write into the same options record, so the two formats are put back before
  // the inner create reads it.
  const NlpTROptions keep = *options;
  nlpTRLanczosDefaults(ctx, options, it, W->lanczosWork);
  options->hessFormat = keep.hessFormat;
  options->precFormat = keep.precFormat;
  W->lanczosWork->maxCG = n + 6 < 80 ? n + 6 : 80;
  const int32_t rc = nlpTRLanczosCreate(ctx, options, it, W->lanczosWork, err);
  // Set again after the create so that the cap holds whatever that call wrote: 56 for n = 50, 80
  // for n = 100.
  W->lanczosWork->maxCG = n + 6 < 80 ? n + 6 : 80;
  it->step = W->step;
  return rc;
}

int32_t nlpTRMSFree(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMSWork*>(work);
  if (!W) return 0;
  if (W->SM) {
    if (W->shiftedForm) {
      nlpTRShiftedFree(ctx, W->SM, &W->shiftM);
    } else {
      nlpOperatorFree(ctx, W->SM);
    }
    nlpFree(ctx, &W->SM);
  }
  if (W->lanczosWork) {
    nlpTRLanczosFree(ctx, options, it, W->lanczosWork);
    nlpFree(ctx, &W->lanczosWork);
  }
  nlpFree(ctx, &W->powWork2);
  nlpFree(ctx, &W->block);
  // These vectors are slices of the block just released, and the iterate's step may point at one
  // of them, so both are cleared.
  W->step = W->zVec = W->eigVec = W->negG = W->saved = W->tmp1 = W->tmp2 = W->tmp3 = nullptr;
  if (it) it->step = nullptr;
  return 0;
}

// Sets the metric, runs the warm start, perhaps the Newton iteration, then compares the
// candidates. sigma, eigVec and the subspace model pass from the warm start to the Newton
// iteration, while qBest, fOld and the stall data carry over between solves.
int32_t nlpTRMSSolve(NlpContext* ctx, NlpTROptions* options, NlpTRIterate* it, void* work) {
  auto* W = static_cast<NlpTRMSWork*>(work);
  NlpTRLanczosWork* L = W->lanczosWork;
  const int32_t n = W->n;
  it->step = W->step;
  if (n == 0) {
    it->gs = it->sBs = it->sMs = 0.0;
    it->alpha = 1.0;
    return 0;
  }
  W->relErr = -1.0;
  W->state = -1;
  for (int32_t i = 0; i < n; ++i) W->negG[i] = -it->g[i];
  const double gnorm = nlpBlasNrm2(n, it->g, 1);
  // A gradient norm of 0.01 gives 1e-7 and one of 1e-5 gives 1e-9, so the subproblem is solved
  // more tightly near convergence.
  W->tol = std::fmin(0.001, gnorm) * 1e-4;
  if (!L->fixedTol) L->tol = W->tol;
  it->newtonIters = it->innerIters = 0;
  // The metric from the Hessian's diagonal.
  if (options->precLevel == 2 && options->msNewton && W->shiftedForm) {
    const auto* H = static_cast<const NlpSpMat*>(it->hess);
    int32_t rc = nlpSpMatDiagFloor(ctx, H, static_cast<NlpSpMat*>(it->prec), options->precFloor);
    // The iterate's preconditioner and shiftM get the same diagonal, so the radius means the same
    // length in the warm start, the Newton iteration and the candidate scaling.
    if (rc == 0) rc = nlpSpMatDiagFloor(ctx, H, W->shiftM, options->precFloor);
    if (rc != 0) return rc;
  }
  // Warm start; an empty solve (a zero gradient) leaves zero candidates.
  nlpVecFill(n, 0.0, L->s, 1);
  nlpVecFill(n, 0.0, L->sub, 1);
  it->step = L->sub;
  const int32_t warm = warmStart(ctx, options, it, W);
  if (warm != 0) {
    it->step = W->step;
    return warm;
  }
  W->sigma = L->lambda;
  nlpBlasCopy(n, it->step, 1, W->step, 1);
  it->step = W->step;
  nlpBlasCopy(n, L->ritz, 1, W->eigVec, 1);
  it->gs = dot(n, it->g, W->step);
  // The denominator is at most -1, so there is no division by zero, and the ratio is positive
  // exactly when the subspace model is negative: model -0.5 with qBest -4 gives 0.125.
  const double ratio = L->subspace->model / std::fmin(-1.0, W->qBest);
  nlpVecFill(n, 0.0, W->saved, 1);
  W->haveHard = 0;
  int32_t last = 0;
  if (wantNewton(options, it, W, gnorm, ratio)) {
    last = newtonIteration(ctx, it, W, L);
    if (last == NLP_ERR_NO_MEMORY) return last;
  }
  // The four candidates (and the completed hard-case step when the Newton iteration made
  // one); the smallest model value wins (the first on ties).
  const double* cands[5] = {W->step, L->sub, L->s, W->saved, W->block + 13 * int64_t{n}};
  double* best = W->tmp2;
  double* trial = W->tmp1;
  double qMin = 0.0;
  int32_t chosen = -1;
  // tmp1 and tmp2 hold the trial and the best so far and tmp3 is used inside candidate(), so none
  // of the compared vectors is overwritten. The first one is accepted whatever its value, so best
  // is always filled.
  for (int32_t c = 0; c < 4 + W->haveHard; ++c) {
    const double q = candidate(ctx, it, W, cands[c], trial);
    if (chosen < 0 || q < qMin) {
      qMin = q;
      chosen = c;
      nlpBlasCopy(n, trial, 1, best, 1);
    }
  }
  nlpBlasCopy(n, best, 1, W->step, 1);
  // The products are formed anew because sMs may still describe a Newton step that was not chosen.
  W->sHs = form(ctx, n, it->hessVec, it->hess, W->step, W->tmp3);
  W->sMs = form(ctx, n, W->SM->shiftApply, W->SM->shiftData, W->step, W->tmp3);
  W->gs = dot(n, it->g, W->step);
  it->step = W->step;
  it->sBs = W->sHs;
  it->sMs = W->sMs;
  it->gs = W->gs;
  it->alpha = 1.0;
  W->qBest = std::fmin(W->qBest, W->gs + 0.5 * W->sHs);
  // A factorisation that failed inside the Newton iteration leaves the candidates valid:
  // the run goes on with the best of them.
  return 0;
}
