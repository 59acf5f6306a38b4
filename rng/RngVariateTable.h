// RngVariateTable.h - the variate functions a random stream's table holds
// (RngVariateTable itself is declared with RngStream).  Single forms return
// one draw, or the host's missing value for invalid parameters; array forms
// write the stream's count draws into its values and return 0 (1 when
// values is null or count < 1).
#pragma once

#include <cstdint>

#include "rng/RngStream.h"

extern "C" {
// The result is a double even though the draw is discrete, which leaves room for the missing value
// that an integer could not hold.
double rngVariateBernoulli(RngStream* s, double p);
double rngVariateBeta(RngStream* s, double a, double b);
// A fractional n is truncated by the conversion before the call, so 2.7 arrives as 2 and cannot be
// rejected.
double rngVariateBinomial(RngStream* s, int32_t n, double p);
double rngVariateCauchy(RngStream* s);
double rngVariateChiSquare(RngStream* s, double df);
double rngVariateErlang(RngStream* s, int32_t k);
double rngVariateExponential(RngStream* s);
double rngVariateF(RngStream* s, double d1, double d2);
double rngVariateGamma(RngStream* s, double a);
double rngVariateGeometric(RngStream* s, double p);
// Three adjacent integers share one type, so arguments passed in the wrong order still compile.
double rngVariateHypergeometric(RngStream* s, int32_t popN, int32_t popK, int32_t n);
double rngVariateLognormal(RngStream* s);
// Here p comes first, whereas the binomial takes it last; both parameters are doubles, so a swap
// goes unnoticed.
double rngVariateNegBinomial(RngStream* s, double p, double r);
double rngVariateNormal(RngStream* s);
double rngVariatePoisson(RngStream* s, double m);
// Arguments after c get only the default promotions: a float arrives as double, but a literal 1
// stays int, so each must have the type the callee reads.
double rngVariateTable(RngStream* s, int32_t c, ...);
double rngVariateT(RngStream* s, double df);
double rngVariateTriangular(RngStream* s, double c);
double rngVariateUniform(RngStream* s);
double rngVariateWeibull(RngStream* s, double a, double b);
// C linkage rules out overloading, hence the Array suffix; the result is a status, not a draw.
int32_t rngVariateBernoulliArray(RngStream* s, double p);
int32_t rngVariateBetaArray(RngStream* s, double a, double b);
// Here n is a parameter of the distribution; the number of draws comes from the stream.
int32_t rngVariateBinomialArray(RngStream* s, int32_t n, double p);
int32_t rngVariateCauchyArray(RngStream* s);
int32_t rngVariateChiSquareArray(RngStream* s, double df);
int32_t rngVariateErlangArray(RngStream* s, int32_t k);
int32_t rngVariateExponentialArray(RngStream* s);
int32_t rngVariateFArray(RngStream* s, double d1, double d2);
int32_t rngVariateGammaArray(RngStream* s, double a);
int32_t rngVariateGeometricArray(RngStream* s, double p);
int32_t rngVariateHypergeometricArray(RngStream* s, int32_t popN, int32_t popK, int32_t n);
int32_t rngVariateLognormalArray(RngStream* s);
int32_t rngVariateNegBinomialArray(RngStream* s, double p, double r);
int32_t rngVariateNormalArray(RngStream* s);
int32_t rngVariatePoissonArray(RngStream* s, double m);
// The promotion rule of the single form applies here too, so write 1.0 where a double is read.
int32_t rngVariateTableArray(RngStream* s, int32_t c, ...);
int32_t rngVariateTArray(RngStream* s, double df);
int32_t rngVariateTriangularArray(RngStream* s, double c);
int32_t rngVariateUniformArray(RngStream* s);
int32_t rngVariateWeibullArray(RngStream* s, double a, double b);
}
