// nlpLSCubic.cpp - cubic-interpolation line search for a strong Wolfe point along the
// trust-region step.
//
// phi(t) = f(x + t s), phi'(t) = s'g(x + t s).  Phase 1 (extrapolation) grows t by the
// minimiser of the quadratic through phi(0), phi'(0) and phi(t) until [e, v] brackets an
// acceptable point: e is the better end (phi(e) below the decrease line, slope pointing
// towards v), v the other.  Phase 2 (sectioning) replaces one end by the safeguarded
// minimiser of the cubic through both ends' values and slopes.  Trial points are
// xTrial = x + t s; the iterate's f and g hold the values at the last evaluated trial until
// the search ends.  On every exit that does not accept a point, a stop request included,
// x, f and g are those of the start: x is never moved, f and g are restored from the copy
// taken at the start (g0 in the record's gTrial).  With the record's reuseValues the
// fallback points of the finish are evaluated only when their values are not at hand (the
// start, or the last trial).
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/NlpLineSearch.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTROptions.h"

namespace {

constexpr double kSqrtMax = 1.3407807929942596e154;  // the square root of the largest double

// One end of the bracket, or a trial: step, value and slope.
struct Pt {
  double t, f, d;
};

struct Search {
  NlpTRIterate* it;
  NlpLineSearch* ls;
  int32_t n;
  double f0, gs, gnorm0;
  double bestF, bestStep, minSlope;
  double lastT = -1.0;     // step of the last evaluated trial
  int32_t lastCode = -1;   // its evaluation code

  // xTrial := x + t s, evaluated into the iterate's f and g.
  int32_t eval(double t) {
    nlpBlasCopy(n, it->x, 1, ls->xTrial, 1);
    nlpBlasAxpy(n, t, it->step, 1, ls->xTrial, 1);
    ls->step = t;
    lastT = t;
    lastCode = it->evalFn(it, ls->xTrial, &it->f, it->g);
    return lastCode;
  }
  // The values at t once more.  With reuseValues those of the start for t = 0 and those
  // of the last trial when it was evaluated at t without failure are still at hand; any
  // other t is evaluated.
  int32_t revisit(double t) {
    if (!ls->reuseValues) return eval(t);
    if (t == 0.0) {
      nlpBlasCopy(n, it->x, 1, ls->xTrial, 1);
      it->f = f0;
      nlpBlasCopy(n, ls->gTrial, 1, it->g, 1);
      ls->step = 0.0;
      return 0;
    }
    if (t == lastT && lastCode == 0) {
      ls->step = t;
      return 0;
    }
    return eval(t);
  }
  double slope() const { return nlpBlasDot(n, it->step, 1, it->g, 1); }
  // The decrease ratio of the trial at t: (phi(t) - phi(0)) / (t phi'(0)).
  double ratio(double t) const { return (it->f - f0) / (gs * t); }
  // The best-point record: the lowest value among trials with a decrease, or the steepest
  // slope among trials without one.
  void noteBest(double t, double R, double sg) {
    if (R >= 0.0) {
      if (it->f < bestF) bestStep = t;
      bestF = std::fmin(bestF, it->f);
    } else if (sg < minSlope && it->f < bestF + 1e-8) {
      minSlope = sg;
      bestStep = t;
    }
  }
  // A search that ends without a point: f and g of the start, alpha 0.
  int32_t restore(int32_t code) {
    it->f = f0;
    nlpBlasCopy(n, ls->gTrial, 1, it->g, 1);
    it->alpha = 0.0;
    ls->step = 0.0;
    ls->boundFlag = 0;
    return code;
  }
};

// The minimiser of the cubic through the ends a < b (values and slopes), or the midpoint
// when the cubic has no usable minimiser.
double cubicStep(const Pt& a, const Pt& b) {
  const double L = b.t - a.t;
  const double theta = 3.0 * (a.f - b.f) / L + a.d + b.d;
  double c;
  const double at = std::fabs(theta);
  if (at >= 1e6) {
    const double r = at - a.d * b.d / at;
    if (r < 0.0) return 0.5 * (a.t + b.t);
    c = std::sqrt(at) * std::sqrt(r);
  } else {
    const double r = theta * theta - a.d * b.d;
    if (r < 0.0) return 0.5 * (a.t + b.t);
    c = std::sqrt(r);
  }
  const double den = b.d - a.d + 2.0 * c;
  if (!(den >= 1e-12)) return 0.5 * (a.t + b.t);
  return a.t + L * (theta - a.d + c) / den;
}

// The Hermite cubic through e and v evaluated at step t (t measured from e, in units of
// the bracket length, slopes scaled to match).
double hermite(const Pt& e, const Pt& v, double t) {
  const double L = v.t - e.t;
  const double u = (t - e.t) / L;
  const double de = e.d * L, dv = v.d * L;
  const double delta = v.f - e.f;
  const double A = de + dv - 2.0 * delta;
  const double B = 3.0 * delta - 2.0 * de - dv;
  return e.f + de * u + B * u * u + A * u * u * u;
}

// The cubic step kept inside [a + lo w, b - hi w]; outside it, the bound where the
// bracket's cubic is lower (the lower bound on a tie).
double safeguard(const Pt& e, const Pt& v, double t, double lo, double hi) {
  const double a = std::fmin(e.t, v.t), b = std::fmax(e.t, v.t), w = b - a;
  const double tLo = a + lo * w, tHi = b - hi * w;
  if (t >= tLo && t <= tHi) return t;
  return hermite(e, v, tHi) < hermite(e, v, tLo) ? tHi : tLo;
}

}  // namespace

int32_t nlpLSCubic(NlpContext* /*ctx*/, const NlpTROptions* opts, NlpTRIterate* it,
                   NlpLineSearch* ls) {
  const int32_t n = it->n;
  if (ls->feasStep < 1.110223024625157e-16) {
    it->alpha = ls->step;
    ls->boundFlag = 0;
    return NLP_LS_OK;
  }
  Search S{it, ls, n, it->f, it->gs, nlpBlasNrm2(n, it->g, 1), 0.0, 0.0, 0.0};
  const double cap = std::fmin(ls->maxStep, ls->feasStep);
  if (!(S.gs < 0.0)) {
    ls->boundFlag = 0;
    return NLP_LS_UPHILL;
  }
  double gamma = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    gamma = std::fmin(gamma, ls->relStepTol * std::fabs(it->x[i]) /
                                 std::fmax(std::fabs(it->step[i]), 1.0));
  }
  const double stepMin = std::fmin(1e-8, std::fmax(1e-15, gamma));
  double step = 1.0;
  if (it->f < it->fPrev) {
    step = std::fmin(1.0, -2.02 * std::fmax(it->fPrev - it->f, 1e-4) / S.gs);
  }
  step = std::fmin(step, cap);
  // The start values, restored when no point is accepted.
  nlpBlasCopy(n, it->g, 1, ls->gTrial, 1);

  // First trial: halve until the objective is defined.
  int32_t code = S.eval(step);
  if (code == 0) {
    nlpLSTreatGradient(ls, ls->xTrial, it->g);
    if (nlpVecNormInf(n, it->g, 1) < 100.0 &&
        std::fabs(it->f - S.f0) <= 1e-12 * std::fmax(std::fabs(S.f0), 1.0) &&
        nlpBlasNrm2(n, it->g, 1) < 0.1 * S.gnorm0) {
      nlpBlasCopy(n, ls->xTrial, 1, it->x, 1);
      it->alpha = step;
      ls->boundFlag = 0;
      return NLP_LS_OK;
    }
  } else {
    while (code != 0) {
      if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
      step *= 0.5;
      if (step < stepMin) return S.restore(NLP_LS_FAILED);
      code = S.eval(step);
    }
    // Reached by halving: a runaway value means the step is useless.
    if (std::fabs(it->f) > 1e40 || nlpVecNormInf(n, it->g, 1) > 41.0) {
      return S.restore(NLP_LS_FAILED);
    }
  }
  const double firstStep = step;

  // Extrapolation.
  S.bestF = S.f0;
  S.bestStep = 0.0;
  S.minSlope = S.gs;
  Pt prev{0.0, S.f0, S.gs};
  Pt e{}, v{};
  bool bracketed = false, done = false;
  for (int32_t k = 1; k <= 100 && !bracketed && !done; ++k) {
    const Pt cur{step, it->f, S.slope()};
    const double R = S.ratio(step);
    if (R <= ls->c1 || cur.f >= prev.f) {
      e = prev;
      v = cur;
      bracketed = true;
    } else if (std::fabs(cur.d) <= ls->c2 * std::fabs(S.gs)) {
      code = NLP_LS_OK;
      done = true;
    } else if (cur.d > 0.0) {
      e = cur;
      v = prev;
      bracketed = true;
    } else if (step >= cap) {
      code = (step >= 1e6 && nlpVecNormInf(n, ls->xTrial, 1) >= 1e6 &&
              std::fabs(it->f) > opts->fLimit)
                 ? 300
                 : NLP_LS_OK;
      done = true;
    } else {
      S.noteBest(step, R, cur.d);
      if (k == 100) {
        // The bracket is [0, step]: e the end the slope points away from.
        const Pt zero{0.0, S.f0, S.gs};
        if (cur.d < 0.0) {
          e = zero;
          v = cur;
        } else {
          e = cur;
          v = zero;
        }
        bracketed = true;
        break;
      }
      prev = cur;
      const double Sq = (it->f - S.f0) - S.gs * step;
      const double Z = Sq > 1e-5 ? -0.5 * S.gs * step * step / Sq : 2.0 * step;
      step = std::fmin(cap, Z);
      code = S.eval(step);
      while (code != 0 || it->f > 1e25) {
        if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
        step *= 0.75;
        if (step < stepMin) return S.restore(NLP_LS_FAILED);
        code = S.eval(step);
      }
      if (std::fabs(it->f) > kSqrtMax || nlpVecNormInf(n, it->g, 1) > kSqrtMax) {
        return S.restore(NLP_LS_FAILED);
      }
    }
  }

  // Sectioning.
  if (bracketed) {
    bool accepted = false;
    Pt last{step, it->f, 0.0};
    for (int32_t count = 0; std::fabs(v.t - e.t) > stepMin && count <= ls->sectionLimit;
         ++count) {
      const Pt& a = e.t < v.t ? e : v;
      const Pt& b = e.t < v.t ? v : e;
      step = safeguard(e, v, cubicStep(a, b), ls->sectionLo, ls->sectionHi);
      code = S.eval(step);
      // The objective is undefined at the trial: pull it back towards e.
      for (int32_t tries = 0; code != 0 && tries < 100; ++tries) {
        if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
        step = e.t + 0.5 * (step - e.t);
        if (std::fabs(step - e.t) < stepMin) break;
        code = S.eval(step);
      }
      if (code != 0) {
        code = NLP_LS_FAILED;
        break;
      }
      const Pt cur{step, it->f, S.slope()};
      last = cur;
      const double R = S.ratio(step);
      S.noteBest(step, R, cur.d);
      if (R <= ls->c1 || cur.f >= e.f) {
        v = cur;
        continue;
      }
      if (std::fabs(cur.d) <= ls->c2 * std::fabs(S.gs)) {
        accepted = true;
        code = NLP_LS_OK;
        break;
      }
      if (std::fabs((v.t - e.t) * cur.d) < stepMin) {
        code = NLP_LS_FAILED;
        break;
      }
      if ((v.t - e.t) * cur.d >= 0.0) v = e;
      e = cur;
    }
    // A bracket that shrank without an acceptable point: the last trial stands only when
    // it decreased the objective; otherwise fall back to the best point.
    if (!accepted && code == NLP_LS_OK && !(last.f < S.f0)) code = NLP_LS_FAILED;
  }

  // Finish.
  if (code != NLP_LS_OK && ls->boundFlag == 0) {
    if (S.bestStep > 0.0) {
      step = S.bestStep;
      code = S.revisit(step);
    } else {
      step = firstStep;
      code = S.revisit(step);
      if (code == 0) nlpLSTreatGradient(ls, ls->xTrial, it->g);
      if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
      if (code != 0 || nlpBlasNrm2(n, it->g, 1) > S.gnorm0 - 1e-10 || it->f > S.f0 - 1e-10) {
        step = 0.0;
        code = S.revisit(step);
      }
    }
    if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
  } else if (ls->boundFlag == 1) {
    if (code != NLP_LS_OK) step = 0.0;
    code = S.eval(step);
    if (code == NLP_LS_STOP) return S.restore(NLP_LS_STOP);
  }
  if (code != NLP_LS_OK) return S.restore(code);
  nlpBlasCopy(n, ls->xTrial, 1, it->x, 1);
  it->alpha = step;
  nlpLSTreatGradient(ls, it->x, it->g);
  ls->boundFlag = 0;
  return NLP_LS_OK;
}
