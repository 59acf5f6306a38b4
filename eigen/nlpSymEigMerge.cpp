// nlpSymEigMerge.cpp - secular equation and merged eigenvectors of one
// divide-and-conquer merge.
//
// The K roots of f(x) = 1/rho + sum w_i^2 / (delta_i - x) (one in each
// interval between poles, the largest in (delta_K-1, delta_K-1 + rho]) are
// found by rational interpolation on two poles, or three when the root drifts
// towards the far side of its interval, carrying the differences
// delta_i - lambda_j without cancellation.  The weights are then recomputed
// from the roots (Gu and Eisenstat), which keeps the vectors orthogonal, and
// the rank-one eigenvectors are multiplied into the packed eigenvectors of the
// halves with two DGEMM calls.  Block-relative 0-based positions.
#include <algorithm>
#include <cmath>

#include "eigen/nlpSymEigDivideConquer.h"
#include "linalg/nlpDenseBlock.h"
#include "core/nlp_blas.h"

namespace {

constexpr double kU = 5.551115123125785e-17;       // unit of the stopping tests
constexpr double kU4 = 2.220446049250314e-16;      // three-pole stopping test
constexpr double kUU = 3.08148791101958e-33;       // three-pole scaling threshold
constexpr double kScale = 4.930380657631328e-32;   // three-pole scaling factor
constexpr int32_t kMaxCorrections = 30;

// Sums of the secular function at the current differences D.
struct SecularEval {
  // psi sums the terms of the lower poles and phi those of the upper ones; dpsi and dphi are their
  // derivatives. W is the whole function including 1/rho, and E estimates its rounding error for
  // the stopping tests. dw, the full derivative, is set for interior roots only.
  double psi, dpsi, phi, dphi, dw, W, E;
};

// Interior root: pole h is the origin side's nearest pole.
SecularEval evalInterior(int32_t K, int32_t h, const double* w, const double* D, double rhoinv,
                         double tau) {
  SecularEval v{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double E = 0.0;
  // Poles below h lie under the root, so their D is negative and psi <= 0, while above h phi >= 0.
  // Adding every partial sum into E accounts for the rounding of the summation; the fabs between
  // the loops makes psi's share positive before phi's is added.
  for (int32_t i = 0; i < h; ++i) {
    const double t = w[i] / D[i];
    v.psi += w[i] * t;
    v.dpsi += t * t;
    E += v.psi;
  }
  E = std::fabs(E);
  for (int32_t i = h + 1; i < K; ++i) {
    const double t = w[i] / D[i];
    v.phi += w[i] * t;
    v.dphi += t * t;
    E += v.phi;
  }
  // Pole h's own term goes into W, dw and E but not into psi or phi, because the caller needs the
  // sum without that pole to choose and fit its model.
  double t = w[h] / D[h];
  v.dw = v.dpsi + v.dphi + t * t;
  t = w[h] * t;
  v.W = rhoinv + v.phi + v.psi + t;
  v.E = 8.0 * (v.phi - v.psi) + E + 2.0 * rhoinv + 3.0 * std::fabs(t) + std::fabs(tau) * v.dw;
  return v;
}

// Largest root: every pole but the last on the psi side.
SecularEval evalLargest(int32_t K, const double* w, const double* D, double rhoinv, double tau) {
  SecularEval v{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double E = 0.0;
  for (int32_t i = 0; i < K - 1; ++i) {
    const double t = w[i] / D[i];
    v.psi += w[i] * t;
    v.dpsi += t * t;
    E += v.psi;
  }
  E = std::fabs(E);
  const double t = w[K - 1] / D[K - 1];
  v.phi = w[K - 1] * t;
  v.dphi = t * t;
  // The root lies above every pole, so all D are negative and both psi and phi are <= 0; they are
  // negated to make their parts of the error estimate positive.
  v.E = 8.0 * (-v.phi - v.psi) + E - v.phi + rhoinv + std::fabs(tau) * (v.dpsi + v.dphi);
  v.W = rhoinv + v.phi + v.psi;
  return v;
}

// Both branches return (a - disc) / (2c); for a > 0 it is rewritten so that two nearly equal
// numbers are not subtracted. With a = 3, b = 2, c = 1, disc is 1 and the result is 4 / 4 = 1. The
// fabs guards against a discriminant rounded below zero. When c is 0 the equation is linear and a
// must not be 0.
double quadRoot(double a, double b, double c) {
  // Root of c x^2 - a x + b = 0 chosen without cancellation.
  if (c == 0.0) return b / a;
  const double disc = std::sqrt(std::fabs(a * a - 4.0 * b * c));
  return a <= 0.0 ? (a - disc) / (2.0 * c) : 2.0 * b / (a + disc);
}

// Finds tau = lambda - delta[K-1] in (0, rho]. The upper end holds because the weights have at
// most unit length, so the function is not negative at tau = rho. It increases between poles, so
// its sign at rho / 2 tells which half brackets the root.
int32_t largestRoot(int32_t K, const double* delta, const double* w, double* D, double rho,
                    double* lambda) {
  const double rhoinv = 1.0 / rho;
  const double dK = delta[K - 1];
  const double mid = rho / 2.0;
  for (int32_t i = 0; i < K; ++i) D[i] = (delta[i] - dK) - mid;
  double C = rhoinv;
  // The far poles are frozen at the midpoint as part of the constant C; only the last two keep
  // their dependence on tau in the starting guess.
  for (int32_t i = 0; i <= K - 3; ++i) C += w[i] * w[i] / D[i];
  const double W0 = C + w[K - 2] * w[K - 2] / D[K - 2] + w[K - 1] * w[K - 1] / D[K - 1];
  const double del = dK - delta[K - 2];
  // Positive root of C tau^2 - A tau - B = 0, the two-pole model cleared of its fractions. With C
  // = 1, del = 1 and both squared weights 0.5, A = 0 and B = 0.5, giving tau = sqrt(2) / 2 =
  // 0.7071. It is reached only with C > 0, which both branches below ensure.
  auto guess = [&]() {
    const double A = -C * del + w[K - 2] * w[K - 2] + w[K - 1] * w[K - 1];
    const double B = w[K - 1] * w[K - 1] * del;
    const double s = std::sqrt(A * A + 4.0 * B * C);
    return A < 0.0 ? 2.0 * B / (s - A) : (A + s) / (2.0 * C);
  };
  double tau, lo, hi;
  if (W0 <= 0.0) {
    // tmp is the size of the two nearest terms at tau = rho. If C does not exceed it, the model
    // has no root below rho, so the iteration starts at that end.
    const double tmp = w[K - 2] * w[K - 2] / (del + rho) + w[K - 1] * w[K - 1] / rho;
    tau = C <= tmp ? rho : guess();
    lo = mid;
    hi = rho;
  } else {
    tau = guess();
    lo = 0.0;
    hi = mid;
  }
  for (int32_t i = 0; i < K; ++i) D[i] = (delta[i] - dK) - tau;
  SecularEval v = evalLargest(K, w, D, rhoinv, tau);
  for (int32_t count = 0;; ++count) {
    if (count == kMaxCorrections) return 10;
    if (std::fabs(v.W) <= kU * v.E) break;
    if (v.W <= 0.0) lo = std::max(lo, tau);
    else hi = std::min(hi, tau);
    const double Dm = D[K - 2];
    const double Dn = D[K - 1];
    // Models psi by a pole at Dm and phi by one at Dn, matching value and slopes at the current
    // point. Clearing fractions leaves Cc eta^2 - A eta + B = 0. The root taken has + disc, the
    // opposite choice to quadRoot.
    double Cc = v.W - Dm * v.dpsi - Dn * v.dphi;
    const double A = (Dm + Dn) * v.W - Dm * Dn * (v.dpsi + v.dphi);
    const double B = Dm * Dn * v.W;
    double eta;
    if (count == 0 && Cc < 0.0) Cc = std::fabs(Cc);
    if (count == 0 && Cc == 0.0) {
      eta = hi - tau;
    } else {
      const double disc = std::sqrt(std::fabs(A * A - 4.0 * B * Cc));
      eta = A >= 0.0 ? (A + disc) / (2.0 * Cc) : 2.0 * B / (A - disc);
    }
    // The function increases, so a step must have the sign opposite to W; otherwise a Newton step
    // replaces it. A step that leaves the bracket becomes half the distance to the end on the
    // root's side: tau = 0.2, hi = 0.6 and W < 0 give eta = 0.2.
    if (v.W * eta > 0.0) eta = -v.W / (v.dpsi + v.dphi);
    if (tau + eta > hi || tau + eta < lo) eta = v.W < 0.0 ? (hi - tau) / 2.0 : (lo - tau) / 2.0;
    // The differences are shifted by eta, not recomputed from a rounded lambda, so those close to
    // zero keep their relative accuracy. The eigenvectors later divide by them.
    for (int32_t i = 0; i < K; ++i) D[i] -= eta;
    tau += eta;
    v = evalLargest(K, w, D, rhoinv, tau);
  }
  *lambda = dK + tau;
  return 0;
}

}  // namespace

// Finds the zero eta of c + sum q_k / (p_k - eta), whose value at eta = 0 is f0. The poles are
// measured from the caller's current point, so eta is a correction to its tau. The zero lies
// between p[1] and p[2] when originLow is set, otherwise between p[0] and p[1]; c serves only the
// first guess.
int32_t nlpSymEigThreePoleStep(bool first, bool originLow, double c, const double* poles,
                               const double* q, double f0, double* eta) {
  const double* p = poles;
  double lo = originLow ? p[1] : p[0];
  double hi = originLow ? p[2] : p[1];
  // Zero is the current point and the function increases, so the sign of f0 already decides which
  // side of it holds the root.
  if (f0 < 0.0) lo = 0.0;
  else hi = 0.0;
  double tau = 0.0;
  if (first) {
    double a, b, cc;
    if (originLow) {
      // For the first guess the pole outside the interval is frozen at the interval's midpoint,
      // which leaves a quadratic in the other two. Dividing by the largest coefficient keeps the
      // products inside quadRoot in range.
      const double t = (p[2] - p[1]) / 2.0;
      cc = c + q[0] / ((p[0] - p[1]) - t);
      a = cc * (p[1] + p[2]) + q[1] + q[2];
      b = cc * p[1] * p[2] + q[1] * p[2] + q[2] * p[1];
    } else {
      const double t = (p[0] - p[1]) / 2.0;
      cc = c + q[2] / ((p[2] - p[1]) - t);
      a = cc * (p[0] + p[1]) + q[0] + q[1];
      b = cc * p[0] * p[1] + q[0] * p[1] + q[1] * p[0];
    }
    const double mx = std::max({std::fabs(a), std::fabs(b), std::fabs(cc)});
    a /= mx;
    b /= mx;
    cc /= mx;
    tau = quadRoot(a, b, cc);
    if (tau < lo || tau > hi) tau = (lo + hi) / 2.0;
    // A guess exactly on a pole would divide by zero, so the iteration then starts from 0.
    // Otherwise the guess tightens the bracket, but is kept only if it makes the function smaller
    // in magnitude than f0.
    if (p[0] == tau || p[1] == tau || p[2] == tau) {
      tau = 0.0;
    } else {
      double g = f0;
      for (int32_t k = 0; k < 3; ++k) g += tau * q[k] / (p[k] * (p[k] - tau));
      if (g <= 0.0) lo = tau;
      else hi = tau;
      if (std::fabs(f0) <= std::fabs(g)) tau = 0.0;
    }
  }
  const double dist = originLow ? std::min(std::fabs(p[1] - tau), std::fabs(p[2] - tau))
                                : std::min(std::fabs(p[0] - tau), std::fabs(p[1] - tau));
  const bool scaled = dist <= kUU;
  double P[3] = {p[0], p[1], p[2]};
  double Q[3] = {q[0], q[1], q[2]};
  if (scaled) {
    for (int32_t k = 0; k < 3; ++k) {
      P[k] *= kScale;
      Q[k] *= kScale;
    }
    tau *= kScale;
    lo *= kScale;
    hi *= kScale;
  }
  double fc = 0.0, df = 0.0, ddf = 0.0;
  for (int32_t k = 0; k < 3; ++k) {
    const double t = 1.0 / (P[k] - tau);
    const double t1 = Q[k] * t;
    const double t2 = t1 * t;
    fc += t1 / P[k];
    df += t2;
    ddf += t2 * t;
  }
  double F = f0 + tau * fc;
  if (F <= 0.0) lo = tau;
  else hi = tau;
  bool done = false;
  for (int32_t pass = 0; pass < 40 && !done; ++pass) {
    const double e1 = originLow ? P[1] - tau : P[0] - tau;
    const double e2 = originLow ? P[2] - tau : P[1] - tau;
    // The quadratic comes from two poles and a constant that match the value F, the slope df and
    // half the second derivative ddf. The safeguards are Newton for a step of the wrong sign and
    // the bracket's midpoint for one that leaves it.
    double a = (e1 + e2) * F - e1 * e2 * df;
    double b = e1 * e2 * F;
    double cq = F - (e1 + e2) * df + e1 * e2 * ddf;
    const double mx = std::max({std::fabs(a), std::fabs(b), std::fabs(cq)});
    a /= mx;
    b /= mx;
    cq /= mx;
    double et = quadRoot(a, b, cq);
    if (F * et >= 0.0) et = -F / df;
    tau += et;
    if (tau < lo || tau > hi) tau = (lo + hi) / 2.0;
    fc = 0.0;
    df = 0.0;
    ddf = 0.0;
    double S = 0.0;
    bool atPole = false;
    for (int32_t k = 0; k < 3; ++k) {
      // An iterate landing exactly on a pole cannot be evaluated, so it is accepted as the answer.
      if (P[k] - tau == 0.0) {
        atPole = true;
        break;
      }
      const double t = 1.0 / (P[k] - tau);
      const double t1 = Q[k] * t;
      const double t2 = t1 * t;
      const double t4 = t1 / P[k];
      fc += t4;
      S += std::fabs(t4);
      df += t2;
      ddf += t2 * t;
    }
    if (atPole) {
      done = true;
      break;
    }
    F = f0 + tau * fc;
    // E is built from the magnitudes of the summed terms. Iteration ends when F is within that
    // rounding level or the bracket is negligibly narrow relative to tau.
    const double E = 8.0 * (std::fabs(f0) + std::fabs(tau) * S) + std::fabs(tau) * df;
    if (std::fabs(F) <= kU4 * E || hi - lo <= kU4 * std::fabs(tau)) {
      done = true;
      break;
    }
    if (F <= 0.0) lo = tau;
    else hi = tau;
  }
  if (!done) return 10;
  *eta = scaled ? tau / kScale : tau;
  return 0;
}

int32_t nlpSymEigSecularRoot(int32_t K, int32_t j, const double* delta, const double* w,
                             double* D, double rho, double* lambda) {
  if (j == K - 1) return largestRoot(K, delta, w, D, rho, lambda);
  const double rhoinv = 1.0 / rho;
  const double del = delta[j + 1] - delta[j];
  const double mid = del / 2.0;
  for (int32_t i = 0; i < K; ++i) D[i] = (delta[i] - delta[j]) - mid;
  double psi = 0.0;
  for (int32_t i = 0; i < j; ++i) psi += w[i] * w[i] / D[i];
  double phi = 0.0;
  for (int32_t i = j + 2; i < K; ++i) phi += w[i] * w[i] / D[i];
  const double C0 = rhoinv + psi + phi;
  const double W0 = C0 + w[j] * w[j] / D[j] + w[j + 1] * w[j + 1] / D[j + 1];
  // Measuring from the nearer pole keeps tau small and the differences accurate. With poles 1 and
  // 3 and a positive value at 2, a root at 1.25 is held as origin 1 plus tau 0.25; from the upper
  // pole tau is negative.
  const bool orgati = W0 > 0.0;  // origin at delta_j
  double tau, lo, hi, origin;
  int32_t h;
  if (orgati) {
    const double A = C0 * del + w[j] * w[j] + w[j + 1] * w[j + 1];
    const double B = w[j] * w[j] * del;
    const double disc = std::sqrt(std::fabs(A * A - 4.0 * B * C0));
    tau = A > 0.0 ? 2.0 * B / (A + disc) : (A - disc) / (2.0 * C0);
    lo = 0.0;
    hi = mid;
    h = j;
    origin = delta[j];
  } else {
    const double A = C0 * del - w[j] * w[j] - w[j + 1] * w[j + 1];
    const double B = w[j + 1] * w[j + 1] * del;
    const double disc = std::sqrt(std::fabs(A * A + 4.0 * B * C0));
    tau = A < 0.0 ? 2.0 * B / (A - disc) : -(A + disc) / (2.0 * C0);
    lo = -mid;
    hi = 0.0;
    h = j + 1;
    origin = delta[j + 1];
  }
  for (int32_t i = 0; i < K; ++i) D[i] = (delta[i] - origin) - tau;
  SecularEval v = evalInterior(K, h, w, D, rhoinv, tau);
  const double wOff = rhoinv + v.phi + v.psi;
  // At the root the sum without pole h must cancel that pole's term, which is negative with the
  // origin at delta_j and positive at delta_j+1. If the sum has the wrong sign at the guess, a
  // third pole joins the model. This needs a neighbour on each side of h, since h - 1 and h + 1
  // are indexed.
  const bool swtch3 = h != 0 && h != K - 1 && (orgati ? wOff < 0.0 : wOff > 0.0);
  bool swtch = false;
  for (int32_t count = 0;; ++count) {
    if (count == kMaxCorrections) return 10;
    if (std::fabs(v.W) <= kU * v.E) break;
    if (v.W <= 0.0) lo = std::max(lo, tau);
    else hi = std::min(hi, tau);
    double eta;
    if (swtch3) {
      const double T = rhoinv + v.psi + v.phi;
      double c, q[3];
      // Unswitched, the neighbour beyond the interval keeps its exact weight and the remaining
      // slope is assigned to the pole at the other end. Switched, psi's slope goes to pole h - 1
      // and phi's to h + 1. Pole h keeps its exact weight in both.
      if (!swtch) {
        if (orgati) {
          double t1 = w[h - 1] / D[h - 1];
          t1 *= t1;
          c = T - D[h + 1] * (v.dpsi + v.dphi) - (delta[h - 1] - delta[h + 1]) * t1;
          q[0] = w[h - 1] * w[h - 1];
          q[2] = D[h + 1] * D[h + 1] * ((v.dpsi + v.dphi) - t1);
        } else {
          double t1 = w[h + 1] / D[h + 1];
          t1 *= t1;
          c = T - D[h - 1] * (v.dpsi + v.dphi) - (delta[h + 1] - delta[h - 1]) * t1;
          q[0] = D[h - 1] * D[h - 1] * ((v.dpsi + v.dphi) - t1);
          q[2] = w[h + 1] * w[h + 1];
        }
      } else {
        c = T - D[h - 1] * v.dpsi - D[h + 1] * v.dphi;
        q[0] = D[h - 1] * D[h - 1] * v.dpsi;
        q[2] = D[h + 1] * D[h + 1] * v.dphi;
      }
      q[1] = w[h] * w[h];
      if (nlpSymEigThreePoleStep(count == 0, orgati, c, D + h - 1, q, v.W, &eta) != 0) return 10;
    } else {
      double dpsi = v.dpsi;
      double dphi = v.dphi;
      double C;
      if (!swtch) {
        if (orgati) {
          const double t = w[j] / D[j];
          C = v.W - D[j + 1] * v.dw - (delta[j] - delta[j + 1]) * t * t;
        } else {
          const double t = w[j + 1] / D[j + 1];
          C = v.W - D[j] * v.dw - (delta[j + 1] - delta[j]) * t * t;
        }
      } else {
        const double t = w[h] / D[h];
        if (orgati) dpsi += t * t;
        else dphi += t * t;
        C = v.W - D[j] * dpsi - D[j + 1] * dphi;
      }
      double A = (D[j] + D[j + 1]) * v.W - D[j] * D[j + 1] * v.dw;
      const double B = D[j] * D[j + 1] * v.W;
      // With C = 0 the model is linear. If A has also cancelled to 0, it is rebuilt from the
      // equivalent sum of squares, which has no subtraction, before dividing by it.
      if (C == 0.0) {
        if (A == 0.0) {
          if (swtch) A = D[j] * D[j] * dpsi + D[j + 1] * D[j + 1] * dphi;
          else if (orgati) A = w[j] * w[j] + D[j + 1] * D[j + 1] * (dpsi + dphi);
          else A = w[j + 1] * w[j + 1] + D[j] * D[j] * (dpsi + dphi);
        }
        eta = B / A;
      } else {
        eta = quadRoot(A, B, C);
      }
    }
    if (v.W * eta >= 0.0) eta = -v.W / v.dw;
    if (tau + eta > hi || tau + eta < lo) eta = v.W < 0.0 ? (hi - tau) / 2.0 : (lo - tau) / 2.0;
    for (int32_t i = 0; i < K; ++i) D[i] -= eta;
    tau += eta;
    const double prevW = v.W;
    v = evalInterior(K, h, w, D, rhoinv, tau);
    // Slow progress changes the fitting scheme. After the first step this means the same sign and
    // more than a tenth of the old magnitude: from -2 to -0.5 toggles swtch, from -2 to -0.1 does
    // not.
    if (count == 0) {
      swtch = orgati ? -v.W > std::fabs(prevW) / 10.0 : v.W > std::fabs(prevW) / 10.0;
    } else if (v.W * prevW > 0.0 && std::fabs(v.W) > std::fabs(prevW) / 10.0) {
      swtch = !swtch;
    }
  }
  *lambda = origin + tau;
  return 0;
}

// Forms the eigenvectors of the rank-one problem in the leading K x K part of Q, with rows in
// grouped order, then multiplies them into the packed halves. K must be at least 1, and a return
// of 10 leaves d and Q partly overwritten.
int32_t nlpSymEigMerge(int32_t K, int32_t m, int32_t n1, double* d, double* Q, int32_t ldq,
                       double rho, const double* poles, const double* packed,
                       const int32_t* rootpos, const int32_t* counts, double* weights,
                       double* scratch) {
  const int32_t one = 1;
  const int64_t ld = ldq;
  const int32_t n2 = m - n1;
  const int32_t nu = counts[0] + counts[1];
  const int32_t nl = counts[1] + counts[2];
  auto q = [&](int32_t i, int32_t j) -> double& { return Q[i + j * ld]; };
  const double* w = weights;
  if (K == 1) {
    d[0] = poles[0] + rho * w[0] * w[0];
    q(0, 0) = 1.0;
  } else if (K == 2) {
    const double del = poles[1] - poles[0];
    const double s = rho * (w[0] * w[0] + w[1] * w[1]);
    const double b2 = s - del;
    const double c2 = rho * w[1] * w[1] * del;
    const double r2 = std::sqrt(4.0 * c2 + b2 * b2);
    double v0, v1, tau;
    // The sign at the midpoint picks the nearer pole for the lower root. For poles 0 and 1, rho =
    // 1 and squared weights 0.5, the roots are 0.2929 and 1.7071. Each vector entry is w_i /
    // (delta_i - lambda), formed from tau instead of the rounded root.
    if (1.0 + 2.0 * rho * (w[1] * w[1] - w[0] * w[0]) / del > 0.0) {
      const double c1 = rho * w[0] * w[0] * del;
      tau = 2.0 * c1 / (del + s + std::sqrt(std::fabs((del + s) * (del + s) - 4.0 * c1)));
      d[0] = poles[0] + tau;
      v0 = -w[0] / tau;
      v1 = w[1] / (del - tau);
    } else {
      tau = b2 > 0.0 ? -2.0 * c2 / (std::sqrt(std::fabs(4.0 * c2 + b2 * b2)) + b2)
                     : (b2 - r2) / 2.0;
      d[0] = poles[1] + tau;
      v0 = -w[0] / (del + tau);
      v1 = -w[1] / tau;
    }
    double nrm = std::sqrt(v0 * v0 + v1 * v1);
    q(0, 0) = v0 / nrm;
    q(1, 0) = v1 / nrm;
    tau = b2 > 0.0 ? (b2 + r2) / 2.0 : 2.0 * c2 / (r2 - b2);
    d[1] = poles[1] + tau;
    v0 = -w[0] / (del + tau);
    v1 = -w[1] / tau;
    nrm = std::sqrt(v0 * v0 + v1 * v1);
    q(0, 1) = v0 / nrm;
    q(1, 1) = v1 / nrm;
    for (int32_t j = 0; j < 2; ++j) {
      const double x[2] = {q(0, j), q(1, j)};
      q(0, j) = x[rootpos[0]];
      q(1, j) = x[rootpos[1]];
    }
  } else {
    for (int32_t j = 0; j < K; ++j) {
      // Each column of Q temporarily holds the differences delta_i - lambda_j. All roots must be
      // found before weights is overwritten, because every one of them uses the original values.
      if (nlpSymEigSecularRoot(K, j, poles, w, &q(0, j), rho, &d[j]) != 0) return 10;
    }
    // Recompute the weights from the roots (Loewner formula); signs kept.
    dcopy_(&K, weights, &one, scratch, &one);
    // Since roots and poles interlace, the diagonal difference is negative and every other factor
    // positive, so -weights[i] is a valid square. For poles 0 and 1 with roots 0.2929 and 1.7071,
    // the first product is -0.2929 * 1.7071 = -0.5, giving 0.7071. A common factor from rho is
    // lost here but cancels in the normalisation.
    for (int32_t i = 0; i < K; ++i) weights[i] = q(i, i);
    for (int32_t j = 0; j < K; ++j) {
      const double* col = &q(0, j);
      const double pj = poles[j];
      for (int32_t i = 0; i < j; ++i) weights[i] *= col[i] / (poles[i] - pj);
      for (int32_t i = j + 1; i < K; ++i) weights[i] *= col[i] / (poles[i] - pj);
    }
    for (int32_t i = 0; i < K; ++i) {
      const double r = std::sqrt(-weights[i]);
      weights[i] = scratch[i] >= 0.0 ? r : -r;
    }
    for (int32_t j = 0; j < K; ++j) {
      double* col = &q(0, j);
      for (int32_t i = 0; i < K; ++i) scratch[i] = weights[i] / col[i];
      const double nrm = dnrm2_(&K, scratch, &one);
      // Rows move from root order to grouped order to match the packed columns; building the
      // vector in scratch first lets the column be overwritten.
      for (int32_t i = 0; i < K; ++i) col[i] = scratch[rootpos[i]] / nrm;
    }
  }
  // Products with the packed eigenvectors of the halves; the lower rows first,
  // since nu <= n1 keeps rows 0..nu-1 of the rank-one vectors intact.
  const double* reg1 = packed;
  // The offset must agree with the packing in nlpSymEigDeflate. With counts 2, 1, 1 the upper
  // product uses rows 0..2 and the lower one rows 2..3, sharing the row of type 1. Each factor is
  // copied to scratch because the product is written over Q.
  const double* reg2 = packed + static_cast<int64_t>(n1) * nu;
  if (nl > 0) {
    nlpDenseCopyBlock(nl, K, &q(counts[0], 0), ldq, scratch, nl);
    nlpBlasDgemm('N', 'N', n2, K, nl, 1.0, reg2, n2, scratch, nl, 0.0, &q(n1, 0), ldq);
  } else {
    for (int32_t j = 0; j < K; ++j)
      for (int32_t i = n1; i < m; ++i) q(i, j) = 0.0;
  }
  if (nu > 0) {
    nlpDenseCopyBlock(nu, K, Q, ldq, scratch, nu);
    nlpBlasDgemm('N', 'N', n1, K, nu, 1.0, reg1, n1, scratch, nu, 0.0, Q, ldq);
  } else {
    for (int32_t j = 0; j < K; ++j)
      for (int32_t i = 0; i < n1; ++i) q(i, j) = 0.0;
  }
  return 0;
}
