// nlpResultOps.cpp - private result records, result copies, and the largest violation of a
// point by the problem's type letters (E, G, L, R, F).
#include "core/nlpResultOps.h"

#include <cmath>
#include <cstring>

namespace {

// An uninitialised vector of count doubles from the pool; false when it cannot be had.
bool allocVector(NlpHostPool* pool, int32_t count, double** out) {
  *out = nullptr;
  // A count of 0 or less succeeds with a null pointer, so a problem with n = 0 is not mistaken for
  // an exhausted pool. The return value, not the pointer, tells the caller whether to stop.
  if (count <= 0) return true;
  *out = static_cast<double*>(
      pool->allocate(pool, sizeof(double) * static_cast<uint64_t>(count), 0));
  return *out != nullptr;
}

// Does nothing for a null vector, which is how nlpResultFree copes with vectors that were never
// requested or never reached.
void freeVector(NlpHostPool* pool, double** v) {
  if (*v) pool->free(pool, *v);
  *v = nullptr;
}

// A vector missing on either side is skipped without notice and the destination keeps its
// contents. The src != dst test keeps memcpy from being given the same block twice.
void copyVector(const double* src, double* dst, int32_t count) {
  if (count > 0 && src && dst && src != dst)
    std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(count));
}

// Violation of value v against [l, u] by type letter (E measures against l only).
double violation(char letter, double l, double u, double v) {
  switch (letter) {
    case 'E':
      // Passing l for both ends makes every departure count: l = 2 and v = 2.5 give 0.5, whatever
      // u holds.
      return nlpBoundViolation(v, l, l, true, true);
    case 'G':
      return nlpBoundViolation(v, l, u, true, false);
    case 'L':
      return nlpBoundViolation(v, l, u, false, true);
    case 'R':
      return nlpBoundViolation(v, l, u, true, true);
    default:  // F and any other letter contribute nothing
      return 0.0;
  }
}

}  // namespace

void nlpResultFree(NlpHostPool* pool, NlpResult** res) {
  if (!res || !*res) return;
  NlpResult* r = *res;
  freeVector(pool, &r->startX);
  freeVector(pool, &r->x);
  freeVector(pool, &r->conAux);
  freeVector(pool, &r->conMult);
  freeVector(pool, &r->boundMult);
  pool->free(pool, r);
  *res = nullptr;
}

int32_t nlpResultCreate(NlpHostPool* pool, const NlpProblem* problem, NlpResult** out,
                        int32_t flags) {
  if (!pool || !problem || !out) return 5;
  // The zero fill is what makes the failure path work: vectors not yet allocated stay null, so
  // nlpResultFree releases just those obtained so far.
  NlpResult* r = static_cast<NlpResult*>(pool->allocate(pool, sizeof(NlpResult), NLP_POOL_ZERO));
  if (!r) return 5;
  int32_t n = problem->n;
  int32_t m = problem->m;
  bool ok = true;
  // Once ok turns false no later allocation is tried.
  if (flags & NLP_RESULT_START) ok = allocVector(pool, n, &r->startX);
  if (ok) ok = allocVector(pool, n, &r->x);
  if (ok && m > 0) {
    if (flags & NLP_RESULT_CONAUX) ok = allocVector(pool, m, &r->conAux);
    if (ok) ok = allocVector(pool, m, &r->conMult);
  }
  if (ok && (flags & NLP_RESULT_BOUNDMULT)) ok = allocVector(pool, n, &r->boundMult);
  if (!ok) {
    // r is released and *out is left unwritten, so the caller must go by the return code.
    nlpResultFree(pool, &r);
    return 5;
  }
  *out = r;
  return 0;
}

void nlpResultCopy(const NlpProblem* problem, const NlpResult* src, NlpResult* dst,
                   int32_t flags) {
  dst->soln_status = src->soln_status;
  dst->iterations = src->iterations;
  dst->objective = src->objective;
  dst->valid = src->valid;
  dst->optError = src->optError;
  dst->infeas = src->infeas;
  dst->objValue = src->objValue;
  dst->algorithmUsed = src->algorithmUsed;
  int32_t n = problem->n;
  int32_t m = problem->m;
  if (flags & NLP_RESULT_START) copyVector(src->startX, dst->startX, n);
  copyVector(src->x, dst->x, n);
  if (m > 0) {
    if (flags & NLP_RESULT_CONAUX) copyVector(src->conAux, dst->conAux, m);
    copyVector(src->conMult, dst->conMult, m);
  }
  if (flags & NLP_RESULT_BOUNDMULT) copyVector(src->boundMult, dst->boundMult, n);
}

double nlpBoundViolation(double v, double lo, double up, bool hasLo, bool hasUp) {
  if (!hasLo && !hasUp) return 0.0;
  // Tested after the check for bounds, so a NaN in an unbounded entry still gives 0. Without this
  // line both comparisons below would be false for NaN and report 0.
  if (std::isnan(v)) return v;
  // With lo = 1 and v = 0.25 the result is 0.75. The lower bound is tested first, so it decides if
  // lo exceeds up.
  if (hasLo && v < lo) return lo - v;
  if (hasUp && v > up) return v - up;
  return 0.0;
}

void nlpMaxViolation(const NlpProblem* problem, const double* x, const double* c,
                     double* out) {
  double worst = 0.0;
  // A null c or a null conType leaves the constraints out, and the same holds for x and varType
  // below. With both parts left out the result is 0.
  if (c && problem->conType) {
    for (int32_t i = 0; i < problem->m; i++) {
      // The running worst goes in as the first argument: once it is NaN, no later finite violation
      // can replace it.
      worst = nlpWorseViolation(
          worst, violation(problem->conType[i], problem->cl[i], problem->cu[i], c[i]));
    }
  }
  if (x && problem->varType) {
    for (int32_t j = 0; j < problem->n; j++) {
      worst = nlpWorseViolation(
          worst, violation(problem->varType[j], problem->xl[j], problem->xu[j], x[j]));
    }
  }
  *out = worst;
}
