// NlpInstSolve.cpp - the instance's solve slot until the solve dispatch is in place.
//
// It honestly answers failure: status 20 and return code 7 (not available), without
// touching anything else of the result.
#include "shell/NlpInstance.h"

int32_t nlpInstSolve(NlpInstance* inst, void*, void*, void*) {
  if (inst && inst->result) inst->result->soln_status = NLP_STATUS_FAILURE;
  return NLP_RC_INTERNAL;
}
