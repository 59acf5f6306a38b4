// nlpOptionsCheck.cpp - validation of the host's options record: a value no solver knows
// gets a clear message and a failure status instead of a run on a guessed meaning.
#include "shell/nlpOptionsCheck.h"

#include "core/JnlLogHandler.h"
#include "core/nlpCodes.h"

namespace {
bool knownKind(int32_t kind) {
  switch (kind) {
    case NLP_HESS_EXACT: case NLP_HESS_PRODUCT: case NLP_HESS_EXACT3:
    case NLP_HESS_DENSE_QN: case NLP_HESS_LIMITED: case NLP_HESS_SR1:
      return true;
    default:
      return false;
  }
}
}  // namespace

int32_t nlpOptionsCheck(JnlLogHandler* log, const NlpOptions* o) {
  if (!o) return 0;  // the problem check reports a missing record
  const int32_t kind = o->HESSTYPE;
  if (!knownKind(kind)) {
    if (log)
      log->print(log, JNL_ERROR,
                 u"HESSTYPE=%d is not a Hessian kind; the kinds are 1, 2, 3, 10, 11 and 12.", 0,
                 kind);
    return NLP_RC_FAILURE;
  }
  const int32_t code = o->algorithm;
  const bool validCode = code >= NLP_ALG_LBFGS && code <= NLP_ALG_CONCURRENT;
  if (kind == NLP_HESS_SR1 && validCode && code != NLP_ALG_TR_NEWTON && code != NLP_ALG_TR_MCG) {
    if (log)
      log->print(log, JNL_ERROR,
                 u"HESSTYPE=12 serves the trust-region algorithm codes 2 and 3 only; algorithm "
                 u"code %d was asked for.",
                 0, code);
    return NLP_RC_FAILURE;
  }
  return 0;
}
