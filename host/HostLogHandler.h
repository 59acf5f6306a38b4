// HostLogHandler.h - the host's log handler: the object the host puts in the
// environment record's `log` field.  It offers the five operations of the
// library's log-handler interface in slot order (message by id, print a
// formatted line, forward another journal, get journal, destroy) over one
// host journal.  Severities and levels 100 and 101 (table headings and rows)
// are issued and printed as they are; the journal renders them without a
// severity prefix.
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct HostLogHandler {
  NlpHostStatus (*message)(HostLogHandler* h, int64_t severity, int64_t id, ...);
  NlpHostStatus (*print)(HostLogHandler* h, int64_t level, const char16_t* fmt, int64_t flags,
                         ...);
  NlpHostStatus (*forward)(HostLogHandler* h, NlpHostJournal* other, int64_t ignored, void* last);
  NlpHostJournal* (*getJournal)(HostLogHandler* h);
  NlpHostStatus (*destroy)(HostLogHandler* h);
  NlpHostJournal* journal;
};

// A handler over `journal` (not owned); free with hostLogHandlerFree.
HostLogHandler* hostLogHandlerCreate(NlpHostJournal* journal);
// Frees the handler; tolerates null and nulls the caller's pointer.
void hostLogHandlerFree(HostLogHandler** handler);
