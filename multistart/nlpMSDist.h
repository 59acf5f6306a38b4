// nlpMSDist.h - the distributed run's calls from the parallel multistart
// frame: the exchange of settings, box and seed before a run, and the gather
// of the nodes' summaries and best solution after it.  A build without the
// distributed run answers them with its stand-ins (nlpMSDistUnavailable.cpp).
#pragma once

#include <cstdint>

struct NlpInstance;

// Exchange on every solving node: 0 or the code that ends the run (5, 6, 7).
int32_t nlpMSClusterDistSetup(NlpInstance* inst);
int32_t nlpMSSingleDistSetup(NlpInstance* inst);
// Gather: state is the node's sample state (null when it was never made); code is the
// node's own code; returns the run's code (0, 5, 6, 7).
int32_t nlpMSClusterGather(NlpInstance* inst, void* state, int32_t code);
int32_t nlpMSSingleGather(NlpInstance* inst, void* state, int32_t code);
