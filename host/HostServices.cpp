// HostServices.cpp - builds the services table from the host's parts.
#include "host/HostServices.h"

#include <cstring>

#include "host/HostFormat.h"
#include "host/HostJournal.h"
#include "host/HostOptions.h"
#include "host/HostPool.h"
#include "host/HostSiblings.h"
#include "host/HostStatus.h"
#include "host/HostSystem.h"
#include "host/HostTask.h"

namespace {

// Builds the services table once, on the first hostServices() call, and hands out the same table
// from then on. The svc functions adapt the table's signatures to the host's own create functions
// and leave out the arguments these do not take; functions that already match go in directly. The
// default journal is made last, since it receives the table's address and the other positions are
// filled by then.
NlpHostEvent* svcCreateEvent(NlpHostServices*, const NlpHostAttr3*, int64_t, const char* name) {
  return hostEventCreate(name);
}
NlpHostLock* svcCreateLock(NlpHostServices*, const NlpHostAttr3*, int64_t, const char* name) {
  return hostLockCreate(name);
}
NlpHostJournal* svcCreateJournal(NlpHostServices* svc, const NlpHostAttr10*, int64_t,
                                 const char* name) {
  return hostJournalCreate(name, svc, nullptr);
}
NlpHostPool* svcCreatePool(NlpHostServices*, const NlpHostAttr3*, void*, const char* name) {
  return hostPoolCreate(name);
}
NlpHostThread* svcStartThread(NlpHostServices*, NlpHostThreadStart* start, int64_t,
                              const char* name) {
  return hostThreadStart(start, name);
}
NlpHostTask* svcCurrentTask(NlpHostServices*) { return hostCurrentTask(); }

NlpHostStatus svcJournalFormat(NlpHostServices*, void* record[2], const char16_t* fmt,
                               int64_t fmtLength, char16_t* buffer, int64_t capacity,
                               int64_t* outLength, int64_t, va_list args) {
  (void)record;
  // Formatted in full first, so hostCopyText can compare the whole length with the capacity and
  // report a cut.
  std::u16string text;
  hostFormatV(fmt, fmtLength, args, text);
  return hostCopyText(text, buffer, capacity, outLength);
}

NlpHostServices* buildTable() {
  static NlpHostServices t;
  // Positions not assigned below stay null. The loop at the end also relies on defaultJournal
  // starting as null.
  std::memset(&t, 0, sizeof t);
  t.createEvent = svcCreateEvent;
  t.createLock = svcCreateLock;
  t.createJournal = svcCreateJournal;
  t.createPool = svcCreatePool;
  t.loadExtension = hostLoadExtension;
  t.startThread = svcStartThread;
  t.currentTask = svcCurrentTask;
  t.optionExists = hostOptionExists;
  t.zvNameValueGet = hostNameValueGet;
  t.zvNameValueSet = hostNameValueSet;
  t.caseMap = hostCaseMap();
  t.systemService = hostSystemService;
  t.textConv = hostTextConv();
  t.fallbackTask = hostFallbackTask();
  t.system = hostSystemObject();
  t.journalFormat = svcJournalFormat;
  // Retried: a failure injected for tests must not cost the default journal.
  while (!t.defaultJournal) t.defaultJournal = hostJournalCreate("host default journal", &t, nullptr);
  return &t;
}

}  // namespace

NlpHostServices* hostServices() {
  // The initialiser runs once even if several threads make the first call. Nothing buildTable
  // calls may call hostServices() itself, as that would re-enter the unfinished initialisation.
  static NlpHostServices* table = buildTable();
  return table;
}

NlpHostJournal* hostDefaultJournal() { return hostServices()->defaultJournal; }
