// rngHost.cpp - the random-number library's calls into the host services
// table: default journal, clock, information record and current task.
#include "rng/rngHost.h"

#include "nlp_host.h"

// Wraps the host services table so that a missing table, service, journal or task gives null, zero
// or no output instead of a call through a null pointer. A nonzero status from the system service
// also becomes zero, so callers cannot tell a failed reading from a real zero.
NlpHostJournal* rngJournal() {
  return nlpHostServices ? nlpHostServices->defaultJournal : nullptr;
}

void rngPrint(int32_t level, const char16_t* fmt, ...) {
  NlpHostJournal* jnl = rngJournal();
  if (!jnl || !jnl->print) return;
  // The argument list is opened only after the journal check, so the early return owes no va_end.
  va_list ap;
  va_start(ap, fmt);
  jnl->print(jnl, level, fmt, 0, ap);
  va_end(ap);
}

bool rngHasClock() { return nlpHostServices && nlpHostServices->systemService; }

double rngClock() {
  if (!rngHasClock()) return 0.0;
  double v[2] = {0.0, 0.0};
  if (nlpHostServices->systemService(16, v, 0x10800000u) != 0) return 0.0;
  return v[0] - v[1];
}

uint64_t rngHostInfoWord5() {
  if (!rngHasClock()) return 0;
  uint64_t info[25] = {};
  if (nlpHostServices->systemService(8, info, 0x10000000u) != 0) return 0;
  return info[5];
}

uint64_t rngTaskWord7() {
  if (!nlpHostServices || !nlpHostServices->currentTask) return 0;
  NlpHostTask* task = nlpHostServices->currentTask(nlpHostServices);
  if (!task) return 0;
  return task->word7;
}
