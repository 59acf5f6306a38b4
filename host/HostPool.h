// HostPool.h - the host's memory pools (the pool object of the services table).
#pragma once
#include "nlp_host.h"

// Creates a pool outside the services table (tests and host code).
NlpHostPool* hostPoolCreate(const char* name);

// Failure injection for tests: the k-th allocation or resize from now on (1 =
// the next one) fails, on any pool of the process; 0 switches it off.
void hostPoolFailAfter(int64_t k);

// Number of blocks currently held by a pool.
int64_t hostPoolBlockCount(NlpHostPool* pool);

// Number of pools alive (created and not yet destroyed), for leak tests.
int64_t hostPoolLiveCount();
