// HostTask.cpp - tasks with exception-handler stacks, events, locks,
// threads and waits for several objects (see HostTask.h).
//
// Layout notes: a task object is an NlpHostTask; word 0 holds the waitable
// tag and word 1 the waitable state (words the library never reads), word 2
// the thread destroy for started threads, word 7 a nonzero task number.  An
// event carries the same tag and state in its words 0 and 1.
#include "host/HostTask.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/HostFailure.h"
#include "host/HostStatus.h"

namespace {

// ---- waitable objects ----------------------------------------------------------
// Never destroyed: carrier threads outlive main (an orphaned thread may still post at
// process exit), so the objects they post through must outlive static destruction.
std::mutex& waitMutex = *new std::mutex();
std::condition_variable& waitCv = *new std::condition_variable();
uint64_t postSequence = 0;  // guarded by waitMutex
int waitTagStorage;
void* const kWaitTag = &waitTagStorage;

struct WaitState {  // guarded by waitMutex
  bool posted = false;
  int64_t code = 0;
  uint64_t sequence = 0;  // when it was posted
};

WaitState* waitStateOf(void* object) {
  if (!object) return nullptr;
  void** words = static_cast<void**>(object);
  if (words[0] != kWaitTag) return nullptr;
  return static_cast<WaitState*>(words[1]);
}

void postLocked(WaitState* ws, int64_t code) {
  ws->posted = true;
  ws->code = code;
  ws->sequence = ++postSequence;
}

std::atomic<int64_t> liveObjects{0};


// ---- events --------------------------------------------------------------------
struct HostEvent {
  NlpHostEvent iface;
  WaitState state;
  std::string name;
};

NlpHostStatus evDestroy(NlpHostEvent* ev) {
  if (!ev) return 0;
  delete reinterpret_cast<HostEvent*>(ev);
  liveObjects.fetch_sub(1);
  return 0;
}
void evReset(NlpHostEvent* ev) {
  std::lock_guard<std::mutex> g(waitMutex);
  reinterpret_cast<HostEvent*>(ev)->state.posted = false;
}
void evPost(NlpHostEvent* ev, int64_t code) {
  {
    std::lock_guard<std::mutex> g(waitMutex);
    postLocked(&reinterpret_cast<HostEvent*>(ev)->state, code);
  }
  waitCv.notify_all();
}
int32_t evQuery(NlpHostEvent* ev, int64_t* outCode) {
  std::lock_guard<std::mutex> g(waitMutex);
  const WaitState& s = reinterpret_cast<HostEvent*>(ev)->state;
  if (!s.posted) return 0;
  if (outCode) *outCode = s.code;
  return 1;
}

// ---- locks ---------------------------------------------------------------------
struct HostLock {
  NlpHostLock iface;
  std::mutex mutex;
  std::string name;
};
void lockDestroy(NlpHostLock* l) {
  if (!l) return;
  delete reinterpret_cast<HostLock*>(l);
  liveObjects.fetch_sub(1);
}
NlpHostStatus lockAcquire(NlpHostLock* l, int64_t, int64_t) {
  reinterpret_cast<HostLock*>(l)->mutex.lock();
  return 0;
}
NlpHostStatus lockRelease(NlpHostLock* l) {
  reinterpret_cast<HostLock*>(l)->mutex.unlock();
  return 0;
}

// ---- tasks ---------------------------------------------------------------------
struct Registration {
  NlpHostExcHandler handler;
  NlpExcFrame* frame;
};

struct HostTask {
  NlpHostTask iface;
  std::mutex lock;  // guards handlers and traceback
  std::vector<Registration*> handlers;
  std::vector<std::string> traceback;
  bool recovered = false;  // resumed at a frame since service 33 last asked
  WaitState threadState;   // for started threads: posted when the function returned
  ~HostTask() {
    for (Registration* r : handlers) delete r;
  }
};

std::atomic<uint64_t> taskNumbers{0};
std::atomic<bool> tasksUnavailable{false};
std::atomic<int64_t> pushFailCountdown{0};
std::atomic<int64_t> threadFailCountdown{0};

HostTask* taskOf(NlpHostTask* t) { return reinterpret_cast<HostTask*>(t); }

void taskRaise(NlpHostTask* t, NlpHostStatus status);
NlpHostStatus taskPop(NlpHostTask* t, void* registration);
void* taskPush(NlpHostTask* t, NlpHostExcHandler handler, NlpExcFrame* frame, int64_t);
void taskResume(NlpHostTask* t, void* jump);
NlpHostStatus taskWait(NlpHostTask*, int64_t count, void** objects, int32_t* outIndex,
                       uint8_t waitAll, int64_t timeout) {
  return hostWaitObjects(count, objects, outIndex, waitAll != 0, timeout);
}
NlpHostStatus taskWaitRecord(NlpHostTask*, NlpHostWaitRecord* rec) {
  if (!rec) return HOST_STATUS_BAD_ARGUMENT;
  return hostWaitObjects(rec->count, rec->objects, rec->outIndex, rec->waitAll != 0, rec->timeout);
}
void taskSignal(NlpHostTask* t, int64_t flag, int64_t) {
  __atomic_store_n(&t->stateWord, flag == 0 ? 1 : 0, __ATOMIC_SEQ_CST);
}

void initTask(HostTask* ht) {
  std::memset(&ht->iface, 0, sizeof ht->iface);
  ht->iface.reserved0[0] = kWaitTag;
  ht->iface.reserved0[1] = &ht->threadState;
  ht->iface.word7 = ++taskNumbers;
  ht->iface.raise = taskRaise;
  ht->iface.popHandler = taskPop;
  ht->iface.pushHandler = taskPush;
  ht->iface.resume = taskResume;
  ht->iface.wait = taskWait;
  ht->iface.waitRecord = taskWaitRecord;
  ht->iface.signal = taskSignal;
}

void taskRaise(NlpHostTask* t, NlpHostStatus status) {
  HostTask* ht = taskOf(t);
  std::vector<Registration> snapshot;
  {
    std::lock_guard<std::mutex> g(ht->lock);
    for (Registration* r : ht->handlers) snapshot.push_back(*r);
  }
  // Innermost first; a handler that takes the status resumes at its frame
  // (an exception leaves this loop) or answers 2.
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    int32_t r = it->handler(t, it->frame, static_cast<int64_t>(status));
    if (r == 2) return;
  }
  // No frame took it: the status is continued and the raising code goes on
  // after the call (the library's overflow paths return their limits then);
  // a note on stderr keeps the event visible.
  std::fprintf(stderr,
               "host: unhandled host status 0x%08x raised on task %llu: no exception frame "
               "took it; continuing\n",
               static_cast<unsigned>(status),
               static_cast<unsigned long long>(t->word7));
  std::fflush(stderr);
}

void* taskPush(NlpHostTask* t, NlpHostExcHandler handler, NlpExcFrame* frame, int64_t) {
  if (!t || !handler || hostFailureHit(pushFailCountdown)) return nullptr;
  HostTask* ht = taskOf(t);
  Registration* r = new Registration{handler, frame};
  std::lock_guard<std::mutex> g(ht->lock);
  ht->handlers.push_back(r);
  return r;
}

NlpHostStatus taskPop(NlpHostTask* t, void* registration) {
  if (!t || !registration) return HOST_STATUS_BAD_ARGUMENT;
  HostTask* ht = taskOf(t);
  std::lock_guard<std::mutex> g(ht->lock);
  for (auto it = ht->handlers.end(); it != ht->handlers.begin();) {
    --it;
    if (*it == registration) {
      delete *it;
      ht->handlers.erase(it);
      return 0;
    }
  }
  return HOST_STATUS_BAD_ARGUMENT;
}

void taskResume(NlpHostTask* t, void* jump) {
  if (t) {
    std::lock_guard<std::mutex> g(taskOf(t)->lock);
    taskOf(t)->recovered = true;
  }
  throw NlpHostResume{jump};
}

// The calling thread's task: a started thread's own object, else one made on
// first use and freed when the thread ends.
thread_local HostTask* currentTask = nullptr;
thread_local std::unique_ptr<HostTask> ownTask;

// ---- threads -------------------------------------------------------------------
// A started thread runs on a carrier: an operating-system thread that the host keeps
// after the thread's function returns and hands the next start, as a kernel's thread
// service does.  A start then costs a hand-over instead of creating and joining a
// thread (its stack, its allocator arena and their first-touch page faults), which
// dominated short concurrent solves.  Idle carriers wait on their own condition
// variable; at most kMaxIdleCarriers stay, a carrier finding the idle list full ends.
// Carriers are detached and the pool is never destroyed, so nothing waits for them at
// process exit.
struct HostThread;

struct Carrier {
  std::mutex lock;
  std::condition_variable wake;
  HostThread* job = nullptr;  // guarded by lock: the next thread to run
};

struct CarrierPool {
  std::mutex lock;
  std::vector<Carrier*> idle;  // guarded by lock
};

constexpr size_t kMaxIdleCarriers = 64;

CarrierPool& carrierPool() {
  static CarrierPool* pool = new CarrierPool();  // never destroyed: see above
  return *pool;
}

struct HostThread {
  HostTask task;  // first: the thread object is the started thread's task
  NlpHostThreadFn fn = nullptr;
  void* arg = nullptr;
  NlpHostEvent* exitEvent = nullptr;
  std::string name;
  bool finished = false;  // guarded by waitMutex: the function has returned
  bool orphaned = false;  // guarded by waitMutex: the handle was destroyed first
};

// Destroying the handle neither stops nor waits for a running thread: the
// thread then frees its object itself when its function returns.  A finished
// thread's object is freed here (its carrier no longer touches it).
NlpHostStatus threadDestroy(NlpHostThread* th) {
  if (!th) return 0;
  HostThread* ht = reinterpret_cast<HostThread*>(th);
  {
    std::lock_guard<std::mutex> g(waitMutex);
    if (!ht->finished) {
      ht->orphaned = true;
      return 0;
    }
  }
  delete ht;
  liveObjects.fetch_sub(1);
  return 0;
}

void threadBody(HostThread* ht) {
  currentTask = &ht->task;
  int64_t code = ht->fn(ht->arg);
  bool orphaned;
  currentTask = nullptr;
  {
    std::lock_guard<std::mutex> g(waitMutex);
    if (ht->exitEvent) postLocked(&reinterpret_cast<HostEvent*>(ht->exitEvent)->state, code);
    postLocked(&ht->task.threadState, code);
    ht->finished = true;  // from here on the handle's destroy may free ht
    orphaned = ht->orphaned;
  }
  waitCv.notify_all();
  if (orphaned) {
    delete ht;
    liveObjects.fetch_sub(1);
  }
}

// A carrier's life: run the thread it was handed, then offer itself for the next.
void carrierLoop(Carrier* c) {
  for (;;) {
    HostThread* ht;
    {
      std::unique_lock<std::mutex> g(c->lock);
      c->wake.wait(g, [c] { return c->job != nullptr; });
      ht = c->job;
      c->job = nullptr;
    }
    threadBody(ht);
    CarrierPool& pool = carrierPool();
    std::lock_guard<std::mutex> g(pool.lock);
    if (pool.idle.size() >= kMaxIdleCarriers) break;
    pool.idle.push_back(c);
  }
  delete c;
}

// Hands ht to an idle carrier, or to a new one; false when no thread can be made.
bool runOnCarrier(HostThread* ht) {
  CarrierPool& pool = carrierPool();
  Carrier* c = nullptr;
  {
    std::lock_guard<std::mutex> g(pool.lock);
    if (!pool.idle.empty()) {
      c = pool.idle.back();
      pool.idle.pop_back();
    }
  }
  if (c) {
    {
      std::lock_guard<std::mutex> g(c->lock);
      c->job = ht;
    }
    c->wake.notify_one();
    return true;
  }
  c = new Carrier();
  c->job = ht;
  try {
    std::thread(carrierLoop, c).detach();
  } catch (const std::system_error&) {
    delete c;
    return false;
  }
  return true;
}

}  // namespace

NlpHostTask* hostCurrentTask() {
  if (tasksUnavailable.load()) return nullptr;
  if (!currentTask) {
    ownTask = std::make_unique<HostTask>();
    initTask(ownTask.get());
    currentTask = ownTask.get();
  }
  return &currentTask->iface;
}

NlpHostTask* hostFallbackTask() {
  static HostTask* fallback = [] {
    HostTask* t = new HostTask();
    initTask(t);
    return t;
  }();
  return &fallback->iface;
}

NlpHostEvent* hostEventCreate(const char* name) {
  HostEvent* ev = new HostEvent();
  std::memset(&ev->iface, 0, sizeof ev->iface);
  ev->iface.reserved0[0] = kWaitTag;
  ev->iface.reserved0[1] = &ev->state;
  ev->iface.destroy = evDestroy;
  ev->iface.reset = evReset;
  ev->iface.post = evPost;
  ev->iface.query = evQuery;
  ev->name = name ? name : "";
  liveObjects.fetch_add(1);
  return &ev->iface;
}

NlpHostLock* hostLockCreate(const char* name) {
  HostLock* l = new HostLock();
  std::memset(&l->iface, 0, sizeof l->iface);
  l->iface.destroy = lockDestroy;
  l->iface.acquire = lockAcquire;
  l->iface.release = lockRelease;
  l->name = name ? name : "";
  liveObjects.fetch_add(1);
  return &l->iface;
}

NlpHostThread* hostThreadStart(NlpHostThreadStart* start, const char* name) {
  if (!start || !start->fn || hostFailureHit(threadFailCountdown)) return nullptr;
  if (start->exitEvent && !waitStateOf(start->exitEvent)) return nullptr;
  HostThread* ht = new HostThread();
  initTask(&ht->task);
  ht->task.iface.reserved0[2] = reinterpret_cast<void*>(&threadDestroy);
  ht->fn = start->fn;
  ht->arg = start->arg;
  ht->exitEvent = start->exitEvent;
  ht->name = name ? name : "";
  liveObjects.fetch_add(1);
  if (!runOnCarrier(ht)) {
    delete ht;
    liveObjects.fetch_sub(1);
    return nullptr;
  }
  return reinterpret_cast<NlpHostThread*>(&ht->task.iface);
}

NlpHostStatus hostWaitObjects(int64_t count, void** objects, int32_t* outIndex, bool waitAll,
                              int64_t timeoutMs) {
  if (count <= 0 || !objects) return HOST_STATUS_BAD_ARGUMENT;
  std::vector<WaitState*> states(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    states[i] = waitStateOf(objects[i]);
    if (!states[i]) return HOST_STATUS_BAD_ARGUMENT;
  }
  int32_t index = -1;
  // Any: the first posted object.  All: the one posted last.
  auto done = [&] {
    uint64_t last = 0;
    for (int64_t i = 0; i < count; ++i) {
      if (states[i]->posted) {
        if (!waitAll) {
          index = static_cast<int32_t>(i);
          return true;
        }
        if (states[i]->sequence >= last) {
          last = states[i]->sequence;
          index = static_cast<int32_t>(i);
        }
      } else if (waitAll) {
        return false;
      }
    }
    return waitAll;
  };
  std::unique_lock<std::mutex> g(waitMutex);
  bool ok;
  if (timeoutMs < 0) {
    waitCv.wait(g, done);
    ok = true;
  } else {
    ok = waitCv.wait_for(g, std::chrono::milliseconds(timeoutMs), done);
  }
  if (!ok) return HOST_STATUS_TIMEOUT;
  if (outIndex) *outIndex = index;
  return 0;
}

void hostTaskSetUnavailable(bool unavailable) { tasksUnavailable.store(unavailable); }
void hostTaskFailPushAfter(int64_t k) { pushFailCountdown.store(k > 0 ? k : 0); }
void hostThreadFailAfter(int64_t k) { threadFailCountdown.store(k > 0 ? k : 0); }

void hostTaskSetTraceback(NlpHostTask* task, const std::vector<std::string>& lines) {
  HostTask* ht = taskOf(task);
  std::lock_guard<std::mutex> g(ht->lock);
  ht->traceback = lines;
  task->hasTraceback = lines.empty() ? 0 : 1;
  task->tracebackArea = lines.empty() ? nullptr : ht;
}

void hostTracebackWalk(void* area, NlpHostTracebackLineFn fn, void* data) {
  if (!area || !fn) return;
  HostTask* ht = static_cast<HostTask*>(area);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> g(ht->lock);
    lines = ht->traceback;
  }
  for (const std::string& l : lines) fn(l.c_str(), data);
}

int64_t hostTaskHandlerCount(NlpHostTask* task) {
  HostTask* ht = taskOf(task);
  std::lock_guard<std::mutex> g(ht->lock);
  return static_cast<int64_t>(ht->handlers.size());
}

int32_t hostTaskTakeRecovered() {
  NlpHostTask* t = hostCurrentTask();
  if (!t) return 0;
  HostTask* ht = taskOf(t);
  std::lock_guard<std::mutex> g(ht->lock);
  int32_t r = ht->recovered ? 1 : 0;
  ht->recovered = false;
  return r;
}

int64_t hostSyncLiveCount() { return liveObjects.load(); }
