// nlpSymEigTridiagQL.cpp - implicit QL and QR iterations with shifts from the
// end 2 x 2 block, eigenvectors accumulated from the identity; direction
// chosen per unreduced block (QR when the first diagonal entry is the larger
// in magnitude).  Blocks whose largest row sum lies outside
// [1.110223024625157e-16, 1.3407807929942596e154] are scaled into range.
//
// The deflation tests are relative: e^2 <= eps2 |d_m d_m+1| + safmin, the
// floor being the smallest normal number, so that a block of tiny scale keeps
// its couplings.  0-based indices; Z column-major with leading dimension ldz.
#include "eigen/nlpSymEigTridiagQL.h"

#include <cmath>

#include "linalg/nlpDenseBlock.h"
#include "linalg/nlpSpColKernels.h"
#include "core/nlp_blas.h"

// Factoring out the larger magnitude keeps the squares from overflowing: for 3 and 4 the ratio is
// 0.75 and the result 4 * 1.25 = 5. The early return also avoids 0 / 0 when both are zero.
double nlpDenseHypot(double x, double y) {
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double w = ax < ay ? ax : ay;
  const double z = ax < ay ? ay : ax;
  if (w == 0.0) return z;
  const double r = w / z;
  return z * std::sqrt(1.0 + r * r);
}

// Rotation k acts on rows k and k + 1 for side 'L', otherwise on columns k and k + 1. Neighbouring
// rotations share a row or column, so the order matters: 'F' runs k upwards, any other letter
// downwards. A is changed in place, and m and n are the dimensions of A, not the number of
// rotations.
void nlpDenseApplyRotations(char side, char direct, int32_t m, int32_t n, const double* c,
                            const double* s, double* A, int32_t lda) {
  if (m <= 0 || n <= 0) return;
  const bool fwd = direct == 'F';
  const int64_t ld = lda;
  if (side == 'L') {
    for (int32_t t = 0; t < m - 1; ++t) {
      const int32_t k = fwd ? t : m - 2 - t;
      const double ck = c[k];
      const double sk = s[k];
      if (ck == 1.0 && sk == 0.0) continue;
      for (int32_t j = 0; j < n; ++j) {
        double* col = A + j * ld;
        const double x = col[k];
        const double y = col[k + 1];
        col[k] = ck * x + sk * y;
        col[k + 1] = ck * y - sk * x;
      }
    }
    return;
  }
  for (int32_t t = 0; t < n - 1; ++t) {
    const int32_t k = fwd ? t : n - 2 - t;
    const double ck = c[k];
    const double sk = s[k];
    if (ck == 1.0 && sk == 0.0) continue;
    double* x = A + k * ld;
    double* y = x + ld;
    for (int32_t i = 0; i < m; ++i) {
      const double xi = x[i];
      const double yi = y[i];
      x[i] = ck * xi + sk * yi;
      y[i] = ck * yi - sk * xi;
    }
  }
}

// Eigenvalues of [[a, b], [b, c]], mu1 the larger in magnitude, with (cv, sv) a unit eigenvector
// for mu1. For a = c = 2 and b = 1, root is 2, mu1 is 3 and mu2 is 2 * (2/3) - 1/3 = 1. A null cv
// asks for the values only.
void nlpSymEig2x2(double a, double b, double c, double* mu1, double* mu2, double* cv,
                  double* sv) {
  const double sum = a + c;
  const double dif = a - c;
  const double adif = std::fabs(dif);
  const double twoB = b + b;
  const double atwoB = std::fabs(twoB);
  double big, small;
  if (std::fabs(a) > std::fabs(c)) {
    big = a;
    small = c;
  } else {
    big = c;
    small = a;
  }
  double root;
  if (adif > atwoB) {
    const double r = atwoB / adif;
    root = adif * std::sqrt(1.0 + r * r);
  } else if (adif < atwoB) {
    const double r = adif / atwoB;
    root = atwoB * std::sqrt(1.0 + r * r);
  } else {
    root = atwoB * 1.4142135623730951;
  }
  int sign1;
  // mu1 adds sum and root with equal signs, and mu2 comes from the determinant divided by mu1,
  // since subtracting root from sum could cancel. The quotients are formed first to keep the
  // products in range.
  if (sum < 0.0) {
    *mu1 = 0.5 * (sum - root);
    sign1 = -1;
    *mu2 = small * (big / *mu1) - b * (b / *mu1);
  } else if (sum > 0.0) {
    *mu1 = 0.5 * (sum + root);
    sign1 = 1;
    *mu2 = small * (big / *mu1) - b * (b / *mu1);
  } else {
    *mu1 = 0.5 * root;
    *mu2 = -0.5 * root;
    sign1 = 1;
  }
  if (cv == nullptr) return;
  double t;
  int sign2;
  if (dif >= 0.0) {
    t = dif + root;
    sign2 = 1;
  } else {
    t = dif - root;
    sign2 = -1;
  }
  double cs, sn;
  // t also adds numbers of equal sign, and dividing by the larger of |t| and |2b| keeps ratio at
  // most 1. The case of 2b = 0 is reached only when a equals c, where any direction is an
  // eigenvector.
  if (std::fabs(t) > atwoB) {
    const double ratio = -twoB / t;
    sn = 1.0 / std::sqrt(1.0 + ratio * ratio);
    cs = ratio * sn;
  } else if (atwoB == 0.0) {
    cs = 1.0;
    sn = 0.0;
  } else {
    const double ratio = -t / twoB;
    cs = 1.0 / std::sqrt(1.0 + ratio * ratio);
    sn = ratio * cs;
  }
  // With equal signs the vector found belongs to mu2, so a quarter turn gives the perpendicular
  // one for mu1.
  if (sign1 == sign2) {
    const double tmp = cs;
    cs = -sn;
    sn = tmp;
  }
  *cv = cs;
  *sv = sn;
}

// Finds the first coupling from start on that is negligible relative to its two diagonal
// neighbours, clears it and returns the block's last row, or n - 1 if there is none. The square
// roots are taken separately so that the product of the diagonals cannot overflow or underflow.
int32_t nlpSymEigTridiagBlockEnd(int32_t start, int32_t n, const double* d, double* e) {
  for (int32_t m = start; m < n - 1; ++m) {
    const double tst = (std::sqrt(std::fabs(d[m])) * kNlpTridiagEps) * std::sqrt(std::fabs(d[m + 1]));
    if (tst >= std::fabs(e[m])) {
      e[m] = 0.0;
      return m;
    }
  }
  return n - 1;
}

double nlpSymEigTridiagBlockNorm(int32_t lo, int32_t hi, const double* d, const double* e) {
  double norm = 0.0;
  for (int32_t i = lo; i <= hi; ++i) {
    double r = std::fabs(d[i]);
    if (i > lo) r += std::fabs(e[i - 1]);
    if (i < hi) r += std::fabs(e[i]);
    if (r > norm) norm = r;
  }
  return norm;
}

int32_t nlpSymEigTridiagNonzeros(int32_t n, const double* e) {
  int32_t cnt = 0;
  for (int32_t i = 0; i < n - 1; ++i) cnt += e[i] != 0.0 ? 1 : 0;
  return cnt;
}

// Takes the next block and moves *start past it. False means a single row, which is already an
// eigenvalue; the scaling fields are then left unset.
bool nlpSymEigTridiagNextBlock(int32_t* start, int32_t n, double* d, double* e, double high,
                               bool squareE, NlpTridiagBlock* b) {
  const int32_t m = nlpSymEigTridiagBlockEnd(*start, n, d, e);
  b->lo = *start;
  b->hi = m;
  *start = m + 1;
  if (b->hi == b->lo) return false;
  // A zero coupling always passes the split test for finite diagonals, so a block of two or more
  // rows has nonzero couplings and the norm divided by below is positive.
  const double norm = nlpSymEigTridiagBlockNorm(b->lo, b->hi, d, e);
  const double target = norm > high ? high : kNlpTridiagScaleLow;
  b->scaled = norm > high || norm < kNlpTridiagScaleLow;
  b->scale = b->scaled ? target / norm : 1.0;
  b->unscale = b->scaled ? norm / target : 1.0;
  if (b->scaled)
    for (int32_t i = b->lo; i <= b->hi; ++i) d[i] *= b->scale;
  // Scaling comes before the optional squaring, so the squares are formed from values already in
  // range.
  for (int32_t i = b->lo; i < b->hi; ++i) {
    const double x = b->scaled ? b->scale * e[i] : e[i];
    e[i] = squareE ? x * x : x;
  }
  return true;
}

namespace {
// squared tells whether ek already holds e^2. The floor lets a coupling vanish even when a
// diagonal entry is zero and the relative term gives nothing.
bool negligible(double ek, bool squared, double dk, double dk1, double floor) {
  return (squared ? ek : ek * ek) <= kNlpTridiagEps2 * std::fabs(dk * dk1) + floor;
}
}  // namespace

// Scans from the bottom and returns the first row of the unreduced block ending at hi. A result of
// hi means that d[hi] has converged; lo means nothing split.
int32_t nlpSymEigTridiagSplitUp(int32_t lo, int32_t hi, const double* d, double* e, bool squared,
                                double floor) {
  for (int32_t k = hi; k >= lo + 1; --k) {
    if (negligible(e[k - 1], squared, d[k], d[k - 1], floor)) {
      e[k - 1] = 0.0;
      return k;
    }
  }
  return lo;
}

// Mirror of the upward scan: returns the last row of the unreduced block starting at lo, so a
// result of lo means that d[lo] has converged.
int32_t nlpSymEigTridiagSplitDown(int32_t lo, int32_t hi, const double* d, double* e,
                                  bool squared, double floor) {
  for (int32_t k = lo; k <= hi - 1; ++k) {
    if (negligible(e[k], squared, d[k], d[k + 1], floor)) {
      e[k] = 0.0;
      return k;
    }
  }
  return hi;
}

// Only d is taken back to its original scale, because of e just the zero pattern is used. At the
// sweep limit the result counts the nonzero couplings of the whole matrix, otherwise it is 0.
int32_t nlpSymEigTridiagCloseBlock(int32_t n, const NlpTridiagBlock& b, bool limitReached,
                                   double* d, const double* e) {
  if (b.scaled)
    for (int32_t i = b.lo; i <= b.hi; ++i) d[i] *= b.unscale;
  return limitReached ? nlpSymEigTridiagNonzeros(n, e) : 0;
}

// Selection sort does more comparisons than other sorts but at most n - 1 column swaps, and each
// swap moves two columns of n entries.
void nlpSymEigSortPairs(int32_t n, double* d, double* Z, int32_t ldz) {
  const int32_t one = 1;
  const int64_t ld = ldz;
  for (int32_t i = 0; i < n - 1; ++i) {
    int32_t k = i;
    double p = d[i];
    for (int32_t j = i + 1; j < n; ++j) {
      if (d[j] < p) {
        k = j;
        p = d[j];
      }
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      dswap_(&n, Z + i * ld, &one, Z + k * ld, &one);
    }
  }
}

int32_t nlpSymEigTridiagQL(int32_t n, double* d, double* e, double* Z, int32_t ldz,
                           double* work) {
  if (n <= 0) return 0;
  nlpDenseSetIdentity(n, Z, ldz);
  const int64_t ld = ldz;
  // The limit of 30 n sweeps is shared by all blocks together, not granted to each one.
  const int64_t limit = 30 * static_cast<int64_t>(n);
  int64_t sweeps = 0;
  double* wc = work;
  double* ws = work + n;
  int32_t start = 0;
  while (start < n) {
    // Split off the next unreduced block lo..hi.
    NlpTridiagBlock b;
    if (!nlpSymEigTridiagNextBlock(&start, n, d, e, kNlpTridiagScaleHigh, false, &b)) continue;
    int32_t lo = b.lo;
    int32_t hi = b.hi;
    if (std::fabs(d[lo]) > std::fabs(d[hi])) {
      // QR iteration: eigenvalues found at the bottom, hi moves up.
      while (hi >= lo) {
        const int32_t mm = nlpSymEigTridiagSplitUp(lo, hi, d, e, false, kNlpTridiagSafeMin);
        if (mm == hi) {
          --hi;
          continue;
        }
        // A 2 x 2 block is solved directly and removes two eigenvalues at once, without using up a
        // sweep.
        if (mm == hi - 1) {
          double mu1, mu2, cv, sv;
          nlpSymEig2x2(d[hi - 1], e[hi - 1], d[hi], &mu1, &mu2, &cv, &sv);
          wc[mm] = cv;
          ws[mm] = sv;
          nlpDenseApplyRotations('R', 'F', n, 2, wc + mm, ws + mm, Z + (hi - 1) * ld, ldz);
          d[hi - 1] = mu1;
          d[hi] = mu2;
          e[hi - 1] = 0.0;
          hi -= 2;
          continue;
        }
        if (sweeps == limit) break;
        ++sweeps;
        // The shift is the eigenvalue of the last 2 x 2 block nearer to d[hi]; adding g and r with
        // equal signs avoids cancellation. With both diagonals 2 and coupling 1, g = 0 and r = 1,
        // so the shift is 2 - 1 = 1 and g becomes d[mm] - 1.
        double p = d[hi];
        double g = (d[hi - 1] - p) / (2.0 * e[hi - 1]);
        double r = nlpDenseHypot(g, 1.0);
        g = d[mm] - p + e[hi - 1] / (g >= 0.0 ? g + r : g - r);
        double s = 1.0, c = 1.0;
        p = 0.0;
        // Chases the bulge f down the block while p carries the pending change of the next
        // diagonal entry. The first pass stores no g because e[mm - 1] lies outside the block.
        // Rotations are saved and applied to Z once per sweep.
        for (int32_t i = mm; i <= hi - 1; ++i) {
          double f = s * e[i];
          const double b = c * e[i];
          nlpDenseGivens(&g, &f, &c, &s);
          if (i != mm) e[i - 1] = g;
          g = d[i] - p;
          r = (d[i + 1] - g) * s + 2.0 * c * b;
          p = s * r;
          d[i] = g + p;
          g = c * r - b;
          wc[i] = c;
          ws[i] = s;
        }
        nlpDenseApplyRotations('R', 'F', n, hi - mm + 1, wc + mm, ws + mm, Z + mm * ld, ldz);
        d[hi] = d[hi] - p;
        e[hi - 1] = g;
      }
    } else {
      // QL iteration: eigenvalues found at the top, lo moves down.
      while (lo <= hi) {
        const int32_t mm = nlpSymEigTridiagSplitDown(lo, hi, d, e, false, kNlpTridiagSafeMin);
        if (mm == lo) {
          ++lo;
          continue;
        }
        if (mm == lo + 1) {
          double mu1, mu2, cv, sv;
          nlpSymEig2x2(d[lo], e[lo], d[lo + 1], &mu1, &mu2, &cv, &sv);
          wc[lo] = cv;
          ws[lo] = sv;
          nlpDenseApplyRotations('R', 'B', n, 2, wc + lo, ws + lo, Z + lo * ld, ldz);
          d[lo] = mu1;
          d[lo + 1] = mu2;
          e[lo] = 0.0;
          lo += 2;
          continue;
        }
        if (sweeps == limit) break;
        ++sweeps;
        double p = d[lo];
        double g = (d[lo + 1] - p) / (2.0 * e[lo]);
        double r = nlpDenseHypot(g, 1.0);
        g = d[mm] - p + e[lo] / (g >= 0.0 ? g + r : g - r);
        double s = 1.0, c = 1.0;
        p = 0.0;
        // The chase runs upwards here, so the rotations are later applied in descending order. The
        // sine is stored negated because this rotation takes column i + 1 first, while
        // nlpDenseApplyRotations takes column k before k + 1.
        for (int32_t i = mm - 1; i >= lo; --i) {
          double f = s * e[i];
          const double b = c * e[i];
          nlpDenseGivens(&g, &f, &c, &s);
          if (i != mm - 1) e[i + 1] = g;
          g = d[i + 1] - p;
          r = (d[i] - g) * s + 2.0 * c * b;
          p = s * r;
          d[i + 1] = g + p;
          g = c * r - b;
          wc[i] = c;
          ws[i] = -s;
        }
        nlpDenseApplyRotations('R', 'B', n, mm - lo + 1, wc + lo, ws + lo, Z + lo * ld, ldz);
        d[lo] = d[lo] - p;
        e[lo] = g;
      }
    }
    const int32_t cnt = nlpSymEigTridiagCloseBlock(n, b, sweeps == limit, d, e);
    if (cnt > 0) return cnt;
  }
  // Eigenvalues converge in no fixed order, and the merges that follow need each leaf ascending,
  // since they start from an identity permutation.
  nlpSymEigSortPairs(n, d, Z, ldz);
  return 0;
}
