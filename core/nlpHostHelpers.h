// nlpHostHelpers.h - small functions every subsystem calls instead of touching the host
// services table directly: string lengths, integer helpers, the host clock and timer, the
// Park-Miller generator, waiting on several host objects, journal forwarders, traceback
// collection and the two atomic operations of the threaded sparse engine.
//
// They keep no state of their own; they touch only the caller's (a generator word, a
// traceback buffer, an atomic word).  All are safe to call from any thread.
#pragma once

#include <cstdint>

#include "nlp_host.h"

// Lengths; 0 for a null pointer.
int64_t nlpStrLen(const char* s);
int64_t nlpWStrLen(const char16_t* s);

inline int32_t nlpIntMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t nlpIntMin(int32_t a, int32_t b) { return a < b ? a : b; }
// Clears the sign bit (also of a NaN or -0).
double nlpFabs(double x);

// System service 8 (flags 0x10000000) into a 25-word information record.
NlpHostStatus nlpHostSysInfo(uint64_t* record25);

// System service 33 (flags 0x10000000) on a word starting at 0; returns the word.  Called
// once right after every resumption at an exception frame.
int32_t nlpExcRecovered();

// Host clock (system service 16, flags 0x10800000, two doubles r0 and r1): returns r0 and
// stores -r1 through second when not null.  0 when the service is unavailable.
double nlpClock(double* second);
// r0 - r1 of one call of the same service.
double nlpClockElapsed();

// Park-Miller: x <- x * 397204094 mod (2^31 - 1) on the low 32 bits of *state (a state of
// 0 is first seeded from the clock and never stays 0); stores the result in the whole word
// and returns it.
int64_t nlpParkMillerNext(int64_t* state);

// The host's current task; null when the host offers no task service or has no current
// task.  nlpHostCurrentTaskOrFallback adds the host's fallback task in the second case.
NlpHostTask* nlpHostCurrentTask();
NlpHostTask* nlpHostCurrentTaskOrFallback();

// Waits for count objects through task (null or the services table itself: the current
// task, else the fallback task); all (waitAll 1) or any; timeout -1 waits without limit.
// 0x803fc009 when there is no task.
NlpHostStatus nlpTaskWait(NlpHostTask* task, int64_t count, void** objects, int32_t* outIndex,
                          uint8_t waitAll, int64_t timeout);

// Journal forwarders: the arguments are handed on as one va_list.
// Journal-line formatting (services position 231) through the services table of the
// journal's owner, or the process-wide table when journal is null.
NlpHostStatus nlpJournalFormat(NlpHostJournal* journal, const char16_t* fmt, int64_t fmtLength,
                               char16_t* buffer, int64_t capacity, int64_t* outLength, ...);
NlpHostStatus nlpJournalFormatToBuffer(NlpHostJournal* journal, const char16_t* fmt,
                                       int64_t fmtLength, char16_t* buffer, int64_t capacity,
                                       int64_t* outLength, ...);
NlpHostStatus nlpJournalPrint(NlpHostJournal* journal, int64_t level, const char16_t* fmt,
                              int64_t flags, ...);
NlpHostStatus nlpJournalMessageText(NlpHostJournal* journal, int64_t id, char16_t* buffer,
                                    int64_t capacity, int64_t* outLength, ...);
NlpHostStatus nlpJournalMessage(NlpHostJournal* journal, int64_t severity, int64_t id, ...);
// The journal's position-12 operation on itself.
void* nlpCallSelf(NlpHostJournal* journal);

// High-resolution timer: stamp[0] low part, stamp[1] high part.
void nlpTimerStamp(uint32_t* stamp2);
// Seconds from stamp a to stamp b by the host timer frequency (wrap-safe in the low part).
double nlpTimerSeconds(const uint32_t* a, const uint32_t* b);

// Collects the task's traceback lines into buffer (not terminated), separated by sep;
// limit 0 = unlimited lines, else at most limit + 1.  Stores the bytes used through
// outUsed when not null (0 when no walk took place).
void nlpTracebackCollect(NlpHostTask* task, int32_t limit, char* buffer, int64_t capacity,
                         int64_t* outUsed, const char* sep, int64_t sepLength);

// 1 when *word held expected and now holds desired, else 0 (full barrier).
int32_t nlpAtomicCas(volatile int64_t* word, int64_t expected, int64_t desired);
// Adds addend and returns the new value (full barrier).
int64_t nlpAtomicAddFetch(volatile int64_t* word, int64_t addend);
