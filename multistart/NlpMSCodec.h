// NlpMSCodec.h - the serialised solution of a distributed multistart node (the answer to
// message kind 18) and its reader.
//
// Layout, packed, little-endian, n and m from the problem (m counted only when positive):
//   int32 tag | int32 soln_status | int32 iterations | double objective | int32 valid |
//   x (n doubles) | conMult (m doubles, only when m > 0) |
//   the ten doubles solverMeas[5], optError, solverMeas2[2], infeas, objValue |
//   int32 1 when boundMult follows, else 0 | boundMult (n doubles, only when flagged) |
//   int32 msSolves, msSamples, msDiscarded, msMinima, seedUsed
// so 128 + 8n + 8m bytes, plus 8n with boundMult.
//
// The bytes come from another process: the reader checks every field against the bytes
// left before it touches the result, and writes nothing into the result unless the whole
// buffer reads cleanly.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

struct NlpMSCodec {
  NlpHostPool* pool;  // where the serialiser's buffer comes from (the instance's solver pool)
};

// Exact size of a serialised solution; UINT64_MAX when n or m is negative.
uint64_t nlpMSSolutionBytes(int32_t n, int32_t m, bool withBoundMult);

// Serialises result (problem gives n and m) with the given tag into a new buffer from
// codec->pool: *outBuffer receives it (the caller frees it with the pool's free) and
// *outLength the bytes written.  The buffer starts at 1024 bytes and grows by 1024 before
// a scalar that does not fit, by max(V, 1024) before a vector of V bytes.  Returns 0, or -9
// when the buffer cannot be had or grown (nothing is left allocated, *outBuffer null).
// A result without x (or without conMult when m > 0) serialises missing values instead.
int32_t nlpMSSerializeSolution(NlpMSCodec* codec, const NlpProblem* problem,
                               const NlpResult* result, int32_t tag, uint8_t** outBuffer,
                               uint64_t* outLength);

// Reads length bytes of buffer into result and the tag into *outTag.  Returns 0; -2 when
// the buffer ends before a field; -1 when a field is cut short, when the boundMult flag is
// neither 0 nor 1, or when bytes are left over after the last field.  On any nonzero return
// the result is untouched.  boundMult: flag 0 with a result that has one sets its first
// element to the missing value; flag 1 reads n doubles into it (skipped when the result has
// none).  Null vectors of the result are skipped.
int32_t nlpMSDeserializeSolution(NlpMSCodec* codec, const uint8_t* buffer, uint64_t length,
                                 const NlpProblem* problem, NlpResult* result, int32_t* outTag);
