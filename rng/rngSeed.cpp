// rngSeed.cpp - automatic seeding, seed mapping, the Park-Miller step,
// RDRAND access and the MurmurHash3 helpers of the random-number library.
//
// Nothing persists between calls: the option "zvbug.RNGSEED" and the
// processor description are read at every call.  All functions may run on
// any thread at once.
#include "rng/rngSeed.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "nlp_host.h"
#include "rng/rngHost.h"
#include "rng/rngOptions.h"

namespace {

// Produces seeds for the generators and hashes key material. The two automatic seeders try their
// sources in a fixed order, host option, processor instruction, then clock, and move on when a
// source yields zero, so zero stands for "no value" along the chain. Access to the instruction is
// gated on the processor record supplied by the host. The Murmur functions work only on their
// arguments, and the 64-bit clock seed goes through the same finaliser as the 64-bit hash.
const char kSeedOption[] = "zvbug.RNGSEED";
const double kTwo64 = 18446744073709551616.0;
const int kRdrandTries = 1024;
const int64_t kClockSpin = 10000000;

// Reads the clock until it changes, at most kClockSpin times; t0 gets the
// first reading, the result is the last one.
double rngClockTick(double* t0) {
  *t0 = nlpClockElapsed();
  double t = *t0;
  if (!rngHasClock()) return t;
  // The bound ends the loop when the clock stands still; the result then equals *t0, which
  // rngAutoSeed32 tests before dividing by the difference.
  for (int64_t i = 0; i < kClockSpin && t == *t0; ++i) t = nlpClockElapsed();
  return t;
}

// The target attribute enables the intrinsic for this function alone, so callers must check
// rngRdrandAvailable before running it.
__attribute__((target("rdrnd"))) uint32_t rngRdrandStep32(uint32_t* out) {
  unsigned int v = 0;
  int ok = _rdrand32_step(&v);
  *out = v;
  return static_cast<uint32_t>(ok);
}

__attribute__((target("rdrnd"))) uint32_t rngRdrandStep64(uint64_t* out) {
  unsigned long long v = 0;
  int ok = _rdrand64_step(&v);
  *out = v;
  return static_cast<uint32_t>(ok);
}

inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

double rngMissingValue() {
  const uint64_t bits = 0xffffd10000000000ull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool rngIsMissing(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits > 0xfffeffffffffffffull;
}

uint64_t rngDoubleToU64(double x) {
  // The negated comparison rejects NaN as well as negative values.
  if (!(x >= 0.0) || x >= kTwo64) return 0;
  // Taking off 2^63 brings the value into signed range and the OR puts the top bit back: 2^63 +
  // 2048 converts as 2048, then regains bit 63.
  if (x >= 9223372036854775808.0) return static_cast<uint64_t>(x - 9223372036854775808.0) | (1ull << 63);
  return static_cast<uint64_t>(x);
}

uint64_t rngAutoSeed64() {
  // Step 1: a fixed seed from the host option.
  double fixed = zvnrdget(kSeedOption, 0, 0.0);
  uint64_t v = rngDoubleToU64(std::trunc(fixed));
  // Truncation comes first, so an option value of 0.5 counts as no fixed seed.
  if (v != 0) return v;
  // Step 2: the hardware generator.
  uint64_t x = 0;
  if (rngRdrandAvailable()) x = rngRdrand64();
  if (x == 0) {
    // Steps 3-4: the clock, spun until it ticks, mixed with host values.
    double t0;
    double t = rngClockTick(&t0);
    double ns = std::trunc(1e9 * t);
    uint64_t info[25] = {};
    nlpHostSysInfo(info);
    // The sum may wrap, which is harmless for a hash input. The added 1 matters when the clock and
    // host values are all zero, because rngFmix64(0) is 0.
    uint64_t h = (ns >= 0.0 ? rngDoubleToU64(ns) : 0) + info[5] + 2 * rngTaskWord7() + 1;
    x = rngFmix64(h);
  }
  // The shift leaves at most 53 bits, which a double holds exactly. Values up to 2048 stay whole
  // because a small one would vanish: 2047 >> 11 is 0.
  return x > 2048 ? x >> 11 : x;
}

int32_t rngAutoSeed32() {
  double fixed = std::trunc(zvnrdget(kSeedOption, 0, 0.0));
  // Negative seeds pass through a signed type to keep their two's complement low bits, so -1 comes
  // back as -1; fmax holds the value inside the int64_t range.
  uint64_t v = fixed < 0.0 ? static_cast<uint64_t>(static_cast<int64_t>(std::fmax(fixed, -9.2e18)))
                           : rngDoubleToU64(fixed);
  // Only the low 32 bits decide, so a fixed seed of 2^32 counts as zero and the automatic sources
  // are used.
  if (static_cast<uint32_t>(v) != 0) return static_cast<int32_t>(static_cast<uint32_t>(v));
  uint32_t a = 0;
  if (rngRdrandAvailable()) a = rngRdrand32();
  if (a == 0) {
    double t0;
    double t1 = rngClockTick(&t0);
    // Dividing by the tick length magnifies the reading: 5 s with a tick of 0.001 s gives about
    // 5000. Without a tick the division would be by zero, so the plain reading is used.
    double c = t1 != t0 ? t1 * 1.0000000000000009 / (t1 - t0) : t1;
    double r = std::trunc(std::fmod(c, 4294967296.0));
    a = static_cast<uint32_t>(static_cast<int64_t>(std::isfinite(r) ? r : 0.0));
    if (a == 0) a = 1;
  }
  a &= 0x7fffffffu;
  // 2^31 - 1 is the modulus of rngParkMillerStep, which would turn it into state 0 and stay there.
  if (a == 0x7fffffffu) a = 1;
  return static_cast<int32_t>(a);
}

double rngSeedInRange(double x, uint64_t limit) {
  if (rngIsMissing(x) || !(x > 0.0)) return 0.0;
  if (x < kTwo64 && x == std::floor(x) && rngDoubleToU64(x) <= limit) return x;
  int e = 0;
  double m = std::frexp(x, &e);
  double lim = limit < (1ull << 53) ? static_cast<double>(limit) : 9007199254740992.0;
  // The mantissa lies in [0.5, 1), so it is stretched to [0, 1) and then over the range; the
  // exponent is dropped. For x = 1.5 and limit 100, m is 0.75 and r is floor(0.5 * 98 + 1) = 50.
  double r = std::floor((m - 0.5) * 2.0 * (lim - 2.0) + 1.0);
  if (!(r >= 1.0) || r > lim) rngMessage(4, RNG_MSG_SEED_RANGE, x, static_cast<uint64_t>(lim), r);
  return r;
}

double rngParkMillerStep(uint32_t* state) {
  uint64_t p = static_cast<uint64_t>(*state) * 397204094ull;
  // Since 2^31 is 1 modulo 2^31 - 1, the high part can simply be added to the low 31 bits. For any
  // 32-bit state the sum stays below twice the modulus, so one subtraction completes the
  // reduction.
  uint64_t s = (p & 0x7fffffffull) + (p >> 31);
  if (s >= 2147483647ull) s -= 2147483647ull;
  *state = static_cast<uint32_t>(s);
  return static_cast<double>(s) / 2147483647.0;
}

uint32_t rngHostCpuRecord(void* record) {
  if (!nlpHostServices || !nlpHostServices->systemService) return NLP_HOST_NO_TASK;
  return nlpHostServices->systemService(16, record, NLP_CPU_FLAGS);
}

int32_t rngRdrandAvailable() {
  NlpHostCpuRecord rec = {};
  if (rngHostCpuRecord(&rec) != 0 || !rec.features) return 0;
  const NlpHostCpuFeatures* f = rec.features;
  if (f->status != 0) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(f);
  return (bytes[NLP_CPU_RDRAND_BYTE] & NLP_CPU_RDRAND_BIT) ? 1 : 0;
}

namespace {
// One value from the instruction, retried while it reports failure.
template <typename W, uint32_t (*Step)(W*)>
W rngRdrandRetry() {
  // Running the instruction on a processor without it would fault, so the check comes before the
  // first try.
  if (!rngRdrandAvailable()) return 0;
  W v = 0;
  for (int i = 0; i < kRdrandTries; ++i)
    if (Step(&v)) return v;
  return 0;
}
}  // namespace

uint32_t rngRdrand32() { return rngRdrandRetry<uint32_t, rngRdrandStep32>(); }
uint64_t rngRdrand64() { return rngRdrandRetry<uint64_t, rngRdrandStep64>(); }

uint32_t rngMurmur3Hash32(const void* key, int64_t n, uint32_t seed) {
  const uint8_t* data = static_cast<const uint8_t*>(key);
  const uint32_t c1 = 0xcc9e2d51u, c2 = 0x1b873593u;
  uint32_t h = seed;
  int64_t blocks = n / 4;
  // Body: h has absorbed blocks 0 .. i-1.
  for (int64_t i = 0; i < blocks; ++i) {
    // Assembling the word byte by byte gives the same hash on any byte order and needs no
    // alignment of key.
    uint32_t k = static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(data[4 * i + 2]) << 16 |
                 static_cast<uint32_t>(data[4 * i + 3]) << 24;
    k *= c1;
    k = rotl32(k, 15);
    k *= c2;
    h ^= k;
    h = rotl32(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  const uint8_t* tail = data + 4 * blocks;
  uint32_t k = 0;
  // The cases fall through to gather the leftover bytes: n = 7 has one block and enters at case 3,
  // while a multiple of 4 skips the switch.
  switch (n & 3) {
    case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl32(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<uint32_t>(n);
  return rngFmix32(h);
}

uint64_t rngMurmur3Hash64Words(const uint64_t* words, int64_t n, uint64_t seed) {
  const uint64_t c1 = 0x87c37b91114253d5ull, c2 = 0x4cf5ad432745937full;
  uint64_t h1 = seed, h2 = seed;
  const uint64_t pad = rngFmix64(seed);
  // Pairs (k1, k2); h1, h2 have absorbed the pairs before i.
  for (int64_t i = 0; i < n; i += 2) {
    uint64_t k1 = words[i];
    uint64_t k2 = i + 1 < n ? words[i + 1] : pad;
    k1 *= c1;
    k1 = rotl64(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = rotl64(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729u;
    k2 *= c2;
    k2 = rotl64(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = rotl64(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5u;
  }
  // The length counts the padding word in bytes, so n = 3 gives 32, the same as n = 4.
  uint64_t len = 8 * static_cast<uint64_t>(n + (n & 1));
  h1 ^= len;
  h2 ^= len;
  h1 += h2;
  h2 += h1;
  h1 = rngFmix64(h1);
  h2 = rngFmix64(h2);
  h1 += h2;
  h2 += h1;
  return h1 ^ h2;
}
