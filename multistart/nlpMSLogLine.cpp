// nlpMSLogLine.cpp - rows and summary of the parallel multistart's log
// (nlpMSLogLine.h).
#include "multistart/nlpMSLogLine.h"

#include <cstring>

#include "nlp_messages.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpCNPQueue.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"

const char* nlpMSStatusName(int32_t status, int32_t solveRc) {
  static const char* const kNames[] = {"Optimal",   "CondOptimal", "BestFeasible", "Infeasible",
                                       "LocalInfeas", "Unbounded", "TimeLimit",    "IterLimit",
                                       "FuncLimit", "Aborted"};
  // The table is indexed by distance from the first status, so its order must follow the status
  // values: 12 gives index 2, "BestFeasible". A status added in between needs a name at the same
  // place.
  if (status >= NLP_STATUS_OPTIMAL && status <= NLP_STATUS_ABORTED)
    return kNames[status - NLP_STATUS_OPTIMAL];
  // The return code is consulted only for a failure; for other statuses it has no influence on the
  // name.
  if (status != NLP_STATUS_FAILURE) return "Unknown";
  switch (solveRc) {
    case 2: case 3: return "FunEvalError";
    case 4: return "NumericError";
    case 5: return "OutOfMemory";
    case 7: case 8: return "InternalError";
    default: return "Failed";
  }
}

void nlpMSFillLogRecord(NlpMSLogRecord* rec, const NlpResult* res, int32_t sign, char mark,
                        const char* status) {
  // Clears the reserved bytes and also supplies the status name's terminator, which the copy below
  // does not write.
  std::memset(rec, 0, sizeof *rec);
  rec->valid = res->valid;
  rec->iterations = res->iterations;
  rec->sign = sign;
  // A missing value is passed on as it is, since multiplying it by the sign could destroy the
  // marker.
  rec->objective = nlpIsMissing(res->objective) ? res->objective : sign * res->objective;
  rec->optError = res->optError;
  rec->infeas = res->infeas;
  rec->mark = mark;
  // The longest name ("InternalError") and its terminator fit the 14 bytes.
  const size_t len = std::strlen(status);
  // A name that is too long is cut to 13 characters, which leaves the last zero byte in place.
  std::memcpy(rec->status, status, len < sizeof rec->status ? len : sizeof rec->status - 1);
}

void nlpMSLogField(double v, char16_t buffer[11]) {
  int64_t len = 0;
  buffer[0] = 0;
  if (nlpIsMissing(v))
    nlpJournalFormat(nullptr, u"%10hc", -1, buffer, 11, &len, '.');
  else
    nlpJournalFormat(nullptr, u"%B10g", -1, buffer, 11, &len, v);
  // Guarantees a terminator whatever the formatter wrote.
  buffer[10] = 0;
}

void nlpMSClusterLogLine(NlpMSWorkerState* ws, NlpMSJobBoard* board) {
  NlpMSStateHead* h = ws->sampleState;
  const NlpContext* ctx = ws->context;
  const NlpOptions* opt = ctx->options;
  const NlpResult* res = ctx->result;
  const int32_t sign = h->sign;
  const char* name = nlpMSStatusName(res->soln_status, ws->solveRc);
  const char mark = h->logMark == 2 ? '*' : ' ';
  // The local result holds the objective in the problem's sense; the log keeps the
  // minimisation sense and prints sign times it.
  const double objMin = nlpIsMissing(res->objective) ? res->objective : sign * res->objective;
  // On a distributed node the row only goes to the queue: the log's best point is not updated here
  // and nothing is printed.
  if (h->comm) {
    NlpMSLogRecord rec;
    nlpMSFillLogRecord(&rec, res, sign, mark, name);
    // If the lock cannot be taken the row is dropped and the solve goes on, as a log row has no
    // effect on the result.
    if (board->logLock->acquire(board->logLock, 0, 1) != 0) return;
    NlpHostServices* svc = nlpHostServices;
    // The owner is stored atomically so that it can be read without holding the lock. It is null
    // when the host offers no current task.
    __atomic_store_n(&board->logLockOwner, svc && svc->currentTask ? svc->currentTask(svc) : nullptr,
                     __ATOMIC_RELAXED);
    // The record is queued before the post, so whoever the post wakes finds it there.
    nlpCNPQueuePush(board->logQueue, &rec, sizeof rec);
    board->logAvail->post(board->logAvail, 0);
    // The owner is cleared while the lock is still held; done after the release, it could wipe out
    // the next holder's entry.
    __atomic_store_n(&board->logLockOwner, static_cast<NlpHostTask*>(nullptr), __ATOMIC_RELAXED);
    board->logLock->release(board->logLock);
    return;
  }
  if (res->valid) {
    const double tol = opt->feasTol;
    bool take;
    // The first valid solve is taken even when infeasible. After that the rule is the gather's:
    // less infeasibility wins until the best is within tol, then a strictly lower objective within
    // tol.
    if (nlpIsMissing(h->logObj)) take = true;
    else if (h->logInfeas > tol) take = res->infeas < h->logInfeas;
    else take = res->infeas <= tol && objMin < h->logObj;
    if (take) {
      h->logObj = objMin;
      h->logInfeas = res->infeas;
    }
  }
  JnlLogHandler* log = h->log;
  // This test comes after the update of the best point, because the summary messages use that
  // point even when no rows are printed.
  if (!log || h->localOptions.msPrintLevel < 2) return;
  // The headings depend on the counter already including this solve, so it must be raised before
  // the call.
  if (h->solvesDone == 1) {
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_PLOG_HEAD1);
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_PLOG_HEAD2);
  }
  char16_t a[11], b[11], c[11], d[11];
  // Both objectives are kept for minimisation and turned back for display: with sign -1 an
  // objective of 7 is held as -7 and printed as 7.
  nlpMSLogField(nlpIsMissing(h->logObj) ? h->logObj : h->logObj * sign, a);
  nlpMSLogField(nlpIsMissing(objMin) ? objMin : objMin * sign, b);
  nlpMSLogField(res->optError, c);
  nlpMSLogField(res->infeas, d);
  log->print(log, JNL_TABLE_ROW, u"%5d %hc %s  %s  %s  %s  %5d  %-0hs", 0, h->solvesDone,
             static_cast<int>(mark), a, b, c, d, res->iterations, name);
}

void nlpMSSummaryMessages(const NlpMSStateHead* h, const NlpResult* res) {
  JnlLogHandler* log = h->log;
  if (!log) return;
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SAMPLED, (int64_t)res->msSamples);
  if (res->msDiscarded != 0)
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_DISCARDED, (int64_t)res->msDiscarded);
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_DISTINCT_OPTIMA, (int64_t)res->msMinima);
  // The log's best objective is still missing when no valid solve was recorded through the local
  // log, and the line is then left out.
  if (!nlpIsMissing(h->logObj))
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_LOCAL_OBJ, h->logObj * h->sign);
  if (res->valid > 0) {
    // The result holds the objective in the problem's own sense already.
    const bool measured = !nlpIsMissing(res->optError);
    log->message(log, JNL_NOTE,
                 (int64_t)(measured ? NLP_MSG_MS_SOLUTION_OBJ : NLP_MSG_MS_POINT_OBJ),
                 res->objective);
    // The note needs at least one recorded minimum; with none, a best feasible status is reported
    // without it.
    if (res->soln_status == NLP_STATUS_BEST_FEASIBLE && res->msMinima > 0)
      log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_FEASIBLE_RETURNED);
  }
}
