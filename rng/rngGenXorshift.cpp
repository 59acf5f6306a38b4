// rngGenXorshift.cpp - the xorshift methods XOR64 (xorshift64*), XOR128
// (xorshift128+, shifts 23, 17, 26), XOR1024 (xorshift1024*), XOR4096
// (xorshift4096*) and XORGENS (64-bit xorgens, 64 words and a Weyl sequence).
//
// State areas (all words unsigned 64-bit, in the stream's state area):
//   XOR64 {w[1]} 8 bytes; XOR128 {w[2]} 16; XOR1024 {w[16], int32 index} 136;
//   XOR4096 {w[64], int32 index} 520; XORGENS {w[64], weyl, int32 index} 528.
// A seed of 0 takes an automatic seed; seeds fill the words through the
// MurmurHash3 finaliser F (word k = F(s + k)).  None has streams or a second
// key.  An all-zero word set (only reachable through key bytes or a zero
// automatic seed) would output 0 for ever: XOR64 and XOR128 replace it at
// the next step, XOR1024 and XOR4096 when the key bytes are loaded.
#include <cstring>

#include "core/nlpReturnZero.h"
#include "rng/rngGenCommon.h"

namespace {

struct RngXsState1024 {
  uint64_t xsWords[16];
  int32_t xsIndex;
};
struct RngXsState4096 {
  uint64_t xsWords[64];
  int32_t xsIndex;
};
struct RngXorgensState {
  uint64_t xsWords[64];
  uint64_t weylWord;
  int32_t xsIndex;
};
static_assert(sizeof(RngXsState1024) == 136 && sizeof(RngXsState4096) == 520 &&
                  sizeof(RngXorgensState) == 528,
              "xorshift state sizes");

const uint64_t kWeyl = 0x61c8864680b583ebull;

// Header and the stream slots shared by the five methods.
template <int Id>
void rngXorBegin(RngMethod* m) {
  rngMethodStart<Id>(m);
  m->setStreamU32 = nlpReturnZero<void*, uint32_t>;
  m->setStreamU64 = nlpReturnZero<void*, uint64_t>;
  m->setStreamDouble = rngNoStreamDouble;
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
}

// Fills words[1 .. n-1] with F(s + k) after words[0] = s.
void rngXorSpread(uint64_t* words, int n, uint64_t s) {
  words[0] = s;
  for (int k = 1; k < n; ++k) words[k] = rngFmix64(s + static_cast<uint64_t>(k));
}

bool rngAllZero(const uint64_t* w, int n) {
  for (int i = 0; i < n; ++i)
    if (w[i]) return false;
  return true;
}

// ---- XOR64 ----------------------------------------------------------------
uint64_t rngXor64NextU64(void* st) {
  uint64_t* w = static_cast<uint64_t*>(st);
  uint64_t x = w[0] ? w[0] : kRngZeroStateWord;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  w[0] = x;
  return x * 0x2545f4914f6cdd1dull;
}
int32_t rngXor64SeedDouble(void* st, double x) { return rngSeedWordU64(st, rngSeedFromDouble64(x)) - 1; }

// ---- XOR128 ---------------------------------------------------------------
uint64_t rngXor128NextU64(void* st) {
  uint64_t* w = static_cast<uint64_t*>(st);
  if ((w[0] | w[1]) == 0) rngXorSpread(w, 2, kRngZeroStateWord);
  uint64_t s1 = w[0];
  const uint64_t s0 = w[1];
  w[0] = s0;
  s1 ^= s1 << 23;
  w[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
  return w[1] + s0;
}
int32_t rngXor128Seed(void* st, uint64_t s) {
  rngXorSpread(static_cast<uint64_t*>(st), 2, rngSeedOrAuto64(s));
  return 2;
}
int32_t rngXor128SeedU32(void* st, uint32_t s) { return rngXor128Seed(st, s) - 1; }
int32_t rngXor128SeedDouble(void* st, double x) { return rngXor128Seed(st, rngSeedFromDouble64(x)) - 1; }

// ---- XOR1024 and XOR4096: one template over the word count ------------------
template <typename S, int N, int A, int B, int C, uint64_t Mul>
struct RngXorBig {
  static uint64_t next(void* st) {
    S* x = static_cast<S*>(st);
    int p = x->xsIndex & (N - 1);
    const uint64_t s0 = x->xsWords[p];
    p = (p + 1) & (N - 1);
    uint64_t s1 = x->xsWords[p];
    s1 ^= s1 << A;
    x->xsWords[p] = s1 ^ s0 ^ (s1 >> B) ^ (s0 >> C);
    x->xsIndex = p;
    return x->xsWords[p] * Mul;
  }
  static int32_t seedU64(void* st, uint64_t s) {
    S* x = static_cast<S*>(st);
    rngXorSpread(x->xsWords, N, rngSeedOrAuto64(s));
    x->xsIndex = 0;
    return 2;
  }
  static int32_t seedU32(void* st, uint32_t s) { return seedU64(st, s) - 1; }
  static int32_t seedDouble(void* st, double v) { return seedU64(st, rngSeedFromDouble64(v)) - 1; }
  // Key bytes over the words (not the index); an all-zero result is replaced
  // by the words of the zero-state seed.
  static int32_t setKeyBytes(void* st, const uint8_t* key, int64_t n, uint32_t mode) {
    S* x = static_cast<S*>(st);
    int32_t r = rngKeyBytesToState(x->xsWords, 8 * N, key, n, mode);
    if (r > 0 && rngAllZero(x->xsWords, N)) rngXorSpread(x->xsWords, N, kRngZeroStateWord);
    return r;
  }
  static void fill(RngMethod* m) {
    m->setKeyBytes = setKeyBytes;
    m->seedU32 = seedU32;
    m->seedU64 = seedU64;
    m->seedDouble = seedDouble;
    RngOut64<next>::fill(m);
  }
};
using RngXor1024 = RngXorBig<RngXsState1024, 16, 31, 11, 30, 0x106689d45497fdb5ull>;
using RngXor4096 = RngXorBig<RngXsState4096, 64, 25, 3, 49, 0x74321163eec4a005ull>;

// ---- XORGENS ----------------------------------------------------------------
// The word update of xorgens at position i (t from word i, v from word i+11).
inline void rngXorgensUpdate(RngXorgensState* x, int i) {
  uint64_t t = x->xsWords[i];
  t ^= t << 33;
  t ^= t >> 26;
  uint64_t v = x->xsWords[(i + 11) & 63];
  v ^= v << 27;
  v ^= v >> 29;
  x->xsWords[i] = t ^ v;
}
uint64_t rngXorgensNextU64(void* st) {
  RngXorgensState* x = static_cast<RngXorgensState*>(st);
  const int i = (x->xsIndex + 1) & 63;
  rngXorgensUpdate(x, i);
  x->xsIndex = i;
  x->weylWord += kWeyl;
  return x->xsWords[i] + (x->weylWord ^ (x->weylWord >> 27));
}
inline uint64_t rngXorgensAdvance(uint64_t v) {
  v ^= v << 10;
  v ^= v >> 15;
  v ^= v << 4;
  v ^= v >> 13;
  return v;
}
int32_t rngXorgensSeedU64(void* st, uint64_t s) {
  RngXorgensState* x = static_cast<RngXorgensState*>(st);
  uint64_t v = rngSeedOrAuto64(s);
  for (int k = 0; k < 64; ++k) v = rngXorgensAdvance(v);
  uint64_t w = v;
  // Words 0 .. k-1 are filled.
  for (int k = 0; k < 64; ++k) {
    v = rngXorgensAdvance(v);
    w += kWeyl;
    x->xsWords[k] = v + w;
  }
  int i = 63;
  for (int k = 0; k < 256; ++k) {
    i = (i + 1) & 63;
    rngXorgensUpdate(x, i);
  }
  x->xsIndex = i;
  x->weylWord = w;
  return 2;
}
int32_t rngXorgensSeedU32(void* st, uint32_t s) { return rngXorgensSeedU64(st, s) - 1; }
int32_t rngXorgensSeedDouble(void* st, double v) { return rngXorgensSeedU64(st, rngSeedFromDouble64(v)) - 1; }

}  // namespace

void rngBuildXor64(RngMethod* m) {
  rngXorBegin<RNG_M_XOR64>(m);
  m->setKeyBytes = rngKeyBytesToState8;
  m->seedU32 = rngSeedWordU32;
  m->seedU64 = rngSeedWordU64;
  m->seedDouble = rngXor64SeedDouble;
  RngOut64<rngXor64NextU64>::fill(m);
}

void rngBuildXor128(RngMethod* m) {
  rngXorBegin<RNG_M_XOR128>(m);
  m->setKeyBytes = rngKeyBytesToState16;
  m->seedU32 = rngXor128SeedU32;
  m->seedU64 = rngXor128Seed;
  m->seedDouble = rngXor128SeedDouble;
  RngOut64<rngXor128NextU64>::fill(m);
}

void rngBuildXor1024(RngMethod* m) {
  rngXorBegin<RNG_M_XOR1024>(m);
  RngXor1024::fill(m);
}

void rngBuildXor4096(RngMethod* m) {
  rngXorBegin<RNG_M_XOR4096>(m);
  RngXor4096::fill(m);
}

void rngBuildXorgens(RngMethod* m) {
  rngXorBegin<RNG_M_XORGENS>(m);
  m->setKeyBytes = rngKeyBytesRefused;
  m->seedU32 = rngXorgensSeedU32;
  m->seedU64 = rngXorgensSeedU64;
  m->seedDouble = rngXorgensSeedDouble;
  RngOut64<rngXorgensNextU64>::fill(m);
}
