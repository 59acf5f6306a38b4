// nlpMSWire.h - byte-exact stores and loads of the distributed multistart's wire formats.
//
// Every integer and double of the protocol travels little-endian (the IEEE 754 bit
// pattern for doubles), at an explicit byte offset of its record: these helpers write and
// read one field at p[0..k-1] byte by byte, so the layout never depends on the compiler's
// packing or on the machine's byte order.  No bounds are checked here: each caller checks
// its offsets against its record size first.
#pragma once

#include <cstdint>
#include <cstring>

inline void nlpWirePutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void nlpWirePutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void nlpWirePutI32(uint8_t* p, int32_t v) { nlpWirePutU32(p, static_cast<uint32_t>(v)); }
inline void nlpWirePutI64(uint8_t* p, int64_t v) { nlpWirePutU64(p, static_cast<uint64_t>(v)); }
inline void nlpWirePutF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  nlpWirePutU64(p, bits);
}

inline uint32_t nlpWireGetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t nlpWireGetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline int32_t nlpWireGetI32(const uint8_t* p) { return static_cast<int32_t>(nlpWireGetU32(p)); }
inline int64_t nlpWireGetI64(const uint8_t* p) { return static_cast<int64_t>(nlpWireGetU64(p)); }
inline double nlpWireGetF64(const uint8_t* p) {
  uint64_t bits = nlpWireGetU64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
