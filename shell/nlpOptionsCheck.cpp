// nlpOptionsCheck.cpp - validation of the host's options record: a value no solver knows
// gets a clear message and a failure status instead of a run on a guessed meaning.
#include "shell/nlpOptionsCheck.h"

#include <cmath>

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

// A value outside its range: the message names the option, the value and what it must be.
int32_t outOfRange(JnlLogHandler* log, const char* name, double value, const char* range) {
  if (log)
    log->print(log, JNL_ERROR, u"The option %hs=%g is out of range: it must be %hs.", 0, name,
               value, range);
  return NLP_RC_FAILURE;
}

// Tolerances, limits and weights: NaN never passes.
bool atLeastZero(double v) { return v >= 0.0; }
bool aboveZero(double v) { return v > 0.0; }
bool finiteAtLeastZero(double v) { return v >= 0.0 && std::isfinite(v); }

// The ranges of the values the solve reads.  Values of options the chosen path does not
// read are not judged (the seek's weights without a formulation, the multistart's
// settings without a multistart, the history without a limited-memory method).
int32_t checkRanges(JnlLogHandler* log, const NlpOptions* o) {
  if (!atLeastZero(o->optTol)) return outOfRange(log, "optTol", o->optTol, "0 or more");
  if (!atLeastZero(o->feasTol)) return outOfRange(log, "feasTol", o->feasTol, "0 or more");
  if (o->maxIter < 0) return outOfRange(log, "maxIter", o->maxIter, "0 or more");
  if (!atLeastZero(o->timeLimit)) return outOfRange(log, "timeLimit", o->timeLimit, "0 or more");
  if (std::isnan(o->objLimit)) return outOfRange(log, "objLimit", o->objLimit, "a number");
  const int32_t code = o->algorithm;
  if (o->Formulation < 0 || o->Formulation > 4)
    return outOfRange(log, "Formulation", o->Formulation, "0 (off) or 1 to 4");
  const bool seek = o->Formulation > 0 && !o->lpOnly &&
                    (code == NLP_ALG_IPM || code == NLP_ALG_ACTIVE_SET || code == NLP_ALG_IPDIRECT);
  if (seek) {
    if (!aboveZero(o->Penltparm) || !std::isfinite(o->Penltparm))
      return outOfRange(log, "Penltparm", o->Penltparm, "a finite number above 0");
    if (!finiteAtLeastZero(o->ObjScale))
      return outOfRange(log, "ObjScale", o->ObjScale, "a finite number, 0 or more");
    if (!aboveZero(o->infinity)) return outOfRange(log, "infinity", o->infinity, "above 0");
  }
  if ((code == NLP_ALG_LBFGS || o->HESSTYPE == NLP_HESS_LIMITED) && o->lmHistory < 1)
    return outOfRange(log, "lmHistory", o->lmHistory, "1 or more");
  if (o->multistart && !o->lpOnly) {
    if (o->msMaxLocal < 0) return outOfRange(log, "msMaxLocal", o->msMaxLocal, "0 or more");
    if (!atLeastZero(o->msTimeLimit))
      return outOfRange(log, "msTimeLimit", o->msTimeLimit, "0 or more");
    if (!finiteAtLeastZero(o->boxHalfWidth))
      return outOfRange(log, "boxHalfWidth", o->boxHalfWidth, "a finite number, 0 or more");
    if (!atLeastZero(o->msDupTol)) return outOfRange(log, "msDupTol", o->msDupTol, "0 or more");
  }
  return 0;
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
  return checkRanges(log, o);
}
