// HostSiblings.cpp - zvtune (process-time stamps) and a minimal zvtexts2
// (message sources over the catalogue); see HostSiblings.h.
#include "host/HostSiblings.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "host/HostHelix.h"
#include "host/HostMessages.h"
#include "host/HostSolvLib.h"
#include "host/HostStatus.h"

namespace {

// Answers load requests by comparing the wide name and returning a fresh handle whose ops hold the
// operations of that extension. The caller ends a handle through its release pointer and a message
// source through its destroy pointer; both lower the live count that their creation raised. The
// test switches are shared by the whole process: failing names are looked up under failMutex
// before a load, and the stamp status is atomic.
std::mutex failMutex;
std::set<std::u16string> failing;
std::atomic<uint32_t> stampStatus{0};
std::atomic<int64_t> liveCount{0};

void extRelease(NlpHostExtension* ext) {
  if (!ext) return;
  delete ext;
  liveCount.fetch_sub(1);
}

NlpHostStatus tuneStamp(NlpHostExtension*, uint64_t* stamp) {
  uint32_t st = stampStatus.load();
  if (st != 0) return st;
  if (!stamp) return HOST_STATUS_BAD_ARGUMENT;
  timespec cpu, wall;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  clock_gettime(CLOCK_MONOTONIC, &wall);
  // Clears 15 words (120 bytes), so the caller's buffer must be at least that large.
  std::memset(stamp, 0, 15 * sizeof(uint64_t));
  stamp[0] = 15;
  stamp[3] = cpu.tv_sec;
  stamp[4] = cpu.tv_nsec;
  stamp[5] = wall.tv_sec;
  stamp[6] = wall.tv_nsec;
  return 0;
}

// `later` and `earlier` point at word 3 of their stamps.
NlpHostStatus tuneElapsed(NlpHostExtension*, const uint64_t* later, const uint64_t* earlier,
                          uint64_t* out) {
  if (!later || !earlier || !out) return HOST_STATUS_BAD_ARGUMENT;
  // Works on word pairs of seconds and nanoseconds. Later {5, 200000000} less earlier {3,
  // 900000000} is 1300000000 ns, which gives out = {1, 300000}.
  int64_t ns = (static_cast<int64_t>(later[0]) - static_cast<int64_t>(earlier[0])) * 1000000000ll +
               (static_cast<int64_t>(later[1]) - static_cast<int64_t>(earlier[1]));
  // The output words are unsigned, so swapped stamps give zero instead of a huge time.
  if (ns < 0) ns = 0;
  out[0] = static_cast<uint64_t>(ns / 1000000000ll);
  out[1] = static_cast<uint64_t>((ns % 1000000000ll) / 1000);
  return 0;
}

// A message source of zvtexts2: the interface's two operations, then the
// journal value it was made with.
struct MessageSource {
  // Must stay the first member: sourceDestroy casts the interface pointer back to the whole
  // MessageSource.
  NlpHostMsgSource iface;
  void* journalValue;
};

void sourceDestroy(NlpHostMsgSource* src) {
  if (!src) return;
  delete reinterpret_cast<MessageSource*>(src);
  liveCount.fetch_sub(1);
}

NlpHostStatus sourceRender(NlpHostMsgSource*, NlpHostJournal*, int64_t id, char16_t* buffer,
                           int64_t capacity, int64_t* outLength, va_list args) {
  std::u16string text;
  if (!hostMessageRender(id, args, text)) return HOST_STATUS_NO_MESSAGE;
  int64_t n = static_cast<int64_t>(text.size());
  int64_t k = 0;
  if (buffer && capacity > 0) {
    // No terminator is written, and outLength gets the units copied, not the full length: 10 units
    // into a capacity of 4 report 4 and truncated. A null buffer copies nothing and reports 0.
    k = n < capacity ? n : capacity;
    std::memcpy(buffer, text.data(), static_cast<size_t>(k) * sizeof(char16_t));
  }
  if (outLength) *outLength = k;
  return k < n ? NlpHostStatus{NLP_HOST_TRUNCATED} : NlpHostStatus{0};
}

NlpHostMsgSource* textsCreateSource(NlpHostExtension*, void* record[2], int64_t, int64_t,
                                    int64_t, int64_t) {
  MessageSource* src = new MessageSource{{sourceDestroy, sourceRender}, record ? record[1] : nullptr};
  liveCount.fetch_add(1);
  return &src->iface;
}

NlpHostExtension* newExtension() {
  NlpHostExtension* ext = new NlpHostExtension();
  std::memset(ext, 0, sizeof *ext);
  ext->release = extRelease;
  liveCount.fetch_add(1);
  return ext;
}

}  // namespace

NlpHostExtension* hostLoadExtension(NlpHostServices*, const char16_t* name, int64_t length,
                                    int64_t) {
  if (!name || length <= 0) return nullptr;
  std::u16string n(name, static_cast<size_t>(length));
  {
    std::lock_guard<std::mutex> g(failMutex);
    if (failing.count(n)) return nullptr;
  }
  if (n == u"zvtune") {
    NlpHostExtension* ext = newExtension();
    // The typed pointer lets the compiler check the signature, which the cast to void* then hides.
    // The ops array begins at position 3, hence the subtraction.
    NlpTuneStampFn stamp = tuneStamp;
    NlpTuneDiffFn diff = tuneElapsed;
    ext->ops[NLP_TUNE_STAMP - 3] = reinterpret_cast<void*>(stamp);
    ext->ops[NLP_TUNE_DIFF - 3] = reinterpret_cast<void*>(diff);
    return ext;
  }
  if (n == u"zvtexts2") {
    NlpHostExtension* ext = newExtension();
    NlpTextsCreateFn create = textsCreateSource;
    ext->ops[NLP_TEXTS_CREATE_SOURCE - 3] = reinterpret_cast<void*>(create);
    return ext;
  }
  if (n == u"zvsolvlib") {
    NlpHostExtension* ext = hostSolvLibLoad();
    // hostSolvLibLoad returns a handle with no release function and does not count it, so both are
    // added here to match what extRelease undoes.
    ext->release = extRelease;
    liveCount.fetch_add(1);
    return ext;
  }
  if (n == u"zvhelix") {
    NlpHostExtension* ext = newExtension();
    NlpHelixCreateFn create = hostHelixCreate;
    ext->ops[NLP_HELIX_CREATE - 3] = reinterpret_cast<void*>(create);
    return ext;
  }
  return nullptr;
}

void hostSiblingSetFail(const std::u16string& name, bool fail) {
  std::lock_guard<std::mutex> g(failMutex);
  if (fail) failing.insert(name);
  else failing.erase(name);
}

void hostTuneSetStampStatus(NlpHostStatus status) { stampStatus.store(status); }

int64_t hostSiblingLiveCount() { return liveCount.load(); }
