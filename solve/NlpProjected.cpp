// NlpProjected.cpp - bound classification, the projected problem (build and
// free), bound violation, the bound-scaled optimality measure, scale reset and
// the push of a point inside its bounds.  Layout in NlpProjected.h.
#include "solve/NlpProjected.h"

#include <cmath>

#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpResultOps.h"

namespace {

bool lowerFinite(int32_t code) { return code == NLP_BOUND_LOWER || code == NLP_BOUND_BOTH; }
bool upperFinite(int32_t code) { return code == NLP_BOUND_UPPER || code == NLP_BOUND_BOTH; }

// Fills a set of full length dim with the positions whose code passes test,
// ascending, scales at seg (1.0).  Reports a count that differs from expect.
int32_t collectSet(NlpContext* ctx, NlpIdxSet* set, int32_t dim, int32_t expect, double* seg,
                   const int32_t* codes, bool (*test)(int32_t), int32_t* err) {
  set->dim = dim;
  // The count is taken from the classification before the scan, which then only confirms it.
  set->count = expect;
  if (expect <= 0) return 0;
  set->indices = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(expect, sizeof(int32_t)), err));
  if (!set->indices) return NLP_ERR_NO_MEMORY;
  // The scales are a segment of the shared setScales block, not an allocation of the set's own.
  // nlpIdxSetFree, which frees both arrays, must therefore not be used on these sets.
  set->scales = seg;
  for (int32_t k = 0; k < expect; ++k) seg[k] = 1.0;
  int32_t found = 0;
  JnlLogHandler* log = ctx ? ctx->log : nullptr;
  for (int32_t i = 0; i < dim; ++i) {
    if (!test(codes[i])) continue;
    // The array has room for expect entries, so one match too many ends the scan before it can
    // write past the end. The mismatch is logged but still returns 0, as only a failed allocation
    // is an error here.
    if (found >= expect) {
      if (log) log->print(log, 0, u"Error: ns insufficient.", 0);
      return 0;
    }
    set->indices[found++] = i;  // indices[0..found-1] ascending
  }
  if (found != expect && log)
    log->print(log, 0, u"Error: problem with nlpProjection ns=%d, j=%d", 0, expect, found);
  return 0;
}

bool isTwoSided(int32_t code) { return code == NLP_BOUND_BOTH; }

// The eight set records in allocation order.
void setSlots(NlpProjected* proj, NlpIdxSet** slots[8]) {
  // Build and free both walk this list, so a set record added to NlpProjected must get a slot here
  // to be allocated and released.
  slots[0] = &proj->lowerVars;
  slots[1] = &proj->upperVars;
  slots[2] = &proj->extraVars;
  slots[3] = &proj->twoSidedVars;
  slots[4] = &proj->lowerCons;
  slots[5] = &proj->upperCons;
  slots[6] = &proj->extraCons;
  slots[7] = &proj->twoSidedCons;
}

NlpIdxSet* newSet(NlpContext* ctx, int32_t* err) {
  return static_cast<NlpIdxSet*>(nlpAlloc(ctx, sizeof(NlpIdxSet), err));
}
}  // namespace

// A two-sided entry is counted three times: as lower, as upper and as two-sided. For bounds [0,
// 1], (-inf, 5] and [0, inf) the results are nLower = 2, nUpper = 2 and nTwoSided = 1.
void nlpClassifyBounds(int32_t n, double inf, const double* lo, const double* up, int32_t* codes,
                       int32_t* nLower, int32_t* nUpper, int32_t* nSpare, int32_t* nTwoSided) {
  int32_t nl = 0, nu = 0, nt = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The comparison is strict, so a bound of exactly -inf or beyond counts as absent; the upper
    // side mirrors this.
    const bool hasLo = lo[i] > -inf;  // NaN: infinite
    const bool hasUp = up[i] < inf;
    int32_t code;
    if (hasLo && hasUp) {
      code = NLP_BOUND_BOTH;
      ++nl;
      ++nu;
      ++nt;
    } else if (hasLo) {
      code = NLP_BOUND_LOWER;
      ++nl;
    } else if (hasUp) {
      code = NLP_BOUND_UPPER;
      ++nu;
    } else {
      code = NLP_BOUND_FREE;
    }
    codes[i] = code;
  }
  *nLower = nl;
  *nUpper = nu;
  *nTwoSided = nt;
  if (nSpare) *nSpare = 0;
}

int32_t nlpProjection(NlpContext* ctx, const NlpProblem* problem, NlpProjected* proj,
                      int32_t* err) {
  return nlpProjectionFromArrays(ctx, problem->n, problem->m, problem->xl, problem->xu, problem->cl,
                                 problem->cu, proj, err);
}

// Classifies first, since the counts give the sizes of the blocks allocated afterwards. The four
// bound arrays are borrowed, not copied, and must outlive proj. A failure returns with the pieces
// made so far still attached, for nlpProjectionFree to release; that requires the pointers not yet
// reached to have been null on entry.
int32_t nlpProjectionFromArrays(NlpContext* ctx, int32_t n, int32_t m, const double* xl,
                                const double* xu, const double* cl, const double* cu,
                                NlpProjected* proj, int32_t* err) {
  // Until nlpProjMaxBoundViolation stores real values, the point reads as hugely infeasible.
  proj->maxVarViolation = 1e20;
  proj->maxConViolation = 1e20;
  proj->n = n;
  proj->m = m;
  proj->xl = xl;
  proj->xu = xu;
  proj->cl = cl;
  proj->cu = cu;
  proj->nExtraVar = 0;
  proj->nExtraCon = 0;
  const int32_t errAtStart = *err;
  // Compares with the value on entry, so an error raised earlier by the caller is not taken for a
  // failure here.
  auto failed = [&] { return *err != errAtStart; };
  proj->varCode = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(int32_t)), err));
  if (failed()) return NLP_ERR_NO_MEMORY;
  if (m > 0) {
    proj->conCode = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(m, sizeof(int32_t)), err));
    if (failed()) return NLP_ERR_NO_MEMORY;
  }
  NlpIdxSet** sets[8];
  setSlots(proj, sets);
  for (NlpIdxSet** s : sets) {
    *s = newSet(ctx, err);
    if (failed()) return NLP_ERR_NO_MEMORY;
  }
  int32_t spare = 0;
  nlpClassifyBounds(n, NLP_INFINITY, xl, xu, proj->varCode, &proj->nLowerVar, &proj->nUpperVar, &spare,
                    &proj->nTwoSidedVar);
  // Without rows the classification below is skipped, yet the sums that follow read these counts.
  proj->nLowerCon = proj->nUpperCon = proj->nTwoSidedCon = 0;
  if (m > 0)
    nlpClassifyBounds(m, NLP_INFINITY, cl, cu, proj->conCode, &proj->nLowerCon, &proj->nUpperCon, &spare,
                      &proj->nTwoSidedCon);
  proj->nBounds = proj->nLowerVar + proj->nUpperVar + proj->nLowerCon + proj->nUpperCon;
  proj->nMarks = proj->nBounds;
  proj->total = n + 3 * proj->nBounds;
  // Two-sided entries need a further scale for their own set. With two two-sided variables and one
  // lower-only row, nBounds = 2 + 2 + 1 + 0 = 5, total = 2 + 15 = 17 and setScalesLen = 5 + 2 + 0
  // = 7.
  proj->setScalesLen = proj->nBounds + proj->nTwoSidedVar + proj->nTwoSidedCon;
  proj->setScales =
      static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(proj->setScalesLen, sizeof(double)), err));
  if (failed()) return NLP_ERR_NO_MEMORY;
  double* seg = proj->setScales;
  // The segments lie end to end, each starting where the previous count ends. In the example above
  // the offsets are 0, 2, 4, 5, 5 and 7; an empty segment shares its start with the next one.
  proj->scLowerVars = seg;
  proj->scUpperVars = proj->scLowerVars + proj->nLowerVar;
  proj->scLowerCons = proj->scUpperVars + proj->nUpperVar;
  proj->scUpperCons = proj->scLowerCons + proj->nLowerCon;
  // Both names point at the same segment, so a write through one is seen through the other.
  proj->scTwoSidedVars = proj->scTwoSidedVars2 = proj->scUpperCons + proj->nUpperCon;
  proj->scTwoSidedCons = proj->scTwoSidedCons2 = proj->scTwoSidedVars + proj->nTwoSidedVar;

  // With m = 0 the row sets expect no members, so collectSet returns before it reads the
  // unallocated conCode.
  if (collectSet(ctx, proj->lowerVars, n, proj->nLowerVar, proj->scLowerVars, proj->varCode,
                 lowerFinite, err) ||
      collectSet(ctx, proj->upperVars, n, proj->nUpperVar, proj->scUpperVars, proj->varCode,
                 upperFinite, err) ||
      collectSet(ctx, proj->twoSidedVars, n, proj->nTwoSidedVar, proj->scTwoSidedVars,
                 proj->varCode, isTwoSided, err) ||
      collectSet(ctx, proj->lowerCons, m, proj->nLowerCon, proj->scLowerCons, proj->conCode,
                 lowerFinite, err) ||
      collectSet(ctx, proj->upperCons, m, proj->nUpperCon, proj->scUpperCons, proj->conCode,
                 upperFinite, err) ||
      collectSet(ctx, proj->twoSidedCons, m, proj->nTwoSidedCon, proj->scTwoSidedCons,
                 proj->conCode, isTwoSided, err))
    return NLP_ERR_NO_MEMORY;
  proj->extraVars->dim = n;
  proj->extraCons->dim = m;
  proj->marks =
      static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(proj->nMarks, sizeof(int32_t)), err));
  if (failed()) return NLP_ERR_NO_MEMORY;
  return 0;
}

void nlpProjectionFree(NlpContext* ctx, NlpProjected* proj) {
  if (!proj) return;
  nlpFree(ctx, &proj->marks);
  NlpIdxSet** sets[8];
  setSlots(proj, sets);
  for (NlpIdxSet** s : sets) {
    // A slot is null when the build stopped before reaching it. The indices must go before the
    // record that holds their pointer.
    if (*s) {
      nlpFree(ctx, &(*s)->indices);  // scales live in setScales
      nlpFree(ctx, s);
    }
  }
  nlpFree(ctx, &proj->varCode);
  nlpFree(ctx, &proj->setScales);
  nlpFree(ctx, &proj->conCode);
}

// Relies on the codes and borrowed bound arrays stored by the build, and c is not read when m is
// 0. The variable and row maxima are also kept in proj.
void nlpProjMaxBoundViolation(NlpContext*, NlpProjected* proj, const double* x, const double* c,
                              double* varViol, double* conViol, double* maxViol) {
  double v = 0.0;
  for (int32_t i = 0; i < proj->n; ++i) {
    const int32_t code = proj->varCode[i];
    v = nlpWorseViolation(v, nlpBoundViolation(x[i], proj->xl[i], proj->xu[i], lowerFinite(code),
                                               upperFinite(code)));
  }
  proj->maxVarViolation = v;
  *varViol = v;
  double w = 0.0;
  for (int32_t i = 0; i < proj->m; ++i) {
    const int32_t code = proj->conCode[i];
    w = nlpWorseViolation(w, nlpBoundViolation(c[i], proj->cl[i], proj->cu[i], lowerFinite(code),
                                               upperFinite(code)));
  }
  proj->maxConViolation = w;
  *conViol = w;
  *maxViol = nlpWorseViolation(v, w);
}

// Weighs the gradient by the distance to the nearer finite bound and adds a penalty when descent
// points away from that bound. With bounds [0, 10] and x = 1, g = 2 gives 2, while g = -2 gives 2
// + 2 = 4. At x = 0 a positive g gives 0.
double nlpProjOptimalityMeasure(int32_t n, const double* lo, const double* x, const double* up,
                                const double* g) {
  double best = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const bool hasLo = lo[i] > -NLP_INFINITY, hasUp = up[i] < NLP_INFINITY;
    double t;
    if (!hasLo && !hasUp) {
      t = std::fabs(g[i]);
    } else if (hasLo && (!hasUp || x[i] <= (lo[i] + up[i]) / 2.0)) {
      t = std::fabs((x[i] - lo[i]) * g[i]) + std::fmax(-g[i], 0.0);
    } else {
      t = std::fabs((up[i] - x[i]) * g[i]) + std::fmax(g[i], 0.0);
    }
    best = std::fmax(best, t);
  }
  return best;
}

int32_t nlpProjResetScales(NlpContext*, NlpProjected* proj) {
  // The sets' scales and the sc pointers refer into this block, so one pass resets them together.
  for (int32_t k = 0; k < proj->setScalesLen; ++k) proj->setScales[k] = 1.0;
  for (int32_t k = 0; k < proj->nMarks; ++k) proj->marks[k] = 0;
  return 0;
}

// Margins: sl = 0.01*max(1, |lo|), su = 0.01*max(1, |up|), d = 0.01*(up - lo).
// Two-sided: below lo + min(sl, d) goes there, else above up - min(su, d) goes
// there; lower only: below lo + sl; upper only: above up - su; free: nothing.
int32_t nlpPushInsideBounds(int32_t n, double* x, const double* lo, const double* up,
                            const int32_t* codes) {
  int32_t moved = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double sl = 0.01 * std::fmax(1.0, std::fabs(lo[i]));
    const double su = 0.01 * std::fmax(1.0, std::fabs(up[i]));
    const double d = 0.01 * (up[i] - lo[i]);
    switch (codes[i]) {
      case NLP_BOUND_BOTH:
        // The width term d keeps the two margins from crossing in a narrow box: for [0, 0.5] both
        // are 0.005, not 0.01. For [0, 1000] the margins are 0.01 and 10, so 999 moves to 990.
        // Equal bounds give d = 0 and x lands on them. A NaN fails both tests and stays;
        // nlpFiniteStart replaces such entries.
        if (x[i] < lo[i] + std::fmin(sl, d)) {
          x[i] = lo[i] + std::fmin(sl, d);
          ++moved;
        } else if (x[i] > up[i] - std::fmin(su, d)) {
          x[i] = up[i] - std::fmin(su, d);
          ++moved;
        }
        break;
      case NLP_BOUND_LOWER:
        if (x[i] < lo[i] + sl) {
          x[i] = lo[i] + sl;
          ++moved;
        }
        break;
      case NLP_BOUND_UPPER:
        if (x[i] > up[i] - su) {
          x[i] = up[i] - su;
          ++moved;
        }
        break;
      default:
        break;
    }
  }
  return moved;
}

// Replaces only NaN and infinite entries; a finite value outside its bounds is kept. The
// replacement lies on the bound itself, so nlpPushInsideBounds has to run afterwards if an
// interior point is needed.
int32_t nlpFiniteStart(int32_t n, double* x, const double* lo, const double* up) {
  int32_t replaced = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i])) continue;
    // The lower bound wins when both are finite: [2, 8] gives 2, (-inf, 5] gives 5 and a free
    // variable gives 0.
    x[i] = lo[i] > -NLP_INFINITY ? lo[i] : (up[i] < NLP_INFINITY ? up[i] : 0.0);
    ++replaced;
  }
  return replaced;
}
