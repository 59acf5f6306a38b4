// nlpMSDistComm.h - message kinds of the distributed multistart and the typed transfers
// over the host's communicator (NlpHostComm, include/nlp_host.h).
//
// Every message starts with a 4-byte int32 kind sent as its own transfer; the payload
// follows in the transfers of its kind.  A transfer is one send matched by one receive of
// exactly the same byte count: the host's receive fails (and consumes the send) when the
// counts differ, so a malformed stream shows as a failed receive, never as a misread.
#pragma once

#include <cstdint>

#include "nlp_host.h"

enum : int32_t {
  NLP_MS_MSG_NOTE = 11,          // lead -> root: int64 L, L UTF-16 units; printed at level 2
  NLP_MS_MSG_WARNING = 12,       // a node -> root: the same, printed at level 3
  NLP_MS_MSG_LOG_ROW = 14,       // solving node -> root: one 80-byte NlpMSLogRecord
  NLP_MS_MSG_NODE_DONE = 15,     // solving node -> root: the node has finished
  NLP_MS_MSG_SUMMARY = 16,       // node -> lead, lead -> root: one 48-byte NlpMSSummaryRecord
  NLP_MS_MSG_NO_SOLUTION = 17,   // node -> lead: no valid solution (no answer follows)
  NLP_MS_MSG_SEND_SOLUTION = 18, // lead -> best node: answer int64 S, then S bytes
  NLP_MS_MSG_NOT_WANTED = 19,    // lead -> a node that sent 16: its solution is not wanted
};

// The exchange's first word from the lead to every other solving node.
enum : int32_t {
  NLP_MS_BOX_FOLLOWS = 0,  // the box (8n + 8n bytes) and the seed (4 bytes) follow
  NLP_MS_NO_BOX = 1,       // the lead runs no distributed multistart: nothing follows
  NLP_MS_LEAD_FAILED = 2,  // the lead's exchange failed: nothing follows
};

// Longest note or warning text the root accepts, in UTF-16 units.
constexpr int64_t NLP_MS_MAX_TEXT = 4096;

// One transfer of bytes to node / from node: 0, or NLP_RC_TRANSFER (6).
int32_t nlpMSCommSend(NlpHostComm* comm, const void* buffer, int64_t bytes, int64_t node);
int32_t nlpMSCommRecv(NlpHostComm* comm, void* buffer, int64_t bytes, int64_t node);
// A little-endian int32 / int64 as one transfer of 4 / 8 bytes.
int32_t nlpMSCommSendI32(NlpHostComm* comm, int32_t value, int64_t node);
int32_t nlpMSCommRecvI32(NlpHostComm* comm, int32_t* value, int64_t node);
int32_t nlpMSCommSendI64(NlpHostComm* comm, int64_t value, int64_t node);
int32_t nlpMSCommRecvI64(NlpHostComm* comm, int64_t* value, int64_t node);
// n doubles as one transfer of 8n bytes (n = 0: a transfer of 0 bytes), in the machine's
// own IEEE 754 layout, which is little-endian on every host this builds for (checked at
// compile time).
int32_t nlpMSCommSendDoubles(NlpHostComm* comm, const double* v, int32_t n, int64_t node);
int32_t nlpMSCommRecvDoubles(NlpHostComm* comm, double* v, int32_t n, int64_t node);
// Kind 11 or 12 with its text: the kind, int64 length, then length UTF-16 units (units are
// sent in the machine's order, little-endian on every supported host).
int32_t nlpMSCommSendText(NlpHostComm* comm, int32_t kind, const char16_t* text, int64_t length,
                          int64_t node);
// True when comm offers every operation the protocol calls (send, receive, own node, root
// node, node count, wait for any node); a communicator without them takes no part.
bool nlpMSCommUsable(const NlpHostComm* comm);
// Waits for a message from any node: its source in *source; 0 or NLP_RC_TRANSFER.
int32_t nlpMSCommWaitAny(NlpHostComm* comm, int64_t* source);
