// nlpSymEigTridiagQL.h - implicit QL/QR iteration with eigenvectors for a
// symmetric tridiagonal matrix, and its rotation kernels.
#pragma once

#include <cstdint>

// Split-test constant (relative) and deflation constants shared by the
// tridiagonal iterations.
inline constexpr double kNlpTridiagEps = 5.551115123125785e-17;
inline constexpr double kNlpTridiagEps2 = 3.08148791101958e-33;
inline constexpr double kNlpTridiagScaleHigh = 1.3407807929942596e154;
inline constexpr double kNlpTridiagScaleLow = 1.110223024625157e-16;
// Smallest normal double: the absolute floor of the deflation tests.
inline constexpr double kNlpTridiagSafeMin = 2.2250738585072014e-308;

// End (inclusive) of the unreduced block of (d, e) that begins at start: the
// first m >= start, m < n-1, with (sqrt|d_m| eps) sqrt|d_m+1| >= |e_m| (e_m is
// then set to 0), else n-1.
int32_t nlpSymEigTridiagBlockEnd(int32_t start, int32_t n, const double* d, double* e);

// Largest absolute row sum of the block lo..hi of (d, e), counting only the
// block's own off-diagonal entries.
double nlpSymEigTridiagBlockNorm(int32_t lo, int32_t hi, const double* d, const double* e);

// Number of nonzero entries of e[0..n-2] (the failure count of the
// tridiagonal iterations).
int32_t nlpSymEigTridiagNonzeros(int32_t n, const double* e);

// One unreduced block of (d, e) and the scaling its sweeps run at.
struct NlpTridiagBlock {
  int32_t lo, hi;  // its rows (inclusive)
  bool scaled;     // its norm is above the high threshold or below kNlpTridiagScaleLow
  double scale;    // threshold / norm when scaled, else 1
  double unscale;  // norm / threshold when scaled, else 1
};

// The next unreduced block of (d, e) from *start on (nlpSymEigTridiagBlockEnd)
// into *b, scaled for its sweeps: a norm (nlpSymEigTridiagBlockNorm) above high
// is brought to high, one below kNlpTridiagScaleLow to kNlpTridiagScaleLow, by
// d[lo..hi] *= scale and e[lo..hi-1] *= scale; with squareE, e[lo..hi-1] then
// holds the squares of the (scaled) entries.  *start moves past the block.
// Returns false for a block of one row, which needs no sweep (*b then holds
// only lo and hi, and nothing is changed).
bool nlpSymEigTridiagNextBlock(int32_t* start, int32_t n, double* d, double* e, double high,
                               bool squareE, NlpTridiagBlock* b);

// Deflation scans of the block lo..hi.  e holds the off-diagonal entries
// (squared false) or their squares (squared true); e_k is negligible when its
// square is at most eps^2 |d_k d_k+1| + floor, and is then set to 0.
// nlpSymEigTridiagSplitUp (QR, from the bottom): scans k = hi-1 down to lo and
// returns k+1 for the first negligible e_k, else lo.
// nlpSymEigTridiagSplitDown (QL, from the top): scans k = lo up to hi-1 and
// returns k for the first negligible e_k, else hi.
int32_t nlpSymEigTridiagSplitUp(int32_t lo, int32_t hi, const double* d, double* e, bool squared,
                                double floor);
int32_t nlpSymEigTridiagSplitDown(int32_t lo, int32_t hi, const double* d, double* e,
                                  bool squared, double floor);

// Closes the block b after its sweeps: undoes its scaling on d[b.lo..b.hi],
// then, when the sweep limit was reached, returns the failure count
// (nlpSymEigTridiagNonzeros); else 0.
int32_t nlpSymEigTridiagCloseBlock(int32_t n, const NlpTridiagBlock& b, bool limitReached,
                                   double* d, const double* e);

// Selection sort of the pairs (d_i, column i of Z) into ascending d; among
// equal values the first is taken.  Z has n rows (ldz).
void nlpSymEigSortPairs(int32_t n, double* d, double* Z, int32_t ldz);

// sqrt(x^2 + y^2) without overflow or harmful underflow.
double nlpDenseHypot(double x, double y);

// Applies plane rotations (c[k], s[k]) to the m x n matrix A (lda): side 'L'
// rotates rows k, k+1 (m-1 rotations), any other side columns k, k+1 (n-1
// rotations); direct 'F' applies rotation 0 first, any other letter the last
// first.  A pair (x, y) becomes (c x + s y, c y - s x).
void nlpDenseApplyRotations(char side, char direct, int32_t m, int32_t n, const double* c,
                            const double* s, double* A, int32_t lda);

// Eigen-decomposition of [a b; b c]: mu1 the eigenvalue of larger magnitude,
// mu2 the other; with cv/sv not null also the rotation (cv, sv) such that
// [cv sv; -sv cv] [a b; b c] [cv -sv; sv cv] = diag(mu1, mu2).
void nlpSymEig2x2(double a, double b, double c, double* mu1, double* mu2, double* cv,
                  double* sv);

// Eigenvalues and eigenvectors of the tridiagonal matrix (d, e) of order n.
//   d     n doubles; out: eigenvalues ascending
//   e     n-1 doubles; destroyed
//   Z     n x n block (ldz); set to the identity, out: eigenvectors in columns
//   work  2n doubles
// Returns 0, or the number of nonzero entries of e when the limit of 30n
// sweeps was reached (values then unsorted).
int32_t nlpSymEigTridiagQL(int32_t n, double* d, double* e, double* Z, int32_t ldz, double* work);
