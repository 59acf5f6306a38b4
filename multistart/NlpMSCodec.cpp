// NlpMSCodec.cpp - serialiser and reader of a node's solution (layout in NlpMSCodec.h).
#include "multistart/NlpMSCodec.h"

#include <cstring>

#include "multistart/nlpMSWire.h"

namespace {

// First allocation and smallest growth step. A solution without boundMult takes 128 + 8n + 8m
// bytes, so n = 100 with m = 12 fills exactly 1024 and never grows.
constexpr uint64_t kChunk = 1024;
// Sizes the copy loops on both sides and the reader's 80-byte take; a change here alters the
// record layout and the constant 128 in nlpMSSolutionBytes.
constexpr int32_t kMeasures = 10;

// The ten measures in record order: solverMeas[5], optError, solverMeas2[2], infeas,
// objValue.
void measuresOf(const NlpResult* r, double out[kMeasures]) {
  for (int i = 0; i < 5; ++i) out[i] = r->solverMeas[i];
  out[5] = r->optError;
  out[6] = r->solverMeas2[0];
  out[7] = r->solverMeas2[1];
  out[8] = r->infeas;
  out[9] = r->objValue;
}
// Inverse of measuresOf: the index of each field must match there, or values land in the wrong
// measure without any error code.
void setMeasures(NlpResult* r, const double in[kMeasures]) {
  for (int i = 0; i < 5; ++i) r->solverMeas[i] = in[i];
  r->optError = in[5];
  r->solverMeas2[0] = in[6];
  r->solverMeas2[1] = in[7];
  r->infeas = in[8];
  r->objValue = in[9];
}

// The growing output buffer of the serialiser.
struct Out {
  NlpHostPool* pool;
  uint8_t* buf;
  uint64_t cap;
  // Never exceeds cap, which keeps the subtraction in reserve from wrapping.
  uint64_t used;
};

// Room for need more bytes: grows by grow bytes (at least need); false when the pool fails.
bool reserve(Out* o, uint64_t need, uint64_t grow) {
  if (o->cap - o->used >= need) return true;
  if (grow < need) grow = need;
  if (o->cap > UINT64_MAX - grow) return false;
  // The new pointer goes through nb so that a failed resize leaves o->buf in place for the
  // serialiser to free.
  void* nb = o->pool->resize(o->pool, o->buf, o->cap + grow, 0);
  if (!nb) return false;
  o->buf = static_cast<uint8_t*>(nb);
  o->cap += grow;
  return true;
}
bool putI32(Out* o, int32_t v) {
  if (!reserve(o, 4, kChunk)) return false;
  nlpWirePutI32(o->buf + o->used, v);
  o->used += 4;
  return true;
}
bool putF64(Out* o, double v) {
  if (!reserve(o, 8, kChunk)) return false;
  nlpWirePutF64(o->buf + o->used, v);
  o->used += 8;
  return true;
}
// count doubles of v, or missing values when v is null.
bool putVec(Out* o, const double* v, int32_t count) {
  // Widened before multiplying, since 8 * count can exceed int32. A negative count would turn into
  // a huge size, so callers pass n and m already checked or clamped.
  const uint64_t bytes = 8 * static_cast<uint64_t>(count);
  if (bytes == 0) return true;
  // One reservation covers the whole vector. With 24 bytes used of 1024, n = 200 needs 1600, so
  // the buffer grows by 1600 to 2624.
  if (!reserve(o, bytes, bytes > kChunk ? bytes : kChunk)) return false;
  for (int32_t j = 0; j < count; ++j)
    nlpWirePutF64(o->buf + o->used + 8 * static_cast<uint64_t>(j), v ? v[j] : nlpMissingValue());
  o->used += bytes;
  return true;
}

// The reader's cursor: each take checks the bytes left first.
struct In {
  const uint8_t* p;
  uint64_t left;
  int32_t rc;  // 0, -2 (nothing left before a field), -1 (field cut short)
};
const uint8_t* take(In* in, uint64_t bytes) {
  // The first failure sticks: later takes return null and keep its code, so the reader can test
  // once at the end. A zero-length take succeeds even with nothing left, which lets n = 0 or m = 0
  // pass.
  if (in->rc != 0 || bytes == 0) return in->rc ? nullptr : in->p;
  if (in->left == 0) {
    in->rc = -2;
    return nullptr;
  }
  // A 2-byte buffer fails here on the tag with -1, while a 4-byte one yields the tag and then
  // gives -2 on the status.
  if (in->left < bytes) {
    in->rc = -1;
    return nullptr;
  }
  const uint8_t* at = in->p;
  in->p += bytes;
  in->left -= bytes;
  return at;
}

}  // namespace

uint64_t nlpMSSolutionBytes(int32_t n, int32_t m, bool withBoundMult) {
  if (n < 0 || m < 0) return UINT64_MAX;
  const uint64_t un = static_cast<uint64_t>(n), um = static_cast<uint64_t>(m);
  // 128 is 24 bytes up to valid, 80 of measures, 4 for the flag and 20 for the five trailing
  // counters.
  return 128 + 8 * un + 8 * um + (withBoundMult ? 8 * un : 0);
}

int32_t nlpMSSerializeSolution(NlpMSCodec* codec, const NlpProblem* problem,
                               const NlpResult* result, int32_t tag, uint8_t** outBuffer,
                               uint64_t* outLength) {
  *outBuffer = nullptr;
  *outLength = 0;
  if (!codec || !codec->pool || !problem || !result || problem->n < 0) return -9;
  Out o{codec->pool, nullptr, 0, 0};
  o.buf = static_cast<uint8_t*>(o.pool->allocate(o.pool, kChunk, 0));
  if (!o.buf) return -9;
  o.cap = kChunk;
  const int32_t n = problem->n, m = problem->m > 0 ? problem->m : 0;
  double meas[kMeasures];
  measuresOf(result, meas);
  const int32_t hasBound = result->boundMult ? 1 : 0;
  // The order of these calls is the wire order and must match the takes in
  // nlpMSDeserializeSolution. The first failed put short-circuits the rest.
  bool ok = putI32(&o, tag) && putI32(&o, result->soln_status) &&
            putI32(&o, result->iterations) && putF64(&o, result->objective) &&
            putI32(&o, result->valid) && putVec(&o, result->x, n) &&
            (m == 0 || putVec(&o, result->conMult, m));
  for (int32_t i = 0; ok && i < kMeasures; ++i) ok = putF64(&o, meas[i]);
  ok = ok && putI32(&o, hasBound) && (!hasBound || putVec(&o, result->boundMult, n)) &&
       putI32(&o, result->msSolves) && putI32(&o, result->msSamples) &&
       putI32(&o, result->msDiscarded) && putI32(&o, result->msMinima) &&
       putI32(&o, result->seedUsed);
  if (!ok) {
    o.pool->free(o.pool, o.buf);
    return -9;
  }
  *outBuffer = o.buf;
  *outLength = o.used;
  return 0;
}

int32_t nlpMSDeserializeSolution(NlpMSCodec* /*codec*/, const uint8_t* buffer, uint64_t length,
                                 const NlpProblem* problem, NlpResult* result, int32_t* outTag) {
  if (!problem || !result || problem->n < 0) return -1;
  // A null buffer counts as empty, so the first take ends with -2 and the pointer is never read.
  if (!buffer) length = 0;
  const int32_t n = problem->n, m = problem->m > 0 ? problem->m : 0;
  const uint64_t vx = 8 * static_cast<uint64_t>(n), vm = 8 * static_cast<uint64_t>(m);
  In in{buffer, length, 0};
  // Pass 1: locate every field; nothing is written before the whole buffer has been read.
  const uint8_t* tag = take(&in, 4);
  const uint8_t* status = take(&in, 4);
  const uint8_t* iterations = take(&in, 4);
  const uint8_t* objective = take(&in, 8);
  const uint8_t* valid = take(&in, 4);
  const uint8_t* x = take(&in, vx);
  const uint8_t* conMult = take(&in, vm);
  const uint8_t* meas = take(&in, 8 * kMeasures);
  const uint8_t* flag = take(&in, 4);
  int32_t hasBound = 0;
  // After a failed take flag is null, so it may be decoded only while rc is still 0.
  if (in.rc == 0) {
    hasBound = nlpWireGetI32(flag);
    if (hasBound != 0 && hasBound != 1) return -1;
  }
  // The flag decides where the counters start, so it has to be decoded during this pass.
  const uint8_t* bound = hasBound ? take(&in, vx) : nullptr;
  const uint8_t* counts = take(&in, 20);
  if (in.rc != 0) return in.rc;
  if (in.left != 0) return -1;

  // Pass 2: the buffer is whole; copy it into the result.
  *outTag = nlpWireGetI32(tag);
  result->soln_status = nlpWireGetI32(status);
  result->iterations = nlpWireGetI32(iterations);
  result->objective = nlpWireGetF64(objective);
  result->valid = nlpWireGetI32(valid);
  for (int32_t j = 0; result->x && j < n; ++j) result->x[j] = nlpWireGetF64(x + 8 * uint64_t(j));
  for (int32_t i = 0; result->conMult && i < m; ++i)
    result->conMult[i] = nlpWireGetF64(conMult + 8 * uint64_t(i));
  double mv[kMeasures];
  for (int32_t i = 0; i < kMeasures; ++i) mv[i] = nlpWireGetF64(meas + 8 * i);
  setMeasures(result, mv);
  if (result->boundMult) {
    if (!hasBound) {
      // Only the first element marks the vector as absent; the others keep their earlier values.
      if (n > 0) result->boundMult[0] = nlpMissingValue();
    } else {
      for (int32_t j = 0; j < n; ++j) result->boundMult[j] = nlpWireGetF64(bound + 8 * uint64_t(j));
    }
  }
  result->msSolves = nlpWireGetI32(counts);
  result->msSamples = nlpWireGetI32(counts + 4);
  result->msDiscarded = nlpWireGetI32(counts + 8);
  result->msMinima = nlpWireGetI32(counts + 12);
  result->seedUsed = nlpWireGetI32(counts + 16);
  return 0;
}
