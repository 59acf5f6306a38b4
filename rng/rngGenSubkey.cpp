// rngGenSubkey.cpp - the methods RDRAND (the processor's hardware generator,
// no state), SUBKEY32 and SUBKEY64 (a counter stepped by subtracting a key:
// x = x - k, output x) and PELMO (Park-Miller, s = s * 397204094 mod 2^31 - 1).
//
// State areas: SUBKEY32 {uint32 x, k} 8 bytes; SUBKEY64 {uint64 x, k} 16
// bytes; PELMO {uint32 s} 4 bytes; RDRAND none.
// RDRAND has no dump area (both dump slots print nothing).
// Constant-output states are avoided: a SUBKEY key of 0 (no stream value
// ever set one) would repeat x for ever, so the step uses the golden-ratio
// key while k is 0; a PELMO seed that is a multiple of 2^31 - 1 (0,
// 2147483647, 4294967294) would stick at 0, so it is replaced by 1 + its bit
// 31 (1 or 2).
#include "core/nlpReturnZero.h"
#include "rng/rngGenCommon.h"

namespace {

template <typename W>
struct RngSubkeyState {
  W x;
  W k;
};
using RngSubkey32State = RngSubkeyState<uint32_t>;
using RngSubkey64State = RngSubkeyState<uint64_t>;

// ---- RDRAND ---------------------------------------------------------------------
uint32_t rngRdrandNextU32(void*) { return rngRdrand32(); }
uint64_t rngRdrandNextU64(void*) { return rngRdrand64(); }

// ---- SUBKEY32 / SUBKEY64 ----------------------------------------------------------------
uint32_t rngSubkey32NextU32(void* st) {
  RngSubkey32State* s = static_cast<RngSubkey32State*>(st);
  s->x -= s->k ? s->k : static_cast<uint32_t>(kRngZeroStateWord >> 32);
  return s->x;
}
uint64_t rngSubkey64NextU64(void* st) {
  RngSubkey64State* s = static_cast<RngSubkey64State*>(st);
  s->x -= s->k ? s->k : kRngZeroStateWord;
  return s->x;
}

int32_t rngSubkey32SeedU32(void* st, uint32_t s) {
  static_cast<RngSubkey32State*>(st)->x = rngSeedOrAuto32(s);
  return 2;
}
int32_t rngSubkey32SeedU64(void* st, uint64_t v) {
  static_cast<RngSubkey32State*>(st)->x = rngSeedFold32(v);
  return 1;
}
int32_t rngSubkey32SeedDouble(void* st, double x) {
  static_cast<RngSubkey32State*>(st)->x = rngSeedFromDouble32(x);
  return 1;
}
int32_t rngSubkey32SetStreamU32(void* st, uint32_t v) {
  if (!v) return 0;
  static_cast<RngSubkey32State*>(st)->k = v;
  return 2;
}
int32_t rngSubkey32SetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  if (static_cast<uint32_t>(v)) static_cast<RngSubkey32State*>(st)->k = static_cast<uint32_t>(v);
  return 1;
}
int32_t rngSubkey32SetStreamDouble(void* st, double x) {
  uint32_t v = 0;
  if (!rngStreamFromDouble32(x, &v)) return 0;
  if (v) static_cast<RngSubkey32State*>(st)->k = v;
  return 1;
}

int32_t rngSubkey64SeedU64(void* st, uint64_t s) {
  static_cast<RngSubkey64State*>(st)->x = rngSeedOrAuto64(s);
  return 2;
}
int32_t rngSubkey64SeedU32(void* st, uint32_t s) { return rngSubkey64SeedU64(st, s) - 1; }
int32_t rngSubkey64SeedDouble(void* st, double x) {
  return rngSubkey64SeedU64(st, rngSeedFromDouble64(x)) - 1;
}
int32_t rngSubkey64SetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  static_cast<RngSubkey64State*>(st)->k = v;
  return 2;
}
int32_t rngSubkey64SetStreamU32(void* st, uint32_t v) { return rngSubkey64SetStreamU64(st, v) ? 1 : 0; }
int32_t rngSubkey64SetStreamDouble(void* st, double x) {
  uint64_t v = 0;
  if (!rngStreamFromDouble64(x, &v)) return 0;
  if (v) static_cast<RngSubkey64State*>(st)->k = v;
  return 1;
}


// ---- PELMO -------------------------------------------------------------------------
void rngPelmoSeed(void* st, uint32_t s) {
  if (s % 2147483647u == 0) s = 1 + (s >> 31);
  *static_cast<uint32_t*>(st) = s;
}
uint32_t rngPelmoNextU32(void* st) {
  uint32_t* s = static_cast<uint32_t*>(st);
  rngParkMillerStep(s);
  return *s;
}
double rngPelmoUniformClassic(void* st) { return rngParkMillerStep(static_cast<uint32_t*>(st)); }
int32_t rngPelmoSeedU32(void* st, uint32_t s) {
  rngPelmoSeed(st, rngSeedOrAuto32(s));
  return 2;
}
int32_t rngPelmoSeedU64(void* st, uint64_t v) {
  rngPelmoSeed(st, rngSeedFold32(v));
  return 1;
}
int32_t rngPelmoSeedDouble(void* st, double x) {
  rngPelmoSeed(st, rngSeedFromDouble32(x));
  return 1;
}

}  // namespace

void rngBuildRdrand(RngMethod* m) {
  rngMethodStart<RNG_M_RDRAND>(m);
  m->setKeyBytes = nlpReturnZero<void*, const uint8_t*, int64_t, uint32_t>;
  m->seedU32 = nlpReturnZero<void*, uint32_t>;
  m->seedU64 = nlpReturnZero<void*, uint64_t>;
  m->seedDouble = nlpReturnZero<void*, double>;
  m->setStreamU32 = nlpReturnZero<void*, uint32_t>;
  m->setStreamU64 = nlpReturnZero<void*, uint64_t>;
  m->setStreamDouble = nlpReturnZero<void*, double>;
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
  // 32-bit conversions draw 32-bit values, the others 64-bit values;
  // UniformOpen and UniformClosedOpen follow the 64-bit conventions.
  RngOut32<rngRdrandNextU32>::fill(m);
  RngOut64<rngRdrandNextU64>::fill(m);
  m->nextU32 = rngRdrandNextU32;
}

void rngBuildSubkey32(RngMethod* m) {
  rngMethodStart<RNG_M_SUBKEY32>(m);
  m->setKeyBytes = rngKeyBytesToState4;
  m->seedU32 = rngSubkey32SeedU32;
  m->seedU64 = rngSubkey32SeedU64;
  m->seedDouble = rngSubkey32SeedDouble;
  m->setStreamU32 = rngSubkey32SetStreamU32;
  m->setStreamU64 = rngSubkey32SetStreamU64;
  m->setStreamDouble = rngSubkey32SetStreamDouble;
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
  RngOut32<rngSubkey32NextU32>::fill(m);
}

void rngBuildSubkey64(RngMethod* m) {
  rngMethodStart<RNG_M_SUBKEY64>(m);
  m->setKeyBytes = rngKeyBytesToState8;
  m->seedU32 = rngSubkey64SeedU32;
  m->seedU64 = rngSubkey64SeedU64;
  m->seedDouble = rngSubkey64SeedDouble;
  m->setStreamU32 = rngSubkey64SetStreamU32;
  m->setStreamU64 = rngSubkey64SetStreamU64;
  m->setStreamDouble = rngSubkey64SetStreamDouble;
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
  RngOut64<rngSubkey64NextU64>::fill(m);
}

void rngBuildPelmo(RngMethod* m) {
  rngMethodStart<RNG_M_PELMO>(m);
  m->setKeyBytes = rngKeyBytesRefused;
  m->seedU32 = rngPelmoSeedU32;
  m->seedU64 = rngPelmoSeedU64;
  m->seedDouble = rngPelmoSeedDouble;
  m->setStreamU32 = nlpReturnZero<void*, uint32_t>;
  m->setStreamU64 = nlpReturnZero<void*, uint64_t>;
  m->setStreamDouble = rngNoStreamDouble;
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
  RngOut32<rngPelmoNextU32, 31>::fill(m);
  m->uniformClassic = rngPelmoUniformClassic;
}
