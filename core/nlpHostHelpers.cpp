// nlpHostHelpers.cpp - the small host-service helpers of nlpHostHelpers.h.
//
// Everything here reaches the host through the process-wide services table
// (nlpHostServices) or through the object it is given; no state is kept.  Each helper that
// needs the table and finds it null answers as if the service had failed.
#include "core/nlpHostHelpers.h"

#include <cstring>

namespace {

// System service 16 (flags 0x10800000): two clock doubles r0, r1.  False when unavailable.
bool readClock(double r[2]) {
  r[0] = 0.0;
  r[1] = 0.0;
  if (!nlpHostServices || !nlpHostServices->systemService) return false;
  return nlpHostServices->systemService(16, r, 0x10800000u) == 0;
}

// State of one traceback walk (see nlpTracebackCollect).
struct TracebackState {
  char* pos;          // write position
  int64_t remaining;  // bytes left in the buffer
  const char* sep;    // separator or null
  int64_t sepLength;  // 0 when either is missing
  bool started;       // a line was taken
  int64_t count;      // lines taken
  int64_t budget;     // line budget, < 0 = unlimited
};

// Line function of the walk: takes one narrow line into the buffer.
void tracebackLine(const char* line, void* data) {
  TracebackState* st = static_cast<TracebackState*>(data);
  int64_t len = nlpStrLen(line);
  if (len == 0 || st->remaining <= 0) return;
  if (st->budget >= 0 && st->count >= st->budget) return;
  if (st->started && st->sepLength > 0) {
    int64_t k = st->sepLength < st->remaining ? st->sepLength : st->remaining;
    std::memcpy(st->pos, st->sep, static_cast<size_t>(k));
    st->pos += k;
    st->remaining -= k;
    if (st->remaining <= 0) return;  // the separator exhausted the buffer
  }
  int64_t k = len < st->remaining ? len : st->remaining;
  std::memcpy(st->pos, line, static_cast<size_t>(k));
  st->pos += k;
  st->remaining -= k;
  st->started = true;
  st->count++;
}

}  // namespace

int64_t nlpStrLen(const char* s) { return s ? static_cast<int64_t>(std::strlen(s)) : 0; }

int64_t nlpWStrLen(const char16_t* s) {
  if (!s) return 0;
  int64_t n = 0;
  while (s[n]) n++;
  return n;
}

double nlpFabs(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  b &= ~(uint64_t(1) << 63);
  std::memcpy(&x, &b, sizeof b);
  return x;
}

NlpHostStatus nlpHostSysInfo(uint64_t* record25) {
  if (!nlpHostServices || !nlpHostServices->systemService) return NLP_HOST_NO_TASK;
  return nlpHostServices->systemService(8, record25, 0x10000000u);
}

int32_t nlpExcRecovered() {
  int32_t word = 0;
  if (nlpHostServices && nlpHostServices->systemService)
    nlpHostServices->systemService(33, &word, 0x10000000u);
  return word;
}

double nlpClock(double* second) {
  double r[2];
  readClock(r);
  if (second) *second = 0.0 - r[1];
  return r[0];
}

double nlpClockElapsed() {
  double r[2];
  readClock(r);
  return r[0] - r[1];
}

int64_t nlpParkMillerNext(int64_t* state) {
  uint32_t x = static_cast<uint32_t>(static_cast<uint64_t>(*state));
  // A zero state is seeded from the clock; a clock that reads 0 (or a whole multiple of
  // 2^32 hundredths) is read again until it moves, and a clock that never moves (or no
  // clock) gives the seed 1.
  for (int tries = 0; x == 0 && tries < 1000; tries++) {
    double t = nlpClock(nullptr) * 100.0;
    // The 64-bit truncation of t (a value outside the int64 range or NaN reads as 0).
    int64_t ti = (t > -9.2e18 && t < 9.2e18) ? static_cast<int64_t>(t) : 0;
    x = static_cast<uint32_t>(static_cast<uint64_t>(ti));
  }
  if (x == 0) x = 1;
  uint64_t p = static_cast<uint64_t>(x) * 397204094ull;
  uint64_t r = (p & 0x7fffffffull) + (p >> 31);
  if (r >= 0x7fffffffull) r -= 0x7fffffffull;
  *state = static_cast<int64_t>(r);
  return static_cast<int64_t>(r);
}

NlpHostTask* nlpHostCurrentTask() {
  NlpHostServices* svc = nlpHostServices;
  return (svc && svc->currentTask) ? svc->currentTask(svc) : nullptr;
}

NlpHostTask* nlpHostCurrentTaskOrFallback() {
  NlpHostTask* task = nlpHostCurrentTask();
  return (task || !nlpHostServices) ? task : nlpHostServices->fallbackTask;
}

NlpHostStatus nlpTaskWait(NlpHostTask* task, int64_t count, void** objects, int32_t* outIndex,
                          uint8_t waitAll, int64_t timeout) {
  if (!task || static_cast<void*>(task) == static_cast<void*>(nlpHostServices)) {
    task = nlpHostCurrentTaskOrFallback();
    if (!task) return NLP_HOST_NO_TASK;
  }
  return task->wait(task, count, objects, outIndex, waitAll, timeout);
}

NlpHostStatus nlpJournalFormat(NlpHostJournal* journal, const char16_t* fmt, int64_t fmtLength,
                               char16_t* buffer, int64_t capacity, int64_t* outLength, ...) {
  NlpHostServices* svc = nlpHostServices;
  if (journal && journal->owner) {
    // The owner record's word 5 is the services table the journal belongs to.
    svc = static_cast<NlpHostServices* const*>(journal->owner)[5];
  }
  if (!svc || !svc->journalFormat) return NLP_HOST_NO_TASK;
  void* record[2] = {journal, nullptr};
  va_list ap;
  va_start(ap, outLength);
  NlpHostStatus st =
      svc->journalFormat(svc, record, fmt, fmtLength, buffer, capacity, outLength, 0, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJournalFormatToBuffer(NlpHostJournal* journal, const char16_t* fmt,
                                       int64_t fmtLength, char16_t* buffer, int64_t capacity,
                                       int64_t* outLength, ...) {
  va_list ap;
  va_start(ap, outLength);
  NlpHostStatus st =
      journal->formatToBuffer(journal, fmt, fmtLength, buffer, capacity, outLength, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJournalPrint(NlpHostJournal* journal, int64_t level, const char16_t* fmt,
                              int64_t flags, ...) {
  va_list ap;
  va_start(ap, flags);
  NlpHostStatus st = journal->print(journal, level, fmt, flags, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJournalMessageText(NlpHostJournal* journal, int64_t id, char16_t* buffer,
                                    int64_t capacity, int64_t* outLength, ...) {
  va_list ap;
  va_start(ap, outLength);
  NlpHostStatus st = journal->messageText(journal, id, buffer, capacity, outLength, ap);
  va_end(ap);
  return st;
}

NlpHostStatus nlpJournalMessage(NlpHostJournal* journal, int64_t severity, int64_t id, ...) {
  va_list ap;
  va_start(ap, id);
  NlpHostStatus st = journal->message(journal, severity, id, ap);
  va_end(ap);
  return st;
}

void* nlpCallSelf(NlpHostJournal* journal) { return journal->selfValue(journal); }

void nlpTimerStamp(uint32_t* stamp2) {
  stamp2[0] = 0;
  stamp2[1] = 0;
  NlpHostServices* svc = nlpHostServices;
  if (svc && svc->system && svc->system->ops && svc->system->ops->readTimer)
    svc->system->ops->readTimer(stamp2);
}

double nlpTimerSeconds(const uint32_t* a, const uint32_t* b) {
  NlpHostServices* svc = nlpHostServices;
  uint32_t f = 0;
  if (svc && svc->system && svc->system->ops)
    f = static_cast<uint32_t>(svc->system->ops->frequency);
  if (f == 0) return 0.0;  // no timer: no time passes
  double freq = static_cast<double>(f);
  double high = 0.0;
  uint32_t d = b[1] - a[1];
  if (d != 0) {
    if (b[0] < a[0]) d -= 1;
    // d * 2^32 / f whole seconds, truncated and taken modulo 2^32.
    double h = (1e6 / freq) * 4294.967296 * static_cast<double>(d);
    uint64_t hi = h < 1.8e19 ? static_cast<uint64_t>(h) : 0;
    high = static_cast<double>(static_cast<uint32_t>(hi));
  }
  return static_cast<double>(static_cast<uint32_t>(b[0] - a[0])) / freq + high;
}

void nlpTracebackCollect(NlpHostTask* task, int32_t limit, char* buffer, int64_t capacity,
                         int64_t* outUsed, const char* sep, int64_t sepLength) {
  TracebackState st;
  st.pos = buffer;
  st.remaining = (buffer && capacity > 0) ? capacity : 0;
  st.sep = sep;
  st.sepLength = (sep && sepLength > 0) ? sepLength : 0;
  st.started = false;
  st.count = 0;
  st.budget = limit != 0 ? static_cast<int64_t>(limit) + 1 : -1;
  NlpHostServices* svc = nlpHostServices;
  int64_t used = 0;
  if (task && task->hasTraceback && svc && svc->system && svc->system->ops &&
      svc->system->ops->tracebackWalk && st.remaining > 0) {
    svc->system->ops->tracebackWalk(svc, task->tracebackArea, tracebackLine, &st);
    used = capacity - st.remaining;
  }
  if (outUsed) *outUsed = used;
}

int32_t nlpAtomicCas(volatile int64_t* word, int64_t expected, int64_t desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)
             ? 1
             : 0;
}

int64_t nlpAtomicAddFetch(volatile int64_t* word, int64_t addend) {
  return __atomic_add_fetch(word, addend, __ATOMIC_SEQ_CST);
}
