// NlpMSLogRecord.h - one row of the multistart iteration log as it travels from a solving
// node of a distributed run to the root (message kind 14): 80 bytes, packed, in the host's
// little-endian byte order (checked where the record is sent), reserved bytes zero.
//
//   0  int32  valid flag of the local result        4  reserved
//   8  int32  iterations                            12 reserved
//   16 double sign: -1.0 for a maximisation, else 1.0
//   24 reserved 8
//   32 double objective (minimisation form)         40 double optError
//   48 double infeas                                56 char   mark ('*' or a blank)
//   57 status name, narrow text with its terminating zero, at most 14 bytes (57..70)
//   71 reserved 9
// A record from another node is untrusted: read its status name only after
// nlpMSLogRecordCheck has found it terminated within its 14 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct NlpMSLogRecord {
  int32_t valid;         // 0   valid flag of the local result
  int32_t reserved4;     // 4
  int32_t iterations;    // 8
  int32_t reserved12;    // 12
  double sign;           // 16  -1.0 for a maximisation, else 1.0
  double reserved24;     // 24
  double objective;      // 32  minimisation sense
  double optError;       // 40
  double infeas;         // 48
  char mark;             // 56  '*' or a blank
  char status[14];       // 57  status name, zero-terminated
  char reserved71[9];    // 71
};
static_assert(sizeof(NlpMSLogRecord) == 80, "NlpMSLogRecord is 80 bytes");
static_assert(offsetof(NlpMSLogRecord, valid) == 0, "NlpMSLogRecord.valid");
static_assert(offsetof(NlpMSLogRecord, iterations) == 8, "NlpMSLogRecord.iterations");
static_assert(offsetof(NlpMSLogRecord, sign) == 16, "NlpMSLogRecord.sign");
static_assert(offsetof(NlpMSLogRecord, objective) == 32, "NlpMSLogRecord.objective");
static_assert(offsetof(NlpMSLogRecord, optError) == 40, "NlpMSLogRecord.optError");
static_assert(offsetof(NlpMSLogRecord, infeas) == 48, "NlpMSLogRecord.infeas");
static_assert(offsetof(NlpMSLogRecord, mark) == 56, "NlpMSLogRecord.mark");
static_assert(offsetof(NlpMSLogRecord, status) == 57, "NlpMSLogRecord.status");
static_assert(offsetof(NlpMSLogRecord, reserved71) == 71, "NlpMSLogRecord.reserved71");

constexpr int32_t NLP_MS_LOG_RECORD_BYTES = 80;

// Fills rec: every byte written, reserved ones zero; a status name longer than 13
// characters is cut to 13.  name may be null (empty).
void nlpMSLogRecordFill(NlpMSLogRecord* rec, int32_t valid, int32_t iterations, double sign,
                        double objective, double optError, double infeas, char mark,
                        const char* name);

// 0 when the status name ends within its 14 bytes, else -1 (a malformed record; its status
// must not be read).
int32_t nlpMSLogRecordCheck(const NlpMSLogRecord* rec);
