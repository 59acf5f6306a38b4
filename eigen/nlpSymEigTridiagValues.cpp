// nlpSymEigTridiagValues.cpp - root-free implicit QL/QR (Pal, Walker, Kahan)
// for the eigenvalues of a symmetric tridiagonal matrix.
//
// Same block split, scaling, direction choice and sweep limit as the vector
// iteration; inside a block e holds the squares of the off-diagonal entries,
// and square roots are taken only for shifts and 2 x 2 blocks.  Because the
// sweeps square their quantities, blocks are scaled down from a third of
// sqrt(largest double) on, not from sqrt(largest double) as in the vector
// iteration.  0-based.
#include "eigen/nlpSymEigTridiagValues.h"

#include <algorithm>
#include <cmath>

#include "eigen/nlpSymEigTridiagQL.h"

namespace {
// Upper scaling threshold and target: a third of the square root of the
// largest double, so that the squared quantities of a sweep (gamma^2 up to
// (2 norm)^2, sums of two of them) stay finite.
constexpr double kScaleHigh = kNlpTridiagScaleHigh / 3.0;
}  // namespace

int32_t nlpSymEigTridiagValues(int32_t n, double* d, double* e) {
  if (n <= 1) return 0;
  const int64_t limit = 30 * static_cast<int64_t>(n);
  int64_t sweeps = 0;
  int32_t start = 0;
  while (start < n) {
    NlpTridiagBlock b;
    if (!nlpSymEigTridiagNextBlock(&start, n, d, e, kScaleHigh, true, &b)) continue;
    int32_t lo = b.lo;
    int32_t hi = b.hi;
    if (std::fabs(d[lo]) > std::fabs(d[hi])) {
      // QR: hi moves up.
      while (hi >= lo) {
        const int32_t mm = nlpSymEigTridiagSplitUp(lo, hi, d, e, true, 0.0);
        if (mm == hi) {
          --hi;
          continue;
        }
        if (mm == hi - 1) {
          double mu1, mu2;
          nlpSymEig2x2(d[hi], std::sqrt(e[hi - 1]), d[hi - 1], &mu1, &mu2, nullptr, nullptr);
          d[hi] = mu1;
          d[hi - 1] = mu2;
          e[hi - 1] = 0.0;
          hi -= 2;
          continue;
        }
        if (sweeps == limit) break;
        ++sweeps;
        const double p0 = d[hi];
        const double w = std::sqrt(e[hi - 1]);
        double sigma = (d[hi - 1] - p0) / (2.0 * w);
        const double r0 = nlpDenseHypot(sigma, 1.0);
        sigma = p0 - w / (sigma >= 0.0 ? sigma + r0 : sigma - r0);
        double c = 1.0, s = 0.0;
        double gamma = d[mm] - sigma;
        double p = gamma * gamma;
        for (int32_t i = mm; i <= hi - 1; ++i) {
          const double ei = e[i];
          const double r = p + ei;
          if (i != mm) e[i - 1] = s * r;
          const double cPrev = c;
          c = p / r;
          s = ei / r;
          const double gammaPrev = gamma;
          const double alpha = d[i + 1];
          gamma = c * ((alpha + gammaPrev) - sigma) - gammaPrev;
          d[i] = (alpha + gammaPrev) - gamma;
          p = c != 0.0 ? gamma * gamma / c : cPrev * ei;
        }
        e[hi - 1] = s * p;
        d[hi] = sigma + gamma;
      }
    } else {
      // QL: lo moves down.
      while (lo <= hi) {
        const int32_t mm = nlpSymEigTridiagSplitDown(lo, hi, d, e, true, 0.0);
        if (mm == lo) {
          ++lo;
          continue;
        }
        if (mm == lo + 1) {
          double mu1, mu2;
          nlpSymEig2x2(d[lo], std::sqrt(e[lo]), d[lo + 1], &mu1, &mu2, nullptr, nullptr);
          d[lo] = mu1;
          d[lo + 1] = mu2;
          e[lo] = 0.0;
          lo += 2;
          continue;
        }
        if (sweeps == limit) break;
        ++sweeps;
        const double p0 = d[lo];
        const double w = std::sqrt(e[lo]);
        double sigma = (d[lo + 1] - p0) / (2.0 * w);
        const double r0 = nlpDenseHypot(sigma, 1.0);
        sigma = p0 - w / (sigma >= 0.0 ? sigma + r0 : sigma - r0);
        double c = 1.0, s = 0.0;
        double gamma = d[mm] - sigma;
        double p = gamma * gamma;
        for (int32_t i = mm - 1; i >= lo; --i) {
          const double ei = e[i];
          const double r = p + ei;
          if (i != mm - 1) e[i + 1] = s * r;
          const double cPrev = c;
          c = p / r;
          s = ei / r;
          const double gammaPrev = gamma;
          const double alpha = d[i];
          gamma = c * ((alpha + gammaPrev) - sigma) - gammaPrev;
          d[i + 1] = (alpha + gammaPrev) - gamma;
          p = c != 0.0 ? gamma * gamma / c : cPrev * ei;
        }
        e[lo] = s * p;
        d[lo] = sigma + gamma;
      }
    }
    const int32_t cnt = nlpSymEigTridiagCloseBlock(n, b, sweeps == limit, d, e);
    if (cnt > 0) return cnt;
  }
  // Ascending order; NaNs (only from NaN input) go last so the order is total.
  std::sort(d, d + n, [](double a, double b) { return a < b || (a == a && b != b); });
  return 0;
}
