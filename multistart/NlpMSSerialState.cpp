// NlpMSSerialState.cpp - initialisation of the serial multistart's records,
// the distinct-minima list, the incumbent update and the uniform draw.
// Contracts in NlpMSSerialState.h.
#include "multistart/NlpMSSerialState.h"

#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "solve/NlpLocalSolver.h"

namespace {

// Plain unscaled Euclidean distance, so the fixed tolerances and radii compared with it below are
// in the units of the variables.
double distance(const double* a, const double* b, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

// A null on either side makes this a no-op, so callers may pass optional host vectors such as
// boundMult without testing them.
void copy(const double* from, double* to, int32_t n) {
  if (!from || !to || from == to) return;
  for (int32_t j = 0; j < n; ++j) to[j] = from[j];
}

// Success means that *err did not move during this call, so an error counted earlier is not
// mistaken for a failure of this block. The pointer is stored either way.
template <class T>
bool take(NlpContext* ctx, T** into, int64_t count, int32_t* err) {
  const int32_t at = *err;
  *into = static_cast<T*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(T)), err));
  return *err == at;
}

// The points block hangs off the node, so it has to go first; a null node is accepted.
void freeNode(NlpContext* ctx, NlpMSSerialMinimum** node) {
  if (!*node) return;
  nlpFree(ctx, &(*node)->points);
  nlpFree(ctx, node);
}

}  // namespace

int32_t nlpMSSerialInit(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                        NlpResult* result, NlpMSSerialState* state,
                        NlpMSSerialSettings* settings, int32_t* err) {
  const int32_t n = problem->n;
  settings->seed0 = 1;
  settings->halfWidth = options->boxHalfWidth;
  settings->halfWidthCap = 1e20;
  settings->maxSolves = options->msMaxLocal != 0 ? options->msMaxLocal : 200;
  settings->stopAtOptimal = options->msStopAtOptimal;
  settings->printLevel = options->msPrintLevel;
  settings->logMode = 21;
  settings->pickSolve = options->msPickSolve;
  settings->feasTol = options->feasTol;

  state->n = n;
  state->evalHandle = ctx->evalHandle;
  state->lhsSize = 4;
  state->numStarts = 4;
  state->numBatches = 1;
  state->frontCount = 1;
  state->frontRef = 1;
  state->sign = problem->maximize ? -1 : 1;
  // sign * bestObj is DBL_MAX in both senses, so the first local solve with an ordinary finite
  // objective becomes the incumbent without a special case.
  state->bestObj = state->sign * DBL_MAX;
  state->bestIndex = 1;
  state->solveCount = state->status = state->lastStatus = 0;
  state->duplicate = 0;
  state->numMinima = 0;
  state->minima = nullptr;
  state->outside = 1;
  state->skipped = 0;
  state->objFn = problem->objFn;
  state->evalFn = nlpMSForwardCallback;
  state->unbounded = 0;
  state->allFailed = 1;
  state->startClock = nlpClock(nullptr);
  state->elapsed = 0.0;
  // The chain stops at the first failed allocation. Vectors already taken are not released here,
  // and the pointers after the failed one are not assigned.
  if (!take(ctx, &state->starts, int64_t(state->lhsSize) * n, err) ||
      !take(ctx, &state->boxLo, n, err) || !take(ctx, &state->boxHi, n, err) ||
      !take(ctx, &state->candidates, int64_t(100) * n, err) ||
      !take(ctx, &state->frontPoints, int64_t(100) * n, err) ||
      !take(ctx, &state->quarterCounts, int64_t(4) * n, err) ||
      !take(ctx, &state->frontPairs, 400, err) || !take(ctx, &state->startPoint, n, err) ||
      !take(ctx, &state->bestX, n, err) || !take(ctx, &state->grad, n, err) ||
      !take(ctx, &state->recX, n, err))
    return NLP_ERR_NO_MEMORY;
  // Pair 0 takes two doubles, violation then objective, and has no point behind it; frontCount
  // therefore starts at 1.
  state->frontPairs[0] = 100000.0;
  state->frontPairs[1] = -1e8;
  copy(result->x, state->startPoint, n);
  copy(result->x, state->recX, n);
  if (options->msPickSolve != 0) copy(result->startX, result->boundMult, n);
  return 0;
}

int32_t nlpMSSerialMinima(NlpContext* ctx, NlpMSSerialState* state, NlpMSSerialSettings*,
                          NlpResult* result, NlpLocalSolver*) {
  const int32_t n = state->n;
  const double* xs = state->recX;
  const double* x0 = state->startPoint;
  const double f = result->objective;
  const double sign = state->sign;
  state->duplicate = 0;
  int32_t err = 0;
  // The node is built completely before the list is touched, so a failed allocation leaves the
  // list as it was.
  auto* node = static_cast<NlpMSSerialMinimum*>(nlpAlloc(ctx, sizeof(NlpMSSerialMinimum), &err));
  if (node) node->points = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(2 * int64_t(n), sizeof(double)), &err));
  if (err != 0) {
    freeNode(ctx, &node);
    return NLP_ERR_NO_MEMORY;
  }
  node->objective = f;
  node->infeas = result->infeas;
  node->optError = result->optError;
  copy(xs, node->points, n);
  copy(x0, node->points + n, n);
  // The first radius is the distance travelled by the solve: a start at (0, 0) that ended at (3,
  // 4) gives 5.
  node->radius = distance(xs, x0, n);
  node->hits = 1;
  node->next = nullptr;

  // The first minimum has nothing to be compared with or separated from, so the walk and the pair
  // pass are skipped; its start point is also reported through boundMult when that vector exists.
  if (!state->minima) {
    state->minima = node;
    state->numMinima = 1;
    copy(x0, result->boundMult, n);
    return state->status;
  }
  // Walk to the first duplicate or worse node.
  NlpMSSerialMinimum** link = &state->minima;
  // link trails cur and holds the address of the pointer leading to it, so inserting at the head
  // needs no extra case. After a full walk it addresses the last next field.
  for (NlpMSSerialMinimum* cur = state->minima; cur; link = &cur->next, cur = cur->next) {
    // Both tests must hold: objectives 1.00 and 1.05 with solutions 0.05 apart are one minimum,
    // while equal objectives at distant points stay separate. This test comes before the ordering
    // test, so a slightly worse node can still count as a duplicate.
    if (std::fabs(cur->objective - f) <= 0.1 && distance(cur->points, xs, n) <= 0.1) {
      state->duplicate = 1;
      ++cur->hits;
      // Here the distance runs between the two start points, not from the solution; the radius
      // only grows, for example from 2 to 3 when the new start lies 3 away.
      const double d = distance(cur->points + n, x0, n);
      if (d > cur->radius) cur->radius = d;
      // The append step after the loop tests node, so it must be null once a duplicate has been
      // counted.
      freeNode(ctx, &node);
      break;
    }
    // Maximising with a stored 7 and a new 9 compares -7 > -9, so the new node goes in front.
    // Equal objectives do not stop the walk, so a newcomer follows its equals.
    if (sign * cur->objective > sign * f) {
      node->next = cur;
      *link = node;
      ++state->numMinima;
      node = nullptr;
      break;
    }
  }
  if (node) {  // neither duplicate nor worse node met: append
    *link = node;
    ++state->numMinima;
  }
  // Separation: overlapping regions shrink, never below 0.5.
  for (NlpMSSerialMinimum* a = state->minima; a; a = a->next)
    for (NlpMSSerialMinimum* b = a->next; b; b = b->next) {
      // This pass also runs after a duplicate, whose radius may just have grown. Later pairs see
      // the radii already changed by earlier ones, so the result depends on list order.
      const double d = distance(a->points, b->points, n);
      const double sum = a->radius + b->radius;
      if (!(sum > d)) continue;
      // Radii 4 and 2 with solutions 3 apart give t = 0.5 and new radii 2 and 1, which just touch.
      // For nearly coincident solutions, t up to 0.1 is replaced by 0.5 so that one pass does not
      // collapse both regions.
      double t = d / sum;
      if (t <= 0.1) t = 0.5;
      a->radius = std::fmax(0.5, a->radius * t);
      b->radius = std::fmax(0.5, b->radius * t);
    }
  return state->status;
}

int32_t nlpMSSerialIncumbent(NlpMSSerialState* state, NlpResult* result, int32_t index,
                             int32_t setStart, int32_t unboundedRule) {
  const double f = result->objective;
  // The comparison is strict, so a tie keeps the earlier incumbent, and a NaN objective does not
  // replace it.
  const bool better = state->sign * f < state->sign * state->bestObj;
  bool replace = better;
  if (unboundedRule && result->soln_status != NLP_STATUS_UNBOUNDED && state->unbounded)
    replace = false;
  if (!replace) return 0;
  state->bestObj = f;
  copy(state->recX, state->bestX, state->n);
  if (setStart) copy(state->startPoint, result->boundMult, state->n);
  state->bestOptError = result->optError;
  state->bestInfeas = result->infeas;
  state->bestIndex = index;
  return 1;
}

void nlpMSSerialDraw(NlpContext*, NlpMSSerialState* state, int32_t n, const double* lo,
                     const double* hi, double* x, int64_t* seed) {
  int64_t s = *seed;
  for (int32_t j = 0; j < n; ++j) {
    // The generator value is scaled by 2^31 - 1 to a fraction of the side: a fraction of 0.25 in
    // [2, 6] gives 3. One step is used per coordinate in index order, so changing the order
    // changes every later start point.
    const double r = double(nlpParkMillerNext(&s));
    x[j] = lo[j] + (r / 2147483647.0) * (hi[j] - lo[j]);
  }
  for (NlpMSSerialMinimum* m = state->minima; m; m = m->next)
    if (distance(x, m->points, n) < 0.75 * m->radius) {
      state->outside = 0;
      break;
    }
  *seed = s;
}

int32_t nlpMSForwardCallback(NlpMSSerialState* state, const double* x, double* f, double* g) {
  return state->objFn(state->evalHandle, x, f, g);
}

void nlpMSSerialFreeMinima(NlpContext* ctx, NlpMSSerialState* state) {
  if (!state) return;
  nlpFree(ctx, &state->bestX);
  NlpMSSerialMinimum* node = state->minima;
  while (node) {
    // The successor is read before the node is released, since the link lives in the node.
    NlpMSSerialMinimum* next = node->next;
    freeNode(ctx, &node);
    node = next;
  }
  // Resetting the head and the count leaves an empty list, so a second call finds no nodes to
  // free.
  state->minima = nullptr;
  state->numMinima = 0;
}
