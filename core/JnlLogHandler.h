// JnlLogHandler.h - the log-handler interface every context prints through.
//
// A handler is a record whose first five words are its operations (the environment's
// handler offers the same five in the same order); the library's own handlers
// (nlpJnlLogHandlerCreate) write into a host journal.  Severities: 0 plain lines, 2 notes,
// 3 clean-up and trapped-exception notes, 4 errors; 100 and 101 mark a host catalogue
// message formatted with arguments (table headings and rows).  A null handler is silent:
// every caller tests it before calling.
#pragma once

#include <cstdint>

#include "nlp_host.h"

extern "C" {

struct JnlLogHandler {
  // message by host catalogue id: (handler, severity, id, arguments...) -> status
  NlpHostStatus (*message)(JnlLogHandler* h, int64_t severity, int64_t id, ...);
  // formatted wide text: (handler, level, wide format, flags word, arguments...) -> status
  NlpHostStatus (*print)(JnlLogHandler* h, int64_t level, const char16_t* fmt, int64_t flags,
                         ...);
  // forward another journal's text: (handler, other journal, ignored, last) -> status
  NlpHostStatus (*forward)(JnlLogHandler* h, NlpHostJournal* other, int64_t ignored,
                           void* last);
  NlpHostJournal* (*getJournal)(JnlLogHandler* h);
  NlpHostStatus (*destroy)(JnlLogHandler* h);
  NlpHostJournal* journal;      // the journal written to
  NlpHostPool* pool;            // the pool holding the handler
  uint8_t ownsPool;             // 1 when the handler made its own pool
  NlpHostExtension* textsExt;   // zvtexts2, or null
  NlpHostMsgSource* msgSource;  // message source of zvtexts2, or null
};

// Creation record of nlpJnlLogHandlerCreate.
struct JnlLogHandlerSpec {
  NlpHostJournal* journal;
  NlpHostPool* pool;  // null: the handler makes its own pool "JnlLogHandler"
  uint32_t flags;     // 0x80000000: attach a zvtexts2 message source (bit 0 passed to it)
};

}  // extern "C"

// Severities and levels.
enum : int32_t {
  JNL_PLAIN = 0,
  JNL_NOTE = 2,
  JNL_CLEANUP = 3,
  JNL_ERROR = 4,
  JNL_TABLE_HEAD = 100,
  JNL_TABLE_ROW = 101,
};

// Creates a handler over spec->journal.  Returns null when the own pool, the block or the
// message source cannot be made; nothing is left behind then.
JnlLogHandler* nlpJnlLogHandlerCreate(const JnlLogHandlerSpec* spec);

// The five operations (also reachable through the handler's slots).
NlpHostStatus nlpJnlLogMessage(JnlLogHandler* h, int64_t severity, int64_t id, ...);
NlpHostStatus nlpJnlLogPrint(JnlLogHandler* h, int64_t level, const char16_t* fmt,
                             int64_t flags, ...);
NlpHostStatus nlpJnlLogForward(JnlLogHandler* h, NlpHostJournal* other, int64_t ignored,
                               void* last);
NlpHostJournal* nlpJnlLogGetJournal(JnlLogHandler* h);
NlpHostStatus nlpJnlLogDestroy(JnlLogHandler* h);
