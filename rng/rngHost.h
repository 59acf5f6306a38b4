// rngHost.h - the random-number library's few calls into the host.
//
// Every call goes through the process-wide services table nlpHostServices;
// each helper tolerates a missing table or service (nothing printed, clock
// reads 0, no information words).
#pragma once

#include <cstdarg>
#include <cstdint>

struct NlpHostJournal;

// The host's default journal, or null.
NlpHostJournal* rngJournal();

// Prints one formatted wide line at level through the default journal;
// nothing when the host offers none.
void rngPrint(int32_t level, const char16_t* fmt, ...);

// The host clock: first minus second value of system service 16 (flags
// 0x10800000); 0 when the host offers no system service.
double rngClock();

// True when the host offers a clock at all.
bool rngHasClock();

// Word 5 of the host information record (system service 8, flags
// 0x10000000); 0 when unavailable.
uint64_t rngHostInfoWord5();

// Word 7 of the current host task object; 0 when there is no task.
uint64_t rngTaskWord7();
