// nlpMTStep.cpp - the safeguarded cubic/quadratic step of the More-Thuente line search.
//
// Interpolants for points (u, fu, du), (v, fv, dv), with d = v - u,
// theta = 3 (fu - fv)/d + du + dv, s = max(|theta|, |du|, |dv|):
//   cubic      C  = u + r d, r = (gamma - du + theta)/(gamma - du + gamma + dv),
//              gamma = s sqrt((theta/s)^2 - (du/s)(dv/s)), negated when v < u;
//   quadratic  Q  = u + du / ((fu - fv)/d + du) / 2 * d;
//   secant     S  = v + dv / (dv - du) * (u - v).
#include "quasinewton/nlpMTStep.h"

#include <algorithm>
#include <cmath>

namespace {

double cubic(double u, double fu, double du, double v, double fv, double dv) {
  const double d = v - u;
  const double theta = (fu - fv) * 3.0 / d + du + dv;
  const double s = std::max({std::fabs(theta), std::fabs(du), std::fabs(dv)});
  const double a = theta / s;
  double gamma = s * std::sqrt(a * a - (du / s) * (dv / s));
  if (v < u) gamma = -gamma;
  const double r = (gamma - du + theta) / (gamma - du + gamma + dv);
  return u + r * d;
}

// The cubic of the third case (the root clipped at 0); see the fallback of the header.
double cubic2(double u, double fu, double du, double v, double fv, double dv, double stmin,
              double stmax, int32_t thetaFallback) {
  const double d = v - u;
  const double theta = (fu - fv) * 3.0 / d + du + dv;
  const double s = std::max({std::fabs(theta), std::fabs(du), std::fabs(dv)});
  const double a = theta / s;
  double gamma = s * std::sqrt(std::max(0.0, a * a - (du / s) * (dv / s)));
  if (u < v) gamma = -gamma;
  const double r = (gamma - dv + theta) / (gamma - dv + gamma + du);
  if (r < 0.0 && gamma != 0.0) return v - r * d;
  const bool high = thetaFallback ? theta < 0.0 : v > u;
  return high ? stmax : stmin;
}

double quadratic(double u, double fu, double du, double v, double fv) {
  const double d = v - u;
  return u + du / ((fu - fv) / d + du) / 2.0 * d;
}

double secant(double u, double du, double v, double dv) { return v + dv / (dv - du) * (u - v); }

}  // namespace

int32_t nlpMTStepUpdate(NlpMTPoint* x, NlpMTPoint* y, double* tp, double ft, double dt,
                        bool* brackt, double stmin, double stmax, int32_t thetaFallback) {
  const double t = *tp;
  if (*brackt) {
    if (t <= std::min(x->t, y->t) || t >= std::max(x->t, y->t)) return NLP_MT_OUT_OF_INTERVAL;
    if (x->d * (t - x->t) >= 0.0) return NLP_MT_INCREASING;
    if (stmax < stmin) return NLP_MT_BAD_BOUNDS;
  }
  const bool signChange = dt * x->d < 0.0;
  bool bound;
  double next;
  if (ft > x->f) {
    // Case 1: higher value; the minimiser is bracketed.
    *brackt = true;
    bound = true;
    const double mc = cubic(x->t, x->f, x->d, t, ft, dt);
    const double mq = quadratic(x->t, x->f, x->d, t, ft);
    next = std::fabs(mc - x->t) < std::fabs(mq - x->t) ? mc : mc + 0.5 * (mq - mc);
  } else if (signChange) {
    // Case 2: lower value, derivatives of opposite sign; bracketed.
    *brackt = true;
    bound = false;
    const double mc = cubic(x->t, x->f, x->d, t, ft, dt);
    const double mq = secant(x->t, x->d, t, dt);
    next = std::fabs(mc - t) > std::fabs(mq - t) ? mc : mq;
  } else if (std::fabs(dt) < std::fabs(x->d)) {
    // Case 3: lower value, same sign, the derivative decreases in magnitude.
    bound = true;
    const double mc = cubic2(x->t, x->f, x->d, t, ft, dt, stmin, stmax, thetaFallback);
    const double mq = secant(x->t, x->d, t, dt);
    if (*brackt)
      next = std::fabs(t - mc) < std::fabs(t - mq) ? mc : mq;
    else
      next = std::fabs(t - mc) > std::fabs(t - mq) ? mc : mq;
  } else {
    // Case 4: lower value, same sign, the derivative does not decrease.
    bound = false;
    if (*brackt)
      next = cubic(t, ft, dt, y->t, y->f, y->d);
    else
      next = x->t < t ? stmax : stmin;
  }
  // The new interval.
  if (ft > x->f) {
    *y = {t, ft, dt};
  } else {
    if (signChange) *y = *x;
    *x = {t, ft, dt};
  }
  next = std::min(std::max(next, stmin), stmax);
  if (*brackt && bound) {
    const double q = x->t + 0.66 * (y->t - x->t);
    next = x->t < y->t ? std::min(q, next) : std::max(q, next);
  }
  *tp = next;
  return 0;
}

void nlpMTTrialInterval(bool brackt, const NlpMTPoint& x, const NlpMTPoint& y, double stp,
                        double* stmin, double* stmax) {
  if (brackt) {
    *stmin = std::min(x.t, y.t);
    *stmax = std::max(x.t, y.t);
  } else {
    *stmin = x.t;
    *stmax = stp + 4.0 * (stp - x.t);
  }
}

int32_t nlpMTStepUpdateStaged(bool stage1, double ftest, double dgtest, NlpMTPoint* x,
                              NlpMTPoint* y, double* t, double ft, double dt, bool* brackt,
                              double stmin, double stmax, int32_t thetaFallback) {
  if (!(stage1 && ftest < ft && ft <= x->f))
    return nlpMTStepUpdate(x, y, t, ft, dt, brackt, stmin, stmax, thetaFallback);
  NlpMTPoint xm = {x->t, x->f - x->t * dgtest, x->d - dgtest};
  NlpMTPoint ym = {y->t, y->f - y->t * dgtest, y->d - dgtest};
  const int32_t rc = nlpMTStepUpdate(&xm, &ym, t, ft - *t * dgtest, dt - dgtest, brackt, stmin,
                                     stmax, thetaFallback);
  *x = {xm.t, xm.f + xm.t * dgtest, xm.d + dgtest};
  *y = {ym.t, ym.f + ym.t * dgtest, ym.d + dgtest};
  return rc;
}
