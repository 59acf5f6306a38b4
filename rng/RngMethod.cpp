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
const double kTwo32 = 4294967296.0;
const double kTwo64 = 18446744073709551616.0;
}  // namespace

void rngMethodBegin(RngMethod* m, const char* keyword, const char* description, uint32_t flags) {
  std::memset(m, 0, sizeof *m);
  m->keywordCapacity = 16;
  m->descriptionCapacity = 64;
  m->flags = flags;
  size_t k = std::min<size_t>(std::strlen(keyword), 15);
  for (size_t i = 0; i < k; ++i) {
    m->keyword[i] = keyword[i];
    m->wideKeyword[i] = static_cast<unsigned char>(keyword[i]);
  }
  if (description) std::strncpy(m->description, description, 63);
  rngMessage(1, RNG_MSG_BUILT, description ? m->description : m->keyword);
}

int32_t rngDescribe(const char16_t* keyword, int32_t size) {
  rngMessage(1, RNG_MSG_DESCRIBE, keyword, static_cast<int64_t>(size));
  return size;
}

void rngDumpWords64(const uint64_t* words, int32_t count, int32_t w) {
  static const char16_t* const kLine[4] = {
      u"   %3i: %16llx", u"   %3i: %16llx  %3i: %16llx", u"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
      u"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx"};
  if (!rngJournal()) return;
  int32_t n = std::max(0, std::min(count, w));
  // Words 0 .. i-1 are printed.
  for (int32_t i = 0; i < n; i += 4) {
    int32_t left = std::min(4, n - i);
    unsigned long long v[4] = {};
    for (int32_t j = 0; j < left; ++j) v[j] = words[i + j];
    rngPrint(0, kLine[left - 1], i, v[0], i + 1, v[1], i + 2, v[2], i + 3, v[3]);
  }
  if (count < w) rngPrint(0, u"        Further elements omitted.");
}

void rngDumpWords32(const uint32_t* words, int32_t count, int32_t w) {
  static const char16_t* const kLine[4] = {
      u"   %3i: %8x", u"   %3i: %8x  %3i: %8x", u"   %3i: %8x  %3i: %8x  %3i: %8x",
      u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x"};
  if (!rngJournal()) return;
  int32_t n = std::max(0, std::min(count, w));
  for (int32_t i = 0; i < n; i += 4) {
    int32_t left = std::min(4, n - i);
    unsigned int v[4] = {};
    for (int32_t j = 0; j < left; ++j) v[j] = words[i + j];
    rngPrint(0, kLine[left - 1], i, v[0], i + 1, v[1], i + 2, v[2], i + 3, v[3]);
  }
  if (count < w) rngPrint(0, u"        Further elements omitted.");
}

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
  if (n < firstWord) std::memset(st + n, 0, static_cast<size_t>(firstWord - n));
  const int64_t words = stateBytes / 8;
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
int32_t rngKeyBytesRefused(void*, const uint8_t*, int64_t n, uint32_t) { return n <= 0 ? 0 : -1; }

int32_t rngNoStreamDouble(void*, double) { return 0; }

int32_t rngSeedWordU32(void* state, uint32_t seed) {
  *static_cast<uint64_t*>(state) = rngSeedOrAuto64(seed);
  return 1;
}
int32_t rngSeedWordU64(void* state, uint64_t seed) {
  *static_cast<uint64_t*>(state) = rngSeedOrAuto64(seed);
  return 2;
}

uint64_t rngSeedFromDouble64(double x) {
  if (rngIsMissing(x) || !(x > 0.0)) return rngAutoSeed64();
  return rngDoubleToU64(rngSeedInRange(x, ~0ull));
}

uint32_t rngSeedFromDouble32(double x) {
  if (rngIsMissing(x) || !(x > 0.0)) return static_cast<uint32_t>(rngAutoSeed32());
  return static_cast<uint32_t>(rngDoubleToU64(rngSeedInRange(x, 0xffffffffull)));
}

uint32_t rngSeedFold32(uint64_t v) {
  if (v == 0) return static_cast<uint32_t>(rngAutoSeed32());
  return static_cast<uint32_t>(v ^ (v >> 32));
}

bool rngStreamFromDouble64(double x, uint64_t* v) {
  if (rngIsMissing(x) || x == 0.0 || !std::isfinite(x)) return false;
  double r = std::trunc(std::fmod(x, kTwo64));
  *v = r >= 0.0 ? rngDoubleToU64(r) : 0 - rngDoubleToU64(-r);
  return true;
}

bool rngStreamFromDouble32(double x, uint32_t* v) {
  if (rngIsMissing(x) || x == 0.0 || !std::isfinite(x)) return false;
  double r = std::trunc(std::fmod(x, kTwo32));
  *v = static_cast<uint32_t>(static_cast<int64_t>(r));
  return true;
}
