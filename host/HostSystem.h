// HostSystem.h - the system service (services position 33), the system
// object (position 185), the case map (27) and the text conversion (35).
//
// System service codes:
//   8  (flags 0x10000000): a 25-word information record: word 0 the record
//      size in words (25), word 1 the logical processor count, word 2 the
//      page size, word 5 the process id, word 6 the host start time in
//      microseconds since 1970; the other words 0.
//   16 (flags 0x10800000): two doubles: the wall clock in seconds since 1970
//      and the wall clock at host start, so r0 - r1 is the host's age.
//   16 (flags 0x10200000): the processor description: only its word 43 is
//      written, a pointer to the host's processor-feature record (its first
//      32-bit word 0; bit 6 of its byte 119 set when the processor offers
//      RDRAND).
//   33 (flags 0x10000000): one 32-bit word: 1 when the calling thread's task
//      was resumed at an exception frame since the last such call, else 0.
//   other codes or flags: HOST_STATUS_UNSUPPORTED, nothing written.
// The system object's timer is the monotonic clock in nanoseconds (frequency
// 1e9), split into a low and a high 32-bit word.
#pragma once

#include "nlp_host.h"

NlpHostStatus hostSystemService(int32_t code, void* buffer, uint32_t flags);
NlpHostSystem* hostSystemObject();
NlpHostCaseMap* hostCaseMap();
NlpHostTextConv* hostTextConv();

// Test switch for the processor description: -1 the machine's answer
// (default), 0 no RDRAND, 1 RDRAND reported.
void hostCpuSetRdrand(int mode);
