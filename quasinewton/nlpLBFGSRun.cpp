// nlpLBFGSRun.cpp - the iteration of algorithm code 1: limited-memory BFGS with m
// correction pairs, the two-loop recursion, More-Thuente line searches, and, with a
// nonzero L1 weight c, orthant-wise steps for f(x) + c |x|_1 (pseudo-gradient, orthant
// projection, sign-consistent directions).
//
// A failed line search does not end the run at once: the memory is dropped and up to
// restartTries steepest-descent trial steps are tried (at most maxRestarts times per run).
// The run works on vectors only through the engine's operation table and runs under a
// host exception frame (a trapped exception ends it with code 4).  Engine codes: 10
// converged, 11 window test, 2, 4, 5, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23
// (NlpLBFGSEngine.h).  The host's interrupt is polled once per iteration.  On return x
// holds the last accepted point (or the trial that proved unboundedness) and, when a point
// was accepted (the link's accepted flag), the link's f its objective (with c |x|_1).
#include <cfloat>
#include <cmath>

#include "core/nlpCore.h"
#include "quasinewton/NlpLBFGSEngine.h"

namespace {

const int32_t kOne = 1;
const double kTwoLoopEps = 1.110223024625157e-16;

// The state of one run; it lives outside the protected region so that the finish can
// release what the region allocated.
struct RunState {
  NlpLBFGSPair* ring = nullptr;
  double* pastValues = nullptr;
  double f = 0.0, xnorm = 0.0, gnorm = 0.0, step = 0.0;
  double fStart = 0.0, sizeCap = DBL_MAX;  // the start's objective; far out beyond sizeCap
  int32_t k = 1, end = 0, restarts = 0;
  bool measured = false;  // xnorm and gnorm describe a real point
  bool accepted = false;  // f is the value of an accepted point
};

struct Slots {
  NlpLBFGSVector *x, *g, *xp, *gp, *d, *w, *pg;
};

double measureOf(const RunState& st) { return st.gnorm / std::fmax(st.xnorm, 1.0); }

// The convergence test.  A zero gradient is a stationary point whatever the tolerance: a
// negative tolerance must not send the run on with an infinite first step.
bool converged(const RunState& st, const NlpLBFGSParams* p) {
  return st.gnorm == 0.0 || st.gnorm <= p->epsilon * std::fmax(st.xnorm, 1.0);
}

// The gradient test is relative to |x|: on a run whose iterates head off to infinity
// (an unbounded objective) it passes once |x| is large enough, with f still falling by
// a large part of itself at every step.  A step that lowered f by more than a thousandth
// of its size keeps the run going; the limits, and the objective limit, then end it.
bool runningAway(const RunState& st, double fBefore) {
  return st.gnorm > 0.0 && fBefore - st.f > 1e-3 * std::fmax(1.0, std::fabs(st.f));
}

// The same run crawling outward with steps that lower f by less than that: far beyond the
// start's size, the point stands only when the objective's first-order change over a step
// of the point's size is within the tolerance of the objective's own size.
bool slopedFarOut(const RunState& st, const NlpLBFGSParams* p) {
  return nlpFarPointChange(st.gnorm, st.xnorm, st.sizeCap, st.f, st.fStart) >
         std::fmax(p->epsilon, 0.0);
}

// Restores the last accepted point and its scalars.
// The start has no step behind it to tell a stationary point from one whose gradient is
// merely small beside a large |x| (variables in small units: Rosenbrock in units of 1e-6
// passed at its start, f = 24.2).  Beyond size 1 the start stands only when the first-order
// change of f over a step of the point's size is within the tolerance of f's own size.
bool slopedStart(const RunState& st, const NlpLBFGSParams* p) {
  return nlpFarPointChange(st.gnorm, st.xnorm, 1.0, st.f, st.f) > std::fmax(p->epsilon, 0.0);
}

// After a step the same holds along the way: the gradient test relative to |x| passes at
// every point when the variables are in small units, and the last step's curvature tells.
// With gamma = s'y / y'y the scale of the next step, a gradient step promises about
// 0.5 gamma |g|^2, which does not change with the units of x; a point stands only when that
// is within the tolerance of f's own size.  Without positive curvature the test alone decides.
bool curvedAway(const RunState& st, double ys, double yy, const NlpLBFGSParams* p) {
  if (!(ys > 0.0) || !(yy > 0.0)) return false;
  const double promise = 0.5 * (ys / yy) * st.gnorm * st.gnorm;
  return std::isfinite(promise) &&
         promise > std::fmax(p->epsilon, 0.0) * std::fmax(1.0, std::fabs(st.f));
}

void restore(NlpLBFGSEngine* e, int32_t n, Slots& v, RunState& st, double f0, double xnorm0,
             double gnorm0) {
  e->ops.copy(e, &n, v.xp, &kOne, v.x, &kOne);
  e->ops.copy(e, &n, v.gp, &kOne, v.g, &kOne);
  st.f = f0;
  st.xnorm = xnorm0;
  st.gnorm = gnorm0;
}

// d := -pg (L1 mode) or -g.
void steepest(NlpLBFGSEngine* e, int32_t n, Slots& v, bool l1) {
  const double minusOne = -1.0;
  e->ops.copy(e, &n, l1 ? v.pg : v.g, &kOne, v.d, &kOne);
  e->ops.scale(e, &n, &minusOne, v.d, &kOne);
}

// The restart after a failed line search.  Returns 0 to go on (x, g, f, norms describe the
// point to continue from) or the engine code that ends the run.
int32_t restart(NlpLBFGSEngine* e, int32_t n, Slots& v, RunState& st, bool l1, double f0,
                double xnorm0, double gnorm0) {
  NlpLBFGSParams* p = e->params;
  restore(e, n, v, st, f0, xnorm0, gnorm0);
  if (st.restarts >= p->maxRestarts || st.k <= 1) return NLP_LBFGS_LS_FAILED;
  if (l1) e->ops.pseudoGradient(e, v.pg, v.x, v.g, &p->l1Weight);
  steepest(e, n, v, l1);
  st.step = st.gnorm > 1e-4 * st.xnorm ? 1.0 / e->ops.norm2(e, &n, v.d, &kOne) : 1.0;
  for (int32_t t = 0; t < p->restartTries; ++t) {
    if (st.step < p->minStep) return NLP_LBFGS_LS_FAILED;
    e->ops.axpy(e, &n, &st.step, v.d, &kOne, v.x, &kOne);
    const int32_t rc = nlpLBFGSEvaluate(e, v.x, &st.f, v.g);
    if (e->stopRequested) {
      restore(e, n, v, st, f0, xnorm0, gnorm0);
      return NLP_STATUS_ABORTED;
    }
    if (rc != 0) {
      restore(e, n, v, st, f0, xnorm0, gnorm0);
      st.step /= 10.0;
      continue;
    }
    if (l1) {
      const double t1 = e->ops.norm1(e, v.x);
      st.xnorm = t1;
      if (t1 < DBL_MAX) st.f += p->l1Weight * t1;
      e->ops.pseudoGradient(e, v.pg, v.x, v.g, &p->l1Weight);
      st.gnorm = e->ops.norm2(e, &n, v.pg, &kOne);
    } else {
      st.xnorm = std::fmax(1.0, e->ops.norm2(e, &n, v.x, &kOne));
      st.gnorm = e->ops.norm2(e, &n, v.g, &kOne);
    }
    if (st.xnorm == DBL_MAX || st.gnorm == DBL_MAX) return NLP_LBFGS_OVERFLOW;
    if (st.gnorm * xnorm0 < p->wolfe * gnorm0 * st.xnorm ||
        std::fabs(st.f - f0) < 1e-4 * (std::fabs(f0) + 1.0))
      break;
    restore(e, n, v, st, f0, xnorm0, gnorm0);
    st.step /= 100.0;
  }
  st.restarts += 1;
  st.end = 0;
  st.k = 1;
  return 0;
}

// Set-up and iteration; returns the engine code.  Everything it allocates is recorded in
// st or in the engine, for the finish.
int32_t body(NlpLBFGSEngine* e, RunState& st, double startClock) {
  NlpLBFGSParams* p = e->params;
  const int32_t n = e->link->n;
  const int32_t m = p->historySize;
  NlpLBFGSLineSearchFn search =
      p->l1Weight != 0.0 ? nlpLBFGSLSOrthantWise : nlpLBFGSLSMoreThuente;

  // The ring of pairs and the window of earlier objective values.
  const int64_t slotCount = 2 * static_cast<int64_t>(m) + 7;
  if (m < 1 || slotCount > INT32_MAX) return NLP_LBFGS_NO_MEMORY;
  // Settings no run can work with are refused before the first evaluation.
  if (!std::isfinite(p->l1Weight) || !(p->maxStep > p->minStep) || p->maxLineSearch < 1)
    return NLP_LBFGS_BAD_PARAMS;
  NlpHostPool* pool = e->pool;
  st.ring = static_cast<NlpLBFGSPair*>(
      pool->allocate(pool, nlpAllocSize(m, sizeof(NlpLBFGSPair)), NLP_POOL_ZERO));
  if (!st.ring) return NLP_LBFGS_NO_MEMORY;
  if (p->past >= 1) {
    st.pastValues = static_cast<double*>(
        pool->allocate(pool, nlpAllocSize(p->past, sizeof(double)), NLP_POOL_ZERO));
    if (!st.pastValues) return NLP_LBFGS_NO_MEMORY;
  }
  // The slot creation answers with the number of slots left without storage, which must
  // not pass for an engine code (2, 4 and 5 are statuses of their own).
  if (e->ops.poolCreate(e, static_cast<int32_t>(slotCount), 0) != 0) return NLP_LBFGS_NO_MEMORY;
  NlpLBFGSVector* sl = e->slots;
  Slots v = {&sl[NLP_LBFGS_SLOT_X], &sl[NLP_LBFGS_SLOT_G],  &sl[NLP_LBFGS_SLOT_XP],
             &sl[NLP_LBFGS_SLOT_GP], &sl[NLP_LBFGS_SLOT_D], &sl[NLP_LBFGS_SLOT_W],
             &sl[NLP_LBFGS_SLOT_PG]};
  for (int32_t i = 0; i < m; ++i) {
    st.ring[i].s = &sl[NLP_LBFGS_SLOT_PAIRS + 2 * i];
    st.ring[i].y = &sl[NLP_LBFGS_SLOT_PAIRS + 2 * i + 1];
  }

  // The start point.
  if (nlpLBFGSEvaluate(e, v.x, &st.f, v.g) != 0) return NLP_LBFGS_EVAL_START;
  if (e->stopRequested) return NLP_STATUS_ABORTED;  // nothing accepted: st.f is not a value
  st.accepted = true;
  if (p->l1Weight < 0.0) p->l1Weight = -p->l1Weight * e->ops.maxAbsFreeZero(e, v.x, v.g);
  const bool l1 = p->l1Weight != 0.0;
  if (l1) {
    st.f += p->l1Weight * e->ops.norm1(e, v.x);
    e->ops.pseudoGradient(e, v.pg, v.x, v.g, &p->l1Weight);
  }
  if (st.pastValues) st.pastValues[0] = st.f;
  steepest(e, n, v, l1);
  st.xnorm = e->ops.norm2(e, &n, v.x, &kOne);
  st.gnorm = e->ops.norm2(e, &n, l1 ? v.pg : v.g, &kOne);
  st.measured = true;
  if (st.xnorm == DBL_MAX || st.gnorm == DBL_MAX) return NLP_LBFGS_OVERFLOW;
  st.fStart = st.f;
  st.sizeCap = 1e4 * std::fmax(1.0, st.xnorm);
  if (p->reportPeriod >= 1 &&
      nlpLBFGSReport(e, 0, st.f, measureOf(st), e->evaluations, 0.0) != 0)
    return NLP_LBFGS_REPORT_STOP;
  if (converged(st, p) && !slopedStart(st, p)) return NLP_STATUS_OPTIMAL;
  st.step = 1.0 / e->ops.norm2(e, &n, v.d, &kOne);
  st.k = 1;
  st.end = 0;

  for (;;) {
    // Limits, in this order.  x is the last accepted point here.
    if (e->stopRequested) return NLP_STATUS_ABORTED;
    if (e->link->interrupted && e->link->interrupted(e->link->context))
      return NLP_LBFGS_INTERRUPTED;
    if (e->iterations >= p->maxIterations) return NLP_STATUS_ITER_LIMIT;
    if (e->evaluations >= p->maxEvaluations) return NLP_STATUS_FUNC_LIMIT;
    if (nlpClock(nullptr) - startClock > p->timeLimit) return NLP_STATUS_TIME_LIMIT;
    if (st.step >= p->objLimit / 1000.0 || st.xnorm >= p->objLimit ||
        st.gnorm >= p->objLimit || st.f <= -p->objLimit)
      return NLP_STATUS_UNBOUNDED;

    e->ops.copy(e, &n, v.x, &kOne, v.xp, &kOne);
    e->ops.copy(e, &n, v.g, &kOne, v.gp, &kOne);
    const double f0 = st.f, xnorm0 = st.xnorm, gnorm0 = st.gnorm;

    const int32_t ls = search(n, v.x, &st.f, v.g, v.d, &st.step, v.xp, l1 ? v.pg : v.gp, v.w,
                              e, p);
    if (ls == NLP_LS_STOP) {
      // The values at the trial are the callback's leftovers: keep the accepted point.
      restore(e, n, v, st, f0, xnorm0, gnorm0);
      return NLP_STATUS_ABORTED;
    }
    if (l1) e->ops.pseudoGradient(e, v.pg, v.x, v.g, &p->l1Weight);
    if (ls == NLP_LS_MAX_STEP || st.f <= -p->objLimit) return NLP_STATUS_UNBOUNDED;
    if (ls < 0) {
      const int32_t rc = restart(e, n, v, st, l1, f0, xnorm0, gnorm0);
      if (rc != 0) return rc;
    }

    st.xnorm = e->ops.norm2(e, &n, v.x, &kOne);
    st.gnorm = e->ops.norm2(e, &n, l1 ? v.pg : v.g, &kOne);
    if (st.xnorm == DBL_MAX || st.gnorm == DBL_MAX) return NLP_LBFGS_OVERFLOW;

    e->iterations += 1;
    if (p->reportPeriod >= 1 && e->iterations % p->reportPeriod == 0 &&
        nlpLBFGSReport(e, e->iterations, st.f, measureOf(st), e->evaluations, st.step) != 0)
      return NLP_LBFGS_REPORT_STOP;
    // The new pair s = x - xp, y = g - gp (plain gradients also in L1 mode), in the slot the
    // ring takes next; the test reads its curvature.
    NlpLBFGSPair& pr = st.ring[st.end];
    const double minusOne = -1.0;
    e->ops.copy(e, &n, v.x, &kOne, pr.s, &kOne);
    e->ops.axpy(e, &n, &minusOne, v.xp, &kOne, pr.s, &kOne);
    e->ops.copy(e, &n, v.g, &kOne, pr.y, &kOne);
    e->ops.axpy(e, &n, &minusOne, v.gp, &kOne, pr.y, &kOne);
    const double ys = e->ops.dot(e, &n, pr.y, &kOne, pr.s, &kOne);
    const double yy = e->ops.dot(e, &n, pr.y, &kOne, pr.y, &kOne);
    pr.ys = ys;

    if (converged(st, p) && !runningAway(st, f0) && !slopedFarOut(st, p) &&
        !curvedAway(st, ys, yy, p))
      return NLP_STATUS_OPTIMAL;

    if (st.pastValues) {
      const int32_t slot = st.k % p->past;
      if (st.k >= p->past) {
        const double rate = std::fabs(st.pastValues[slot] - st.f) / std::fmax(std::fabs(st.f), 1.0);
        if (rate < p->delta) return NLP_STATUS_COND_OPTIMAL;
      }
      st.pastValues[slot] = st.f;
    }

    st.end = (st.end + 1) % m;
    const int32_t bound = st.k < m ? st.k : m;
    st.k += 1;

    steepest(e, n, v, l1);
    nlpLBFGSTwoLoop(e, st.ring, n, m, st.end, bound, ys, yy, v.d);
    if (l1) e->ops.zeroAscent(e, v.d, v.pg);
    st.step = 1.0;
  }
}

}  // namespace

int32_t nlpLBFGSEvaluate(NlpLBFGSEngine* e, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g) {
  NlpLBFGSProblem* link = e->link;
  const int32_t rc = link->evaluate(link->context, x, f, g);
  e->evaluations += 1;
  if (rc == 0) return 0;
  if (e->iterations == 0 && e->params->printLevel > 0 && e->journal)
    nlpJournalPrint(e->journal, 4, u"Objective function cannot be evaluated at starting point.",
                    0);
  if (rc < 0) {
    e->stopRequested = 1;
    return 0;
  }
  return rc;
}

int32_t nlpLBFGSReport(NlpLBFGSEngine* e, int32_t iteration, double f, double measure,
                       int32_t evaluations, double step) {
  NlpLBFGSProblem* link = e->link;
  e->lastMeasure = measure;
  return link->progress(link->context, iteration, f * link->sign, measure, evaluations, step);
}

void nlpLBFGSTwoLoop(NlpLBFGSEngine* e, NlpLBFGSPair* ring, int32_t n, int32_t m, int32_t end,
                     int32_t bound, double ys, double yy, NlpLBFGSVector* d) {
  if (bound > m) bound = m;
  int32_t j = end;
  // Newest pair first.
  for (int32_t i = 0; i < bound; ++i) {
    j = (j + m - 1) % m;
    NlpLBFGSPair& pr = ring[j];
    const double a = e->ops.dot(e, &n, pr.s, &kOne, d, &kOne);
    if (pr.ys > kTwoLoopEps) {
      pr.alpha = a / pr.ys;
      const double minusAlpha = -pr.alpha;
      e->ops.axpy(e, &n, &minusAlpha, pr.y, &kOne, d, &kOne);
    } else {
      pr.alpha = a;
    }
  }
  if (yy > kTwoLoopEps) {
    const double gamma = ys / yy;
    if (gamma > 0.0) e->ops.scale(e, &n, &gamma, d, &kOne);
  }
  // Oldest pair used first; j is where the first loop stopped.
  for (int32_t i = 0; i < bound; ++i) {
    NlpLBFGSPair& pr = ring[j];
    const double b = e->ops.dot(e, &n, pr.y, &kOne, d, &kOne);
    if (pr.ys > kTwoLoopEps) {
      const double beta = pr.alpha - b / pr.ys;
      e->ops.axpy(e, &n, &beta, pr.s, &kOne, d, &kOne);
    }
    j = (j + 1) % m;
  }
}

int32_t nlpLBFGSRun(NlpLBFGSEngine* e) {
  RunState st;
  NlpContext* ctx = e->link->context;
  const double startClock = nlpClock(nullptr);
  e->iterations = 0;
  int32_t code = 0;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, ctx ? ctx->log : nullptr);
  const int32_t trapped = nlpExcProtect(&frame, nullptr, [&] { code = body(e, st, startClock); });
  if (trapped == NLP_EXC_NO_PUSH)
    code = body(e, st, startClock);  // no host task: run unprotected
  else if (trapped == NLP_EXC_TRAPPED)
    code = NLP_LBFGS_EXCEPTION;

  // Finish.
  NlpLBFGSParams* p = e->params;
  if (e->iterations != 0 && p->reportPeriod >= 1 && e->iterations % p->reportPeriod != 0)
    nlpLBFGSReport(e, e->iterations, st.f, measureOf(st), e->evaluations, st.step);
  // The measure of the final point, whether or not a report ran.
  if (st.measured) e->lastMeasure = measureOf(st);
  e->link->accepted = st.accepted ? 1 : 0;
  if (st.accepted) e->link->f = st.f;
  NlpHostPool* pool = e->pool;
  if (st.pastValues) pool->free(pool, st.pastValues);
  if (st.ring) pool->free(pool, st.ring);
  e->ops.poolFree(e);
  return code;
}
