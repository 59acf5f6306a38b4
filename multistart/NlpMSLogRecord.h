// NlpMSLogRecord.h - one row of the multistart iteration log as it travels
// from a solving node of a distributed run to the root: 80 bytes, packed in
// the host's byte order, reserved bytes zero.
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
static_assert(offsetof(NlpMSLogRecord, mark) == 56, "NlpMSLogRecord.mark");
static_assert(offsetof(NlpMSLogRecord, status) == 57, "NlpMSLogRecord.status");
