// nlpMSDistUnavailable.cpp - stand-ins of the distributed run's exchange and
// gather (nlpMSDist.h) for a build without it: the exchange refuses the run
// with code 7 and a note, the gather hands the node's code back.
#include "multistart/nlpMSDist.h"

#include "core/JnlLogHandler.h"
#include "core/NlpInstance.h"

namespace {

int32_t refuse(NlpInstance* inst) {
  if (inst->log)
    inst->log->print(inst->log, JNL_ERROR,
                     u"Distributed multistart is not available in this build.", 0);
  return 7;
}

}  // namespace

int32_t nlpMSClusterDistSetup(NlpInstance* inst) { return refuse(inst); }
int32_t nlpMSSingleDistSetup(NlpInstance* inst) { return refuse(inst); }
int32_t nlpMSClusterGather(NlpInstance*, void*, int32_t code) { return code; }
int32_t nlpMSSingleGather(NlpInstance*, void*, int32_t code) { return code; }
