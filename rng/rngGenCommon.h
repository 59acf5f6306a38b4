// rngGenCommon.h - what the generators of the random-number library share:
// the building steps of a method table, the conversions of raw outputs into
// integers and uniform doubles, the state dumps, the key-byte loaders and
// the seed and stream conventions.
//
// The conversions are templates over a generator's draw function (one raw
// output per call, advancing the state): RngOut64<draw> for native 64-bit
// outputs, RngOut32<draw, bits> for native 32-bit (or PELMO's 31-bit)
// outputs.  Their fill() puts every conversion slot of that width into a
// table, with UniformOpen and UniformClosedOpen as the common conventions
// give.  Redraw loops that the conventions leave without a limit give up
// after kRngRedrawLimit draws and return the missing value, so a generator
// stuck on a constant output cannot hang a caller.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "rng/RngMethod.h"
#include "rng/rngSeed.h"

const int32_t kRngRedrawLimit = 100000;

// Value a generator takes in place of an all-zero word that would make it
// output a constant for ever (the golden-ratio constant).
const uint64_t kRngZeroStateWord = 0x9e3779b97f4a7c15ull;

// The nineteen methods in the library's order.
enum RngMethodId : int {
  RNG_M_XOR64, RNG_M_XOR128, RNG_M_XOR1024, RNG_M_XOR4096, RNG_M_XORGENS, RNG_M_FRY2X64,
  RNG_M_FRY2X32, RNG_M_RDRAND, RNG_M_SUBKEY32, RNG_M_SUBKEY64, RNG_M_PELMO, RNG_M_PCG64I,
  RNG_M_PCG32I, RNG_M_MH3, RNG_M_MT64, RNG_M_MT1998, RNG_M_MT32, RNG_M_MTHYBRID, RNG_M_FRY4X64,
  RNG_M_COUNT
};

// The header values of one method: what its table says about it, the size
// of the state area Describe reports and the word counts of its dump area.
struct RngMethodFacts {
  const char* keyword;
  const char* description;  // null for PELMO
  int64_t stateBytes;
  int32_t stateBits;
  int32_t outputBits;
  uint32_t flags;
  uint64_t maxSeed;
  uint64_t maxStream;
  int32_t describeSize;
  int32_t dump32;
  int32_t dump64;
};
extern const RngMethodFacts kRngMethodFacts[RNG_M_COUNT];

// Building steps 1-6 for the header of method id: clears the table, sets the
// capacities, capability bits, keyword (narrow and UTF-16), description,
// sizes and limits, and issues message 0x8c7fe851 (severity 1) naming the
// method by its description, or by its keyword when it has none.
void rngMethodBegin(RngMethod* m, int id);

// Describe: issues message 0x8c7fe852 (severity 1) with the keyword (narrow)
// and the state-area size (int32) and returns the size.
int32_t rngDescribe(const char* keyword, int32_t size);

// Dumps count words (at most w) four to a line at level 0 on the default
// journal, then "        Further elements omitted." when count < w.
void rngDumpWords32(const uint32_t* words, int32_t count, int32_t w);
void rngDumpWords64(const uint64_t* words, int32_t count, int32_t w);

// Describe and the dumps of method id, and the builder's first step: the
// header, then these three slots.
template <int Id>
int32_t rngDescribeOf() {
  return rngDescribe(kRngMethodFacts[Id].keyword, kRngMethodFacts[Id].describeSize);
}
template <int Id>
void rngDump32Of(const uint32_t* words, int32_t count) {
  rngDumpWords32(words, count, kRngMethodFacts[Id].dump32);
}
template <int Id>
void rngDump64Of(const uint64_t* words, int32_t count) {
  rngDumpWords64(words, count, kRngMethodFacts[Id].dump64);
}
template <int Id>
void rngMethodStart(RngMethod* m) {
  rngMethodBegin(m, Id);
  m->describe = rngDescribeOf<Id>;
  m->dumpWords32 = rngDump32Of<Id>;
  m->dumpWords64 = rngDump64Of<Id>;
}

// The common SetKeyBytes algorithm over the first stateBytes bytes of state:
// 0 nothing done (n < 1), 2 whole state copied, 3 key repeated (mode 2),
// 1 key copied and the rest kept (mode 1), 4 key copied and the rest derived
// by the 64-bit MurmurHash3 finaliser.
int32_t rngKeyBytesToState(void* state, int64_t stateBytes, const uint8_t* key, int64_t n,
                           uint32_t mode);
int32_t rngKeyBytesToState4(void* state, const uint8_t* key, int64_t n, uint32_t mode);
int32_t rngKeyBytesToState8(void* state, const uint8_t* key, int64_t n, uint32_t mode);
int32_t rngKeyBytesToState16(void* state, const uint8_t* key, int64_t n, uint32_t mode);
// SetKeyBytes of methods that cannot take key bytes: 0 for n <= 0, else -1.
int32_t rngKeyBytesRefused(void* state, const uint8_t* key, int64_t n, uint32_t mode);

// SetStreamDouble of methods without streams: returns 0.
int32_t rngNoStreamDouble(void* state, double value);

// Seed setters of one-word 64-bit states (XOR64, MH3): word = seed, or an
// automatic 64-bit seed for 0; results 1 (widened) and 2.
int32_t rngSeedWordU32(void* state, uint32_t seed);
int32_t rngSeedWordU64(void* state, uint64_t seed);

// Seed conventions: a double seed (missing counts as 0; <= 0 takes an
// automatic seed; else rngSeedInRange) for 64-bit and 32-bit states, and the
// fold of a 64-bit seed into 32 bits (0 takes an automatic seed).
uint64_t rngSeedFromDouble64(double x);
uint32_t rngSeedFromDouble32(double x);
uint32_t rngSeedFold32(uint64_t v);
inline uint64_t rngSeedOrAuto64(uint64_t s) { return s ? s : rngAutoSeed64(); }
inline uint32_t rngSeedOrAuto32(uint32_t s) {
  return s ? s : static_cast<uint32_t>(rngAutoSeed32());
}

// Stream value of a double: false for the missing value or 0; else *v gets
// fmod(x, 2^64) (or 2^32) truncated, a negative remainder wrapping.
bool rngStreamFromDouble64(double x, uint64_t* v);
bool rngStreamFromDouble32(double x, uint32_t* v);

// A 64-bit output converted to the nearest double without a branch: both
// halves convert exactly and the one addition rounds.
inline double rngU64ToDouble(uint64_t x) {
  return static_cast<double>(static_cast<int64_t>(x >> 32)) * 0x1p32 +
         static_cast<double>(static_cast<int64_t>(x & 0xffffffffu));
}

// ---- conversions of native 64-bit outputs --------------------------------------
template <uint64_t (*Draw)(void*)>
struct RngOut64 {
  static constexpr uint64_t kRoundsToOne = 0xfffffffffffffc00ull;  // 2^64 - 1024
  static uint32_t nextU32(void* s) { return static_cast<uint32_t>(Draw(s) >> 32); }
  static double u53Open(void* s) {
    uint64_t y = Draw(s) >> 11;
    for (int i = 0; y == 0 && i < 98; ++i) y = Draw(s) >> 11;
    return static_cast<double>(y) * 0x1p-53;
  }
  static double u53Odd(void* s) { return static_cast<double>((Draw(s) >> 11) | 1) * 0x1p-53; }
  static double u53OpenClosed(void* s) { return static_cast<double>((Draw(s) >> 11) + 1) * 0x1p-53; }
  static double u53ClosedOpen(void* s) { return static_cast<double>(Draw(s) >> 11) * 0x1p-53; }
  static double u53Round(void* s) {
    uint64_t y = Draw(s) >> 11;
    return static_cast<double>(y + (y & 1)) * 0x1p-53;
  }
  static double u64Open(void* s) {
    for (int32_t i = 0; i < kRngRedrawLimit; ++i) {
      uint64_t x = Draw(s);
      if (x != 0 && x < kRoundsToOne) return rngU64ToDouble(x) * 0x1p-64;
    }
    return rngMissingValue();
  }
  static double u64Odd(void* s) {
    uint64_t z = Draw(s) | 1;
    if (z >= kRoundsToOne) z <<= 54;
    return rngU64ToDouble(z) * 0x1p-64;
  }
  static double u64OpenClosed(void* s) {
    uint64_t x = Draw(s);
    return x == ~0ull ? 1.0 : rngU64ToDouble(x + 1) * 0x1p-64;
  }
  static double u64ClosedOpen(void* s) {
    uint64_t z = Draw(s);
    if (z >= kRoundsToOne) z <<= 54;
    return rngU64ToDouble(z) * 0x1p-64;
  }
  static double uDefault(void* s) { return rngU64ToDouble(Draw(s)) * 0x1p-64; }
  static double uFull(void* s) {
    int e = -64;
    uint64_t x = Draw(s);
    while (x == 0) {
      e -= 64;
      if (e < -1074) return 0.0;
      x = Draw(s);
    }
    int i = std::countl_zero(x);
    if (i > 0) {
      e -= i;
      uint64_t w = Draw(s);
      x = (x << i) | (w >> (64 - i));
    }
    return std::ldexp(rngU64ToDouble(x | 1), e);
  }
  // Fills NextU32, NextU64, UniformOpen, UniformClosedOpen and the 64-bit
  // conversion slots.
  static void fill(RngMethod* m) {
    m->nextU32 = nextU32;
    m->nextU64 = Draw;
    m->uniform53Open = u53Open;
    m->uniform53Odd = u53Odd;
    m->uniform53OpenClosed = u53OpenClosed;
    m->uniform53ClosedOpen = u53ClosedOpen;
    m->uniform53Round = u53Round;
    m->uniform64Open = u64Open;
    m->uniform64Odd = u64Odd;
    m->uniform64OpenClosed = u64OpenClosed;
    m->uniform64ClosedOpen = u64ClosedOpen;
    m->uniformDefault = uDefault;
    m->uniformFull = uFull;
    m->uniformOpen = u64Open;
    m->uniformClosedOpen = uDefault;
  }
};

// ---- conversions of native 32-bit outputs (Bits = 31 for PELMO) ------------------
template <uint32_t (*Draw)(void*), int Bits = 32>
struct RngOut32 {
  static constexpr double kScale = Bits == 31 ? 0x1p-31 : 0x1p-32;
  static uint64_t nextU64(void* s) {
    uint64_t hi = Draw(s);
    return (hi << 32) | Draw(s);
  }
  static double u32Open(void* s) {
    uint32_t x = Draw(s);
    for (int i = 0; x == 0 && i < 98; ++i) x = Draw(s);
    return static_cast<double>(x) * kScale;
  }
  static double u32Mid(void* s) { return (static_cast<double>(Draw(s)) + 0.5) * kScale; }
  static double u32OpenClosed(void* s) { return (static_cast<double>(Draw(s)) + 1.0) * kScale; }
  static double u32ClosedOpen(void* s) { return static_cast<double>(Draw(s)) * kScale; }
  static double u32Round(void* s) {
    uint64_t x = Draw(s);
    return static_cast<double>(x + (x & 1)) * kScale;
  }
  // Fills NextU32, NextU64, UniformOpen, UniformClosedOpen and the 32-bit
  // conversion slots.
  static void fill(RngMethod* m) {
    m->nextU32 = Draw;
    m->nextU64 = nextU64;
    m->uniform32Open = u32Open;
    m->uniform32Mid = u32Mid;
    m->uniform32OpenClosed = u32OpenClosed;
    m->uniform32ClosedOpen = u32ClosedOpen;
    m->uniform32Round = u32Round;
    m->uniformOpen = u32Open;
    m->uniformClosedOpen = u32ClosedOpen;
  }
};
