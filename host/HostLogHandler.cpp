// HostLogHandler.cpp - the environment's log handler over a host journal.
#include "host/HostLogHandler.h"

#include <cstdarg>

#include "host/HostStatus.h"

namespace {

// Turns the library's variadic log calls into the journal's va_list calls and returns the
// journal's status unchanged. A null handler or journal is answered with a bad-argument status,
// before any argument list is opened. The journal is borrowed, so freeing the handler leaves it
// alive.
NlpHostStatus logMessage(HostLogHandler* h, int64_t severity, int64_t id, ...) {
  if (!h || !h->journal) return HOST_STATUS_BAD_ARGUMENT;
  va_list ap;
  va_start(ap, id);
  NlpHostStatus st = h->journal->message(h->journal, severity, id, ap);
  va_end(ap);
  return st;
}

NlpHostStatus logPrint(HostLogHandler* h, int64_t level, const char16_t* fmt, int64_t flags, ...) {
  if (!h || !h->journal) return HOST_STATUS_BAD_ARGUMENT;
  va_list ap;
  va_start(ap, flags);
  NlpHostStatus st = h->journal->print(h->journal, level, fmt, flags, ap);
  va_end(ap);
  return st;
}

// The third argument is ignored, and append always receives 1 in its place.
NlpHostStatus logForward(HostLogHandler* h, NlpHostJournal* other, int64_t, void* last) {
  if (!h || !h->journal) return HOST_STATUS_BAD_ARGUMENT;
  return h->journal->append(h->journal, other, 1, last);
}

NlpHostJournal* logGetJournal(HostLogHandler* h) { return h ? h->journal : nullptr; }

// The host owns its handler: the library's destroy leaves it alone.
NlpHostStatus logDestroy(HostLogHandler*) { return 0; }

}  // namespace

HostLogHandler* hostLogHandlerCreate(NlpHostJournal* journal) {
  // The initialisers are positional and must keep the struct's field order, which is the slot
  // order the library calls by.
  return new HostLogHandler{logMessage, logPrint, logForward, logGetJournal, logDestroy, journal};
}

void hostLogHandlerFree(HostLogHandler** handler) {
  if (!handler) return;
  delete *handler;
  *handler = nullptr;
}
