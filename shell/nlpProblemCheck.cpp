// nlpProblemCheck.cpp - validation of the host's problem record: a bad record
// gets a clear message and a failure status instead of a crash in a solver.
#include "shell/nlpProblemCheck.h"

#include <cmath>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpCodes.h"

namespace {
int32_t bad(JnlLogHandler* log, const char16_t* what, int32_t index) {
  if (log)
    log->print(log, JNL_ERROR, u"The problem record is invalid: %s (index %d).", 0, what, index);
  return NLP_RC_FAILURE;
}

// Compressed pattern: starts[0] = 0, non-decreasing, starts[count] = nnz,
// every index in 0..limit-1.  0 or the offending position (1-based), -1 for the end.
int32_t checkPattern(int32_t count, const int32_t* starts, int32_t nnz, const int32_t* ind,
                     int32_t limit, int32_t* where) {
  if (!starts || (nnz > 0 && !ind)) return *where = 0, 1;
  if (starts[0] != 0) return *where = 0, 1;
  for (int32_t i = 0; i < count; ++i)
    if (starts[i + 1] < starts[i]) return *where = i + 1, 1;
  if (starts[count] != nnz) return *where = count, 1;
  for (int32_t k = 0; k < nnz; ++k)
    if (ind[k] < 0 || ind[k] >= limit) return *where = k, 2;
  return 0;
}
// The first position (0-based) whose index repeats an earlier one of its row (column), or
// -1.  seen[limit] is work space; seen[i] ends holding the last segment that used index i.
int32_t repeatedIndex(int32_t count, const int32_t* starts, const int32_t* ind, int32_t limit,
                      int32_t* seen) {
  for (int32_t i = 0; i < limit; ++i) seen[i] = -1;
  for (int32_t s = 0; s < count; ++s)
    for (int32_t k = starts[s]; k < starts[s + 1]; ++k) {
      if (seen[ind[k]] == s) return k;
      seen[ind[k]] = s;
    }
  return -1;
}

// A bound pair no value satisfies: lo > up, or a lower bound of +inf or an upper one of
// -inf (no finite value meets them).
bool crossed(double lo, double up) {
  return lo > up || lo == HUGE_VAL || up == -HUGE_VAL;
}
}  // namespace

int32_t nlpProblemCheck(JnlLogHandler* log, const NlpProblem* p, const NlpOptions* o,
                        NlpContext* ctx) {
  if (!p || !o) return bad(log, u"no problem or options record", 0);
  if (p->n < 0) return bad(log, u"negative number of variables", p->n);
  if (p->m < 0) return bad(log, u"negative number of constraints", p->m);
  if (p->jacNnz < 0) return bad(log, u"negative number of Jacobian entries", p->jacNnz);
  if (p->hessNnz < 0) return bad(log, u"negative number of Hessian entries", p->hessNnz);
  if (p->n > 0 && (!p->xl || !p->xu)) return bad(log, u"variable bounds missing", 0);
  if (p->m > 0 && (!p->cl || !p->cu)) return bad(log, u"constraint bounds missing", 0);
  if (!p->objFn) return bad(log, u"no objective callback", 0);
  if (p->m > 0 && !p->conFn) return bad(log, u"no constraint callback", 0);
  for (int32_t j = 0; j < p->n; ++j)
    if (std::isnan(p->xl[j]) || std::isnan(p->xu[j])) return bad(log, u"NaN variable bound", j);
  for (int32_t i = 0; i < p->m; ++i)
    if (std::isnan(p->cl[i]) || std::isnan(p->cu[i])) return bad(log, u"NaN constraint bound", i);
  // No point satisfies a pair whose lower side lies above its upper one; the solvers would
  // each meet it in their own way (some report the projected start optimal).
  for (int32_t j = 0; j < p->n; ++j)
    if (crossed(p->xl[j], p->xu[j]))
      return bad(log, u"variable lower bound above its upper bound", j);
  for (int32_t i = 0; i < p->m; ++i)
    if (crossed(p->cl[i], p->cu[i]))
      return bad(log, u"constraint lower bound above its upper bound", i);
  int32_t where = 0;
  if (p->m > 0) {
    const int32_t rc = checkPattern(p->m, p->jacRowStart, p->jacNnz, p->jacCol, p->n, &where);
    if (rc == 1)
      return bad(log, u"Jacobian row starts are not monotone from 0 to the count", where);
    if (rc == 2) return bad(log, u"Jacobian column index out of range", where);
  }
  // The Hessian pattern is checked when there is a Hessian to store; a missing
  // callback is reported by the evaluation layer of the solver that asks for it.
  int32_t hessEnd = -1;  // columns of the Hessian pattern to read (-1: none is checked)
  if (nlpHessIsExact(o->HESSTYPE) && p->hessFn) {
    if (p->n > 0) {
      const int32_t* starts = p->hessPattern.colStart;
      if (!starts) return bad(log, u"Hessian pattern missing", 0);
      // Column starts are read up to the first one equal to the count.
      int32_t end = 0;
      while (end <= p->n && starts[end] != p->hessNnz) ++end;
      if (end > p->n) return bad(log, u"Hessian column starts never reach the entry count", 0);
      const int32_t rc = checkPattern(end, starts, p->hessNnz, p->hessPattern.rowInd, p->n, &where);
      if (rc == 1) return bad(log, u"Hessian column starts are not monotone", where);
      if (rc == 2) return bad(log, u"Hessian row index out of range", where);
      hessEnd = end;
    }
  }
  // Entries repeated within a row (column) would be stored twice, and the solvers' KKT
  // assembly takes each stored position to be a distinct entry.
  if (!ctx || p->n == 0 || (p->m == 0 && hessEnd < 0)) return 0;
  int32_t err = 0;
  int32_t* seen = static_cast<int32_t*>(nlpAlloc(ctx, nlpAllocSize(p->n, sizeof(int32_t)), &err));
  if (!seen) return 0;  // the solve that follows meets the shortage and reports it
  const int32_t jacRepeat =
      p->m > 0 ? repeatedIndex(p->m, p->jacRowStart, p->jacCol, p->n, seen) : -1;
  const int32_t hessRepeat =
      jacRepeat < 0 && hessEnd >= 0
          ? repeatedIndex(hessEnd, p->hessPattern.colStart, p->hessPattern.rowInd, p->n, seen)
          : -1;
  nlpFree(ctx, &seen);
  if (jacRepeat >= 0) return bad(log, u"Jacobian column repeated within a row", jacRepeat);
  if (hessRepeat >= 0) return bad(log, u"Hessian row repeated within a column", hessRepeat);
  return 0;
}
