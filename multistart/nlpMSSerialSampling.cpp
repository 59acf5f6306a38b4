// nlpMSSerialSampling.cpp - random steps, point evaluation, batch selection
// and the local-solve step shared by the serial samplers.  Contracts in
// nlpMSSerialSampling.h.
#include "multistart/nlpMSSerialSampling.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpResultOps.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialClassify.h"
#include "multistart/nlpMSSerialLoop.h"
#include "solve/NlpEval.h"
#include "solve/NlpLocalSolver.h"

namespace {

constexpr double kHuge = 1.157920892373162e77;  // 2^256
// Stands in for a callback's zero code when its values turn out unusable, and also when the
// constraints have no buffer to be written to.
constexpr int32_t kBadValue = -11111;

bool present(double v) { return !nlpIsMissing(v); }

bool tooLarge(double v) { return !(std::fabs(v) <= kHuge); }  // NaN too

double distance(const double* a, const double* b, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

// Region test: clears outside when c lies inside a known minimum's region.
void regionTest(NlpMSSerialState* state, const double* c, int32_t constrained) {
  for (NlpMSSerialMinimum* m = state->minima; m; m = m->next) {
    // Without constraints the blocked share of the radius grows with the hits: 0 hits give 0.5, 10
    // hits give 0.6, and from 25 hits on it stays at 0.75.
    const double factor =
        constrained ? 0.75 : 0.5 + std::fmin(0.25, double(m->hits) / 100.0);
    if (distance(c, m->points, state->n) < factor * m->radius) {
      state->outside = 0;
      return;
    }
  }
}

// The comparison is strict, so an infeasibility equal to feasTol does not count as feasible, and a
// missing objective rules the result out as well.
bool feasible(const NlpResult* res, double feasTol) {
  return present(res->infeas) && feasTol > res->infeas && present(res->objective);
}

void register_(NlpContext* ctx, NlpMSSerialState* state, NlpMSSerialSettings* settings,
               NlpResult* res, NlpLocalSolver* ls, int32_t index) {
  // The minima list comes first, and its return code replaces whatever status the state held; the
  // incumbent update then takes the same result under the solve's 1-based index.
  state->status = nlpMSSerialMinima(ctx, state, settings, res, ls);
  nlpMSSerialIncumbent(state, res, index, 1, 1);
}

}  // namespace

double nlpMSMinStdNext(int64_t* gen) {
  int64_t x = *gen & 0xffffffff;
  // 2147483647 = 16807 * 127773 + 2836, so the difference is congruent to 16807 x and at most one
  // correction is needed. State 1 gives 16807; state 127773 gives -2836, corrected to 2147480811.
  // State 0 maps to itself, so a seed whose low 32 bits are zero yields 0 on each draw.
  x = 16807 * (x % 127773) - 2836 * (x / 127773);
  if (x < 0) x += 2147483647;
  *gen = x;
  return double(x) * 4.656612875e-10;
}

int32_t nlpMSIntDraw(int64_t* gen, int32_t a, int32_t b) {
  const double u = nlpMSMinStdNext(gen);
  // Stretching the range by half a unit at both ends gives each integer an interval of equal
  // width. With a = 0, b = 3 and u = 0.5, v is 1.5 and the draw is 2.
  const double v = (a - 0.5) * (1.0 - u) + (b + 0.5) * u;
  double r = std::round(v);
  // The clamp matters at the ends: u = 0 with a = 0 gives v = -0.5, which rounds to -1 and is
  // brought back to 0.
  if (r < a) r = a;
  if (r > b) r = b;
  return int32_t(r);
}

void nlpMSSerialEvalPoint(NlpContext* ctx, NlpMSSerialState* state, NlpLocalSolver* ls,
                          const double* x, int32_t* objCode, int32_t* conCode,
                          double* violation) {
  const NlpProblem* prb = ctx->problem;
  NlpEval* ev = ls->eval;
  // DBL_MAX lies above kHuge, so a callback that returns 0 without writing a value still ends up
  // with kBadValue.
  state->fValue = DBL_MAX;
  int32_t code = state->evalFn(state, x, &state->fValue, state->grad);
  if (code == 0) {
    double g = 0.0;
    for (int32_t j = 0; j < state->n; ++j) g = std::fmax(g, std::fabs(state->grad[j]));
    if (tooLarge(state->fValue) || tooLarge(g)) code = kBadValue;
  }
  if (ev) ev->objRc = code;
  *objCode = code;
  *conCode = 0;
  *violation = 0.0;
  // Without general constraints only the bounds can be violated, and they are measured even when
  // the objective failed.
  if (prb->m <= 0) {
    nlpMaxViolation(prb, x, nullptr, violation);
    return;
  }
  *violation = DBL_MAX;
  double* c = ev ? ev->cRaw : nullptr;
  // DBL_MAX is already in place as the violation here, so a point that cannot be checked never
  // looks feasible.
  if (!c) {
    *conCode = kBadValue;
    return;
  }
  // The constraints are evaluated whatever the objective returned; the two codes are independent
  // and the caller must test both.
  code = prb->conFn(ctx->evalHandle, x, c, nullptr);
  if (code == 0) {
    for (int32_t i = 0; i < prb->m; ++i)
      if (tooLarge(c[i])) code = kBadValue;
  }
  if (ev) ev->conRc = code;
  *conCode = code;
  if (code == 0) nlpMaxViolation(prb, x, c, violation);
}

int32_t nlpMSSerialSelect(const double* values, int32_t count, double M, double* threshold) {
  *threshold = -DBL_MAX;
  if (count <= 0) return 0;  // no kept point, no start point
  // The factor is chosen by sign so that a * M lies below M either way: 0.75 * 10 = 7.5 and 1.25 *
  // -4 = -5.
  const bool up = M >= 0.0;
  double a = up ? 0.75 : 1.25;
  auto below = [&](double t) {
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i)
      if (values[i] < t) ++k;
    return k;
  };
  // Looks for a threshold that splits the values. For 2, 6, 10 with M = 10, 7.5 has two values
  // below it and is kept. For 8, 9, 10 nothing is below 7.5, so a becomes 1.0 and the threshold 10
  // selects 8 and 9. A single value equal to M, or several equal ones, selects nothing.
  for (int32_t pass = 1;; ++pass) {
    const int32_t k = below(a * M);
    if (k > 0 && k < count) break;
    // The two rules exclude each other: none below gives 1.0, all below moves on.
    if (k == 0)
      a = 1.0;
    else
      a *= up ? 0.75 : 1.25;
    // The pass count ends the search only once a is 1.0, at the fourth pass; while a is still
    // being scaled, the loop runs until the count changes.
    if (!((up ? a < 1.0 : a > 1.0) || pass + 1 < 5)) break;
  }
  *threshold = a * M;
  // The stratified sampler repeats this strict comparison against the stored threshold instead of
  // using the count, so both tests must stay the same.
  return below(*threshold);
}

int32_t nlpMSSerialSamplerStep(NlpContext* ctx, NlpOptions* options, NlpResult* res,
                               NlpMSSerialState* state, NlpMSSerialSettings* settings,
                               NlpLocalSolver* ls, const double* c, int32_t constrained) {
  const int32_t n = state->n;
  if (nlpMSSerialSticky(ls)) return NLP_STATUS_FAILURE;
  if (state->solveCount == settings->pickSolve) {
    nlpMSSerialPick(state, res);
    return NLP_MS_STEP_PICKED;
  }
  for (int32_t j = 0; j < n; ++j) state->recX[j] = c[j];
  // A draw made since the last start point (a top-up draw of the constrained
  // sampler) may have cleared the flag: each start point is judged afresh.
  state->outside = 1;
  regionTest(state, c, constrained);
  for (int32_t j = 0; j < n; ++j) state->startPoint[j] = c[j];
  // Tested after the start point has been stored, so that array already holds c when the budget
  // turns out to be spent.
  if (state->solveCount >= settings->maxSolves) {
    state->status = NLP_STATUS_ITER_LIMIT;
    return NLP_STATUS_ITER_LIMIT;
  }
  if (state->outside == 0) {
    // A skipped point costs no budget, since solveCount stays as it is, but the time check below
    // still applies to it.
    state->outside = 1;
    ++state->skipped;
  } else {
    int32_t st = 0;
    const int32_t rc = nlpMSSerialLocalSolve(ctx, ls, state, settings, &st);
    // Taken before solveCount is raised, so the first solve counted has index 1; both
    // registrations below use the same index.
    const int32_t index = state->solveCount + 1;
    if (rc == 0) {
      state->lastStatus = st;
      // One solve with any other status clears the flag, which the driver otherwise turns into an
      // evaluation failure for the whole run.
      if (st != NLP_RC_EVAL_FAILED) state->allFailed = 0;
      ls->code = nlpMSSerialClassify(ctx, ls, state, st, settings);
      if (res->soln_status == NLP_STATUS_UNBOUNDED) state->unbounded = 1;
      if (ls->sawCandidate == 1 && feasible(res, settings->feasTol))
        register_(ctx, state, settings, res, ls, index);
    } else {
      state->lastStatus = NLP_STATUS_FAILURE;
      ls->code = nlpMSSerialClassify(ctx, ls, state, NLP_STATUS_FAILURE, settings);
    }
    if (settings->logMode == 21) nlpMSSerialLog(ctx, ls, state, settings);
    ++state->solveCount;
    if (constrained) {
      if (state->lastStatus == NLP_STATUS_OPTIMAL) state->status = NLP_STATUS_OPTIMAL;
      // The solve's own code stands unless it is no solution status (2 to 8).
      if (state->lastStatus >= NLP_STATUS_OPTIMAL && state->lastStatus <= NLP_STATUS_FAILURE)
        res->soln_status = ls->code = state->lastStatus;
      // This can register the same solve a second time, and register_ then overwrites the status
      // set just above.
      if (res->valid > 0 && feasible(res, settings->feasTol))
        register_(ctx, state, settings, res, ls, index);
    } else if (state->lastStatus == NLP_STATUS_OPTIMAL) {
      state->status = res->soln_status = ls->code = NLP_STATUS_OPTIMAL;
    }
    nlpMSSerialProgress(ctx, ls, state, settings);
  }
  if (nlpMSSerialTimeUp(state, options)) {
    state->status = res->soln_status = NLP_STATUS_TIME_LIMIT;
    return NLP_MS_STEP_END_BATCH;
  }
  if (settings->stopAtOptimal == 1 && res->soln_status == NLP_STATUS_OPTIMAL)
    return NLP_MS_STEP_END_BATCH;
  return NLP_MS_STEP_NEXT;
}

int32_t nlpMSSerialRunBatches(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                              NlpResult* res, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls,
                              const NlpMSBatchSource* source) {
  const int32_t n = problem->n;
  // One generator state runs through all batches and into the closing loop, so later draws
  // continue the sequence instead of repeating it.
  int64_t gen = seed;
  nlpMSSerialFirstSolve(ctx, state, settings, res, ls);
  if (source->stickyFirst && nlpMSSerialSticky(ls)) return NLP_STATUS_FAILURE;
  if (nlpMSSerialTimeUp(state, options)) {
    state->status = res->soln_status = NLP_STATUS_TIME_LIMIT;
    nlpMSSerialFinish(state, res, ls);
    return NLP_STATUS_TIME_LIMIT;
  }
  const bool stopOptimal = settings->stopAtOptimal == 1;
  if (stopOptimal && res->soln_status == NLP_STATUS_OPTIMAL) {
    nlpMSSerialFinish(state, res, ls);
    return 0;
  }
  int32_t err = 0;
  // A failed allocation does not end the run: with a null point the inner loop is passed over and
  // control still reaches the closing loop.
  double* point = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
  // With maxSolves = 10 and a batch size of 4 there are 2 batches, and 2 solves are left for the
  // closing loop.
  const int32_t batches = settings->maxSolves / source->batchSize;
  int32_t outcome = -1;  // -1: the batches ran out; else what the run returns
  for (int32_t b = 0; b < batches && outcome < 0; ++b) {
    if (nlpMSSerialSticky(ls)) {
      outcome = NLP_STATUS_FAILURE;
      break;
    }
    if (state->solveCount == settings->pickSolve) {
      nlpMSSerialPick(state, res);
      break;
    }
    source->prepare(ctx, state, ls, &gen);
    int32_t first = 0, last = 0;
    source->range(state, &first, &last);
    bool picked = false;
    for (int32_t c = first; c < last && point; ++c) {
      source->fetch(state, c, point);
      const int32_t rc =
          nlpMSSerialSamplerStep(ctx, options, res, state, settings, ls, point, source->constrained);
      if (rc == NLP_STATUS_FAILURE || rc == NLP_STATUS_ITER_LIMIT) outcome = rc;
      if (rc == NLP_MS_STEP_PICKED) picked = true;
      // Leaves only this batch; the tests after the loop decide whether the run ends too.
      if (rc != NLP_MS_STEP_NEXT) break;
    }
    // After a pick, outcome is still -1, so the code below the batches runs, including the closing
    // loop.
    if (picked || outcome >= 0) break;
    if (stopOptimal && res->soln_status == NLP_STATUS_OPTIMAL) {
      nlpMSSerialFinish(state, res, ls);
      outcome = 0;
    } else if (state->status == NLP_STATUS_TIME_LIMIT) {
      nlpMSSerialFinish(state, res, ls);
      outcome = NLP_STATUS_TIME_LIMIT;
    }
  }
  nlpFree(ctx, &point);
  if (outcome >= 0) return outcome;
  // Only a pick can lead here with an optimal status, because the other routes have already tested
  // for it.
  if (stopOptimal && res->soln_status == NLP_STATUS_OPTIMAL) {
    nlpMSSerialFinish(state, res, ls);
    return 0;
  }
  nlpMSSerialLoop(ctx, problem, options, res, state, settings, gen,
                  settings->maxSolves % source->batchSize, ls);
  return 0;
}
