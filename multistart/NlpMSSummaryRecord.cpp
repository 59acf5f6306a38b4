// NlpMSSummaryRecord.cpp - packing and unpacking of the 48-byte node summary by explicit
// offsets (layout in NlpMSSummaryRecord.h).
#include "multistart/NlpMSSummaryRecord.h"

#include <cstring>

#include "multistart/nlpMSWire.h"

namespace {
// The jump from 0 to 8 leaves bytes 4 to 7 unused, so each double starts at a multiple of 8. Pack
// and unpack share these offsets, so a field moves in both at once.
enum : int32_t {
  kStatus = 0,
  kObjective = 8,
  kOptError = 16,
  kInfeas = 24,
  kSolves = 32,
  kSamples = 36,
  kDiscarded = 40,
  kMinima = 44,
};
// 44 + 4 = 48: a count added at the end without enlarging the record stops the build here.
static_assert(kMinima + 4 == NLP_MS_SUMMARY_RECORD_BYTES, "the counts close the record");
}  // namespace

void nlpMSSummaryRecordPack(const NlpMSSummary* s, NlpMSSummaryRecord* rec) {
  uint8_t* b = rec->bytes;
  // No put below writes bytes 4 to 7, so without this clearing they would carry whatever the
  // caller's buffer held.
  std::memset(b, 0, NLP_MS_SUMMARY_RECORD_BYTES);
  nlpWirePutI32(b + kStatus, s->status);
  nlpWirePutF64(b + kObjective, s->objective);
  nlpWirePutF64(b + kOptError, s->optError);
  nlpWirePutF64(b + kInfeas, s->infeas);
  nlpWirePutI32(b + kSolves, s->solves);
  nlpWirePutI32(b + kSamples, s->samples);
  nlpWirePutI32(b + kDiscarded, s->discarded);
  nlpWirePutI32(b + kMinima, s->minima);
}

// Values are taken as they come, with no range check, so a caller that needs a valid status or
// count must test it.
void nlpMSSummaryRecordUnpack(const NlpMSSummaryRecord* rec, NlpMSSummary* s) {
  const uint8_t* b = rec->bytes;
  s->status = nlpWireGetI32(b + kStatus);
  s->objective = nlpWireGetF64(b + kObjective);
  s->optError = nlpWireGetF64(b + kOptError);
  s->infeas = nlpWireGetF64(b + kInfeas);
  s->solves = nlpWireGetI32(b + kSolves);
  s->samples = nlpWireGetI32(b + kSamples);
  s->discarded = nlpWireGetI32(b + kDiscarded);
  s->minima = nlpWireGetI32(b + kMinima);
}

void nlpMSSummaryFromResult(const NlpResult* res, NlpMSSummary* s) {
  s->status = res->soln_status;
  s->objective = res->objective;
  s->optError = res->optError;
  s->infeas = res->infeas;
  s->solves = res->msSolves;
  s->samples = res->msSamples;
  s->discarded = res->msDiscarded;
  s->minima = res->msMinima;
}
