// JnlLogHandler.cpp - the library's log handler over a host journal.
//
// Creation takes {journal, pool or null, flags}: without a pool the handler makes its own
// pool "JnlLogHandler"; with the flag 0x80000000 it attaches a message source of the
// sibling zvtexts2 (the solve contexts never ask for one).  Messages of severity 100/101
// are formatted through the source (or issued at severity 1 without one); prints of level
// 100/101 go out at level 1; everything else goes to the journal unchanged.
#include "core/JnlLogHandler.h"

#include "core/nlpHostHelpers.h"

namespace {

constexpr int64_t kSourceBuffer = 1024;  // wide characters of a formatted message

NlpHostStatus vmessage(JnlLogHandler* h, int64_t severity, int64_t id, va_list args) {
  NlpHostJournal* jnl = h->journal;
  if (severity == JNL_TABLE_HEAD || severity == JNL_TABLE_ROW) {
    if (!h->msgSource) return jnl->message(jnl, 1, id, args);
    char16_t buffer[kSourceBuffer];
    int64_t length = 0;
    NlpHostStatus st =
        h->msgSource->format(h->msgSource, jnl, id, buffer, kSourceBuffer, &length, args);
    if (st != 0 && st != NLP_HOST_TRUNCATED) return st;
    if (length > kSourceBuffer) length = kSourceBuffer;
    if (length < 0) length = 0;
    return nlpJournalPrint(jnl, 1, u"%.*S", 4, static_cast<int32_t>(length), buffer);
  }
  return jnl->message(jnl, severity, id, args);
}

// Destroys what a handler holds besides its block: source, then extension.
void releaseTexts(JnlLogHandler* h) {
  if (h->msgSource) h->msgSource->destroy(h->msgSource);
  h->msgSource = nullptr;
  if (h->textsExt) h->textsExt->release(h->textsExt);
  h->textsExt = nullptr;
}

// Frees the handler: its own pool destroyed, or the block freed into the caller's pool.
void freeHandler(JnlLogHandler* h) {
  NlpHostPool* pool = h->pool;
  if (h->ownsPool)
    pool->destroy(pool);
  else
    pool->free(pool, h);
}

}  // namespace

JnlLogHandler* nlpJnlLogHandlerCreate(const JnlLogHandlerSpec* spec) {
  NlpHostServices* svc = nlpHostServices;
  if (!spec || !spec->journal) return nullptr;
  NlpHostPool* pool = spec->pool;
  bool own = false;
  if (!pool) {
    if (!svc || !svc->createPool) return nullptr;
    NlpHostAttr3 attr = {};
    attr.w[0] = 1;
    pool = svc->createPool(svc, &attr, nullptr, "JnlLogHandler");
    if (!pool) return nullptr;
    own = true;
  }
  JnlLogHandler* h =
      static_cast<JnlLogHandler*>(pool->allocate(pool, sizeof(JnlLogHandler), NLP_POOL_ZERO));
  if (!h) {
    if (own) pool->destroy(pool);
    return nullptr;
  }
  h->message = nlpJnlLogMessage;
  h->print = nlpJnlLogPrint;
  h->forward = nlpJnlLogForward;
  h->getJournal = nlpJnlLogGetJournal;
  h->destroy = nlpJnlLogDestroy;
  h->journal = spec->journal;
  h->pool = pool;
  h->ownsPool = own ? 1 : 0;
  if (spec->flags & 0x80000000u) {
    if (svc && svc->loadExtension) h->textsExt = svc->loadExtension(svc, u"zvtexts2", 8, 0);
    if (h->textsExt) {
      auto create = reinterpret_cast<NlpTextsCreateFn>(
          nlpHostExtOp(h->textsExt, NLP_TEXTS_CREATE_SOURCE));
      void* record[2] = {reinterpret_cast<void*>(static_cast<uintptr_t>(spec->flags & 1u)),
                         nlpCallSelf(spec->journal)};
      if (create) h->msgSource = create(h->textsExt, record, 0, 1, 0, 0);
    }
    if (!h->textsExt || !h->msgSource) {
      releaseTexts(h);
      freeHandler(h);
      return nullptr;
    }
  }
  return h;
}

NlpHostStatus nlpJnlLogMessage(JnlLogHandler* h, int64_t severity, int64_t id, ...) {
  va_list ap;
  va_start(ap, id);
  NlpHostStatus st = vmessage(h, severity, id, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJnlLogPrint(JnlLogHandler* h, int64_t level, const char16_t* fmt,
                             int64_t flags, ...) {
  if (level == JNL_TABLE_HEAD || level == JNL_TABLE_ROW) level = 1;
  va_list ap;
  va_start(ap, flags);
  NlpHostStatus st = h->journal->print(h->journal, level, fmt, flags, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJnlLogForward(JnlLogHandler* h, NlpHostJournal* other, int64_t, void* last) {
  return h->journal->append(h->journal, other, 1, last);
}

NlpHostJournal* nlpJnlLogGetJournal(JnlLogHandler* h) { return h->journal; }

NlpHostStatus nlpJnlLogDestroy(JnlLogHandler* h) {
  if (!h) return 0;
  releaseTexts(h);
  freeHandler(h);
  return 0;
}
