// Fuzz driver of the random variates: every variate with parameters that may be zero,
// negative, tiny, huge, infinite or NaN.  Oracle: each draw is the missing value or lies
// in its distribution's support (integers where the distribution is discrete); no draw
// hangs (hypergeometric samples are kept to 4096 items so that a run stays short).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "rng/RngFakeHost.h"
#include "rng/RngStream.h"
#include "rng/RngVariateTable.h"

namespace {
bool missing(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return (b >> 48) == 0xffffu;
}
bool count(double d) { return d >= 0.0 && d == std::floor(d) && std::isfinite(d); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (rngFakeReset(), true);
  (void)installed;
  FuzzInput in(data, size);
  RngStream s;
  std::memset(&s, 0, sizeof s);
  s.requestedSeed = 1 + in.range(0, 1000);
  FUZZ_CHECK(rngStreamOpen(&s) == 0);
  RngVariateTable& v = s.variates;
  for (int round = 0; round < 8 && !in.done(); ++round) {
    const double a = in.value(), b = in.value();
    const int32_t i1 = in.range(-2, 4096), i2 = in.range(-2, 4096), i3 = in.range(-2, 4096);
    double d;
    switch (in.byte() % 16) {
      case 0: d = v.poisson(&s, a); FUZZ_CHECK(missing(d) || count(d)); break;
      case 1: d = v.negBinomial(&s, a, b); FUZZ_CHECK(missing(d) || count(d)); break;
      case 2: d = v.binomial(&s, i1, a); FUZZ_CHECK(missing(d) || (count(d) && d <= i1)); break;
      case 3: d = v.hypergeometric(&s, i1, i2, i3);
        FUZZ_CHECK(missing(d) || (count(d) && d <= i2 && d <= i3)); break;
      case 4: d = v.geometric(&s, a); FUZZ_CHECK(missing(d) || (count(d) && d >= 1.0)); break;
      case 5: d = v.beta(&s, a, b); FUZZ_CHECK(missing(d) || (d >= 0.0 && d <= 1.0)); break;
      case 6: d = v.gamma(&s, a); FUZZ_CHECK(missing(d) || d >= 0.0); break;
      case 7: d = v.chiSquare(&s, a); FUZZ_CHECK(missing(d) || d >= 0.0); break;
      case 8: d = v.f(&s, a, b); FUZZ_CHECK(missing(d) || d >= 0.0); break;
      case 9: d = v.weibull(&s, a, b); FUZZ_CHECK(missing(d) || d >= 0.0); break;
      case 10: d = v.t(&s, a); FUZZ_CHECK(missing(d) || !std::isnan(d)); break;
      case 11: d = v.bernoulli(&s, a); FUZZ_CHECK(missing(d) || d == 0.0 || d == 1.0); break;
      case 12: d = v.triangular(&s, a); FUZZ_CHECK(missing(d) || (d >= 0.0 && d <= 1.0)); break;
      case 13: d = v.erlang(&s, i1 % 64); FUZZ_CHECK(missing(d) || d >= 0.0); break;
      case 14: d = v.normal(&s); FUZZ_CHECK(missing(d) || std::isfinite(d)); break;
      default: d = v.cauchy(&s); FUZZ_CHECK(missing(d) || !std::isnan(d)); break;
    }
  }
  return 0;
}
