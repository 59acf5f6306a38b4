// NlpExcFrame.cpp - the exception handler every frame registers, the one routine that runs a
// protected region, and the report of a trapped exception.
//
// Protocol: nlpExcRun pushes nlpExcHandler with the frame on the task and runs the region.
// When the host offers an exception to the frame, the handler declines (3) a class the
// frame does not accept; otherwise it stores the code, collects the traceback when the
// frame has a buffer, and resumes at the frame through the task: the host throws
// NlpHostResume{frame->jump}, which unwinds the region's C++ frames to nlpExcRun.  The
// handler is popped on every path out of the region.
#include "core/NlpExcFrame.h"

#include "core/JnlLogHandler.h"
#include "core/nlpHostHelpers.h"
#include "nlp_messages.h"

namespace {

constexpr int32_t kTracebackLines = 30;
constexpr char kTracebackSep[] = "\n    ";  // a line break and four blanks

}  // namespace

int32_t nlpExcClass(int64_t code) {
  return (code >= 0 && code < 64 && ((0xc0eull >> code) & 1u)) ? 1 : 2;
}

void nlpExcFrameInit(NlpExcFrame* frame, int32_t acceptMask, JnlLogHandler* log) {
  frame->acceptMask = acceptMask;
  frame->jump = nullptr;
  frame->code = 0;
  frame->traceback = nullptr;
  frame->tracebackCap = 0;
  frame->tracebackLen = 0;
  frame->log = log;
}

extern "C" int32_t nlpExcHandler(NlpHostTask* task, NlpExcFrame* frame, int64_t code) {
  if ((frame->acceptMask & nlpExcClass(code)) == 0) return 3;
  frame->code = static_cast<int32_t>(code);
  if (frame->traceback) {
    int64_t used = 0;
    nlpTracebackCollect(task, kTracebackLines, frame->traceback, frame->tracebackCap, &used,
                        kTracebackSep, sizeof(kTracebackSep) - 1);
    frame->tracebackLen = used;
  }
  task->resume(task, frame->jump);
  return 2;
}

int32_t nlpExcRun(NlpExcFrame* frame, NlpHostTask* task, void (*body)(void*), void* data) {
  if (!task) task = nlpHostCurrentTask();
  if (!task || !task->pushHandler) return NLP_EXC_NO_PUSH;
  frame->jump = frame;
  void* registration = task->pushHandler(task, nlpExcHandler, frame, 0);
  if (!registration) return NLP_EXC_NO_PUSH;
  try {
    body(data);
  } catch (const NlpHostResume& resume) {
    task->popHandler(task, registration);
    if (resume.jump != frame->jump) throw;  // another frame's: pass it on
    nlpExcRecovered();
    return NLP_EXC_TRAPPED;
  } catch (...) {
    task->popHandler(task, registration);
    throw;
  }
  task->popHandler(task, registration);
  return NLP_EXC_NONE;
}

void nlpExcReport(NlpExcFrame* frame) {
  JnlLogHandler* log = frame->log;
  if (!frame->traceback || !log) return;
  log->print(log, JNL_ERROR, u"An exception was encountered: exception code = %d.", 0,
             frame->code);
  NlpHostJournal* jnl = log->getJournal(log);
  if (jnl && jnl->messageText) {
    char16_t text[128];
    int64_t length = 0;
    uint32_t id = NLP_HOST_MSG_EXC_DESCRIPTION + static_cast<uint32_t>(frame->code);
    if (nlpJournalMessageText(jnl, id, text, 128, &length) == 0) {
      if (length < 0) length = 0;
      if (length > 127) length = 127;
      text[length] = 0;
      log->print(log, 0, u"Exception code description: '%*s'.", 0,
                 static_cast<int32_t>(length), text);
    }
  }
  log->print(log, 0, u"Traceback is as follows:", 0);
  int64_t len = frame->tracebackLen;
  if (len > frame->tracebackCap) len = frame->tracebackCap;
  if (len < 0) len = 0;
  // With a precision: the traceback buffer is not terminated.
  log->print(log, 0, u"    %.*hs", 0, static_cast<int32_t>(len), frame->traceback);
}
