// nlpMSDist.h - a solving node's part of a distributed multistart around its run: the
// exchange before it, the gather after it, and the node-finished message.
//
// The multistart driver calls nlpMSDistBegin before its run and nlpMSDistFinish after its
// clean-up, on every path; a solve that takes the instance's communicator but runs no
// distributed multistart (another path, or a failure before the driver) calls
// nlpMSDistDecline instead, so that no other node waits for it.
//
// Gather (nlpMSClusterGather, nlpMSSingleGather: one operation):
//   node without a valid result -> lead: kind 17, nothing more
//   node with one -> lead: kind 16 and its 48-byte summary; then reads the lead's answer:
//       18: int64 S and S bytes of serialised solution (S = 0: it could not be serialised)
//       19: nothing
//   lead: takes one message from each other node; the best summary by the feasibility rule
//   wins (tol = feasTol: an infeasible best gives way to a less infeasible one; a feasible
//   best to a feasible one with a lower objective); a node that sent 16 and is not (or no
//   longer) the best gets 19 at once, nodes that sent 17 get nothing; the best node gets 18
//   and its solution replaces the lead's result (keeping the lead's seedUsed); then kind 16
//   with the run's summary goes to the root, whose counts sum the nodes with a valid result.
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct NlpInstance;

// The communicator's message handler, set aside for the run.
struct NlpMSDistHandlerSave {
  NlpHostCommHandler handler;
  void* data;
  uint8_t saved;
};

// Saves the communicator's message handler and installs none, then runs the exchange of
// technique 1 or 2 (NlpMSDistSettings.h).  failCode != 0 (the driver failed before the
// exchange) tells the other nodes the lead failed and returns failCode; otherwise returns
// the exchange's code.  The exchange marks the instance's distStarted.
int32_t nlpMSDistBegin(NlpInstance* inst, int32_t technique, int32_t failCode,
                       NlpMSDistHandlerSave* save);

// After the run: the gather (nlpMSClusterGather with runCode), kind 15 to the root and the
// saved handler restored.  Returns the gather's answer; with a nonzero code and soln_status
// still 0, soln_status becomes 20.
int32_t nlpMSDistFinish(NlpInstance* inst, int32_t runCode, NlpMSDistHandlerSave* save);

// For a solve with a communicator that ran no distributed multistart: the exchange without
// a box (NLP_MS_NO_BOX), then nlpMSDistFinish.  Returns runCode when nonzero, else the code
// of the exchange or the gather.
int32_t nlpMSDistDecline(NlpInstance* inst, int32_t runCode);

// The gather after a node's run (see above); code is the node's own code so far.  A node
// that never reached the exchange first takes the part of it the others wait for.  Returns
// code when it is nonzero (a failed exchange or run is never overwritten by a gather that
// went well), else the gather's: 0; 5 out of memory; 6 a transfer failed; 7 the best node's
// solution cannot be read.  A nonzero answer is reported in the node's log and, as a warning
// naming the node, at the root.  Frees the instance's distSettings.  state (the node's sample
// state) is not read.  Every node another node waits for is answered on every path.
int32_t nlpMSClusterGather(NlpInstance* inst, void* state, int32_t code);
int32_t nlpMSSingleGather(NlpInstance* inst, void* state, int32_t code);

// A failed node says so: "The distributed multistart failed on node K with return code C."
// in its own log (level 4) and as a kind-12 warning to the root.
void nlpMSDistReportFailure(NlpInstance* inst, int32_t code);

// Kind 14 and one 80-byte log record (NlpMSLogRecord) to the root: 0 or 6.
struct NlpMSLogRecord;
int32_t nlpMSDistSendLogRecord(NlpInstance* inst, const NlpMSLogRecord* rec);
