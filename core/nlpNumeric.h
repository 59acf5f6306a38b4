// nlpNumeric.h - numeric helpers whose exact behaviour other subsystems depend on: rounding
// to significant digits, a small dense Cholesky factor, and power and exponential functions
// that raise structured exceptions (through the current host task) instead of returning
// infinities.
#pragma once

#include <cstdint>

// x cut (toward minus infinity) to digits significant decimal digits; 0 and NaN unchanged.
double nlpRoundSignificant(double x, int32_t digits);

// Left-looking lower Cholesky of the n x n column-major matrix a (leading dimension lda) in
// place, on |pivot|: a pivot below 2^-256 becomes 2^256 with its column below zeroed.  The
// upper triangle is not touched; n < 1 does nothing.
void nlpDenseCholesky(int32_t n, double* a, int32_t lda);

// a^b.  Raises 0xE0000001 for a negative base with a non-integral exponent (or one of
// magnitude above 2^31 - 1) and the overflow exception 0xC0000091 only for such huge
// exponents; integral exponents use repeated squaring.  DBL_MAX when a raised exception is
// continued; NaN when a or b is NaN.
double nlpPow(double a, double b);

// e^x: raises the overflow exception above 709.78271289339 (continued: goes on and gives
// infinity), 0 below -708.3964185, 1 for |x| < 2.710505e-20; NaN for NaN.
double nlpExp(double x);

// 0 when |x| < 2^-256, else x; the missing value unchanged.
double nlpFlushTiny(double x);

// Far out, a gradient test relative to the point's size passes on a ray along which the
// objective falls without end.  The first-order change of the objective over a step of the
// point's size, relative to the objective's own size max(1, |f|, |fStart|), tells the two
// apart.  0 while size is at most min(cap, 1e10) (cap: a multiple of the start's and the
// bounds' size), that change beyond; DBL_MAX when it is not finite.
double nlpFarPointChange(double gradNorm, double size, double cap, double f, double fStart);
