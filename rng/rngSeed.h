// rngSeed.h - automatic seeding and the small helpers every generator uses.
//
// Automatic seeds come from the host option "zvbug.RNGSEED" (a fixed seed),
// else from the processor's RDRAND instruction, else from the host clock
// mixed with host values.  Also here: mapping a requested double seed into a
// method's range, the Park-Miller step, RDRAND access, and the MurmurHash3
// functions that spread key material over a state.
#pragma once

#include <cstdint>

// The host's missing value (top 16 bits all ones) returned by the library for
// invalid parameters: bit pattern 0xffffd10000000000.
double rngMissingValue();

// True when the double is the host's missing value (any pattern whose top 16
// bits are all ones).
bool rngIsMissing(double x);

// Automatic 64-bit seed: the fixed seed of "zvbug.RNGSEED" unchanged, else an
// RDRAND value or a clock hash; a value above 2048 is shifted right by 11.
uint64_t rngAutoSeed64();

// Automatic 31-bit seed in 0 .. 2^31 - 2 (the low 32 bits of a fixed seed
// are returned as they are).
int32_t rngAutoSeed32();

// The seed to use for a requested x: x itself when it is an integer in
// 1..limit, else a value in 1..min(limit, 2^53) - 2 derived from x's mantissa
// (message 0x8c7fe819 when that falls outside), or 0 for x <= 0 or missing.
double rngSeedInRange(double x, uint64_t limit);

// state <- state * 397204094 mod (2^31 - 1); returns the new state / (2^31 - 1).
double rngParkMillerStep(uint32_t* state);

// 1 when the host's processor description reports RDRAND, else 0.
int32_t rngRdrandAvailable();

// One value from RDRAND (retried while the instruction reports failure, at
// most 1024 times; 0 when it never succeeds or is not offered).
uint32_t rngRdrand32();
uint64_t rngRdrand64();

// The published MurmurHash3 x86_32 of n key bytes.
uint32_t rngMurmur3Hash32(const void* key, int64_t n, uint32_t seed);

// MurmurHash3 x64_128 over n 64-bit words, folded to 64 bits (odd word
// counts are padded with fmix64(seed)).
uint64_t rngMurmur3Hash64Words(const uint64_t* words, int64_t n, uint64_t seed);

// The MurmurHash3 finalisers (bijections with fmix(0) = 0).
inline uint64_t rngFmix64(uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  v ^= v >> 33;
  v *= 0xc4ceb9fe1a85ec53ull;
  v ^= v >> 33;
  return v;
}
inline uint32_t rngFmix32(uint32_t v) {
  v ^= v >> 16;
  v *= 0x85ebca6bu;
  v ^= v >> 13;
  v *= 0xc2b2ae35u;
  v ^= v >> 16;
  return v;
}

// A double seed or stream value converted to an unsigned 64-bit integer;
// values of 2^63 and above convert without overflow, 2^64 and above and
// non-numbers give 0.
uint64_t rngDoubleToU64(double x);
