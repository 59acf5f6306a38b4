// HostJournal.h - the host's journals (the journal object of the services
// table).
//
// A journal records every line printed through it and every message issued
// through it (with level or severity and message id) so that tests can read
// them back, and writes each one, as UTF-8, to its sink when it has one (the
// command-line program gives the default journal stdout).  Messages are
// rendered from the host's message catalogue (HostMessages.h); a message
// shows its severity as a prefix in the sink ("NOTE: ", "WARNING: ",
// "ERROR: " for 2, 3, 4).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nlp_host.h"

struct HostJournalEntry {
  bool isMessage;       // false: a printed line
  int64_t level;        // print level, or message severity
  int64_t id;           // message id (0 for lines)
  std::u16string text;  // the rendered text, without severity prefix
};

// Creates a journal owned by the host; `svc` is the services table its owner
// record names (word 5), `sink` may be null.  Failure injection applies
// (hostJournalFailAfter); null on failure.
NlpHostJournal* hostJournalCreate(const char* name, NlpHostServices* svc, FILE* sink);

// Failure injection for tests: the k-th journal creation from now on (1 =
// the next one) fails; 0 switches it off.
void hostJournalFailAfter(int64_t k);

void hostJournalSetSink(NlpHostJournal* jnl, FILE* sink);
// Whether the journal keeps its entries (default yes); a journal that only
// prints, like the command-line program's, need not grow.
void hostJournalSetRecording(NlpHostJournal* jnl, bool recording);
// A copy of the recorded entries, oldest first.
std::vector<HostJournalEntry> hostJournalEntries(NlpHostJournal* jnl);
// All recorded texts, one per line, as UTF-8.
std::string hostJournalText(NlpHostJournal* jnl);
void hostJournalClear(NlpHostJournal* jnl);
// Number of journals alive (created and not yet destroyed), for leak tests.
int64_t hostJournalLiveCount();
