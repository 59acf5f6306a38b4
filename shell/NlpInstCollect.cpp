// NlpInstCollect.cpp - the instance's collect-remote-output slot until the distributed
// multistart is in place.
//
// Without a communicator there is nothing to collect (0); with one, the transfer cannot be
// done by this build and the answer is 6, a failed transfer.
#include "core/NlpInstance.h"
#include "shell/nlpInstOps.h"

int32_t nlpInstCollectRemoteOutput(NlpInstance* inst) {
  if (!inst || !inst->comm) return 0;
  return 6;
}
