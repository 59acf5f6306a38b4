// NlpIPMSetup.cpp - creation, carving and release of the interior-point
// records, and the bound-term gather/scatter helpers.  Layouts in NlpIPMSetup.h.
#include "ipm/NlpIPMSetup.h"

#include "core/NlpContext.h"
#include "core/nlpCodes.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/nlpVec.h"
#include "quasinewton/NlpLMQN.h"
#include "solve/nlpLDLThreads.h"
#include "solve/NlpEval.h"
#include "solve/NlpIdxSet.h"
#include "solve/NlpProjected.h"
#include "solve/nlpLDLThreads.h"

namespace {

// A count of zero or less returns null without touching err, so null alone does not mean failure.
// Callers compare *err with the value it had on entry, and test the pointer before carving views
// from it.
double* allocDoubles(NlpContext* ctx, int64_t count, int32_t* err) {
  if (count <= 0) return nullptr;
  return static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(double)), err));
}

template <class T>
T* allocRecord(NlpContext* ctx, int32_t* err) {
  return static_cast<T*>(nlpAlloc(ctx, sizeof(T), err));
}

// Class segment pointers of a bound-term vector v.
void segments(const NlpProjected* p, double* v, double* seg[4]) {
  // Segments follow the class order of nlpIPMClassSets. With 3 lower and 2 upper variable bounds
  // and 1 lower row bound, they start at offsets 0, 3, 5 and 6. A null v gives four null segments
  // instead of offsets from null.
  seg[0] = v;
  seg[1] = v ? v + p->nLowerVar : nullptr;
  seg[2] = v ? seg[1] + p->nUpperVar : nullptr;
  seg[3] = v ? seg[2] + p->nLowerCon : nullptr;
}

// Builds a Jacobian view over J (not owned) or over an owned copy shaped like
// J (copy = 1).  Returns 0 or -100.
int32_t jacScaleCreate(NlpContext* ctx, NlpProjected* p, NlpSpMat* J, int32_t copy,
                       NlpIPMJacScale* js, int32_t* err) {
  // Failure is judged as a change of *err from this value, so a code that was already set on entry
  // is not mistaken for a new one.
  const int32_t at = *err;
  const int32_t n = p->n, m = p->m, nS = p->nBounds, N = p->total;
  js->projected = p;
  if (copy) {
    js->J = allocRecord<NlpSpMat>(ctx, err);
    if (*err != at) return -100;
    // Set before the matrix is created, so that jacScaleFree still releases the record when
    // nlpSpMatCreate fails.
    js->ownsJ = 1;
    if (nlpSpMatCreate(ctx, J->nRows, J->nCols, J->nzMax, js->J, err) != 0 || *err != at)
      return -100;
  } else {
    // Borrowed: this view sees the values of the caller's matrix, and jacScaleFree leaves J alone
    // unless ownsJ is set.
    js->J = J;
  }
  js->vectors = allocDoubles(ctx, 2 * (int64_t)n + m, err);
  js->activeMask = allocRecord<NlpSpMat>(ctx, err);
  if (*err != at) return -100;
  if (nlpSpMatCreate(ctx, N, N, N, js->activeMask, err) != 0 || *err != at) return -100;
  if (N > 0) nlpSpMatSetIdentity(ctx, js->activeMask);
  // The identity has one stored value per column, so its value array doubles as a vector of length
  // N. Writing through Dx, Ds, Dy or Dz changes the diagonal of activeMask directly; the segments
  // start at 0, n, n + nS and n + 2 nS.
  double* d = js->activeMask->values;
  js->Dx = d;
  js->Ds = d ? d + n : nullptr;
  js->Dy = d ? d + n + nS : nullptr;
  js->Dz = d ? d + n + 2 * nS : nullptr;
  js->rowNorm = allocDoubles(ctx, nS, err);
  if (*err != at) return -100;
  nlpVecFill(nS, -1e20, js->rowNorm, 1);
  js->rowNormMax = js->rowNormScaledMax = -11111.0;
  return 0;
}

// Accepts a null or partly built view. The contents of a matrix go before the record that holds
// them, and the Dx to Dz pointers need no release because they point into activeMask.
void jacScaleFree(NlpContext* ctx, NlpIPMJacScale** jsp) {
  NlpIPMJacScale* js = *jsp;
  if (!js) return;
  nlpFree(ctx, &js->rowNorm);
  if (js->activeMask) nlpSpMatFree(ctx, js->activeMask);
  nlpFree(ctx, &js->activeMask);
  if (js->ownsJ && js->J) {
    nlpSpMatFree(ctx, js->J);
    nlpFree(ctx, &js->J);
  }
  nlpFree(ctx, &js->vectors);
  nlpFree(ctx, jsp);
}

}  // namespace

// ---- bound-term helpers -------------------------------------------------------------

void nlpIPMClassSets(const NlpProjected* p, const NlpIdxSet* sets[4]) {
  // This order defines the numbering of the bound terms. The segment pointers, the term lookups
  // and the gather and scatter offsets all depend on it, so a change here must be made in
  // segments() too.
  sets[0] = p->lowerVars;
  sets[1] = p->upperVars;
  sets[2] = p->lowerCons;
  sets[3] = p->upperCons;
}

int32_t nlpIPMTermCount(const NlpProjected* p) { return p->nBounds; }

// Walks the classes, subtracting each count until i falls inside one. With counts 3, 2, 1, 4, term
// 4 becomes 4 - 3 = 1, which is entry 1 of class 1 (upper variable bounds). An i past the last
// term, 10 here, returns -1 and sets *index to -1.
int32_t nlpIPMTermClass(const NlpProjected* p, int32_t i, int32_t* index) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  for (int32_t c = 0; c < 4; ++c) {
    if (i < sets[c]->count) {
      *index = sets[c]->indices[i];
      return c;
    }
    i -= sets[c]->count;
  }
  *index = -1;
  return -1;
}

// Requires 0 <= i < nBounds: the walk stops at the last class without checking its count. The
// result refers to the stored scale, so a caller can change it even through a const p.
double& nlpIPMTermScale(const NlpProjected* p, int32_t i) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  int32_t c = 0;
  while (c < 3 && i >= sets[c]->count) i -= sets[c++]->count;
  return sets[c]->scales[i];
}

void nlpIPMBoundExpressions(const NlpProjected* p, const double* x, const double* c, double* b) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  int32_t i = 0;
  for (int32_t cls = 0; cls < 4; ++cls) {
    const NlpIdxSet* set = sets[cls];
    const double* v = cls < 2 ? x : c;
    const double* bound = cls == 0 ? p->xl : cls == 1 ? p->xu : cls == 2 ? p->cl : p->cu;
    const double sign = (cls == 0 || cls == 2) ? 1.0 : -1.0;
    for (int32_t k = 0; k < set->count; ++k, ++i) {
      const int32_t j = set->indices[k];
      // The sign makes the value positive strictly inside the bound for lower and upper classes
      // alike. An upper bound of 5 with v = 3 and scale 2 gives 2 * -1 * (3 - 5) = 4.
      b[i] = set->scales[k] * sign * (v[j] - bound[j]);
    }
  }
}

// Maps a bound-term vector back to variables (vx) and rows (vc); either output may be null and is
// then skipped. Lower terms enter with +1 and upper terms with -1, the signs of
// nlpIPMBoundExpressions, so an entry bounded on both sides collects the difference of its two
// terms. The outputs are zeroed first because the scatters accumulate.
void nlpIPMScatterBoundTerms(const NlpProjected* p, const double* v, double* vx, double* vc) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  const int32_t o1 = sets[0]->count, o2 = o1 + sets[1]->count, o3 = o2 + sets[2]->count;
  if (vx) {
    nlpVecFill(p->n, 0.0, vx, 1);
    nlpIdxScatterAxpy(1.0, sets[0], v, vx);
    nlpIdxScatterAxpy(-1.0, sets[1], v + o1, vx);
  }
  if (vc) {
    nlpVecFill(p->m, 0.0, vc, 1);
    nlpIdxScatterAxpy(1.0, sets[2], v + o2, vc);
    nlpIdxScatterAxpy(-1.0, sets[3], v + o3, vc);
  }
}

// The opposite direction of nlpIPMScatterBoundTerms with the same signs, multiplied by a. The
// whole output is cleared first, so passing null for u or v leaves the variable or row terms at
// zero rather than at old values.
void nlpIPMGatherBoundTerms(const NlpProjected* p, double a, const double* u, const double* v,
                            double* out) {
  const NlpIdxSet* sets[4];
  nlpIPMClassSets(p, sets);
  const int32_t o1 = sets[0]->count, o2 = o1 + sets[1]->count, o3 = o2 + sets[2]->count;
  nlpVecFill(p->nBounds, 0.0, out, 1);
  if (u) {
    nlpIdxGatherAxpy(a, sets[0], u, out);
    nlpIdxGatherAxpy(-a, sets[1], u, out + o1);
  }
  if (v) {
    nlpIdxGatherAxpy(a, sets[2], v, out + o2);
    nlpIdxGatherAxpy(-a, sets[3], v, out + o3);
  }
}

// ---- iterate ----------------------------------------------------------------------------

void nlpIPMIterateLayout(const NlpProjected* p, NlpIPMIterate* it, double* block, int32_t flag) {
  // Order in the block: x, s, y, z, then with flag 1 the multipliers xMult and cMult. For n = 2, m
  // = 1, nS = 3 the offsets are 0, 2, 5, 8, 11 and 13, and the length is 14. Any other flag needs
  // just the first n + 3 nS entries.
  const int32_t n = p->n, nS = p->nBounds;
  it->block = block;
  it->x = block;
  it->s = block + n;
  it->y = block + n + nS;
  it->z = block + n + 2 * nS;
  segments(p, it->s, it->sSeg);
  segments(p, it->y, it->ySeg);
  segments(p, it->z, it->zSeg);
  it->yEnd = it->y + nS;
  it->xMult = flag == 1 ? block + n + 3 * nS : nullptr;
  it->cMult = flag == 1 ? block + 2 * n + 3 * nS : nullptr;
}

int32_t nlpIPMIterateCreate(NlpContext* ctx, const double* x0, const NlpProjected* p,
                            NlpIPMIterate* it, int32_t* err) {
  const int32_t at = *err;
  const int64_t len = 2 * (int64_t)p->n + p->m + 3 * (int64_t)p->nBounds;
  // At least one double is requested, so here a null block can be treated as a failure even for an
  // empty problem.
  double* block = allocDoubles(ctx, len > 0 ? len : 1, err);
  if (*err != at || !block) return -100;
  // Owner marks the allocation to release, while block is merely the base of the views. An iterate
  // laid out over someone else's storage by nlpIPMIterateLayout alone does not get an owner from
  // it.
  it->owner = block;
  nlpIPMIterateLayout(p, it, block, 1);
  for (int32_t j = 0; j < p->n; ++j) it->x[j] = x0 ? x0[j] : 0.0;
  return 0;
}

// Releases the storage through owner. The views x, s, y, z and the multipliers are not reset, so
// they must not be used afterwards.
void nlpIPMIterateFree(NlpContext* ctx, NlpIPMIterate* it) {
  if (!it) return;
  nlpFree(ctx, &it->owner);
  it->block = nullptr;
}

// The negated comparisons also reject NaN, which a test for s <= 0 would let pass. A problem
// without bound terms counts as interior.
int32_t nlpIPMIterateIsInterior(const NlpProjected* p, const NlpIPMIterate* it) {
  for (int32_t i = 0; i < p->nBounds; ++i)
    if (!(it->s[i] > 0.0) || !(it->z[i] > 0.0)) return 0;
  return 1;
}

// Carves the residual and gradient vectors from one block. Some names overlap on purpose: rD
// covers rDx followed by rDs, and gradM covers its x, s, y and z parts, so a whole vector can be
// handled in one call. Scratch takes what remains, so the allocation in nlpIPMSetupCreate must
// grow with any vector added here.
void nlpIPMKKTVectorLayout(const NlpProjected* p, NlpIPMMeasures* ms, double* block) {
  const int32_t n = p->n, nS = p->nBounds, N = p->total;
  double* q = block;
  ms->rD = q;
  ms->rDx = q;
  ms->rDs = q + n;
  q += n + nS;
  ms->rP = q;
  q += nS;
  ms->rC = q;
  q += nS;
  ms->rB = q;
  q += nS;
  ms->sz = q;
  q += nS;
  ms->pi = q;
  q += nS;
  ms->piZ = q;
  q += nS;
  ms->yDiff = q;
  q += nS;
  ms->rPCopy = q;
  q += nS;
  ms->gradM = q;
  ms->gradMx = q;
  ms->gradMs = q + n;
  ms->gradMy = q + n + nS;
  ms->gradMz = q + n + 2 * nS;
  q += N;
  ms->scratch = q;
}

// ---- set-up -------------------------------------------------------------------------------

int32_t nlpIPMSetupCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                          NlpResult* result, NlpIPMSetup* su, int32_t* err) {
  // Error returns release nothing; what was already attached stays in su for nlpIPMSetupFree,
  // whose null tests need pointers that start out null.
  const int32_t at = *err;
  auto failed = [&] { return *err != at; };
  su->muE = su->muI = 1.0;
  su->startMoves = 0;
  su->projected = allocRecord<NlpProjected>(ctx, err);
  if (failed()) return -100;
  // The projection comes first because its n, m, nBounds and total size the allocations that
  // follow.
  if (nlpProjection(ctx, problem, su->projected, err) != 0 || failed()) return -100;
  NlpProjected* p = su->projected;
  const int32_t n = p->n, m = p->m, nS = p->nBounds, N = p->total;
  su->nS = nS;
  su->N = N;
  su->options = options;
  su->result = result;
  su->problem = problem;
  su->reportOptimal = 1;
  su->finalObjective = nlpMissingValue();

  su->eval = allocRecord<NlpEval>(ctx, err);
  if (failed()) return -100;
  nlpEvalCreate(ctx, problem, options, result, su->eval, err);
  if (failed()) return -100;
  su->eval->projected = p;
  su->eval->derivsOnly = 1;  // gradients without a second objective value

  NlpIPMMeasures* ms = su->measures = allocRecord<NlpIPMMeasures>(ctx, err);
  if (failed()) return -100;
  ms->owner = allocDoubles(ctx, 4 * (int64_t)n + m + 16 * (int64_t)nS, err);
  if (failed()) return -100;
  if (ms->owner) nlpIPMKKTVectorLayout(p, ms, ms->owner);
  ms->gradMxNorm = ms->gLNorm = ms->gradMsNorm = ms->rDsNorm2 = 1e20;
  ms->gradMyNorm = ms->rPNorm2 = ms->gradMzNorm = ms->compNorm = 1e20;
  ms->piGap = ms->piZGap = 1e20;
  ms->infeas = nlpMissingValue();

  su->jac = allocRecord<NlpIPMJacScale>(ctx, err);
  if (failed()) return -100;
  if (jacScaleCreate(ctx, p, &su->eval->jac, 0, su->jac, err) != 0) return -100;

  NlpIPMLagrTerms* lg = su->lagr = allocRecord<NlpIPMLagrTerms>(ctx, err);
  if (failed()) return -100;
  lg->projected = p;
  lg->eval = su->eval;
  lg->block = allocDoubles(ctx, (int64_t)n + m + 2 * (int64_t)nS, err);
  if (failed()) return -100;
  if (lg->block) {
    lg->hx = lg->block;
    lg->hMult = lg->block + n;
    lg->yMix = lg->block + n + m;
  }

  NlpIPMKKT* kk = su->kkt = allocRecord<NlpIPMKKT>(ctx, err);
  if (failed()) return -100;
  kk->projected = p;
  // Each "q +=" steps over the previous vector before assigning the next. For n = 2, m = 1, nS = 3
  // the starts are cWeight 0, xDiag 1, aW 3, w 6, t 9, rhs 12, sol 15 and sOverZUsed 18, ending at
  // 21 = 3 (n + m) + 4 nS.
  kk->block = allocDoubles(ctx, 3 * ((int64_t)n + m) + 4 * (int64_t)nS, err);
  if (failed()) return -100;
  if (kk->block) {
    double* q = kk->block;
    kk->cWeight = q;
    kk->xDiag = q += m;
    kk->aW = q += n;
    kk->w = q += nS;
    kk->t = q += nS;
    kk->rhs = q += nS;
    kk->rhsX = q;
    kk->rhsC = q + n;
    kk->sol = q += n + m;
    kk->solX = q;
    kk->solC = q + n;
    kk->sOverZUsed = q + n + m;
  }
  kk->kkt = allocRecord<NlpKKTSystem>(ctx, err);
  if (failed()) return -100;
  const int32_t rc = nlpKKTCreate(ctx, n, m, n + su->eval->hess.nzMax, su->eval->jac.nzMax, m,
                                  nlpLDLEngineThreads(ctx->options), kk->kkt, err);
  if (failed()) return -100;
  // A nonzero code that came without a change of *err is passed on as it is instead of becoming
  // -100.
  if (rc != 0) return rc;
  kk->jacCopy = allocRecord<NlpIPMJacScale>(ctx, err);
  if (failed()) return -100;
  // Unlike su->jac, this view has its own matrix, so its values can differ from the evaluated
  // Jacobian.
  if (jacScaleCreate(ctx, p, &su->eval->jac, 1, kk->jacCopy, err) != 0) return -100;

  double* diag = allocDoubles(ctx, (int64_t)n + 4 * (int64_t)nS, err);
  su->work = allocDoubles(ctx, (int64_t)n + m + 4 * (int64_t)nS, err);
  if (failed()) return -100;
  if (diag) {
    // sOverZ is the base of the shared block, so freeing it releases hDiag, zScaled, muERep and
    // sOverZCopy too. kktDiag and hDiag are the same storage: a write to one changes the other.
    su->sOverZ = diag;
    su->kktDiag = su->hDiag = diag + nS;
    su->zScaled = su->hDiag + n;
    su->muERep = su->zScaled + nS;
    su->sOverZCopy = su->muERep + nS;
  }
  // ye is the last nS entries of work, so temporary use of work must stay within the first n + m +
  // 3 nS entries to keep ye intact.
  su->ye = su->work ? su->work + n + m + 3 * nS : nullptr;

  // A buffer supplied by the caller is kept. One allocated here belongs to result, and
  // nlpIPMSetupFree does not release it.
  if (!result->x) {
    result->x = allocDoubles(ctx, n, err);
    if (failed()) return -100;
  }
  for (int32_t j = 0; j < n; ++j) result->x[j] = result->startX ? result->startX[j] : 0.0;
  su->useDense_LBFGS = 0;
  const int32_t ht = options->HESSTYPE;
  if (ht == NLP_HESS_DENSE_QN || ht == NLP_HESS_LIMITED) {
    su->lmqn = allocRecord<NlpLMQN>(ctx, err);
    if (failed()) return -100;
    NlpSpMat* J = &su->eval->jac;
    if (nlpLMQNCreate(ctx, options, n, J->nRows, J->nCols, J->nzMax, J, su->lmqn, err,
                      su->useDense_LBFGS) != 0 ||
        failed())
      return -100;
  }
  return 0;
}

void nlpIPMSetupFree(NlpContext* ctx, NlpIPMSetup* su) {
  if (!su) return;
  if (su->lmqn) {
    nlpLMQNFree(ctx, su->lmqn);
    nlpFree(ctx, &su->lmqn);
  }
  if (su->lagr) nlpFree(ctx, &su->lagr->block);
  nlpFree(ctx, &su->work);
  su->ye = nullptr;
  nlpFree(ctx, &su->sOverZ);
  su->kktDiag = su->hDiag = su->zScaled = su->muERep = su->sOverZCopy = nullptr;
  if (su->measures) nlpFree(ctx, &su->measures->owner);
  nlpFree(ctx, &su->measures);
  if (su->eval) nlpEvalFree(ctx, su->eval);
  nlpFree(ctx, &su->eval);
  if (su->projected) nlpProjectionFree(ctx, su->projected);
  nlpFree(ctx, &su->projected);
  nlpFree(ctx, &su->lagr);
  // The evaluation record, whose Jacobian this view borrows, is already gone; that works because
  // jacScaleFree follows J only when ownsJ is set.
  jacScaleFree(ctx, &su->jac);
  if (su->kkt) {
    jacScaleFree(ctx, &su->kkt->jacCopy);
    // The contents of the KKT system go before its record, and both before su->kkt, which holds
    // the pointers to them.
    if (su->kkt->kkt) nlpKKTFree(ctx, su->kkt->kkt);
    nlpFree(ctx, &su->kkt->kkt);
    nlpFree(ctx, &su->kkt->block);
  }
  nlpFree(ctx, &su->kkt);
}
