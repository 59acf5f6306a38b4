// rngHost.h - the random-number library's few calls into the host: the
// default journal (lines go out through nlpJournalPrint) and word 7 of the
// current task; the clock and the information record come from the shell's
// helpers (nlpClockElapsed, nlpHostSysInfo).
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "core/nlpHostHelpers.h"

// The host's default journal, or null.
inline NlpHostJournal* rngJournal() { return nlpHostServices ? nlpHostServices->defaultJournal : nullptr; }

// Prints one formatted wide line at level through the default journal;
// nothing when the host offers none.
template <typename... Args>
void rngPrint(int32_t level, const char16_t* fmt, Args... args) {
  NlpHostJournal* jnl = rngJournal();
  if (jnl && jnl->print) nlpJournalPrint(jnl, level, fmt, 0, args...);
}

// True when the host offers its system service (clock, records).
inline bool rngHasClock() { return nlpHostServices && nlpHostServices->systemService; }

// Word 7 of the current host task object; 0 when there is no task.
inline uint64_t rngTaskWord7() {
  NlpHostTask* task = nlpHostCurrentTask();
  return task ? task->word7 : 0;
}
