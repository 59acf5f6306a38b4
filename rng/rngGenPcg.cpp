// rngGenPcg.cpp - the small-state methods PCG64I and PCG32I (a linear
// congruential step followed by the RXS M XS output permutation, computed
// from the state after the step) and MH3 (the 64-bit MurmurHash3 finaliser
// iterated on one word).
//
// State areas: PCG64I {uint64 stateWord, increment} 16 bytes; PCG32I {uint32
// stateWord, increment} 8 bytes; MH3 {uint64 stateWord} 8 bytes.  Seeding
// sets stateWord = s + 1 and increment = 1 (MH3: stateWord = s); a stream
// number v sets increment = 2v + 1 and adds 2v to the state.  MH3's state 0
// is a fixed point of the finaliser (reachable through key bytes or a zero
// automatic seed); the step replaces it by a nonzero word.
#include "core/nlpReturnZero.h"
#include "rng/rngGenCommon.h"

namespace {

template <typename W>
struct RngPcgState {
  W stateWord;
  W increment;
};
using RngPcg64State = RngPcgState<uint64_t>;
using RngPcg32State = RngPcgState<uint32_t>;

// ---- PCG64I ----------------------------------------------------------------------
uint64_t rngPcg64iNextU64(void* st) {
  RngPcg64State* p = static_cast<RngPcg64State*>(st);
  p->stateWord = p->stateWord * 0x5851f42d4c957f2dull + p->increment;
  const uint64_t s = p->stateWord;
  const uint64_t w = ((s >> ((s >> 59) + 5)) ^ s) * 0xaef17502108ef2d9ull;
  return (w >> 43) ^ w;
}
// ---- PCG32I ----------------------------------------------------------------------
uint32_t rngPcg32iNextU32(void* st) {
  RngPcg32State* p = static_cast<RngPcg32State*>(st);
  p->stateWord = p->stateWord * 747796405u + p->increment;
  const uint32_t s = p->stateWord;
  const uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
  return (w >> 22) ^ w;
}

// Seeding and stream setters of both widths.
template <typename W>
struct RngPcg {
  static void seed(void* st, W s) {
    RngPcgState<W>* p = static_cast<RngPcgState<W>*>(st);
    p->stateWord = static_cast<W>(s + 1);
    p->increment = 1;
  }
  // Sets the stream v (not 0): increment 2v + 1, state + 2v.
  static void stream(void* st, W v) {
    RngPcgState<W>* p = static_cast<RngPcgState<W>*>(st);
    p->increment = static_cast<W>(2 * v + 1);
    p->stateWord = static_cast<W>(p->stateWord + 2 * v);
  }
};

int32_t rngPcg64iSeedU64(void* st, uint64_t s) {
  RngPcg<uint64_t>::seed(st, rngSeedOrAuto64(s));
  return 2;
}
int32_t rngPcg64iSeedU32(void* st, uint32_t s) { return rngPcg64iSeedU64(st, s) - 1; }
int32_t rngPcg64iSeedDouble(void* st, double x) { return rngPcg64iSeedU64(st, rngSeedFromDouble64(x)) - 1; }
int32_t rngPcg64iSetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  RngPcg<uint64_t>::stream(st, v);
  return 2;
}
int32_t rngPcg64iSetStreamU32(void* st, uint32_t v) { return rngPcg64iSetStreamU64(st, v) ? 1 : 0; }
int32_t rngPcg64iSetStreamDouble(void* st, double x) {
  uint64_t v = 0;
  if (!rngStreamFromDouble64(x, &v)) return 0;
  if (v) RngPcg<uint64_t>::stream(st, v);
  return 1;
}

int32_t rngPcg32iSeedU32(void* st, uint32_t s) {
  RngPcg<uint32_t>::seed(st, rngSeedOrAuto32(s));
  return 2;
}
int32_t rngPcg32iSeedU64(void* st, uint64_t v) {
  RngPcg<uint32_t>::seed(st, rngSeedFold32(v));
  return 1;
}
int32_t rngPcg32iSeedDouble(void* st, double x) {
  RngPcg<uint32_t>::seed(st, rngSeedFromDouble32(x));
  return 1;
}
int32_t rngPcg32iSetStreamU32(void* st, uint32_t v) {
  if (!v) return 0;
  RngPcg<uint32_t>::stream(st, v);
  return 2;
}
int32_t rngPcg32iSetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  if (static_cast<uint32_t>(v)) RngPcg<uint32_t>::stream(st, static_cast<uint32_t>(v));
  return 1;
}
int32_t rngPcg32iSetStreamDouble(void* st, double x) {
  uint32_t v = 0;
  if (!rngStreamFromDouble32(x, &v)) return 0;
  if (v) RngPcg<uint32_t>::stream(st, v);
  return 1;
}

// ---- MH3 ----------------------------------------------------------------------------
uint64_t rngMh3NextU64(void* st) {
  uint64_t* w = static_cast<uint64_t*>(st);
  *w = rngFmix64(*w ? *w : kRngZeroStateWord);
  return *w;
}
int32_t rngMh3SeedDouble(void* st, double x) { return rngSeedWordU64(st, rngSeedFromDouble64(x)) - 1; }


// Header and the second-key slots shared by the three methods.
template <int Id>
void rngPcgBegin(RngMethod* m) {
  rngMethodStart<Id>(m);
  m->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
  m->setSubkeyU64 = nlpReturnZero<void*, uint64_t>;
}

}  // namespace

void rngBuildPcg64i(RngMethod* m) {
  rngPcgBegin<RNG_M_PCG64I>(m);
  m->setKeyBytes = rngKeyBytesToState8;
  m->seedU32 = rngPcg64iSeedU32;
  m->seedU64 = rngPcg64iSeedU64;
  m->seedDouble = rngPcg64iSeedDouble;
  m->setStreamU32 = rngPcg64iSetStreamU32;
  m->setStreamU64 = rngPcg64iSetStreamU64;
  m->setStreamDouble = rngPcg64iSetStreamDouble;
  RngOut64<rngPcg64iNextU64>::fill(m);
}

void rngBuildPcg32i(RngMethod* m) {
  rngPcgBegin<RNG_M_PCG32I>(m);
  m->setKeyBytes = rngKeyBytesToState4;
  m->seedU32 = rngPcg32iSeedU32;
  m->seedU64 = rngPcg32iSeedU64;
  m->seedDouble = rngPcg32iSeedDouble;
  m->setStreamU32 = rngPcg32iSetStreamU32;
  m->setStreamU64 = rngPcg32iSetStreamU64;
  m->setStreamDouble = rngPcg32iSetStreamDouble;
  RngOut32<rngPcg32iNextU32>::fill(m);
}

void rngBuildMh3(RngMethod* m) {
  rngPcgBegin<RNG_M_MH3>(m);
  m->setKeyBytes = rngKeyBytesToState8;
  m->seedU32 = rngSeedWordU32;
  m->seedU64 = rngSeedWordU64;
  m->seedDouble = rngMh3SeedDouble;
  m->setStreamU32 = nlpReturnZero<void*, uint32_t>;
  m->setStreamU64 = nlpReturnZero<void*, uint64_t>;
  m->setStreamDouble = rngNoStreamDouble;
  RngOut64<rngMh3NextU64>::fill(m);
}
