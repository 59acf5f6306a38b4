// NlpMSLogRecord.h - the 80-byte record of one local solve of a distributed multistart
// (message kind 14: a solving node's iteration-log row, relayed to the root).
//
// Layout (little-endian, packed, reserved bytes zero):
//   0  int32  valid flag of the local result        4  reserved
//   8  int32  iterations                            12 reserved
//   16 double sign: -1.0 for a maximisation, else 1.0
//   24 reserved 8
//   32 double objective (minimisation form)         40 double optError
//   48 double infeas                                56 char   mark ('*' or a blank)
//   57 status name, narrow text with its terminating zero, at most 14 bytes (57..70)
//   71 reserved 9
// The record travels as raw bytes; NlpMSLogRow is its decoded form.
#pragma once

#include <cstdint>

constexpr int32_t NLP_MS_LOG_RECORD_BYTES = 80;
constexpr int32_t NLP_MS_LOG_STATUS_BYTES = 14;  // name and its terminating zero

struct NlpMSLogRecord {
  uint8_t bytes[NLP_MS_LOG_RECORD_BYTES];
};
static_assert(sizeof(NlpMSLogRecord) == 80, "NlpMSLogRecord is 80 bytes on the wire");

struct NlpMSLogRow {
  int32_t valid;
  int32_t iterations;
  double sign;
  double objective;
  double optError;
  double infeas;
  char mark;
  char status[NLP_MS_LOG_STATUS_BYTES];  // always terminated
};

// Fills rec from row: every byte of the record is written, reserved ones zero.  A status
// name longer than 13 characters is cut to 13.
//   row  input, not modified
//   rec  output, 80 bytes
void nlpMSLogRecordPack(const NlpMSLogRow* row, NlpMSLogRecord* rec);

// Reads rec into row.  Returns 0, or -1 when the status name has no terminating zero within
// its 14 bytes (a malformed record from another node; row's text is then empty and the other
// fields are still read).  Never reads outside the 80 bytes.
int32_t nlpMSLogRecordUnpack(const NlpMSLogRecord* rec, NlpMSLogRow* row);
