// nlpMSDist.cpp - begin, finish and decline of a solving node's distributed multistart
// (see nlpMSDist.h).
#include "multistart/nlpMSDist.h"

#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpInstance.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/nlpMSDistComm.h"

namespace {

// The longest warning fits: 42 units of opening text, up to 20 for a 64-bit node number, 18 for
// the middle, up to 11 for a 32-bit code and the full stop make 92. Both append helpers stop at
// this capacity, so a longer text would be cut, not overrun.
constexpr int32_t kWarningCapacity = 128;

// Appends ASCII text / a decimal int64 to a UTF-16 buffer of kWarningCapacity units.
void append(char16_t* buf, int32_t* len, const char* text) {
  while (*text && *len < kWarningCapacity) buf[(*len)++] = static_cast<char16_t>(*text++);
}
// Digits come out lowest first and are then copied backwards: 305 is stored as 5, 0, 3 and written
// as 305.
void appendInt(char16_t* buf, int32_t* len, int64_t v) {
  char digits[24];
  int32_t d = 0;
  // The negation is done in unsigned arithmetic because the smallest int64 has no positive
  // counterpart; -5 becomes 5 here.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // The test comes after the first digit so that zero is written as "0" and not as nothing.
  do {
    digits[d++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && d < 23);
  if (v < 0 && *len < kWarningCapacity) buf[(*len)++] = u'-';
  while (d > 0 && *len < kWarningCapacity) buf[(*len)++] = static_cast<char16_t>(digits[--d]);
}

}  // namespace

// Needs a usable communicator, which the caller has to check; only the log may be null. The result
// of the send is ignored, so a lost warning does not change the code being reported.
void nlpMSDistReportFailure(NlpInstance* inst, int32_t code) {
  NlpHostCommOps* ops = inst->comm->ops;
  const int64_t own = ops->ownNode(ops);
  if (inst->log)
    inst->log->print(inst->log, JNL_ERROR,
                     u"The distributed multistart failed on node %d with return code %d.", 0,
                     own, (int64_t)code);
  char16_t text[kWarningCapacity];
  int32_t len = 0;
  append(text, &len, "The distributed multistart failed on node ");
  appendInt(text, &len, own);
  append(text, &len, " with return code ");
  appendInt(text, &len, code);
  append(text, &len, ".");
  nlpMSCommSendText(inst->comm, NLP_MS_MSG_WARNING, text, len, ops->rootNode(ops));
}

namespace {

void saveHandler(NlpInstance* inst, NlpMSDistHandlerSave* save) {
  NlpHostCommOps* ops = inst->comm->ops;
  save->saved = 0;
  // Both operations are optional for a host. Without the pair, saved stays 0 and restoreHandler
  // does nothing.
  if (!ops->getMessageHandler || !ops->setMessageHandler) return;
  save->data = nullptr;
  save->handler = ops->getMessageHandler(ops, &save->data);
  ops->setMessageHandler(ops, nullptr, nullptr);
  save->saved = 1;
}

// Clearing saved makes a second call harmless.
void restoreHandler(NlpInstance* inst, NlpMSDistHandlerSave* save) {
  NlpHostCommOps* ops = inst->comm->ops;
  if (save->saved) ops->setMessageHandler(ops, save->handler, save->data);
  save->saved = 0;
}

bool usable(const NlpInstance* inst) { return inst && nlpMSCommUsable(inst->comm); }

}  // namespace

// The exchange runs even when failCode is set, because the other solving nodes wait for the lead's
// first word and would block without it. The host's handler stays removed after the return, on
// failure too, until nlpMSDistFinish gets the same save.
int32_t nlpMSDistBegin(NlpInstance* inst, int32_t technique, int32_t failCode,
                       NlpMSDistHandlerSave* save) {
  save->saved = 0;
  if (!usable(inst)) return NLP_RC_TRANSFER;
  saveHandler(inst, save);
  const int32_t rc =
      nlpMSDistExchange(inst, technique, failCode ? NLP_MS_LEAD_FAILED : NLP_MS_BOX_FOLLOWS);
  // The caller's own failure outranks that of the exchange: failCode 5 with an exchange result of
  // 6 returns 5.
  return failCode ? failCode : rc;
}

// The order matters: the gather may still send a warning to the root, the done message must come
// after it, and the host's handler returns only when the protocol's messages are through. runCode
// goes into the gather, so code already combines both results.
int32_t nlpMSDistFinish(NlpInstance* inst, int32_t runCode, NlpMSDistHandlerSave* save) {
  if (!usable(inst)) return runCode ? runCode : NLP_RC_TRANSFER;
  const int32_t code = nlpMSClusterGather(inst, nullptr, runCode);
  NlpHostCommOps* ops = inst->comm->ops;
  nlpMSCommSendI32(inst->comm, NLP_MS_MSG_NODE_DONE, ops->rootNode(ops));
  restoreHandler(inst, save);
  // Only a status still at 0 is replaced; one that the run or the gather has set stays.
  if (code != 0 && inst->result && inst->result->soln_status == 0)
    inst->result->soln_status = NLP_STATUS_FAILURE;
  return code;
}

// Takes this node through the whole protocol without a run, so that its peers are not left waiting
// in the exchange or the gather.
int32_t nlpMSDistDecline(NlpInstance* inst, int32_t runCode) {
  if (!usable(inst)) return runCode ? runCode : NLP_RC_TRANSFER;
  NlpMSDistHandlerSave save{};
  saveHandler(inst, &save);
  const int32_t exchanged = nlpMSDistExchange(inst, 0, NLP_MS_NO_BOX);
  return nlpMSDistFinish(inst, runCode ? runCode : exchanged, &save);
}

int32_t nlpMSDistSendLogRecord(NlpInstance* inst, const NlpMSLogRecord* rec) {
  if (!usable(inst)) return NLP_RC_TRANSFER;
  NlpHostCommOps* ops = inst->comm->ops;
  const int64_t root = ops->rootNode(ops);
  int32_t rc = nlpMSCommSendI32(inst->comm, NLP_MS_MSG_LOG_ROW, root);
  // The record follows only when its kind went out.
  if (rc == 0) rc = nlpMSCommSend(inst->comm, rec, NLP_MS_LOG_RECORD_BYTES, root);
  return rc;
}
