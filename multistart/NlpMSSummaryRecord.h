// NlpMSSummaryRecord.h - the 48-byte summary of a distributed multistart node (message
// kind 16: another node -> lead, and the run's summary lead -> root).
//
// Layout (little-endian, packed):
//   0  int32  soln_status    4  reserved, zero
//   8  double objective      16 double optError     24 double infeas
//   32 int32  msSolves       36 int32 msSamples     40 int32 msDiscarded   44 int32 msMinima
#pragma once

#include <cstdint>

#include "nlp_records.h"

constexpr int32_t NLP_MS_SUMMARY_RECORD_BYTES = 48;

struct NlpMSSummaryRecord {
  uint8_t bytes[NLP_MS_SUMMARY_RECORD_BYTES];
};
static_assert(sizeof(NlpMSSummaryRecord) == 48, "NlpMSSummaryRecord is 48 bytes on the wire");

struct NlpMSSummary {
  int32_t status;
  double objective;
  double optError;
  double infeas;
  int32_t solves;
  int32_t samples;
  int32_t discarded;
  int32_t minima;
};

// Writes all 48 bytes of rec from s (reserved bytes zero).
void nlpMSSummaryRecordPack(const NlpMSSummary* s, NlpMSSummaryRecord* rec);
// Reads the 48 bytes of rec into s.  Every bit pattern is a readable summary.
void nlpMSSummaryRecordUnpack(const NlpMSSummaryRecord* rec, NlpMSSummary* s);
// The summary of a result: soln_status, objective, optError, infeas and the four counts.
void nlpMSSummaryFromResult(const NlpResult* res, NlpMSSummary* s);
