// rngGenMersenne.cpp - the Mersenne Twister methods MT64 (MT19937-64) and
// MT1998, MT32, MTHYBRID (MT19937 with the 1998 seeding, the 2002 seeding,
// or the 1998 seeding unless the seed's low 13 bits are all zero).
//
// State areas: MT64 {uint64 mtWords[312], int32 mtIndex} 2504 bytes; the 32-bit
// methods {uint32 mtWords[624], int32 mtIndex} 2500 bytes.  mtIndex >= N
// means the next draw regenerates every word.  The 32-bit methods skip zero
// outputs.  A second key (tag 255) or a stream number (tag 15) is mixed into
// every word by MurmurHash3, keeping mtIndex.
//
// Degenerate states: a word array whose regeneration input is all zero
// (word 0's top bits and every other word zero) regenerates to zeros for
// ever.  MT1998 seeded with 0 would make one; it takes the 2002 filling of 0
// instead (as MTHYBRID does).  Key bytes that leave such a state are
// replaced by the 2002 (or MT19937-64) filling of 0.
#include <cmath>
#include <cstring>

#include "rng/rngGenCommon.h"

namespace {

const int kN32 = 624, kM32 = 397;
const int kN64 = 312, kM64 = 156;

struct RngMt32State {
  uint32_t mtWords[kN32];
  int32_t mtIndex;
};
struct RngMt64State {
  uint64_t mtWords[kN64];
  int32_t mtIndex;
};
static_assert(sizeof(RngMt32State) == 2500, "MT32 state size");
static_assert(sizeof(RngMt64State) == 2504, "MT64 state size");

// ---- regeneration and one draw -------------------------------------------------
void rngMt32Regenerate(RngMt32State* s) {
  uint32_t* w = s->mtWords;
  auto mix = [](uint32_t a, uint32_t b, uint32_t m) {
    const uint32_t y = (a & 0x80000000u) | (b & 0x7fffffffu);
    return m ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  };
  // Words 0 .. k-1 are regenerated; those from N - M on read regenerated words.
  int k = 0;
  for (; k < kN32 - kM32; ++k) w[k] = mix(w[k], w[k + 1], w[k + kM32]);
  for (; k < kN32 - 1; ++k) w[k] = mix(w[k], w[k + 1], w[k + kM32 - kN32]);
  w[kN32 - 1] = mix(w[kN32 - 1], w[0], w[kM32 - 1]);
  s->mtIndex = 0;
}

void rngMt64Regenerate(RngMt64State* s) {
  uint64_t* w = s->mtWords;
  auto mix = [](uint64_t a, uint64_t b, uint64_t m) {
    const uint64_t y = (a & 0xffffffff80000000ull) | (b & 0x7fffffffull);
    return m ^ (y >> 1) ^ ((y & 1u) ? 0xb5026f5aa96619e9ull : 0ull);
  };
  int k = 0;
  for (; k < kN64 - kM64; ++k) w[k] = mix(w[k], w[k + 1], w[k + kM64]);
  for (; k < kN64 - 1; ++k) w[k] = mix(w[k], w[k + 1], w[k + kM64 - kN64]);
  w[kN64 - 1] = mix(w[kN64 - 1], w[0], w[kM64 - 1]);
  s->mtIndex = 0;
}

inline uint32_t rngMt32Draw(RngMt32State* s) {
  if (s->mtIndex >= kN32 || s->mtIndex < 0) rngMt32Regenerate(s);
  uint32_t y = s->mtWords[s->mtIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// ---- seeding ----------------------------------------------------------------------
void rngMtFill1998(RngMt32State* s, uint32_t seed) {
  s->mtWords[0] = seed;
  for (int i = 1; i < kN32; ++i) s->mtWords[i] = 69069u * s->mtWords[i - 1];
  s->mtIndex = kN32;
}
void rngMtFill2002(RngMt32State* s, uint32_t seed) {
  s->mtWords[0] = seed;
  for (int i = 1; i < kN32; ++i) {
    uint32_t p = s->mtWords[i - 1];
    s->mtWords[i] = 1812433253u * (p ^ (p >> 30)) + static_cast<uint32_t>(i);
  }
  s->mtIndex = kN32;
}
void rngMtFill64(RngMt64State* s, uint64_t seed) {
  s->mtWords[0] = seed;
  for (int i = 1; i < kN64; ++i) {
    uint64_t p = s->mtWords[i - 1];
    s->mtWords[i] = 6364136223846793005ull * (p ^ (p >> 62)) + static_cast<uint64_t>(i);
  }
  s->mtIndex = kN64;
}
void rngMtFillHybrid(RngMt32State* s, uint32_t seed) {
  if (seed & 0x1fffu) rngMtFill1998(s, seed);
  else rngMtFill2002(s, seed);
}
void rngMtFill1998Safe(RngMt32State* s, uint32_t seed) {
  if (seed) rngMtFill1998(s, seed);
  else rngMtFill2002(s, 0);
}

// The three seed setters of a 32-bit method over its filling.
template <void (*Fill)(RngMt32State*, uint32_t)>
struct RngMt32Seed {
  static int32_t seedU32(void* st, uint32_t s) {
    Fill(static_cast<RngMt32State*>(st), rngSeedOrAuto32(s));
    return 2;
  }
  static int32_t seedU64(void* st, uint64_t v) {
    Fill(static_cast<RngMt32State*>(st), rngSeedFold32(v));
    return 1;
  }
  static int32_t seedDouble(void* st, double x) {
    Fill(static_cast<RngMt32State*>(st), rngSeedFromDouble32(x));
    return 1;
  }
};

// ---- second key and stream number -------------------------------------------------
void rngMt32Mix(RngMt32State* s, uint32_t tag, uint32_t v) {
  for (int i = 0; i < kN32; ++i) {
    uint8_t bytes[12];
    const uint32_t words[3] = {static_cast<uint32_t>(i), tag, v};
    // Three little-endian 32-bit integers.
    for (int j = 0; j < 3; ++j)
      for (int b = 0; b < 4; ++b) bytes[4 * j + b] = static_cast<uint8_t>(words[j] >> (8 * b));
    s->mtWords[i] = rngMurmur3Hash32(bytes, 12, s->mtWords[i]);
  }
}
void rngMt64Mix(RngMt64State* s, uint64_t tag, uint64_t v) {
  for (int i = 0; i < kN64; ++i) {
    const uint64_t words[3] = {static_cast<uint64_t>(i), tag, v};
    s->mtWords[i] = rngMurmur3Hash64Words(words, 3, s->mtWords[i]);
  }
}

const uint32_t kTagKey = 255, kTagStream = 15;

int32_t rngMtSetSubkeyU32(void* st, uint32_t v) {
  if (!v) return 0;
  rngMt32Mix(static_cast<RngMt32State*>(st), kTagKey, v);
  return 2;
}
int32_t rngMtSetSubkeyU64(void* st, uint64_t v) {
  return rngMtSetSubkeyU32(st, static_cast<uint32_t>(v)) ? 1 : 0;
}
int32_t rngMtSetStreamU32(void* st, uint32_t v) {
  if (!v) return 0;
  rngMt32Mix(static_cast<RngMt32State*>(st), kTagStream, v);
  return 2;
}
int32_t rngMtSetStreamU64(void* st, uint64_t v) {
  return rngMtSetStreamU32(st, static_cast<uint32_t>(v)) ? 1 : 0;
}
int32_t rngMtSetStreamDouble(void* st, double x) {
  uint32_t v = 0;
  if (!rngStreamFromDouble32(x, &v) || v == 0) return 0;
  rngMtSetStreamU32(st, v);
  return 1;
}

int32_t rngMt64SetSubkeyU64(void* st, uint64_t v) {
  if (!v) return 0;
  rngMt64Mix(static_cast<RngMt64State*>(st), kTagKey, v);
  return 2;
}
int32_t rngMt64SetSubkeyU32(void* st, uint32_t v) { return rngMt64SetSubkeyU64(st, v) ? 1 : 0; }
int32_t rngMt64SetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  rngMt64Mix(static_cast<RngMt64State*>(st), kTagStream, v);
  return 2;
}
int32_t rngMt64SetStreamU32(void* st, uint32_t v) { return rngMt64SetStreamU64(st, v) ? 1 : 0; }
int32_t rngMt64SetStreamDouble(void* st, double x) {
  uint64_t v = 0;
  if (!rngStreamFromDouble64(x, &v) || v == 0) return 0;
  rngMt64SetStreamU64(st, v);
  return 1;
}

// ---- key bytes ------------------------------------------------------------------------
// Shared by the four methods: the 2496 bytes of words, mtIndex untouched.  The
// regeneration reads only the top bit of 32-bit word 0 (MT64: the top 33 bits
// of 64-bit word 0, the same bytes), so a state whose other input bits are all
// zero is degenerate; it is replaced by the 2002 filling of seed 0.
int32_t rngMtSetKeyBytes(void* st, const uint8_t* key, int64_t n, uint32_t mode) {
  int32_t r = rngKeyBytesToState(st, 2496, key, n, mode);
  if (r <= 0) return r;
  RngMt32State* s = static_cast<RngMt32State*>(st);
  bool degenerate = (s->mtWords[0] & 0x80000000u) == 0;
  for (int i = 1; degenerate && i < kN32; ++i) degenerate = s->mtWords[i] == 0;
  if (degenerate) {
    const int32_t index = s->mtIndex;
    rngMtFill2002(s, 0);
    s->mtIndex = index;
  }
  return r;
}

// ---- 32-bit outputs ---------------------------------------------------------------------
// One output that is never 0: zero draws are skipped (bounded; a sound state
// never yields kN32 zero outputs in a row).
uint32_t rngMtNextU32(void* st) {
  RngMt32State* s = static_cast<RngMt32State*>(st);
  uint32_t y = rngMt32Draw(s);
  for (int i = 0; y == 0 && i < 2 * kN32; ++i) y = rngMt32Draw(s);
  return y != 0 ? y : 1u;
}
double rngMtUniformClassic(void* st) {
  const uint64_t bits = 0x3defffffffffffffull;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return static_cast<double>(rngMtNextU32(st)) * scale;
}

// ---- MT64 ----------------------------------------------------------------------------
uint64_t rngMt64NextU64(void* st) {
  RngMt64State* s = static_cast<RngMt64State*>(st);
  if (s->mtIndex >= kN64 || s->mtIndex < 0) rngMt64Regenerate(s);
  uint64_t x = s->mtWords[s->mtIndex++];
  x ^= (x >> 29) & 0x5555555555555555ull;
  x ^= (x << 17) & 0x71d67fffeda60000ull;
  x ^= (x << 37) & 0xfff7eee000000000ull;
  x ^= x >> 43;
  return x;
}
int32_t rngMt64SeedU64(void* st, uint64_t s) {
  rngMtFill64(static_cast<RngMt64State*>(st), rngSeedOrAuto64(s));
  return 2;
}
int32_t rngMt64SeedU32(void* st, uint32_t s) { return rngMt64SeedU64(st, s) - 1; }
int32_t rngMt64SeedDouble(void* st, double x) { return rngMt64SeedU64(st, rngSeedFromDouble64(x)) - 1; }


// The slots every 32-bit method shares, then its own seeding.
template <int Id, void (*Fill)(RngMt32State*, uint32_t)>
void rngMt32Build(RngMethod* m) {
  rngMethodStart<Id>(m);
  m->setKeyBytes = rngMtSetKeyBytes;
  m->seedU32 = RngMt32Seed<Fill>::seedU32;
  m->seedU64 = RngMt32Seed<Fill>::seedU64;
  m->seedDouble = RngMt32Seed<Fill>::seedDouble;
  m->setStreamU32 = rngMtSetStreamU32;
  m->setStreamU64 = rngMtSetStreamU64;
  m->setStreamDouble = rngMtSetStreamDouble;
  m->setSubkeyU32 = rngMtSetSubkeyU32;
  m->setSubkeyU64 = rngMtSetSubkeyU64;
  RngOut32<rngMtNextU32>::fill(m);
  m->uniformClassic = rngMtUniformClassic;
}

}  // namespace

void rngBuildMt64(RngMethod* m) {
  rngMethodStart<RNG_M_MT64>(m);
  m->setKeyBytes = rngMtSetKeyBytes;
  m->seedU32 = rngMt64SeedU32;
  m->seedU64 = rngMt64SeedU64;
  m->seedDouble = rngMt64SeedDouble;
  m->setStreamU32 = rngMt64SetStreamU32;
  m->setStreamU64 = rngMt64SetStreamU64;
  m->setStreamDouble = rngMt64SetStreamDouble;
  m->setSubkeyU32 = rngMt64SetSubkeyU32;
  m->setSubkeyU64 = rngMt64SetSubkeyU64;
  RngOut64<rngMt64NextU64>::fill(m);
}

void rngBuildMt1998(RngMethod* m) { rngMt32Build<RNG_M_MT1998, rngMtFill1998Safe>(m); }
void rngBuildMt32(RngMethod* m) { rngMt32Build<RNG_M_MT32, rngMtFill2002>(m); }
void rngBuildMtHybrid(RngMethod* m) { rngMt32Build<RNG_M_MTHYBRID, rngMtFillHybrid>(m); }
