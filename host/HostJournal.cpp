// HostJournal.cpp - journals: format into a buffer, print a line, message
// text and issue by id (through the catalogue), append another journal,
// and the journal's self value (what a zvtexts2 message source is made
// with).  Every operation locks the journal; entries are kept in memory.
#include "host/HostJournal.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/HostFailure.h"
#include "host/HostFormat.h"
#include "host/HostMessages.h"
#include "host/HostStatus.h"

namespace {

// iface must stay first, because self() casts the library's pointer back to this type. lock guards
// sink, recording and entries.
struct HostJournal {
  NlpHostJournal iface;
  void* owner[6];  // owner record: word 5 is the services table
  std::mutex lock;
  std::string name;
  FILE* sink = nullptr;
  bool recording = true;
  std::vector<HostJournalEntry> entries;
};

std::atomic<int64_t> failCountdown{0};
std::atomic<int64_t> liveCount{0};

bool injectFailure() { return hostFailureHit(failCountdown); }

HostJournal* self(NlpHostJournal* j) { return reinterpret_cast<HostJournal*>(j); }

const char* severityPrefix(int64_t severity) {
  switch (severity) {
    case 2: return "NOTE: ";
    case 3: return "WARNING: ";
    case 4: return "ERROR: ";
    default: return "";
  }
}

// Records one entry and writes it to the sink; the journal is locked.
void emitLocked(HostJournal* hj, HostJournalEntry e) {
  // Only the sink line gets the severity prefix; the stored entry keeps the bare text and its
  // level. Flushing after each line leaves it in the file even if the process then dies.
  if (hj->sink) {
    std::string line = e.isMessage ? severityPrefix(e.level) : "";
    line += hostUtf16ToUtf8(e.text);
    std::fprintf(hj->sink, "%s\n", line.c_str());
    std::fflush(hj->sink);
  }
  // Must follow the sink block, since the move empties e.text.
  if (hj->recording) hj->entries.push_back(std::move(e));
}

// Leaves the sink open: the journal only borrows the stream.
void jnlDestroy(NlpHostJournal* j) {
  if (!j) return;
  delete self(j);
  liveCount.fetch_sub(1);
}

// Uses no journal state, so it takes no lock.
NlpHostStatus jnlFormatToBuffer(NlpHostJournal*, const char16_t* fmt, int64_t, char16_t* buffer,
                                int64_t capacity, int64_t* outLength, va_list args) {
  std::u16string text;
  hostFormatV(fmt, -1, args, text);
  return hostCopyText(text, buffer, capacity, outLength);
}

NlpHostStatus jnlPrint(NlpHostJournal* j, int64_t level, const char16_t* fmt, int64_t,
                       va_list args) {
  if (!j) return HOST_STATUS_BAD_ARGUMENT;
  HostJournalEntry e{false, level, 0, {}};
  // Formatting happens before the lock is taken, so other threads wait only for the output itself.
  hostFormatV(fmt, -1, args, e.text);
  HostJournal* hj = self(j);
  std::lock_guard<std::mutex> g(hj->lock);
  emitLocked(hj, std::move(e));
  return 0;
}

NlpHostStatus jnlMessageText(NlpHostJournal*, int64_t id, char16_t* buffer, int64_t capacity,
                             int64_t* outLength, va_list args) {
  std::u16string text;
  // For an id that cannot be rendered the buffer is left as it was; only the length is set to 0.
  if (!hostMessageRender(id, args, text)) {
    if (outLength) *outLength = 0;
    return HOST_STATUS_NO_MESSAGE;
  }
  return hostCopyText(text, buffer, capacity, outLength);
}

NlpHostStatus jnlMessage(NlpHostJournal* j, int64_t severity, int64_t id, va_list args) {
  if (!j) return HOST_STATUS_BAD_ARGUMENT;
  HostJournalEntry e{true, severity, id, {}};
  hostMessageRenderOrId(id, args, e.text);
  HostJournal* hj = self(j);
  std::lock_guard<std::mutex> g(hj->lock);
  emitLocked(hj, std::move(e));
  return 0;
}

NlpHostStatus jnlAppend(NlpHostJournal* j, NlpHostJournal* other, int64_t, void*) {
  if (!j || !other) return HOST_STATUS_BAD_ARGUMENT;
  if (j == other) return 0;
  // Takes a copy under the other journal's lock and releases it before locking this one. The two
  // locks are never held together, so two journals appending to each other at once cannot
  // deadlock. Appended entries also go to this journal's sink.
  std::vector<HostJournalEntry> copy = hostJournalEntries(other);
  HostJournal* hj = self(j);
  std::lock_guard<std::mutex> g(hj->lock);
  for (auto& e : copy) emitLocked(hj, std::move(e));
  return 0;
}

void* jnlSelfValue(NlpHostJournal* j) { return j; }

}  // namespace

NlpHostJournal* hostJournalCreate(const char* name, NlpHostServices* svc, FILE* sink) {
  // Comes before the allocation, so an injected failure leaves nothing to free and the live count
  // unchanged.
  if (injectFailure()) return nullptr;
  HostJournal* hj = new HostJournal();
  std::memset(&hj->iface, 0, sizeof hj->iface);
  std::memset(hj->owner, 0, sizeof hj->owner);
  // The services pointer is only stored here; the journal does not free it.
  hj->owner[5] = svc;
  hj->iface.destroy = jnlDestroy;
  hj->iface.owner = hj->owner;
  hj->iface.formatToBuffer = jnlFormatToBuffer;
  hj->iface.print = jnlPrint;
  hj->iface.messageText = jnlMessageText;
  hj->iface.message = jnlMessage;
  hj->iface.append = jnlAppend;
  hj->iface.selfValue = jnlSelfValue;
  hj->name = name ? name : "";
  hj->sink = sink;
  liveCount.fetch_add(1);
  return &hj->iface;
}

// With k = 3 the next two creates succeed, the third returns null and later ones succeed again.
// Zero or less switches this off.
void hostJournalFailAfter(int64_t k) { failCountdown.store(k > 0 ? k : 0); }

// Waits for a line being written, so once this returns the old stream is no longer used by this
// journal. Null stops the output while recording goes on.
void hostJournalSetSink(NlpHostJournal* jnl, FILE* sink) {
  HostJournal* hj = self(jnl);
  std::lock_guard<std::mutex> g(hj->lock);
  hj->sink = sink;
}

void hostJournalSetRecording(NlpHostJournal* jnl, bool recording) {
  HostJournal* hj = self(jnl);
  std::lock_guard<std::mutex> g(hj->lock);
  hj->recording = recording;
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep writing.
std::vector<HostJournalEntry> hostJournalEntries(NlpHostJournal* jnl) {
  HostJournal* hj = self(jnl);
  std::lock_guard<std::mutex> g(hj->lock);
  return hj->entries;
}

// Holds recorded entries only, without severity prefixes, so it can differ from what the sink
// received.
std::string hostJournalText(NlpHostJournal* jnl) {
  std::string s;
  for (const auto& e : hostJournalEntries(jnl)) {
    s += hostUtf16ToUtf8(e.text);
    s += '\n';
  }
  return s;
}

void hostJournalClear(NlpHostJournal* jnl) {
  HostJournal* hj = self(jnl);
  std::lock_guard<std::mutex> g(hj->lock);
  hj->entries.clear();
}

int64_t hostJournalLiveCount() { return liveCount.load(); }
