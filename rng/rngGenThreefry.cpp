// rngGenThreefry.cpp - the counter-based methods FRY2X64, FRY2X32 and
// FRY4X64: Threefry-2x64-20, -2x32-20 and -4x64-20 of a counter under a key.
//
// State areas (no gaps; N words per block):
//   FRY2X64 {uint64 counter[2], keyWords[2], block[2], blockIndex} 56 bytes;
//   FRY2X32 {uint32 counter[2], keyWords[2], block[2], blockIndex} 28 bytes;
//   FRY4X64 {uint64 counter[4], keyWords[4], block[4], blockIndex} 104 bytes.
// The generator hands out the words of block(counter, key) in order, then
// adds 1 to the counter (word 0 least significant).  blockIndex 0 means the
// block of the current counter is not computed yet.  The seed makes the key
// (word k = F(s + k)), the stream number is mixed into key word 1, the second
// key sets the high counter word (2x) or is mixed into key word 2 (4x64).
#include <cstring>

#include "rng/rngGenCommon.h"

namespace {

// Produces random words on demand by enciphering a counter, so every output depends only on key,
// counter and index within the block. The drawing template serves all three methods and shares one
// state with the setters: it reads the cached block, recomputes it when the index is 0 and moves
// the counter on after the last word. Seeding rewrites the whole state, so stream and second-key
// calls have to come after it. The build functions at the end place the setters and the draw
// function in a method table.
template <typename W>
struct RngFryState2 {
  W counter[2];
  W keyWords[2];
  W block[2];
  W blockIndex;
};
struct RngFryState4 {
  uint64_t counter[4];
  uint64_t keyWords[4];
  uint64_t block[4];
  uint64_t blockIndex;
};
using RngFry2x64State = RngFryState2<uint64_t>;
using RngFry2x32State = RngFryState2<uint32_t>;
// With blockIndex as wide as the other words there is no tail padding: 7 * 8 = 56, 7 * 4 = 28 and
// 13 * 8 = 104.
static_assert(sizeof(RngFry2x64State) == 56 && sizeof(RngFry2x32State) == 28 &&
                  sizeof(RngFryState4) == 104,
              "threefry state sizes");

template <typename W>
inline W rotl(W x, int r) {
  // r must lie strictly between 0 and the word width, since a shift by the full width is
  // undefined; the rotation tables keep to this.
  return static_cast<W>((x << r) | (x >> (8 * sizeof(W) - r)));
}

// Threefry-2xW-20: the published rotations and key schedule, rounds unrolled.
template <typename W>
void rngFry2Block(W* out, const W* ctr, const W* key) {
  static constexpr int R64[8] = {16, 42, 12, 31, 16, 32, 24, 21};
  static constexpr int R32[8] = {13, 15, 26, 6, 17, 29, 16, 24};
  constexpr const int* R = sizeof(W) == 8 ? R64 : R32;
  const W parity = sizeof(W) == 8 ? static_cast<W>(0x1bd11bdaa9fc1a22ull) : static_cast<W>(0x1bd11bdau);
  // The third word is the XOR of both key words with the parity constant; the injections below
  // cycle through all three.
  const W ks[3] = {key[0], key[1], static_cast<W>(parity ^ key[0] ^ key[1])};
  W x0 = static_cast<W>(ctr[0] + ks[0]);
  W x1 = static_cast<W>(ctr[1] + ks[1]);
#pragma GCC unroll 20
  for (int r = 0; r < 20; ++r) {
    x0 = static_cast<W>(x0 + x1);
    x1 = static_cast<W>(rotl<W>(x1, R[r % 8]) ^ x0);
    // Key injection follows every fourth round. At r = 3, s = 1 adds ks[1] to x0 and ks[2] + 1 to
    // x1; at r = 19, s = 5 adds ks[2] and ks[0] + 5. The added s keeps the injections distinct
    // although the key words repeat.
    if (r % 4 == 3) {
      const int s = r / 4 + 1;
      x0 = static_cast<W>(x0 + ks[s % 3]);
      x1 = static_cast<W>(x1 + ks[(s + 1) % 3] + static_cast<W>(s));
    }
  }
  out[0] = x0;
  out[1] = x1;
}

// Hands out the next word of the current block, computing the block when
// blockIndex is 0 and advancing the counter after the last word.
template <typename S, typename W, int N, void (*Block)(S*)>
inline W rngFryDraw(S* s) {
  if (s->blockIndex == 0) Block(s);
  const W w = s->block[s->blockIndex];
  // blockIndex stays within 0 .. N-1 between calls. On wrapping, the carry stops at the first word
  // that does not become 0: {2^64 - 1, 5} becomes {0, 6}.
  if (++s->blockIndex == N) {
    s->blockIndex = 0;
    // Carry from word 0 upwards.
    for (int i = 0; i < N && ++s->counter[i] == 0; ++i) {
    }
  }
  return w;
}

// These wrappers give the block functions the single-argument form that the Block template
// parameter requires.
void rngFry2x64Compute(RngFry2x64State* s) { rngFry2Block<uint64_t>(s->block, s->counter, s->keyWords); }
void rngFry2x32Compute(RngFry2x32State* s) { rngFry2Block<uint32_t>(s->block, s->counter, s->keyWords); }
void rngFry4x64Compute(RngFryState4* s) { rngFry4x64Block(s->block, 20, s->counter, s->keyWords); }

uint64_t rngFry2x64NextU64(void* st) {
  return rngFryDraw<RngFry2x64State, uint64_t, 2, rngFry2x64Compute>(static_cast<RngFry2x64State*>(st));
}
uint32_t rngFry2x32NextU32(void* st) {
  return rngFryDraw<RngFry2x32State, uint32_t, 2, rngFry2x32Compute>(static_cast<RngFry2x32State*>(st));
}
uint64_t rngFry4x64NextU64(void* st) {
  return rngFryDraw<RngFryState4, uint64_t, 4, rngFry4x64Compute>(static_cast<RngFryState4*>(st));
}

// ---- 64-bit methods: seeding, stream, second key, position ----------------------------
template <typename S, int N>
struct RngFry64 {
  static int32_t seedU64(void* st, uint64_t seed) {
    S* s = static_cast<S*>(st);
    const uint64_t v = rngSeedOrAuto64(seed);
    s->keyWords[0] = v;
    // Word 0 holds the seed itself and only the later words are hashed. Overwriting each key word
    // also removes any stream number mixed in earlier.
    for (int i = 1; i < N; ++i) s->keyWords[i] = rngFmix64(v + static_cast<uint64_t>(i));
    // Clearing all counter words drops a second key stored in the high word of FRY2X64.
    std::memset(s->counter, 0, sizeof s->counter);
    s->counter[0] = 1;
    std::memset(s->block, 0, sizeof s->block);
    s->blockIndex = 0;
    return 2;
  }
  static int32_t seedU32(void* st, uint32_t seed) { return seedU64(st, seed) - 1; }
  static int32_t seedDouble(void* st, double x) { return seedU64(st, rngSeedFromDouble64(x)) - 1; }
  static int32_t setStreamU64(void* st, uint64_t v) {
    if (!v) return 0;
    // XOR accumulates: setting the same stream twice restores the former key. Words left in a
    // partly used block still come from the old key, as the block is not recomputed here.
    static_cast<S*>(st)->keyWords[1] ^= rngFmix64(v);
    return 2;
  }
  static int32_t setStreamU32(void* st, uint32_t v) { return setStreamU64(st, v) ? 1 : 0; }
  static int32_t setStreamDouble(void* st, double x) {
    uint64_t v = 0;
    if (!rngStreamFromDouble64(x, &v)) return 0;
    // A converted value of 0 leaves the key alone but still returns 1, unlike the integer setters,
    // which return 0.
    if (v) setStreamU64(st, v);
    return 1;
  }
  static void setPositionU64(void* st, uint64_t p) {
    S* s = static_cast<S*>(st);
    // With N = 4, position 10 gives counter 2 and index 2. A fresh seed, with counter 1 and index
    // 0, therefore stands at position N. The higher counter words are left as they are.
    s->counter[0] = p / N;
    s->blockIndex = p % N;
    // The draw computes a block only at index 0, so entering mid-block needs it computed here or
    // stale words would be handed out.
    if (s->blockIndex != 0) Compute(s);
  }
  // Defined only by the explicit specialisations below, which must stay ahead of the first use of
  // fill; another state type needs its own.
  static void Compute(S* s);
  static void fill(RngMethod* m) {
    m->seedU32 = seedU32;
    m->seedU64 = seedU64;
    m->seedDouble = seedDouble;
    m->setStreamU32 = setStreamU32;
    m->setStreamU64 = setStreamU64;
    m->setStreamDouble = setStreamDouble;
    m->setPositionU64 = setPositionU64;
  }
};
template <>
void RngFry64<RngFry2x64State, 2>::Compute(RngFry2x64State* s) { rngFry2x64Compute(s); }
template <>
void RngFry64<RngFryState4, 4>::Compute(RngFryState4* s) { rngFry4x64Compute(s); }

// Second key of FRY2X64: the high counter word; of FRY4X64: key word 2.
int32_t rngFry2x64SetSubkeyU64(void* st, uint64_t v) {
  // Assignment, not XOR, so repeating the call with the same value changes nothing more. Zero
  // keeps the current word yet still returns 2.
  if (v) static_cast<RngFry2x64State*>(st)->counter[1] = rngFmix64(v);
  return 2;
}
int32_t rngFry2x64SetSubkeyU32(void* st, uint32_t v) { return rngFry2x64SetSubkeyU64(st, v) - 1; }
int32_t rngFry4x64SetSubkeyU64(void* st, uint64_t v) {
  // Mixed in by XOR, so a second call with the same value undoes the first.
  if (v) static_cast<RngFryState4*>(st)->keyWords[2] ^= rngFmix64(v);
  return 2;
}
int32_t rngFry4x64SetSubkeyU32(void* st, uint32_t v) { return rngFry4x64SetSubkeyU64(st, v) - 1; }
int32_t rngFry4x64SetKeyBytes(void* st, const uint8_t* key, int64_t n, uint32_t mode) {
  return rngKeyBytesToState(st, 32, key, n, mode);
}

// ---- FRY2X32 ------------------------------------------------------------------------------
void rngFry2x32Seed(RngFry2x32State* s, uint32_t v) {
  s->keyWords[0] = v;
  s->keyWords[1] = rngFmix32(v + 1u);
  s->counter[0] = 1;
  s->counter[1] = 0;
  s->block[0] = s->block[1] = 0;
  s->blockIndex = 0;
}
int32_t rngFry2x32SeedU32(void* st, uint32_t s) {
  rngFry2x32Seed(static_cast<RngFry2x32State*>(st), rngSeedOrAuto32(s));
  return 2;
}
int32_t rngFry2x32SeedU64(void* st, uint64_t v) {
  rngFry2x32Seed(static_cast<RngFry2x32State*>(st), rngSeedFold32(v));
  return 1;
}
int32_t rngFry2x32SeedDouble(void* st, double x) {
  rngFry2x32Seed(static_cast<RngFry2x32State*>(st), rngSeedFromDouble32(x));
  return 1;
}
int32_t rngFry2x32SetStreamU32(void* st, uint32_t v) {
  if (!v) return 0;
  static_cast<RngFry2x32State*>(st)->keyWords[1] ^= rngFmix32(v);
  return 2;
}
int32_t rngFry2x32SetStreamU64(void* st, uint64_t v) {
  if (!v) return 0;
  // Only the low 32 bits count: 0x100000000 passes the zero test, leaves the key unchanged and
  // still returns 1.
  rngFry2x32SetStreamU32(st, static_cast<uint32_t>(v));
  return 1;
}
int32_t rngFry2x32SetStreamDouble(void* st, double x) {
  uint32_t v = 0;
  if (!rngStreamFromDouble32(x, &v)) return 0;
  rngFry2x32SetStreamU32(st, v);
  return 1;
}
int32_t rngFry2x32SetSubkeyU32(void* st, uint32_t v) {
  if (v) static_cast<RngFry2x32State*>(st)->counter[1] = rngFmix32(v);
  return 2;
}
int32_t rngFry2x32SetSubkeyU64(void* st, uint64_t v) {
  // The high half is discarded; if the low half is 0 the counter word is kept.
  rngFry2x32SetSubkeyU32(st, static_cast<uint32_t>(v));
  return 1;
}
void rngFry2x32SetPositionU32(void* st, uint32_t p) {
  RngFry2x32State* s = static_cast<RngFry2x32State*>(st);
  s->counter[0] = p / 2;
  s->blockIndex = p % 2;
  // Position 7 gives counter 3 and index 1, so the block must exist before the next draw reads its
  // second word.
  if (s->blockIndex != 0) rngFry2x32Compute(s);
}


}  // namespace

// The unnamed round-count argument is ignored; 20 rounds always run. Inputs are copied before out
// is written, so out may overlap them.
void rngFry4x64Block(uint64_t* out, int32_t, const uint64_t* ctr, const uint64_t* key) {
  static constexpr int Ra[8] = {14, 52, 23, 5, 25, 46, 58, 32};
  static constexpr int Rb[8] = {16, 57, 40, 37, 33, 12, 22, 32};
  const uint64_t ks[5] = {key[0], key[1], key[2], key[3],
                          0x1bd11bdaa9fc1a22ull ^ key[0] ^ key[1] ^ key[2] ^ key[3]};
  uint64_t x[4];
  for (int i = 0; i < 4; ++i) x[i] = ctr[i] + ks[i];
#pragma GCC unroll 20
  for (int r = 0; r < 20; ++r) {
    // Alternating the pairs (0,1),(2,3) with (0,3),(2,1) stands in for the word permutation
    // between rounds, so no words need to be moved.
    if (r % 2 == 0) {
      x[0] += x[1];
      x[1] = rotl<uint64_t>(x[1], Ra[r % 8]) ^ x[0];
      x[2] += x[3];
      x[3] = rotl<uint64_t>(x[3], Rb[r % 8]) ^ x[2];
    } else {
      x[0] += x[3];
      x[3] = rotl<uint64_t>(x[3], Ra[r % 8]) ^ x[0];
      x[2] += x[1];
      x[1] = rotl<uint64_t>(x[1], Rb[r % 8]) ^ x[2];
    }
    if (r % 4 == 3) {
      const int s = r / 4 + 1;
      // Five schedule words rotate over four state words: s = 1 adds ks[1] .. ks[4], s = 5 adds
      // ks[0] .. ks[3].
      for (int i = 0; i < 4; ++i) x[i] += ks[(s + i) % 5];
      x[3] += static_cast<uint64_t>(s);
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = x[i];
}

void rngBuildFry2x64(RngMethod* m) {
  rngMethodStart<RNG_M_FRY2X64>(m);
  // The shared fill leaves the key-byte and second-key slots alone, because those differ between
  // the two 64-bit methods.
  RngFry64<RngFry2x64State, 2>::fill(m);
  m->setKeyBytes = rngKeyBytesToState16;
  m->setSubkeyU32 = rngFry2x64SetSubkeyU32;
  m->setSubkeyU64 = rngFry2x64SetSubkeyU64;
  RngOut64<rngFry2x64NextU64>::fill(m);
}

void rngBuildFry4x64(RngMethod* m) {
  rngMethodStart<RNG_M_FRY4X64>(m);
  RngFry64<RngFryState4, 4>::fill(m);
  m->setKeyBytes = rngFry4x64SetKeyBytes;
  m->setSubkeyU32 = rngFry4x64SetSubkeyU32;
  m->setSubkeyU64 = rngFry4x64SetSubkeyU64;
  RngOut64<rngFry4x64NextU64>::fill(m);
}

void rngBuildFry2x32(RngMethod* m) {
  rngMethodStart<RNG_M_FRY2X32>(m);
  m->setKeyBytes = rngKeyBytesToState8;
  m->seedU32 = rngFry2x32SeedU32;
  m->seedU64 = rngFry2x32SeedU64;
  m->seedDouble = rngFry2x32SeedDouble;
  m->setStreamU32 = rngFry2x32SetStreamU32;
  m->setStreamU64 = rngFry2x32SetStreamU64;
  m->setStreamDouble = rngFry2x32SetStreamDouble;
  m->setSubkeyU32 = rngFry2x32SetSubkeyU32;
  m->setSubkeyU64 = rngFry2x32SetSubkeyU64;
  // This method takes positions through the 32-bit slot, whereas the 64-bit methods fill
  // setPositionU64.
  m->setPositionU32 = rngFry2x32SetPositionU32;
  RngOut32<rngFry2x32NextU32>::fill(m);
}
