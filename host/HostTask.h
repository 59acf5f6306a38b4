// HostTask.h - host tasks, events, locks, threads and waits.
//
// Every host thread has a current task (thread-local, made on first use);
// a thread started through the services table runs with its thread object as
// its task, so the library may signal a worker through the handle it got.
// A task keeps a stack of exception-handler registrations: raising a status
// offers it to the handlers innermost first; a handler that takes it resumes
// at its frame, which throws NlpHostResume{jump} (include/nlp_host.h) to be
// caught at the frame site.  A status that no handler takes is reported on
// stderr and continued: the raise returns and the raising code goes on.
//
// Events and threads are waitable: a wait for several objects (all or any)
// blocks on one process-wide condition variable until the condition holds or
// the time-out (milliseconds, -1 = none) runs out (HOST_STATUS_TIMEOUT).
// Events stay posted until reset.  Destroying a thread handle neither stops
// nor waits for the thread (the thread frees its object when it ends).  Started
// threads run on carrier threads the host keeps and reuses (HostTask.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nlp_host.h"

NlpHostTask* hostCurrentTask();        // the calling thread's task (made on first use)
NlpHostTask* hostFallbackTask();       // the task of position 180
NlpHostEvent* hostEventCreate(const char* name);
NlpHostLock* hostLockCreate(const char* name);
NlpHostThread* hostThreadStart(NlpHostThreadStart* start, const char* name);

// Waits on host objects (events, threads) for all or any of them.
NlpHostStatus hostWaitObjects(int64_t count, void** objects, int32_t* outIndex, bool waitAll,
                              int64_t timeoutMs);

// Test switches.  hostTaskSetUnavailable(true): position 11 answers null.
// hostTaskFailPushAfter(k): the k-th handler push from now on fails (0 = off).
// hostThreadFailAfter(k): the k-th thread start from now on fails (0 = off).
void hostTaskSetUnavailable(bool unavailable);
void hostTaskFailPushAfter(int64_t k);
void hostThreadFailAfter(int64_t k);

// Gives a task a traceback: the system object's walk reports these lines.
void hostTaskSetTraceback(NlpHostTask* task, const std::vector<std::string>& lines);
// Walks a task's traceback area (system object position 6).
void hostTracebackWalk(void* area, NlpHostTracebackLineFn fn, void* data);

// Number of handler registrations on a task (for tests).
int64_t hostTaskHandlerCount(NlpHostTask* task);
// 1 when the calling thread's task was resumed at a frame since the last
// call (system service 33), else 0; the flag is cleared.
int32_t hostTaskTakeRecovered();
// Host objects alive (events, locks, threads), for leak tests.
int64_t hostSyncLiveCount();
