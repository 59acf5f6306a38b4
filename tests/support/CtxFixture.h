// CtxFixture.h - a solve context for unit tests: a real host pool, a log
// handler over a recording host journal, the host services table installed.
#pragma once

#include <string>

#include "host/HostJournal.h"
#include "host/HostLogHandler.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"

struct CtxFixture {
  NlpHostPool* pool = nullptr;
  NlpHostJournal* journal = nullptr;
  HostLogHandler* log = nullptr;
  NlpContext ctx{};

  CtxFixture() {
    nlpHostServices = hostServices();
    pool = hostPoolCreate("test solver pool");
    journal = hostJournalCreate("test journal", hostServices(), nullptr);
    log = hostLogHandlerCreate(journal);
    ctx.pool = pool;
    ctx.log = reinterpret_cast<JnlLogHandler*>(log);
    ctx.stopTest = nlpCtxStopTest;
  }
  ~CtxFixture() {
    hostLogHandlerFree(&log);
    if (journal) journal->destroy(journal);
    pool->destroy(pool);
  }
  CtxFixture(const CtxFixture&) = delete;
  CtxFixture& operator=(const CtxFixture&) = delete;

  std::string text() const { return hostJournalText(journal); }
  int64_t blocks() const { return hostPoolBlockCount(pool); }
};
