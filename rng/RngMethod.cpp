// RngMethod.cpp - the operations every generator method table shares:
// building steps, Describe, the state dumps, the key-byte loaders, the
// unsupported-slot functions and the seed and stream conventions.
//
// Layouts: key bytes fill the first stateBytes bytes of a state area; the
// derived words are little-endian 64-bit words of that area.  Dumps print at
// most the method's dump-area word count.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rng/rngGenCommon.h"
#include "rng/rngHost.h"
#include "rng/rngOptions.h"

namespace {
// Holds the per-generator constants and the code that the method tables have in common.
// rngMethodBegin copies one row of kRngMethodFacts into a cleared table and leaves the function
// slots null for the builder to assign afterwards. The other functions serve those slots: they
// print state words, turn key bytes into state, and turn numeric seeds and streams into integers,
// falling back to an automatic value when a seed is unusable.
const double kTwo32 = 4294967296.0;
const double kTwo64 = 18446744073709551616.0;
}  // namespace

const uint64_t kMax32 = 0xffffffffull;
const uint64_t kMax64 = ~0ull;

// Rows are looked up by method id, so their order must follow the ids. The two dump counts are the
// Describe size divided by 4 and by 8, rounded down: 2500 bytes give 625 and 312. A flags value
// such as 0x1017 is the sum of the RNG_CAP bits 0x1000, 0x10, 0x4, 0x2 and 0x1.
const RngMethodFacts kRngMethodFacts[RNG_M_COUNT] = {
    // keyword, description, state bytes and bits, output bits, flags, max seed, max stream,
    // Describe size, dump words (32-bit, 64-bit)
    {"XOR64", "64-bit XORSHIFT64*", 8, 64, 64, 0x1017, kMax64, 0, 8, 2, 1},
    {"XOR128", "64-bit XORSHIFT128+", 16, 128, 64, 0x1017, kMax64, 0, 16, 4, 2},
    {"XOR1024", "64-bit XORSHIFT1024*", 128, 1024, 64, 0x1017, kMax64, 0, 136, 34, 17},
    {"XOR4096", "64-bit XORSHIFT4096*", 512, 4096, 64, 0x1017, kMax64, 0, 520, 130, 65},
    {"XORGENS", "64-bit XORGENS*", 0, 0, 64, 0x1013, kMax64, 0, 528, 132, 66},
    {"FRY2X64", "64-bit Random123 2x64-bit Threefry", 16, 128, 64, 0x1557, kMax64, kMax64, 56,
     14, 7},
    {"FRY2X32", "32-bit Random123 2x32-bit Threefry", 8, 64, 32, 0xaaf, kMax32, kMax32, 28, 7, 3},
    {"RDRAND", "Intel RDRAND", 0, 0, 0, 0x3801, 0, 0, 0, 0, 0},
    {"SUBKEY32", "32-bit Subtract Key", 4, 32, 32, 0x82f, kMax32, kMax32, 8, 2, 1},
    {"SUBKEY64", "64-bit Subtract Key", 8, 64, 64, 0x1057, kMax64, kMax64, 16, 4, 2},
    {"PELMO", nullptr, 0, 0, 31, 0x80a, kMax32, 0, 4, 1, 0},
    {"PCG64I", "64-bit PCG64i", 8, 64, 64, 0x1057, kMax64, 0x7fffffffffffffffull, 16, 4, 2},
    {"PCG32I", "32-bit PCG32i", 4, 32, 32, 0x82f, kMax32, 0x7fffffffull, 8, 2, 1},
    {"MH3", "64-bit Murmur Hash 3", 8, 64, 64, 0x1017, kMax64, 0, 8, 2, 1},
    {"MT64", "64-bit Mersenne Twister", 2496, 19968, 64, 0x1157, kMax64, kMax64, 2504, 626, 313},
    {"MT1998", "1998 32-bit Mersenne Twister", 2496, 19968, 32, 0x28af, kMax32, kMax32, 2500, 625,
     312},
    {"MT32", "2002 32-bit Mersenne Twister", 2496, 19968, 32, 0x28af, kMax32, kMax32, 2500, 625, 312},
    {"MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister", 2496, 19968, 32, 0x28af, kMax32,
     kMax32, 2500, 625, 312},
    {"FRY4X64", "64-bit Random123 4x64-bit Threefry", 32, 256, 64, 0x1557, kMax64, kMax64, 104,
     26, 13},
};

void rngMethodBegin(RngMethod* m, int id) {
  const RngMethodFacts& f = kRngMethodFacts[id];
  // Clearing first also supplies the terminating zeros of the text fields, since the copies below
  // stop at 15 and 63 characters.
  std::memset(m, 0, sizeof *m);
  m->keywordCapacity = 16;
  m->descriptionCapacity = 64;
  m->flags = f.flags;
  size_t k = std::min<size_t>(std::strlen(f.keyword), 15);
  for (size_t i = 0; i < k; ++i) {
    m->keyword[i] = f.keyword[i];
    // Going through unsigned char keeps a byte above 0x7f from being sign-extended.
    m->wideKeyword[i] = static_cast<unsigned char>(f.keyword[i]);
  }
  if (f.description) std::strncpy(m->description, f.description, 63);
  rngMessage(1, RNG_MSG_BUILT, f.description ? m->description : m->keyword);
  m->stateBytes = f.stateBytes;
  m->stateBits = f.stateBits;
  m->outputBits = f.outputBits;
  m->maxSeed = f.maxSeed;
  m->maxStream = f.maxStream;
}

// Hands size back unchanged; rngStreamInit stores what the describe slot returns as stateSize.
int32_t rngDescribe(const char* keyword, int32_t size) {
  rngMessage(1, RNG_MSG_DESCRIBE, keyword, size);
  return size;
}

namespace {
// Prints words 0 .. min(count, w) - 1 four to a line with the line formats
// of one, two, three and four words, then the omission line.
template <typename W, typename P>
void rngDumpWords(const W* words, int32_t count, int32_t w, const char16_t* const (&line)[4]) {
  if (!rngJournal()) return;
  // With count 5 and w 7 this prints a row of four, a row of one, then the omission line. A
  // negative count prints no words.
  int32_t n = std::max(0, std::min(count, w));
  // Words 0 .. i-1 are printed.
  for (int32_t i = 0; i < n; i += 4) {
    int32_t left = std::min(4, n - i);
    P v[4] = {};
    for (int32_t j = 0; j < left; ++j) v[j] = words[i + j];
    // The chosen format consumes only the first left pairs; the rest of v is zeroed, so the
    // surplus arguments are still defined.
    rngPrint(0, line[left - 1], i, v[0], i + 1, v[1], i + 2, v[2], i + 3, v[3]);
  }
  if (count < w) rngPrint(0, u"        Further elements omitted.");
}
const char16_t* const kLine64[4] = {
    u"   %3i: %16llx", u"   %3i: %16llx  %3i: %16llx", u"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
    u"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx"};
const char16_t* const kLine32[4] = {u"   %3i: %8x", u"   %3i: %8x  %3i: %8x", u"   %3i: %8x  %3i: %8x  %3i: %8x",
                                    u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x"};
}  // namespace

void rngDumpWords64(const uint64_t* words, int32_t count, int32_t w) {
  rngDumpWords<uint64_t, unsigned long long>(words, count, w, kLine64);
}

void rngDumpWords32(const uint32_t* words, int32_t count, int32_t w) {
  rngDumpWords<uint32_t, unsigned int>(words, count, w, kLine32);
}

// Returns the path taken: 0 nothing written, 1 leading bytes replaced and the rest kept, 2 state
// filled from the key alone, 3 key repeated, 4 remaining words derived. Mode bit 2 takes
// precedence over bit 1, and neither matters once n reaches stateBytes.
int32_t rngKeyBytesToState(void* state, int64_t stateBytes, const uint8_t* key, int64_t n,
                           uint32_t mode) {
  uint8_t* st = static_cast<uint8_t*>(state);
  if (n < 1) return 0;
  if (n >= stateBytes) {
    std::memcpy(st, key, static_cast<size_t>(stateBytes));
    return 2;
  }
  if (mode & 2) {
    for (int64_t i = 0; i < stateBytes; ++i) st[i] = key[i % n];
    return 3;
  }
  std::memcpy(st, key, static_cast<size_t>(n));
  if (mode & 1) return 1;
  const int64_t firstWord = std::min<int64_t>(8, stateBytes);
  // Keeps old state out of the mixing below: with n = 3 and 16 state bytes, bytes 3 to 7 are
  // cleared and word 1 is then mixed from word 0.
  if (n < firstWord) std::memset(st + n, 0, static_cast<size_t>(firstWord - n));
  const int64_t words = stateBytes / 8;
  // Counts the whole key words, at least one. A 16-byte key in a 32-byte state gives k = 2, so
  // word 2 comes from word 0 and word 3 from word 1. A 4-byte state has no whole word and skips
  // the loop.
  const int64_t k = std::max<int64_t>(1, n / 8);
  // Words 0 .. j-1 are final; word j derives from word j - k.
  for (int64_t j = k; j < words; ++j) {
    uint64_t w;
    std::memcpy(&w, st + 8 * (j - k), 8);
    w = rngFmix64(w);
    std::memcpy(st + 8 * j, &w, 8);
  }
  return 4;
}

int32_t rngKeyBytesToState4(void* state, const uint8_t* key, int64_t n, uint32_t mode) {
  return rngKeyBytesToState(state, 4, key, n, mode);
}
int32_t rngKeyBytesToState8(void* state, const uint8_t* key, int64_t n, uint32_t mode) {
  return rngKeyBytesToState(state, 8, key, n, mode);
}
int32_t rngKeyBytesToState16(void* state, const uint8_t* key, int64_t n, uint32_t mode) {
  return rngKeyBytesToState(state, 16, key, n, mode);
}
// A nonempty key yields -1, which sets a refusal apart from the 0 for no key.
int32_t rngKeyBytesRefused(void*, const uint8_t*, int64_t n, uint32_t) { return n <= 0 ? 0 : -1; }

int32_t rngNoStreamDouble(void*, double) { return 0; }

// Writes a whole 64-bit word even for a 32-bit seed, so the state area must hold at least 8 bytes.
int32_t rngSeedWordU32(void* state, uint32_t seed) {
  *static_cast<uint64_t*>(state) = rngSeedOrAuto64(seed);
  return 1;
}
int32_t rngSeedWordU64(void* state, uint64_t seed) {
  *static_cast<uint64_t*>(state) = rngSeedOrAuto64(seed);
  return 2;
}

// Missing, zero, negative and NaN requests take an automatic seed; the negated comparison is what
// catches NaN.
uint64_t rngSeedFromDouble64(double x) {
  if (rngIsMissing(x) || !(x > 0.0)) return rngAutoSeed64();
  return rngDoubleToU64(rngSeedInRange(x, ~0ull));
}

uint32_t rngSeedFromDouble32(double x) {
  if (rngIsMissing(x) || !(x > 0.0)) return static_cast<uint32_t>(rngAutoSeed32());
  return static_cast<uint32_t>(rngDoubleToU64(rngSeedInRange(x, 0xffffffffull)));
}

// Folds the high half into the low one so that both count: 0x0000000100000002 becomes 3.
uint32_t rngSeedFold32(uint64_t v) {
  if (v == 0) return static_cast<uint32_t>(rngAutoSeed32());
  return static_cast<uint32_t>(v ^ (v >> 32));
}

// Drops the fraction and reduces modulo 2^64, with negatives wrapping: -1 gives 2^64 - 1. On
// false, *v is left untouched.
bool rngStreamFromDouble64(double x, uint64_t* v) {
  if (rngIsMissing(x) || x == 0.0 || !std::isfinite(x)) return false;
  // fmod keeps the sign of x, so r lies strictly between -2^64 and 2^64 and its magnitude fits 64
  // bits.
  double r = std::trunc(std::fmod(x, kTwo64));
  *v = r >= 0.0 ? rngDoubleToU64(r) : 0 - rngDoubleToU64(-r);
  return true;
}

bool rngStreamFromDouble32(double x, uint32_t* v) {
  if (rngIsMissing(x) || x == 0.0 || !std::isfinite(x)) return false;
  // r lies within 2^32 of zero, so the int64_t step below is exact and the narrowing wraps: -1
  // gives 4294967295. Converting a negative double straight to unsigned would be undefined.
  double r = std::trunc(std::fmod(x, kTwo32));
  *v = static_cast<uint32_t>(static_cast<int64_t>(r));
  return true;
}
