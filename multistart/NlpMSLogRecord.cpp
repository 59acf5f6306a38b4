// NlpMSLogRecord.cpp - filling and checking the 80-byte local-solve row (layout in
// NlpMSLogRecord.h).
#include "multistart/NlpMSLogRecord.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the record travels in the host's little-endian layout");

void nlpMSLogRecordFill(NlpMSLogRecord* rec, int32_t valid, int32_t iterations, double sign,
                        double objective, double optError, double infeas, char mark,
                        const char* name) {
  std::memset(rec, 0, sizeof *rec);
  rec->valid = valid;
  rec->iterations = iterations;
  rec->sign = sign;
  rec->objective = objective;
  rec->optError = optError;
  rec->infeas = infeas;
  rec->mark = mark;
  // At most 13 characters: the 14th byte stays the terminating zero.
  for (size_t i = 0; name && i + 1 < sizeof rec->status && name[i]; ++i) rec->status[i] = name[i];
}

int32_t nlpMSLogRecordCheck(const NlpMSLogRecord* rec) {
  return std::memchr(rec->status, 0, sizeof rec->status) ? 0 : -1;
}
