// HostHelix.h - the sibling zvhelix: a vector provider that runs copy, scale, axpy, 2-norm
// and dot on host threads (see nlp_host.h for the instance's slots).
//
// An instance (code 102) has a thread count (parameter 104, 1..64, default 1); start makes
// count - 1 worker threads, the calling thread taking the first part of every operation;
// stop joins them; release stops when needed and frees the instance.  An operation splits
// its n elements into contiguous parts of at least 16384 elements (at most one per thread),
// returns when every part is done, and combines the partial sums of dot and 2-norm in part
// order, so its result depends on n and the thread count only.  Strided calls run on the
// calling thread.  Calls must come one at a time.
#pragma once

#include "nlp_host.h"

// Position 3 of the zvhelix handle: an instance for code 102, else null with status
// NLP_HOST_NAME_NOT_FOUND.
NlpHelixInstance* hostHelixCreate(NlpHostExtension* ext, int64_t code, int64_t argument,
                                  NlpHostStatus* status);
// Instances alive, for leak tests.
int64_t hostHelixLiveCount();
