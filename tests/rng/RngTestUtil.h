// RngTestUtil.h - small helpers of the random-number tests: a generator
// built into its own state area, a stream opened over a keyword and seed,
// and the fixture that installs the fake host.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "RngFakeHost.h"
#include "rng/RngMethod.h"
#include "rng/RngStream.h"
#include "rng/RngVariateTable.h"

struct RngGen {
  RngMethod m;
  alignas(8) uint8_t st[2512];
  explicit RngGen(void (*build)(RngMethod*)) {
    std::memset(st, 0, sizeof st);
    build(&m);
  }
  uint64_t u64() { return m.nextU64(st); }
  uint32_t u32() { return m.nextU32(st); }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(st);
  }
};

class RngTest : public ::testing::Test {
 protected:
  void SetUp() override { rngFakeReset(); }
  void TearDown() override { rngFakeReset(); }
};

// Opens a zeroed stream for keyword (null = default) and requested seed.
inline void rngTestOpen(RngStream* s, const char* keyword, double seed, double stream = 0.0) {
  std::memset(s, 0, sizeof *s);
  s->request = keyword;
  s->requestedSeed = seed;
  s->requestedStream = stream;
  ASSERT_EQ(rngStreamOpen(s), 0);
}

inline uint64_t rngTestBits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
