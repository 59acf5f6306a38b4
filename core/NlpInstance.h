// NlpInstance.h - the solver instance handed to the host by create instance.
//
// A zero-filled record in its own pool "kavedi instance pool".  Words 0-19 hold the
// instance's state, words 20-25 the operation slots the host calls with the instance first:
// destroy, prepare, solve, release, collect remote output, covariance.  Prepare makes the
// solve contexts in the solver pool; release destroys that pool.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

struct JnlLogHandler;
struct NlpContext;
struct NlpCovRequest;
struct NlpMSDistSettings;
struct NlpSolveRoutes;

extern "C" {

struct NlpInstance {
  NlpHostPool* pool;                  // 0 "kavedi instance pool"
  const char* callerName;             // 1 set by prepare
  NlpProblem* problem;                // 2
  NlpOptions* options;                // 3
  NlpResult* result;                  // 4
  NlpEnv* env;                        // 5
  JnlLogHandler* log;                 // 6 the environment's handler when printing, else null
  const NlpSolveRoutes* routes;       // 7 the dispatch table (create instance: the real one)
  NlpHostComm* comm;                  // 8 placed by the host; null when not distributed
  int32_t node;                       // 9 -1 at creation
  int32_t nodePad;
  NlpMSDistSettings* distSettings;    // 10 set by the distributed exchange
  int32_t distStarted;                // 11 1 once this solve took part in the distributed exchange
  int32_t distStartedPad;
  void* reserved12;
  NlpHostPool* solverPool;            // 13 "kavedi solver pool", null outside prepare/release
  NlpContext** contexts;              // 14
  int32_t numContexts;                // 15
  int32_t numContextsPad;
  NlpHostPool* savedPool;             // 16 set aside by a feasibility seek
  NlpContext** savedContexts;         // 17
  int32_t savedNumContexts;           // 18
  int32_t savedNumContextsPad;
  NlpHostExtension* tuneExt;          // 19 zvtune
  void (*destroy)(NlpInstance* inst);                                          // 20
  int32_t (*prepare)(NlpInstance* inst, const char* callerName, NlpProblem* problem,
                     NlpOptions* options, NlpResult* result, NlpEnv* env);      // 21
  int32_t (*solve)(NlpInstance* inst, void* a1, void* a2, void* a3);           // 22
  void (*release)(NlpInstance* inst);                                          // 23
  int32_t (*collectRemoteOutput)(NlpInstance* inst);                           // 24
  int32_t (*covariance)(NlpContext* ctx, NlpCovRequest* request, double* out);  // 25
};

}  // extern "C"

#define NLP_INST_SLOT(f, pos) \
  static_assert(offsetof(NlpInstance, f) == (pos) * sizeof(void*), "NlpInstance." #f)
NLP_INST_SLOT(log, 6);
NLP_INST_SLOT(routes, 7);
NLP_INST_SLOT(comm, 8);
NLP_INST_SLOT(node, 9);
NLP_INST_SLOT(distSettings, 10);
NLP_INST_SLOT(distStarted, 11);
NLP_INST_SLOT(solverPool, 13);
NLP_INST_SLOT(numContexts, 15);
NLP_INST_SLOT(savedPool, 16);
NLP_INST_SLOT(savedNumContexts, 18);
NLP_INST_SLOT(tuneExt, 19);
NLP_INST_SLOT(destroy, 20);
NLP_INST_SLOT(prepare, 21);
NLP_INST_SLOT(solve, 22);
NLP_INST_SLOT(release, 23);
NLP_INST_SLOT(collectRemoteOutput, 24);
NLP_INST_SLOT(covariance, 25);
#undef NLP_INST_SLOT
