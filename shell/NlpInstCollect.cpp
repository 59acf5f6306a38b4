// NlpInstCollect.cpp - the instance's collect-remote-output operation: the root node of a
// distributed multistart prints what the solving nodes send.
//
// Reads, through the instance's communicator: one int32 from the lead node (the instance's
// node; -1 = no solve took place, the result's status becomes 13), the lead's numContexts,
// then messages from any node until every one of the N - 1 solving nodes has sent kind 15:
//   11, 12  int64 L and L UTF-16 units: printed at level 2 / 3 ("%.*S")
//   14      80-byte local-solve row: best-point tracking and an iteration-log row
//   15      a node has finished
//   16      48-byte run summary: kept for the final messages
//   other   ignored (no body is read)
// Everything received is checked before use: a text longer than NLP_MS_MAX_TEXT units or a
// row whose status name is not terminated within its bytes is dropped (the transfer is
// still taken, so the stream stays in step), the collection goes on to the last kind 15, and
// the answer is then 6.  A failed wait or receive ends the collection with 6 at once.
#include <cfloat>

#include "nlp_messages.h"
#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpInstance.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/NlpMSSummaryRecord.h"
#include "multistart/nlpMSDist.h"
#include "multistart/nlpMSDistComm.h"
#include "shell/nlpInstOps.h"

namespace {

struct Collector {
  NlpInstance* inst;
  NlpHostComm* comm;
  JnlLogHandler* log;  // null: nothing is printed
  const NlpOptions* o;
  double bestObj;      // the best local objective (minimisation form), missing until a row
  double bestViol;
  double sign;         // from the first row
  bool haveSign;
  int32_t rowsPrinted;
  bool haveSummary;
  NlpMSSummary summary;
  bool malformed;
};

// Kinds 11 and 12: the text, printed at level 2 or 3.  0 or 6.
int32_t readText(Collector* c, int64_t q, int32_t level) {
  int64_t length = -1;
  int32_t rc = nlpMSCommRecvI64(c->comm, &length, q);
  if (rc != 0) return rc;
  char16_t text[NLP_MS_MAX_TEXT + 1];
  if (length < 0 || length > NLP_MS_MAX_TEXT) {
    // Longer than any text of the protocol: take the transfer without keeping it.
    nlpMSCommRecv(c->comm, text, 0, q);
    c->malformed = true;
    return 0;
  }
  rc = nlpMSCommRecv(c->comm, text, 2 * length, q);
  if (rc != 0) return rc;
  text[length] = 0;
  if (c->log) c->log->print(c->log, level, u"%.*S", 0, static_cast<int>(length), text);
  return 0;
}

// Kind 14: one row.  0 or 6.
int32_t readRow(Collector* c, int64_t q) {
  NlpMSLogRecord row;
  int32_t rc = nlpMSCommRecv(c->comm, &row, NLP_MS_LOG_RECORD_BYTES, q);
  if (rc != 0) return rc;
  if (nlpMSLogRecordCheck(&row) != 0) {
    c->malformed = true;
    return 0;
  }
  if (!c->haveSign) {
    c->sign = row.sign;
    c->haveSign = true;
  }
  if (row.valid) {
    const double tol = c->o->feasTol;
    bool take;
    if (nlpIsMissing(c->bestObj)) take = true;
    else if (c->bestViol > tol) take = row.infeas < c->bestViol;
    else take = row.infeas <= tol && row.objective < c->bestObj;
    if (take) {
      c->bestObj = row.objective;
      c->bestViol = row.infeas;
    }
  }
  if (!c->log || c->o->msPrintLevel <= 1) return 0;
  JnlLogHandler* log = c->log;
  if (c->rowsPrinted == 0) {
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_PLOG_HEAD1);
    log->message(log, JNL_TABLE_HEAD, (int64_t)NLP_MSG_MS_PLOG_HEAD2);
  }
  const int32_t number = ++c->rowsPrinted;
  const int mark = static_cast<unsigned char>(row.mark);
  const double s = c->sign;
  if (row.valid) {
    log->message(log, JNL_TABLE_ROW, (int64_t)NLP_MSG_MS_PLOG_ROW, number, mark, s * c->bestObj,
                 s * row.objective, row.optError, row.infeas, row.iterations, row.status);
  } else if (!nlpIsMissing(c->bestObj)) {
    log->message(log, JNL_TABLE_ROW, (int64_t)NLP_MSG_MS_PLOG_ROW_BEST, number, mark,
                 s * c->bestObj, '.', '.', '.', row.iterations, row.status);
  } else {
    log->message(log, JNL_TABLE_ROW, (int64_t)NLP_MSG_MS_PLOG_ROW_NONE, number, mark, '.', '.',
                 '.', '.', row.iterations, row.status);
  }
  return 0;
}

// Kind 16: the run's summary.  0 or 6.
int32_t readSummary(Collector* c, int64_t q) {
  NlpMSSummaryRecord rec;
  const int32_t rc = nlpMSCommRecv(c->comm, rec.bytes, NLP_MS_SUMMARY_RECORD_BYTES, q);
  if (rc != 0) return rc;
  nlpMSSummaryRecordUnpack(&rec, &c->summary);
  c->haveSummary = true;
  return 0;
}

void announce(Collector* c, int64_t nodes) {
  JnlLogHandler* log = c->log;
  if (!log) return;
  const NlpOptions* o = c->o;
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_PARALLEL);
  log->message(log, JNL_NOTE,
               (int64_t)(o->msMsgChoice == 1 ? NLP_MSG_MS_SEEDED_STREAM : NLP_MSG_MS_RANDOM_STREAM));
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_NODES, static_cast<int>(nodes - 1));
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_THREADS, o->numContexts);
  if (o->msPrintLevel > 2) {
    if (o->msTechnique == 1) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_CLUSTERING);
    else if (o->msTechnique == 2) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SINGLE_PASS);
  }
}

void summarize(Collector* c) {
  JnlLogHandler* log = c->log;
  const NlpMSSummary& s = c->summary;
  if (!log || !c->haveSummary || s.status == 0) return;
  const double sign = c->haveSign ? c->sign : 1.0;
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_SAMPLED, s.samples);
  if (s.discarded != 0) log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_DISCARDED, s.discarded);
  log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_DISTINCT_OPTIMA, s.minima);
  if (!nlpIsMissing(c->bestObj))
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_LOCAL_OBJ, sign * c->bestObj);
  if (!nlpIsMissing(s.objective)) {
    log->message(log, JNL_NOTE,
                 (int64_t)(nlpIsMissing(s.optError) ? NLP_MSG_MS_POINT_OBJ : NLP_MSG_MS_SOLUTION_OBJ),
                 sign * s.objective);
  }
  if (s.status == NLP_STATUS_BEST_FEASIBLE && s.minima > 0)
    log->message(log, JNL_NOTE, (int64_t)NLP_MSG_MS_BEST_FEASIBLE_RETURNED);
}

int32_t collect(Collector* c) {
  NlpHostCommOps* ops = c->comm->ops;
  const int64_t nodes = ops->nodeCount(ops);
  const int64_t lead = c->inst->node;
  if (nodes < 1 || (nodes > 1 && (lead < 0 || lead > nodes - 2))) return NLP_RC_TRANSFER;
  int64_t remaining = nodes - 1;
  if (remaining > 0) {
    int32_t first = 0;
    int32_t rc = nlpMSCommRecvI32(c->comm, &first, lead);
    if (rc != 0) return rc;
    if (first == -1) {
      c->inst->result->soln_status = NLP_STATUS_INFEASIBLE;
      return 0;
    }
    int32_t contexts = 0;
    rc = nlpMSCommRecvI32(c->comm, &contexts, lead);
    if (rc != 0) return rc;
    c->inst->options->numContexts = contexts;
  }
  announce(c, nodes);
  while (remaining > 0) {
    int64_t q = -1;
    int32_t kind = 0;
    int32_t rc = nlpMSCommWaitAny(c->comm, &q);
    if (rc == 0) rc = nlpMSCommRecvI32(c->comm, &kind, q);
    if (rc != 0) return rc;
    switch (kind) {
      case NLP_MS_MSG_NOTE: rc = readText(c, q, JNL_NOTE); break;
      case NLP_MS_MSG_WARNING: rc = readText(c, q, JNL_CLEANUP); break;
      case NLP_MS_MSG_LOG_ROW: rc = readRow(c, q); break;
      case NLP_MS_MSG_NODE_DONE: --remaining; break;
      case NLP_MS_MSG_SUMMARY: rc = readSummary(c, q); break;
      default: break;
    }
    if (rc != 0) return rc;
  }
  summarize(c);
  return c->malformed ? NLP_RC_TRANSFER : 0;
}

}  // namespace

int32_t nlpInstCollectRemoteOutput(NlpInstance* inst) {
  if (!inst || !inst->comm) return 0;
  if (!inst->options || !inst->result || !nlpMSCommUsable(inst->comm)) return NLP_RC_TRANSFER;
  Collector c{};
  c.inst = inst;
  c.comm = inst->comm;
  c.log = inst->log;
  c.o = inst->options;
  c.bestObj = nlpMissingValue();
  c.bestViol = DBL_MAX;
  c.sign = 1.0;
  NlpMSDistHandlerSave save{};
  NlpHostCommOps* ops = c.comm->ops;
  if (ops->getMessageHandler && ops->setMessageHandler) {
    save.handler = ops->getMessageHandler(ops, &save.data);
    ops->setMessageHandler(ops, nullptr, nullptr);
    save.saved = 1;
  }
  const int32_t rc = collect(&c);
  if (save.saved) ops->setMessageHandler(ops, save.handler, save.data);
  return rc;
}
