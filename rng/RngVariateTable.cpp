// RngVariateTable.cpp - the twenty distributions of a random stream, each in
// a single form (stream, parameters) -> double and an array form that writes
// the stream's count values into its values array.
//
// Every uniform comes from the stream's uniform slot (the method's
// UniformOpen, in (0,1)).  Parameter-dependent set-up is cached in the
// stream.  Invalid parameters give the host's missing value.  Every
// rejection loop gives up after kRejectLimit rounds and returns the missing
// value, so a generator stuck on a constant (or failing) output cannot hang
// a draw.
#include <cfloat>
#include <cmath>
#include <cstdarg>

#include "rng/RngVariateTable.h"
#include "rng/rngSeed.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kLn4 = 1.3862943611198906;
const double kCumBound = 0.9999999999999999;
const double kTinyTerm = 2.2250738585072018e-307;
const double kTinyPoint = 1.110223024625157e-16;
const int32_t kRejectLimit = 100000;
// Erlang shapes up to this count multiply uniforms; larger ones use the
// gamma rejection method (same distribution, constant cost).
const int32_t kErlangDirect = 1000;

inline double U(RngStream* s) { return s->uniform(s->state); }

// A positive, finite parameter (false for NaN and the infinities).
inline bool positiveFinite(double x) { return x > 0.0 && x < HUGE_VAL; }

// ---- gamma ----------------------------------------------------------------------
void rngGammaSetup(RngGammaCache* g, double a) {
  g->shape = a;
  if (a > 1.0) {
    g->d = 1.0 / std::sqrt(2.0 * a - 1.0);
    g->b = a - kLn4;
    g->c = a + 1.0 / g->d;
  }
  double n = std::floor(a);
  if (n > 2147483647.0) n = 2147483647.0;
  if (n < -2147483647.0) n = -2147483647.0;
  g->intPart = static_cast<int32_t>(n);
  g->frac = a - n;
  g->fracM1 = g->frac - 1.0;
  g->invFrac = g->frac > 0.0 ? 1.0 / g->frac : 0.0;
  g->mixProb = 0.5 / (std::exp(-0.5) * g->frac + 0.5);
}

// Cheng's GB rejection for a shape above 1 (cache set up).
double rngGammaCheng(RngStream* s) {
  const RngGammaCache& g = s->gammaCache;
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u1 = U(s), u2 = U(s);
    const double v = g.d * std::log(u1 / (1.0 - u1));
    const double x = g.shape * std::exp(v);
    if (std::log(u1 * u1 * u2) <= g.b - x + g.c * v) return x;
  }
  return rngMissingValue();
}

// Gamma(f) for the fractional part 0 < f < 1: two-piece rejection split at 1/2.
double rngGammaFraction(RngStream* s) {
  const RngGammaCache& g = s->gammaCache;
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u1 = U(s), u2 = U(s), u3 = U(s);
    if (u1 > g.mixProb) {
      const double y = 0.5 - std::log(u2);
      if (u3 <= std::pow(2.0 * y, g.fracM1)) return y;
    } else {
      const double y = 0.5 * std::pow(u2, g.invFrac);
      if (u3 <= std::exp(-y)) return y;
    }
  }
  return rngMissingValue();
}

// -ln of a product of n uniforms, the product renormalised before it can
// underflow (the result equals the plain formula while no renormalisation
// happens).
double rngMinusLogProduct(RngStream* s, int32_t n) {
  double logSum = 0.0, prod = 1.0;
  // prod * exp(logSum) is the product of the first i uniforms.
  for (int32_t i = 0; i < n; ++i) {
    prod *= U(s);
    if (prod < 1e-280) {
      logSum += std::log(prod);
      prod = 1.0;
    }
  }
  return 0.0 - (logSum + std::log(prod));
}

// ---- beta -----------------------------------------------------------------------
// Cache values v[] by branch: 1 AW {t, p, 1/a, 1/b}; 2 BB {lo, hi, al, be, ga};
// 3 BC {lo, hi, al, be, de, k1, k2, bound}.
int rngBetaBranch(double a, double b) {
  if (a < 1.0 && b < 1.0) return 1;
  if (a > 1.0 && b > 1.0) return 2;
  const double lo = std::fmin(a, b), hi = std::fmax(a, b);
  if (lo > 0.0 && lo < 1.0 && hi > 1.0) return 3;
  return 0;
}

void rngBetaSetup(RngBetaCache* c, double a, double b) {
  c->a = a;
  c->b = b;
  double* v = c->v;
  const double lo = std::fmin(a, b), hi = std::fmax(a, b), al = a + b;
  switch (rngBetaBranch(a, b)) {
    case 1: {
      const double t = 1.0 / (1.0 + std::sqrt(b * (1.0 - b) / (a * (1.0 - a))));
      v[0] = t;
      v[1] = b * t / (b * t + a * (1.0 - t));
      v[2] = 1.0 / a;
      v[3] = 1.0 / b;
      break;
    }
    case 2: {
      const double be = std::sqrt((al - 2.0) / (2.0 * lo * hi - al));
      v[0] = lo;
      v[1] = hi;
      v[2] = al;
      v[3] = be;
      v[4] = lo + 1.0 / be;
      break;
    }
    case 3: {
      const double de = 1.0 + hi - lo;
      v[0] = lo;
      v[1] = hi;
      v[2] = al;
      v[3] = 1.0 / lo;
      v[4] = de;
      v[5] = de * (0.0138888889 + 0.0416666667 * lo) / (hi / lo - 0.777777778);
      v[6] = 0.25 + (0.5 + 0.25 / de) * lo;
      v[7] = 709.782712893384 - std::log(hi);
      break;
    }
    default:
      break;
  }
}

double rngBetaAW(RngStream* s, const double* v) {
  const double a = s->betaCache.a, b = s->betaCache.b;
  const double t = v[0], p = v[1];
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u = U(s), w = -std::log(U(s));
    if (u <= p) {
      const double x = t * std::pow(u / p, v[2]);
      if (w >= (1.0 - b) * (t - x) / (1.0 - t) || w >= (1.0 - b) * std::log((1.0 - x) / (1.0 - t)))
        return x;
    } else {
      const double x = 1.0 - (1.0 - t) * std::pow((1.0 - u) / (1.0 - p), v[3]);
      if (w >= (1.0 - a) * (x / t - 1.0) || w >= (1.0 - a) * std::log(x / t)) return x;
    }
  }
  return rngMissingValue();
}

double rngBetaBB(RngStream* s, const double* v) {
  const double lo = v[0], hi = v[1], al = v[2], be = v[3], ga = v[4];
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u1 = U(s), u2 = U(s);
    const double vv = be * std::log(u1 / (1.0 - u1));
    const double w = lo * std::exp(vv);
    const double z = u1 * u1 * u2;
    const double r = ga * vv - 1.38629436;
    const double sum = lo + r - w;
    if (sum + 2.60943791 > 5.0 * z || sum >= std::log(z) ||
        std::log(z) <= r + al * std::log(al / (hi + w)))
      return s->betaCache.a == lo ? w / (hi + w) : hi / (hi + w);
  }
  return rngMissingValue();
}

double rngBetaBC(RngStream* s, const double* v) {
  const double lo = v[0], hi = v[1], al = v[2], be = v[3], k1 = v[5], k2 = v[6], bound = v[7];
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u1 = U(s), u2 = U(s);
    double z;
    bool atOnce = false;
    if (u1 < 0.5) {
      const double y = u1 * u2;
      z = u1 * y;
      if (0.25 * u2 + z - y >= k1) continue;
    } else {
      z = u1 * u1 * u2;
      if (z <= 0.25) atOnce = true;
      else if (z >= k2) continue;
    }
    const double vv = be * std::log(u1 / (1.0 - u1));
    const bool atBound = vv > bound;
    const double w = atBound ? DBL_MAX : hi * std::exp(vv);
    if (!atOnce) {
      const double arg = atBound ? al / (lo + w) + 2.225073858507202e-308 : al / (lo + w);
      if (!(std::log(z) <= al * (vv + std::log(arg)) - 1.38629436)) continue;
    }
    if (s->betaCache.a == hi) return atBound ? 1.0 : w / (lo + w);
    return atBound ? 0.0 : lo / (lo + w);
  }
  return rngMissingValue();
}

// ---- binomial and Poisson set-up ----------------------------------------------------
void rngBinomialSetup(RngBinomialCache* c, int32_t n, double p) {
  c->p = p;
  c->n = n;
  const double dn = n;
  c->np = dn * p;
  c->sd = std::sqrt(dn * p * (1.0 - p));
  c->normal = (n > 300 && dn * p > 5.0 && dn * (1.0 - p) > 5.0) ? 1 : 0;
  const double sm = std::fmin(p, 1.0 - p);
  c->p0 = std::exp(dn * std::log(1.0 - sm));
  c->ratio = sm / (1.0 - sm);
  c->ratioN1 = (dn + 1.0) * sm / (1.0 - sm);
}

void rngPoissonSetup(RngPoissonCache* c, double m) {
  c->mean = m;
  c->bound = kCumBound;
  c->expM = std::exp(-m);
  c->floorM = std::floor(m);
  c->expFrac = std::exp(-(m - c->floorM));
  if (m >= 85.0) {
    c->method = 1;
  } else if (m >= 8.0 || m == c->floorM) {
    c->method = 2;
    const double j = c->floorM;
    // P(X = j) under Poisson(j), then the terms below it summed downwards.
    const double pj = j > 0.0 ? std::exp(-j + j * std::log(j) - std::lgamma(j + 1.0)) : 1.0;
    double term = pj, cum = pj;
    for (double k = j; k > 0.0; k -= 1.0) {
      term *= k / j;
      cum += term;
    }
    c->pntFloor = pj;
    c->cumFloor = std::fmin(cum, 1.0);
  } else {
    c->method = 3;
  }
}

// Inversion from 0 for a Poisson of mean mu starting at P(X = 0) = e0.
double rngPoissonFromZero(RngStream* s, double mu, double e0) {
  const double u = U(s);
  double i = 0.0, p = e0, c = e0;
  while (c < u && c <= kCumBound && p >= kTinyPoint) {
    i += 1.0;
    p = p * mu / i;
    c += p;
  }
  return i;
}

double rngTableDraw(RngStream* s, int32_t c, va_list ap) {
  if (c < 0) return rngMissingValue();
  const double u = U(s);
  double cum = 0.0;
  for (int32_t j = 1; j <= c; ++j) {
    cum += va_arg(ap, double);
    if (u <= cum) return j;
  }
  return c + 1.0;
}

}  // namespace

extern "C" {

double rngVariateUniform(RngStream* s) { return U(s); }

double rngVariateNormal(RngStream* s) {
  if (s->normalCached) {
    s->normalCached = 0;
    return s->normalValue;
  }
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u1 = U(s);
    const double v1 = (u1 - 1.0) + u1;
    const double u2 = U(s);
    const double v2 = (u2 - 1.0) + u2;
    const double q = v1 * v1 + v2 * v2;
    // q = 0 would give 0 * inf; it is rejected like q >= 1.
    if (q > 0.0 && q < 1.0) {
      const double f = std::sqrt(-2.0 * std::log(q) / q);
      s->normalValue = v2 * f;
      s->normalCached = 1;
      return v1 * f;
    }
  }
  return rngMissingValue();
}

double rngVariateLognormal(RngStream* s) {
  const double z = rngVariateNormal(s);
  return rngIsMissing(z) ? z : std::exp(z);
}

double rngVariateExponential(RngStream* s) { return -std::log(U(s)); }

double rngVariateCauchy(RngStream* s) {
  for (int32_t i = 0; i < kRejectLimit; ++i) {
    const double u = U(s) - 0.5, v = U(s) - 0.5;
    // v = 0 (a uniform of exactly 0.5) would divide by zero: rejected.
    if (u * u + v * v <= 0.25 && v != 0.0) return u / v;
  }
  return rngMissingValue();
}

double rngVariateGamma(RngStream* s, double a) {
  // A NaN or infinite shape has no integer part to set up (and no distribution).
  if (!std::isfinite(a)) return rngMissingValue();
  if (a != s->gammaCache.shape) rngGammaSetup(&s->gammaCache, a);
  if (a > 1.0) return rngGammaCheng(s);
  const RngGammaCache& g = s->gammaCache;
  const double y = g.frac > 0.0 ? rngGammaFraction(s) : 0.0;
  if (rngIsMissing(y)) return y;
  return y + rngMinusLogProduct(s, g.intPart);
}

double rngVariateErlang(RngStream* s, int32_t k) {
  const double a = k;
  if (a != s->gammaCache.shape) rngGammaSetup(&s->gammaCache, a);
  if (k > kErlangDirect) return rngGammaCheng(s);
  return rngMinusLogProduct(s, k);
}

double rngVariateChiSquare(RngStream* s, double df) {
  if (!positiveFinite(df)) return rngMissingValue();
  const double g = rngVariateGamma(s, df / 2.0);
  return rngIsMissing(g) ? g : 2.0 * g;
}

double rngVariateT(RngStream* s, double df) {
  if (!(df >= 0.1 && df < HUGE_VAL)) return rngMissingValue();
  const double z = rngVariateNormal(s);
  const double g = rngVariateGamma(s, df / 2.0);
  if (rngIsMissing(z) || rngIsMissing(g)) return rngMissingValue();
  return z / std::sqrt(2.0 * g / df);
}

double rngVariateBeta(RngStream* s, double a, double b) {
  if (!(positiveFinite(a) && positiveFinite(b))) return rngMissingValue();
  if (a != s->betaCache.a || b != s->betaCache.b) rngBetaSetup(&s->betaCache, a, b);
  switch (rngBetaBranch(a, b)) {
    case 1: return rngBetaAW(s, s->betaCache.v);
    case 2: return rngBetaBB(s, s->betaCache.v);
    case 3: return rngBetaBC(s, s->betaCache.v);
    default: break;
  }
  if (a != 1.0 && b != 1.0) return rngMissingValue();
  if (a == 1.0 && b != 1.0) return 1.0 - std::pow(U(s), 1.0 / b);
  if (b == 1.0 && a != 1.0) return std::pow(U(s), 1.0 / a);
  return U(s);
}

double rngVariateF(RngStream* s, double d1, double d2) {
  if (!(positiveFinite(d1) && positiveFinite(d2))) return rngMissingValue();
  const double x = rngVariateBeta(s, d1 / 2.0, d2 / 2.0);
  if (rngIsMissing(x)) return x;
  if (x == 1.0) return 0.0;
  return d2 * x / (d1 * (1.0 - x));
}

double rngVariateBinomial(RngStream* s, int32_t n, double p) {
  if (n < 0 || !(p >= 0.0 && p <= 1.0)) return rngMissingValue();
  RngBinomialCache& c = s->binomialCache;
  if (p != c.p || n != c.n) rngBinomialSetup(&c, n, p);
  if (c.normal) {
    for (int32_t i = 0; i < kRejectLimit; ++i) {
      const double u1 = U(s), u2 = U(s);
      const double x = std::trunc(0.5 + c.np + std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2) * c.sd);
      if (x >= 0.0 && x <= n) return x;
    }
    return rngMissingValue();
  }
  if (c.p0 < kTinyTerm) return rngMissingValue();
  const double u = U(s);
  int32_t k = 0;
  double term = c.p0, cum = c.p0;
  // cum = P(X <= k) on the inversion side; k never passes n.
  while (u > cum && cum <= kCumBound && term >= kTinyTerm && k < n) {
    ++k;
    term = term * (c.ratioN1 / k - c.ratio);
    cum += term;
  }
  return p > 0.5 ? static_cast<double>(n - k) : static_cast<double>(k);
}

double rngVariatePoisson(RngStream* s, double m) {
  // An infinite mean (also one a negative binomial overflows into) has no draw: inf - inf.
  if (!(m >= 0.0 && m < HUGE_VAL)) return rngMissingValue();
  RngPoissonCache& c = s->poissonCache;
  if (m != c.mean) rngPoissonSetup(&c, m);
  if (c.method == 1) {
    const double u1 = U(s), u2 = U(s);
    const double x = std::floor(m + 0.5 + std::sqrt(-2.0 * m * std::log(u1)) * std::cos(2.0 * kPi * u2));
    if (!std::isfinite(x)) return rngMissingValue();  // a mean within reach of overflow
    return std::fmax(x, 0.0);
  }
  if (c.method == 3) return rngPoissonFromZero(s, m, c.expM);
  // Inversion that starts at j = floor m.
  const double j = c.floorM;
  const double u = U(s);
  double k = j, cum = c.cumFloor, pnt = c.pntFloor;
  if (u <= cum) {
    for (;;) {
      cum -= pnt;
      if (cum < u) break;
      pnt = pnt * k / j;
      k -= 1.0;
      if (k <= 0.0) {
        k = 0.0;
        break;
      }
    }
  } else {
    do {
      k += 1.0;
      pnt = pnt * j / k;
      cum += pnt;
    } while (!(u <= cum) && cum < kCumBound && pnt > kTinyPoint);
  }
  if (m == j) return k;
  return k + rngPoissonFromZero(s, m - j, c.expFrac);
}

double rngVariateNegBinomial(RngStream* s, double p, double r) {
  if (!(p > 0.0 && p <= 1.0 && positiveFinite(r))) return rngMissingValue();
  if (p == 1.0) return 0.0;
  const double g = rngVariateGamma(s, r);
  if (rngIsMissing(g)) return g;
  return rngVariatePoisson(s, g * (1.0 - p) / p);
}

double rngVariateGeometric(RngStream* s, double p) {
  if (!(p > 0.0 && p <= 1.0)) return rngMissingValue();
  if (p == 1.0) return 1.0;
  if (p < 0.001) {
    const double x = std::ceil(std::log(U(s)) / std::log1p(-p));
    return std::isfinite(x) ? x : rngMissingValue();  // p so small the count overflows
  }
  for (int32_t i = 1; i <= kRejectLimit; ++i)
    if (U(s) <= p) return i;
  return rngMissingValue();
}

double rngVariateBernoulli(RngStream* s, double p) {
  if (!(p >= 0.0 && p <= 1.0)) return rngMissingValue();
  return p >= U(s) ? 1.0 : 0.0;
}

double rngVariateHypergeometric(RngStream* s, int32_t popN, int32_t popK, int32_t n) {
  if (!(popN > 0 && popN >= popK && popN >= n && popK >= 0 && n >= 0)) return rngMissingValue();
  int32_t x = 0;
  double e = popK, f = popN;
  // x successes among the first i - 1 draws; e successes and f items remain.  The
  // counter is wider than n: n = INT32_MAX must not overflow it.  Once no success
  // remains (e = 0) no uniform in (0, 1) can add one, and once only successes remain
  // (e = f) every one does: both end the walk with the same x.
  for (int64_t i = 1; i <= n && x <= popK; ++i) {
    if (e <= 0.0) break;
    if (e >= f) {
      x += static_cast<int32_t>(n - i + 1);
      break;
    }
    if (U(s) <= e / f) {
      ++x;
      e -= 1.0;
    }
    f -= 1.0;
  }
  return x;
}

double rngVariateTable(RngStream* s, int32_t c, ...) {
  va_list ap;
  va_start(ap, c);
  const double r = rngTableDraw(s, c, ap);
  va_end(ap);
  return r;
}

double rngVariateTriangular(RngStream* s, double c) {
  if (!(c >= 0.0 && c <= 1.0)) return rngMissingValue();
  const double u = U(s);
  if (c < u) return 1.0 - std::sqrt((1.0 - c) * (1.0 - u));
  return std::sqrt(c * u);
}

double rngVariateWeibull(RngStream* s, double a, double b) {
  if (!(positiveFinite(a) && positiveFinite(b))) return rngMissingValue();
  return b * std::pow(-std::log(U(s)), 1.0 / a);
}

}  // extern "C"

namespace {
// The array form of a single form: count draws into values, in order.
template <auto Single, typename... A>
int32_t rngArrayOf(RngStream* s, A... a) {
  if (!s->values || s->count < 1) return 1;
  for (int64_t i = 0; i < s->count; ++i) s->values[i] = Single(s, a...);
  return 0;
}
}  // namespace

extern "C" {

int32_t rngVariateBernoulliArray(RngStream* s, double p) { return rngArrayOf<rngVariateBernoulli>(s, p); }
int32_t rngVariateBetaArray(RngStream* s, double a, double b) { return rngArrayOf<rngVariateBeta>(s, a, b); }
int32_t rngVariateBinomialArray(RngStream* s, int32_t n, double p) {
  return rngArrayOf<rngVariateBinomial>(s, n, p);
}
int32_t rngVariateCauchyArray(RngStream* s) { return rngArrayOf<rngVariateCauchy>(s); }
int32_t rngVariateChiSquareArray(RngStream* s, double df) { return rngArrayOf<rngVariateChiSquare>(s, df); }
int32_t rngVariateErlangArray(RngStream* s, int32_t k) { return rngArrayOf<rngVariateErlang>(s, k); }
int32_t rngVariateExponentialArray(RngStream* s) { return rngArrayOf<rngVariateExponential>(s); }
int32_t rngVariateFArray(RngStream* s, double d1, double d2) { return rngArrayOf<rngVariateF>(s, d1, d2); }
int32_t rngVariateGammaArray(RngStream* s, double a) { return rngArrayOf<rngVariateGamma>(s, a); }
int32_t rngVariateGeometricArray(RngStream* s, double p) { return rngArrayOf<rngVariateGeometric>(s, p); }
int32_t rngVariateHypergeometricArray(RngStream* s, int32_t popN, int32_t popK, int32_t n) {
  return rngArrayOf<rngVariateHypergeometric>(s, popN, popK, n);
}
int32_t rngVariateLognormalArray(RngStream* s) { return rngArrayOf<rngVariateLognormal>(s); }
int32_t rngVariateNegBinomialArray(RngStream* s, double p, double r) {
  return rngArrayOf<rngVariateNegBinomial>(s, p, r);
}
int32_t rngVariateNormalArray(RngStream* s) { return rngArrayOf<rngVariateNormal>(s); }
int32_t rngVariatePoissonArray(RngStream* s, double m) { return rngArrayOf<rngVariatePoisson>(s, m); }
int32_t rngVariateTableArray(RngStream* s, int32_t c, ...) {
  if (!s->values || s->count < 1) return 1;
  va_list ap;
  va_start(ap, c);
  for (int64_t i = 0; i < s->count; ++i) {
    va_list cp;
    va_copy(cp, ap);
    s->values[i] = rngTableDraw(s, c, cp);
    va_end(cp);
  }
  va_end(ap);
  return 0;
}
int32_t rngVariateTArray(RngStream* s, double df) { return rngArrayOf<rngVariateT>(s, df); }
int32_t rngVariateTriangularArray(RngStream* s, double c) { return rngArrayOf<rngVariateTriangular>(s, c); }
int32_t rngVariateUniformArray(RngStream* s) { return rngArrayOf<rngVariateUniform>(s); }
int32_t rngVariateWeibullArray(RngStream* s, double a, double b) {
  return rngArrayOf<rngVariateWeibull>(s, a, b);
}

void rngVariateTableInstall(RngVariateTable* t) {
  *t = RngVariateTable{
      rngVariateBernoulli,      rngVariateBeta,         rngVariateBinomial,
      rngVariateCauchy,         rngVariateChiSquare,    rngVariateErlang,
      rngVariateExponential,    rngVariateF,            rngVariateGamma,
      rngVariateGeometric,      rngVariateHypergeometric, rngVariateLognormal,
      rngVariateNegBinomial,    rngVariateNormal,       rngVariatePoisson,
      rngVariateTable,          rngVariateT,            rngVariateTriangular,
      rngVariateUniform,        rngVariateWeibull,      rngVariateBernoulliArray,
      rngVariateBetaArray,      rngVariateBinomialArray, rngVariateCauchyArray,
      rngVariateChiSquareArray, rngVariateErlangArray,  rngVariateExponentialArray,
      rngVariateFArray,         rngVariateGammaArray,   rngVariateGeometricArray,
      rngVariateHypergeometricArray, rngVariateLognormalArray, rngVariateNegBinomialArray,
      rngVariateNormalArray,    rngVariatePoissonArray, rngVariateTableArray,
      rngVariateTArray,         rngVariateTriangularArray, rngVariateUniformArray,
      rngVariateWeibullArray};
}

}  // extern "C"
