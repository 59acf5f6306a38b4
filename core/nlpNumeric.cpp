// nlpNumeric.cpp - rounding to significant digits, the small dense Cholesky factor, and the
// power and exponential functions that raise structured exceptions.
//
// nlpPow and nlpExp raise their exceptions through the calling thread's current host task
// (position 9), the same path a host status takes; an exception frame that accepts class 2
// resumes at its site, so the call does not return.  When no frame takes it (or there is
// no task), the computation continues as the comments say.  A NaN argument gives NaN and
// never reaches an integer conversion.
#include "core/nlpNumeric.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/nlpHostHelpers.h"
#include "core/nlp_blas.h"
#include "nlp_records.h"

namespace {

constexpr double kPowOverflow = 709.782712893384;
constexpr double kExpOverflow = 709.78271289339;
constexpr double kExpUnderflow = -708.3964185;

// Raises a structured exception on the current task; returns when it was continued.
void raiseException(uint32_t code) {
  NlpHostTask* task = nlpHostCurrentTask();
  if (task && task->raise) task->raise(task, code);
}

}  // namespace

namespace {

// Decimal exponents held in the table of powers of ten: every finite double's.
constexpr int32_t kPow10Span = 400;

// nlpPow(10, k), from a table formed once by nlpPow itself for |k| <= kPow10Span (the
// integer powers never raise, so the table holds exactly what the call returns).
double pow10(int32_t k) {
  static const double* const table = [] {
    static double t[2 * kPow10Span + 1];
    for (int32_t i = 0; i <= 2 * kPow10Span; ++i) t[i] = nlpPow(10.0, i - kPow10Span);
    return t;
  }();
  if (k < -kPow10Span || k > kPow10Span) return nlpPow(10.0, k);
  return table[k + kPow10Span];
}

}  // namespace

double nlpRoundSignificant(double x, int32_t digits) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  int32_t b = static_cast<int32_t>(std::floor(std::log10(std::fabs(x)) + 1.0));
  return pow10(b) * (std::floor(pow10(digits) * (x * pow10(-b))) * pow10(-digits));
}

void nlpDenseCholesky(int32_t n, double* a, int32_t lda) {
  const double tiny = std::ldexp(1.0, -256);
  const double huge = std::ldexp(1.0, 256);
  for (int32_t j = 0; j < n; j++) {
    double* colj = a + static_cast<int64_t>(j) * lda;
    // A[j..n-1, j] -= A[j..n-1, 0..j-1] * A[j, 0..j-1]'.
    if (j > 0) nlpBlasDgemv('N', n - j, j, -1.0, a + j, lda, a + j, lda, 1.0, colj + j, 1);
    double d = std::fabs(colj[j]);
    if (d < tiny) {
      colj[j] = huge;
      for (int32_t i = j + 1; i < n; i++) colj[i] = 0.0;
    } else {
      double s = std::sqrt(d);
      colj[j] = s;
      double r = 1.0 / s;
      for (int32_t i = j + 1; i < n; i++) colj[i] *= r;
    }
  }
}

double nlpPow(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  if (a == 0.0) return b == 0.0 ? 1.0 : 0.0;
  if (b < -2147483647.0 || b > 2147483647.0) {
    if (a < 0.0) {
      raiseException(NLP_EXC_POW_DOMAIN);
      return DBL_MAX;
    }
    double t = std::log(a) * b;
    if (t > kPowOverflow) {
      raiseException(NLP_EXC_FLT_OVERFLOW);
      return DBL_MAX;
    }
    if (t < kExpUnderflow) return 0.0;
    return nlpExp(t);
  }
  int32_t bi = static_cast<int32_t>(b);
  if (static_cast<double>(bi) == b) {
    // Repeated squaring on |b|, with 1/a for a negative exponent.
    int64_t k = bi < 0 ? -static_cast<int64_t>(bi) : bi;
    double p = bi < 0 ? 1.0 / a : a;
    double r = 1.0;
    while (k != 0) {
      if (k & 1) r *= p;
      k >>= 1;
      if (k != 0) p *= p;
    }
    return r;
  }
  if (a < 0.0) {
    raiseException(NLP_EXC_POW_DOMAIN);
    return DBL_MAX;
  }
  return std::pow(a, b);
}

double nlpExp(double x) {
  if (std::isnan(x)) return x;
  if (x > kExpOverflow) {
    raiseException(NLP_EXC_FLT_OVERFLOW);
    return HUGE_VAL;  // continued: the formula below overflows to infinity
  }
  if (x < kExpUnderflow) return 0.0;
  if (std::fabs(x) < 2.710505e-20) return 1.0;
  int32_t k = static_cast<int32_t>(std::fabs(x) * 1.4426950408889634 + 0.5);
  if (x < 0.0) k = -k;
  double r = x - k * 0.6931471805599453;
  double s = r * r;
  double p = r * ((1.6520330026827912e-05 * s + 0.006943600015117929) * s + 0.25);
  double q = (0.0004958628849054413 * s + 0.05555386669690012) * s + 0.5;
  return std::ldexp(0.5 + p / (q - p), k + 1);
}

double nlpFlushTiny(double x) {
  if (nlpIsMissing(x)) return x;
  return std::fabs(x) < std::ldexp(1.0, -256) ? 0.0 : x;
}

double nlpFarPointChange(double gradNorm, double size, double cap, double f, double fStart) {
  // Farther out than 1e10 counts as far out whatever the start and the bounds (a run
  // started far out, such as the second phase of a hybrid run, has a cap of its own
  // start's order).
  constexpr double kFarPoint = 1e10;
  if (!(size > std::fmin(cap, kFarPoint))) return 0.0;
  const double fOwn = std::fmax(1.0, std::fmax(std::fabs(f), std::fabs(fStart)));
  const double change = gradNorm * size / fOwn;
  return std::isfinite(change) ? change : DBL_MAX;
}
