// nlpMSLogLine.h - the iteration log of the parallel multistart: one row per
// recorded local solve (running number, mark, best objective so far, the
// solve's objective, optimality error, infeasibility, iterations, status
// name), sent as an 80-byte record to the root instead on a distributed node,
// and the run's summary messages.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpMSJobBoard;
struct NlpMSStateHead;
struct NlpMSWorkerState;
struct NlpMSLogRecord;

// Status name of a local result: "Optimal" .. "Aborted" for 10..19; for 20 by the solve's
// return code (2, 3 "FunEvalError"; 4 "NumericError"; 5 "OutOfMemory"; 7, 8
// "InternalError"; other "Failed"); "Unknown" for any other status.
const char* nlpMSStatusName(int32_t status, int32_t solveRc);

// The row of one recorded local solve of worker state ws, written under the board's lock:
// updates the log's best point and prints the row (headings before the first) when the
// options' msPrintLevel is at least 2; on a distributed node queues an NlpMSLogRecord on
// the board's logQueue instead.
void nlpMSClusterLogLine(NlpMSWorkerState* ws, NlpMSJobBoard* board);
inline void nlpMSSingleLogLine(NlpMSWorkerState* ws, NlpMSJobBoard* board) {
  nlpMSClusterLogLine(ws, board);
}
// Fills the record of a row (valid, iterations, sign, objective in the minimisation
// sense, optError, infeas, mark, status name; reserved bytes zero).
void nlpMSFillLogRecord(NlpMSLogRecord* rec, const NlpResult* res, int32_t sign, char mark,
                        const char* status);
// Formats one number field of a row into buffer (10 wide characters and a terminating
// zero): '.' right-aligned for a missing value, else "%B10g".
void nlpMSLogField(double v, char16_t buffer[11]);

// The summary messages of a run, through the head's log (severity 2).
void nlpMSSummaryMessages(const NlpMSStateHead* head, const NlpResult* res);
