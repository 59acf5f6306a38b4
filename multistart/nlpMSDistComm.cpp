// nlpMSDistComm.cpp - typed transfers of the distributed multistart (see nlpMSDistComm.h).
#include "multistart/nlpMSDistComm.h"

#include <bit>

#include "nlp_records.h"
#include "multistart/nlpMSWire.h"

// Doubles and UTF-16 text are sent straight from memory, so both ends must share this byte order.
static_assert(std::endian::native == std::endian::little,
              "the wire formats are the host's native little-endian layout");

// Any nonzero answer of the host becomes the one transfer code, so callers cannot tell a refused
// argument from a failed send.
int32_t nlpMSCommSend(NlpHostComm* comm, const void* buffer, int64_t bytes, int64_t node) {
  if (!comm || !comm->ops || bytes < 0) return NLP_RC_TRANSFER;
  return comm->ops->send(comm->ops, buffer, bytes, node, 0) == 0 ? 0 : NLP_RC_TRANSFER;
}

int32_t nlpMSCommRecv(NlpHostComm* comm, void* buffer, int64_t bytes, int64_t node) {
  if (!comm || !comm->ops || bytes < 0) return NLP_RC_TRANSFER;
  return comm->ops->receive(comm->ops, buffer, bytes, node, 0) == 0 ? 0 : NLP_RC_TRANSFER;
}

int32_t nlpMSCommSendI32(NlpHostComm* comm, int32_t value, int64_t node) {
  uint8_t b[4];
  nlpWirePutI32(b, value);
  return nlpMSCommSend(comm, b, 4, node);
}

// On failure *value is left untouched, so callers give it a start value first.
int32_t nlpMSCommRecvI32(NlpHostComm* comm, int32_t* value, int64_t node) {
  uint8_t b[4];
  const int32_t rc = nlpMSCommRecv(comm, b, 4, node);
  if (rc == 0) *value = nlpWireGetI32(b);
  return rc;
}

int32_t nlpMSCommSendI64(NlpHostComm* comm, int64_t value, int64_t node) {
  uint8_t b[8];
  nlpWirePutI64(b, value);
  return nlpMSCommSend(comm, b, 8, node);
}

int32_t nlpMSCommRecvI64(NlpHostComm* comm, int64_t* value, int64_t node) {
  uint8_t b[8];
  const int32_t rc = nlpMSCommRecv(comm, b, 8, node);
  if (rc == 0) *value = nlpWireGetI64(b);
  return rc;
}

int32_t nlpMSCommSendDoubles(NlpHostComm* comm, const double* v, int32_t n, int64_t node) {
  if (n < 0) return NLP_RC_TRANSFER;
  // The count is widened before the multiplication: 300,000,000 doubles are 2,400,000,000 bytes,
  // more than an int32 holds.
  return nlpMSCommSend(comm, v, 8 * static_cast<int64_t>(n), node);
}

int32_t nlpMSCommRecvDoubles(NlpHostComm* comm, double* v, int32_t n, int64_t node) {
  if (n < 0) return NLP_RC_TRANSFER;
  return nlpMSCommRecv(comm, v, 8 * static_cast<int64_t>(n), node);
}

// The length travels in UTF-16 units but the text in bytes, so 100 units are announced as 100 and
// sent as 200 bytes. A length of 0 still sends an empty third transfer, which keeps the receiver's
// count of transfers in step. The first failure ends the sequence.
int32_t nlpMSCommSendText(NlpHostComm* comm, int32_t kind, const char16_t* text, int64_t length,
                          int64_t node) {
  if (length < 0) length = 0;
  int32_t rc = nlpMSCommSendI32(comm, kind, node);
  if (rc == 0) rc = nlpMSCommSendI64(comm, length, node);
  if (rc == 0) rc = nlpMSCommSend(comm, text, 2 * length, node);
  return rc;
}

// The message handler operations are not required here; saveHandler copes without them.
bool nlpMSCommUsable(const NlpHostComm* comm) {
  const NlpHostCommOps* ops = comm ? comm->ops : nullptr;
  return ops && ops->send && ops->receive && ops->ownNode && ops->rootNode && ops->nodeCount &&
         ops->waitAny;
}

// With a null communicator *source is not written; otherwise it is -1 until the host names a node.
int32_t nlpMSCommWaitAny(NlpHostComm* comm, int64_t* source) {
  if (!comm || !comm->ops) return NLP_RC_TRANSFER;
  static const int64_t attrs[5] = {3, 0, 0, 0, 5};
  int64_t word = 0;
  *source = -1;
  return comm->ops->waitAny(comm->ops, source, &word, 1, -1, attrs) == 0 ? 0 : NLP_RC_TRANSFER;
}
