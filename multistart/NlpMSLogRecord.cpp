// NlpMSLogRecord.cpp - packing and unpacking of the 80-byte local-solve row by explicit
// offsets (layout in NlpMSLogRecord.h).
#include "multistart/NlpMSLogRecord.h"

#include <cstring>

#include "multistart/nlpMSWire.h"

namespace {
enum : int32_t {
  kValid = 0,
  kIterations = 8,
  kSign = 16,
  kObjective = 32,
  kOptError = 40,
  kInfeas = 48,
  kMark = 56,
  kStatus = 57,
};
static_assert(kStatus + NLP_MS_LOG_STATUS_BYTES + 9 == NLP_MS_LOG_RECORD_BYTES,
              "status name and reserved tail fill the record");
}  // namespace

void nlpMSLogRecordPack(const NlpMSLogRow* row, NlpMSLogRecord* rec) {
  uint8_t* b = rec->bytes;
  std::memset(b, 0, NLP_MS_LOG_RECORD_BYTES);
  nlpWirePutI32(b + kValid, row->valid);
  nlpWirePutI32(b + kIterations, row->iterations);
  nlpWirePutF64(b + kSign, row->sign);
  nlpWirePutF64(b + kObjective, row->objective);
  nlpWirePutF64(b + kOptError, row->optError);
  nlpWirePutF64(b + kInfeas, row->infeas);
  b[kMark] = static_cast<uint8_t>(row->mark);
  // At most 13 characters: the 14th byte stays the terminating zero.
  for (int32_t i = 0; i < NLP_MS_LOG_STATUS_BYTES - 1 && row->status[i]; ++i)
    b[kStatus + i] = static_cast<uint8_t>(row->status[i]);
}

int32_t nlpMSLogRecordUnpack(const NlpMSLogRecord* rec, NlpMSLogRow* row) {
  const uint8_t* b = rec->bytes;
  row->valid = nlpWireGetI32(b + kValid);
  row->iterations = nlpWireGetI32(b + kIterations);
  row->sign = nlpWireGetF64(b + kSign);
  row->objective = nlpWireGetF64(b + kObjective);
  row->optError = nlpWireGetF64(b + kOptError);
  row->infeas = nlpWireGetF64(b + kInfeas);
  row->mark = static_cast<char>(b[kMark]);
  std::memset(row->status, 0, sizeof row->status);
  // The name ends at the first zero byte of its 14; none there is a malformed record.
  for (int32_t i = 0; i < NLP_MS_LOG_STATUS_BYTES; ++i) {
    if (b[kStatus + i] == 0) {
      std::memcpy(row->status, b + kStatus, static_cast<size_t>(i));
      return 0;
    }
  }
  return -1;
}
