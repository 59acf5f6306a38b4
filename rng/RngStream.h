// RngStream.h - the random stream: the one object through which the
// random-number library is used.
//
// A caller supplies the record zero-filled, may set request (a method
// keyword), requestedSeed, requestedStream (or seed, streamNumber, key
// directly) and calls rngStreamOpen; then it draws through the slots of
// variates, each taking the stream first.  The record embeds its method
// table, the generator's state area and the variate table, so opening
// allocates nothing; it owns nothing outside itself and has no free.  A
// stream belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "rng/RngMethod.h"

struct RngStream;

extern "C" {

// The 40 variate functions: single forms in slots 0..19, the array form of
// slot k in slot k + 20 (writes count values into the stream's values and
// returns 0; 1 and nothing written when values is null or count < 1).
// Table takes its c probabilities as c further double arguments.
struct RngVariateTable {
  double (*bernoulli)(RngStream* s, double p);
  double (*beta)(RngStream* s, double a, double b);
  double (*binomial)(RngStream* s, int32_t n, double p);
  double (*cauchy)(RngStream* s);
  double (*chiSquare)(RngStream* s, double df);
  double (*erlang)(RngStream* s, int32_t k);
  double (*exponential)(RngStream* s);
  double (*f)(RngStream* s, double d1, double d2);
  double (*gamma)(RngStream* s, double a);
  double (*geometric)(RngStream* s, double p);
  double (*hypergeometric)(RngStream* s, int32_t popN, int32_t popK, int32_t n);
  double (*lognormal)(RngStream* s);
  double (*negBinomial)(RngStream* s, double p, double r);
  double (*normal)(RngStream* s);
  double (*poisson)(RngStream* s, double m);
  double (*table)(RngStream* s, int32_t c, ...);
  double (*t)(RngStream* s, double df);
  double (*triangular)(RngStream* s, double c);
  double (*uniform)(RngStream* s);
  double (*weibull)(RngStream* s, double a, double b);
  int32_t (*bernoulliArray)(RngStream* s, double p);
  int32_t (*betaArray)(RngStream* s, double a, double b);
  int32_t (*binomialArray)(RngStream* s, int32_t n, double p);
  int32_t (*cauchyArray)(RngStream* s);
  int32_t (*chiSquareArray)(RngStream* s, double df);
  int32_t (*erlangArray)(RngStream* s, int32_t k);
  int32_t (*exponentialArray)(RngStream* s);
  int32_t (*fArray)(RngStream* s, double d1, double d2);
  int32_t (*gammaArray)(RngStream* s, double a);
  int32_t (*geometricArray)(RngStream* s, double p);
  int32_t (*hypergeometricArray)(RngStream* s, int32_t popN, int32_t popK, int32_t n);
  int32_t (*lognormalArray)(RngStream* s);
  int32_t (*negBinomialArray)(RngStream* s, double p, double r);
  int32_t (*normalArray)(RngStream* s);
  int32_t (*poissonArray)(RngStream* s, double m);
  int32_t (*tableArray)(RngStream* s, int32_t c, ...);
  int32_t (*tArray)(RngStream* s, double df);
  int32_t (*triangularArray)(RngStream* s, double c);
  int32_t (*uniformArray)(RngStream* s);
  int32_t (*weibullArray)(RngStream* s, double a, double b);
};
static_assert(sizeof(RngVariateTable) == 40 * sizeof(void*), "RngVariateTable has 40 slots");

// Variate caches (set-up that depends only on the parameters).
struct RngBetaCache {
  double a, b;
  double v[8];  // set-up values of the branch in use
};
struct RngGammaCache {
  double shape;     // -pi after every initialisation
  double d;         // 1 / sqrt(2a - 1)
  double b;         // a - ln 4
  double c;         // a + sqrt(2a - 1)
  double frac;      // fractional part f of the shape
  double fracM1;    // f - 1
  double invFrac;   // 1 / f
  double mixProb;   // 0.5 / (e^-0.5 f + 0.5)
  int32_t intPart;  // integer part, at most 2147483647
};
struct RngBinomialCache {
  double p;         // -pi after every initialisation
  double np;        // n p
  double sd;        // sqrt(n p (1 - p))
  double p0;        // P(X = 0) of the inversion side
  double ratio;     // s / (1 - s), s = min(p, 1 - p)
  double ratioN1;   // (n + 1) s / (1 - s)
  int32_t n;        // 0x80000001 after every initialisation
  uint8_t normal;   // 1: normal approximation
};
struct RngPoissonCache {
  double mean;      // -pi after every initialisation
  double bound;     // 0.9999999999999999
  double expM;      // e^-m
  double expFrac;   // e^-(m - floor m)
  double cumFloor;  // P(X <= floor m) under Poisson(floor m)
  double pntFloor;  // P(X = floor m) under Poisson(floor m)
  double floorM;
  int32_t method;   // 1 normal approximation, 2 inversion from floor m, 3 inversion from 0
};

// streamFlags bits.
enum : uint64_t {
  RNG_STREAM_WIDE_REQUEST = 0x1,  // request is UTF-16 text
  RNG_STREAM_NOTE_DONE = 0x2,     // the seed note was issued for the current method
  RNG_STREAM_NOTE_DUE = 0x4,      // the method changed on a later initialisation
};

struct RngStream {
  uint64_t magic;                 // 123456789
  char16_t methodKeyword[16];
  uint64_t seed;
  uint64_t streamNumber;
  uint64_t key;                   // the second key
  uint64_t streamFlags;
  int64_t count;                  // values written by the array forms
  double* values;                 // where the array forms write
  int32_t status;                 // 0 or the first problem of the last initialisation
  uint8_t ready;
  uint64_t stateSize;             // what the method's Describe returned
  void* state;                    // -> stateArea
  RngUniformFn uniform;           // the method's UniformOpen
  RngMethod* method;              // -> methodTable
  void* journal;                  // the host's default journal
  RngBetaCache betaCache;
  RngGammaCache gammaCache;
  RngBinomialCache binomialCache;
  RngPoissonCache poissonCache;
  uint8_t normalCached;
  double normalValue;
  uint64_t seedUsed;
  uint32_t seedHash;
  uint64_t magic2;                // 987654321
  const void* request;            // keyword asked for (narrow or UTF-16), null = default
  double requestedSeed;           // 0 = none; missing counts as 0
  double requestedStream;         // 0 = none; missing counts as 0
  RngMethod methodTable;
  alignas(8) uint8_t stateArea[2512];
  RngVariateTable variates;
};

// 0 when the stream is ready, 1 when it is null or not ready.
int32_t rngStreamOpen(RngStream* s);

// (Re)initialises an open or zeroed stream; returns its status (0 when all
// was accepted), 0x803fc002 for a null stream.
int32_t rngStreamInit(RngStream* s);

// Pushes seed, stream number and key into the generator and resets the
// variate caches; returns the status, 0x803fc002 for a null stream.
int32_t rngStreamApplySeed(RngStream* s);

// Installs the 40 variate functions into a table.
void rngVariateTableInstall(RngVariateTable* t);

}  // extern "C"
