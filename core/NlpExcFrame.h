// NlpExcFrame.h - exception frames: protected regions on the current host task.
//
// A frame lives on the caller's stack, one per protected region.  nlpExcRun pushes
// nlpExcHandler with the frame on the task, runs the region, and pops on every path.  When
// a host or processor exception (or a structured exception raised by nlpPow/nlpExp) is
// offered to the frame and its class is in the frame's accept mask, the handler stores the
// code and resumes at the frame: the host throws NlpHostResume{frame->jump}, which nlpExcRun
// catches (an NlpHostResume for another frame passes through), then calls nlpExcRecovered.
// No setjmp/longjmp: C++ frames of the region unwind normally.
#pragma once

#include <cstdint>
#include <type_traits>

#include "nlp_host.h"

struct JnlLogHandler;

extern "C" {

struct NlpExcFrame {
  int32_t acceptMask;     // exception classes taken: 1, 2 or 3 (both)
  void* jump;             // identity of the resumption point (set by nlpExcRun)
  int32_t code;           // the exception code caught
  char* traceback;        // narrow buffer or null
  int64_t tracebackCap;   // its capacity in bytes
  int64_t tracebackLen;   // bytes collected
  JnlLogHandler* log;     // where a report goes
};

// Handler pushed with every frame: 3 = declined, 2 = taken (it resumes, so a taking call
// does not return normally).
int32_t nlpExcHandler(NlpHostTask* task, NlpExcFrame* frame, int64_t code);

}  // extern "C"

// Results of nlpExcRun.
enum : int32_t {
  NLP_EXC_NONE = 0,      // the region ran to its end
  NLP_EXC_TRAPPED = 1,   // an exception was trapped; frame->code holds it
  NLP_EXC_NO_PUSH = -1,  // no task or the push failed; the region did not run
};

// Exception class of a code: 1 for codes 1, 2, 3, 10, 11; 2 for every other code.
int32_t nlpExcClass(int64_t code);

// Fills a frame: accept mask, the log handler, null traceback fields, code 0.
void nlpExcFrameInit(NlpExcFrame* frame, int32_t acceptMask, JnlLogHandler* log);

// Runs body(data) as a protected region on task (null = the calling thread's current task,
// services position 11).  The frame must have been filled (nlpExcFrameInit); its jump is set
// here.  Returns NLP_EXC_NONE, NLP_EXC_TRAPPED (after nlpExcRecovered was called) or
// NLP_EXC_NO_PUSH.  The handler is popped on every path, also when another frame's resume
// passes through.
int32_t nlpExcRun(NlpExcFrame* frame, NlpHostTask* task, void (*body)(void* data), void* data);

// The same with any callable: nlpExcProtect(&frame, nullptr, [&] { ... }).
template <class F>
int32_t nlpExcProtect(NlpExcFrame* frame, NlpHostTask* task, F&& body) {
  using Fn = std::remove_reference_t<F>;
  return nlpExcRun(frame, task, [](void* d) { (*static_cast<Fn*>(d))(); },
                   const_cast<void*>(static_cast<const void*>(&body)));
}

// Prints the report of a trapped exception through frame->log (nothing when the frame has
// no traceback buffer or no log handler).  Callers ask for it when runFlag > 2.
void nlpExcReport(NlpExcFrame* frame);
