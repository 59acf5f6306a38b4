// RngMethod.h - the generator method table of the random-number library.
//
// One RngMethod describes one generator: its keyword and description, the
// size of its state, the width of its raw output, its capability bits, its
// largest seed and stream number, and 35 function slots that seed it, set
// its stream, second key and counter position, step it and turn raw output
// into integers and uniform doubles.  The table is plain data (no pointer
// into itself, no resources): a builder fills it by value and the random
// stream keeps its own copy.  Every slot but Describe and the dumps takes the
// generator's state area first; the state area belongs to the stream.
//
// Unsupported setters hold a function that returns 0; SetPosition slots,
// UniformClassic and the uniform conversions of the other output width are
// null where the method has none.
#pragma once

#include <cstdint>

extern "C" {

// Capability bits of RngMethod::flags.
enum : uint32_t {
  RNG_CAP_DESCRIBED = 0x1,       // messages name the method by its description
  RNG_CAP_SEEDABLE = 0x2,
  RNG_CAP_KEYBYTES = 0x4,        // SetKeyBytes sets the state
  RNG_CAP_SEED32 = 0x8,
  RNG_CAP_SEED64 = 0x10,
  RNG_CAP_STREAM32 = 0x20,
  RNG_CAP_STREAM64 = 0x40,
  RNG_CAP_SUBKEY32 = 0x80,
  RNG_CAP_SUBKEY64 = 0x100,
  RNG_CAP_POSITION32 = 0x200,
  RNG_CAP_POSITION64 = 0x400,
  RNG_CAP_OUT32 = 0x800,         // native 32-bit outputs
  RNG_CAP_OUT64 = 0x1000,        // native 64-bit outputs
  RNG_CAP_PUBLISHED = 0x2000,    // carried for the published generators; tested by nothing
};

typedef int32_t (*RngDescribeFn)(void);
typedef void (*RngDump32Fn)(const uint32_t* words, int32_t count);
typedef void (*RngDump64Fn)(const uint64_t* words, int32_t count);
typedef int32_t (*RngKeyBytesFn)(void* state, const uint8_t* key, int64_t n, uint32_t mode);
typedef int32_t (*RngSetU32Fn)(void* state, uint32_t value);
typedef int32_t (*RngSetU64Fn)(void* state, uint64_t value);
typedef int32_t (*RngSetDoubleFn)(void* state, double value);
typedef void (*RngPosU32Fn)(void* state, uint32_t position);
typedef void (*RngPosU64Fn)(void* state, uint64_t position);
typedef uint32_t (*RngNextU32Fn)(void* state);
typedef uint64_t (*RngNextU64Fn)(void* state);
typedef double (*RngUniformFn)(void* state);

struct RngMethod {
  int32_t keywordCapacity;       // 16
  int32_t descriptionCapacity;   // 64
  char keyword[16];              // at most 15 characters, zero-terminated
  char description[64];          // at most 63 characters; empty for PELMO
  char16_t wideKeyword[16];      // the keyword as UTF-16 (the request during selection)
  int64_t stateBytes;            // core state in bytes (the part SetKeyBytes fills)
  int32_t stateBits;
  int32_t outputBits;            // 64, 32, 31 (PELMO) or 0 (RDRAND)
  uint32_t flags;                // RNG_CAP_* bits
  uint64_t maxSeed;
  uint64_t maxStream;            // 0: no streams
  // The 35 slots, in table order.
  RngDescribeFn describe;
  RngDump32Fn dumpWords32;
  RngDump64Fn dumpWords64;
  RngKeyBytesFn setKeyBytes;
  RngSetU32Fn seedU32;
  RngSetU64Fn seedU64;
  RngSetDoubleFn seedDouble;
  RngSetU32Fn setStreamU32;
  RngSetU64Fn setStreamU64;
  RngSetDoubleFn setStreamDouble;
  RngSetU32Fn setSubkeyU32;
  RngSetU64Fn setSubkeyU64;
  RngPosU32Fn setPositionU32;
  RngPosU64Fn setPositionU64;
  RngNextU32Fn nextU32;
  RngNextU64Fn nextU64;
  RngUniformFn uniformOpen;
  RngUniformFn uniformClassic;
  RngUniformFn uniformClosedOpen;
  RngUniformFn uniform32Open;
  RngUniformFn uniform32Mid;
  RngUniformFn uniform32OpenClosed;
  RngUniformFn uniform32ClosedOpen;
  RngUniformFn uniform32Round;
  RngUniformFn uniform53Open;
  RngUniformFn uniform53Odd;
  RngUniformFn uniform53OpenClosed;
  RngUniformFn uniform53ClosedOpen;
  RngUniformFn uniform53Round;
  RngUniformFn uniform64Open;
  RngUniformFn uniform64Odd;
  RngUniformFn uniform64OpenClosed;
  RngUniformFn uniform64ClosedOpen;
  RngUniformFn uniformDefault;
  RngUniformFn uniformFull;
};

// Builders: each fills the whole table (clears it first) and issues the
// build message 0x8c7fe851 at severity 1.
void rngBuildXor64(RngMethod* m);
void rngBuildXor128(RngMethod* m);
void rngBuildXor1024(RngMethod* m);
void rngBuildXor4096(RngMethod* m);
void rngBuildXorgens(RngMethod* m);
void rngBuildFry2x64(RngMethod* m);
void rngBuildFry2x32(RngMethod* m);
void rngBuildRdrand(RngMethod* m);
void rngBuildSubkey32(RngMethod* m);
void rngBuildSubkey64(RngMethod* m);
void rngBuildPelmo(RngMethod* m);
void rngBuildPcg64i(RngMethod* m);
void rngBuildPcg32i(RngMethod* m);
void rngBuildMh3(RngMethod* m);
void rngBuildMt64(RngMethod* m);
void rngBuildMt1998(RngMethod* m);
void rngBuildMt32(RngMethod* m);
void rngBuildMtHybrid(RngMethod* m);
void rngBuildFry4x64(RngMethod* m);

// One Threefry-4x64-20 block of (counter, key) into out (4 words each); the
// round count is always 20.
void rngFry4x64Block(uint64_t* out, int32_t rounds, const uint64_t* counter, const uint64_t* key);

}  // extern "C"

static_assert(sizeof(RngMethod) == 160 + 35 * sizeof(void*), "RngMethod layout");
