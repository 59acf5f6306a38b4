// FuzzInput.h - reads a fuzzer's byte string as small integers and doubles.
// Past the end every read gives 0, so any input (the empty one too) decodes.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // An integer in [lo, hi] (hi >= lo, hi - lo below 2^16).
  int32_t range(int32_t lo, int32_t hi) {
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    const uint32_t v = static_cast<uint32_t>(byte()) | (static_cast<uint32_t>(byte()) << 8);
    return lo + static_cast<int32_t>(v % span);
  }

  // A double: mostly ordinary values in [-8, 8], sometimes one of the values that
  // break numerical code (zero, tiny, huge, the infinities, NaN), sometimes raw bits.
  double value() {
    static const double kSpecial[] = {0.0,     -0.0,     1.0,      -1.0,    1e-300, -1e-300,
                                      1e300,   -1e300,   DBL_MAX,  -DBL_MAX, DBL_MIN, HUGE_VAL,
                                      -HUGE_VAL, std::nan(""), 1e-8,  1e8};
    const uint8_t kind = byte();
    if (kind < 200) return (static_cast<int32_t>(byte()) - 128) / 16.0 + kind / 1024.0;
    if (kind < 240) return kSpecial[byte() % (sizeof kSpecial / sizeof kSpecial[0])];
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Ends the run with a message when an oracle does not hold (libFuzzer keeps the input).
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)
