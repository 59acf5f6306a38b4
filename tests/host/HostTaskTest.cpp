// Tasks, events, waits, threads and the exception-frame protocol of the
// host stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/HostServices.h"
#include "host/HostStatus.h"
#include "host/HostTask.h"

namespace {

NlpHostServices* svc() { return hostServices(); }
NlpHostEvent* newEvent() { return svc()->createEvent(svc(), nullptr, 0, "test event"); }

TEST(HostEvent, PostQueryReset) {
  NlpHostEvent* ev = newEvent();
  int64_t code = -1;
  EXPECT_EQ(ev->query(ev, &code), 0);
  EXPECT_EQ(code, -1);
  ev->post(ev, 101);
  EXPECT_EQ(ev->query(ev, &code), 1);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(ev->query(ev, nullptr), 1);
  ev->post(ev, 104);  // a second post replaces the code
  EXPECT_EQ(ev->query(ev, &code), 1);
  EXPECT_EQ(code, 104);
  ev->reset(ev);
  EXPECT_EQ(ev->query(ev, &code), 0);
  ev->destroy(ev);
}

TEST(HostWait, AnyAllAndTimeOut) {
  NlpHostTask* task = svc()->currentTask(svc());
  ASSERT_NE(task, nullptr);
  NlpHostEvent* a = newEvent();
  NlpHostEvent* b = newEvent();
  void* objs[2] = {a, b};
  int32_t index = -1;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(task->wait(task, 2, objs, &index, 0, 30), HOST_STATUS_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  b->post(b, 7);
  EXPECT_EQ(task->wait(task, 2, objs, &index, 0, 0), 0u);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(task->wait(task, 2, objs, &index, 1, 10), HOST_STATUS_TIMEOUT);
  // Posted later from another thread: a wait for all without limit returns,
  // naming the object posted last.
  std::thread poster([a] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a->post(a, 3);
  });
  NlpHostWaitRecord rec{2, objs, &index, 1, -1, 2, 0, 0};
  EXPECT_EQ(task->waitRecord(task, &rec), 0u);
  EXPECT_EQ(index, 0);
  poster.join();
  int64_t notHostObject[2] = {0, 0};
  void* bad[1] = {notHostObject};
  EXPECT_EQ(task->wait(task, 1, bad, &index, 0, 0), HOST_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(task->wait(task, 0, objs, &index, 0, 0), HOST_STATUS_BAD_ARGUMENT);
  a->destroy(a);
  b->destroy(b);
}

struct ThreadArg {
  NlpHostTask* seen = nullptr;  // written by the thread, read atomically
  std::atomic<bool> release{false};
};

int64_t threadFn(void* p) {
  ThreadArg* arg = static_cast<ThreadArg*>(p);
  NlpHostTask* self = hostServices()->currentTask(hostServices());
  __atomic_store_n(&arg->seen, self, __ATOMIC_SEQ_CST);
  // Runs until its task is signalled (its state word reads 1).
  while (__atomic_load_n(&self->stateWord, __ATOMIC_SEQ_CST) != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 4242;
}

// A worker running threadFn with `arg`, posting `exitEv` when it ends.
NlpHostThread* startWorker(ThreadArg& arg, NlpHostEvent* exitEv) {
  NlpHostThreadStart start{threadFn, nullptr, nullptr, &arg, nullptr, exitEv};
  return svc()->startThread(svc(), &start, 0, "test worker");
}

TEST(HostThread, ExitEventCarriesTheReturnValueAndTheThreadIsItsTask) {
  int64_t live = hostSyncLiveCount();
  NlpHostEvent* exitEv = newEvent();
  ThreadArg arg;
  NlpHostThread* th = startWorker(arg, exitEv);
  ASSERT_NE(th, nullptr);
  void* objs[2] = {exitEv, th};
  int32_t index;
  EXPECT_EQ(hostWaitObjects(1, objs, &index, true, 20), HOST_STATUS_TIMEOUT);
  // The library signals a worker through the handle it was given.
  NlpHostTask* asTask = reinterpret_cast<NlpHostTask*>(th);
  asTask->signal(asTask, 0, 0);
  EXPECT_EQ(hostWaitObjects(2, objs, &index, true, -1), 0u);
  int64_t code = 0;
  EXPECT_EQ(exitEv->query(exitEv, &code), 1);
  EXPECT_EQ(code, 4242);
  EXPECT_EQ(arg.seen, asTask);
  asTask->signal(asTask, 1, 0);  // flag 1 withdraws the request
  EXPECT_EQ(asTask->stateWord, 0);
  th->destroy(th);
  exitEv->destroy(exitEv);
  EXPECT_EQ(hostSyncLiveCount(), live);
}

TEST(HostThread, DestroyingARunningThreadsHandleLetsItFinish) {
  int64_t live = hostSyncLiveCount();
  NlpHostEvent* exitEv = newEvent();
  ThreadArg arg;
  NlpHostThread* th = startWorker(arg, exitEv);
  ASSERT_NE(th, nullptr);
  while (!__atomic_load_n(&arg.seen, __ATOMIC_SEQ_CST)) std::this_thread::yield();
  NlpHostTask* asTask = arg.seen;
  EXPECT_EQ(th->destroy(th), 0u);  // returns at once: the thread still runs
  int64_t code = 0;
  EXPECT_EQ(exitEv->query(exitEv, &code), 0);
  asTask->signal(asTask, 0, 0);
  void* objs[1] = {exitEv};
  EXPECT_EQ(hostWaitObjects(1, objs, nullptr, true, 10000), 0u);
  EXPECT_EQ(exitEv->query(exitEv, &code), 1);
  EXPECT_EQ(code, 4242);
  // The thread frees its own object right after posting.
  for (int i = 0; i < 1000 && hostSyncLiveCount() != live + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(hostSyncLiveCount(), live + 1);  // the event alone
  exitEv->destroy(exitEv);
}

struct EchoArg {
  int64_t code = 0;
  NlpHostTask* seen = nullptr;
};

int64_t echoFn(void* p) {
  EchoArg* a = static_cast<EchoArg*>(p);
  a->seen = hostServices()->currentTask(hostServices());
  return a->code;
}

// Started threads run on carriers the host reuses: every start, one after another or
// several at once, still runs as its own task, posts its own code and frees its object.
TEST(HostThread, ReusedCarriersRunEveryStartAsItsOwnTask) {
  const int64_t live = hostSyncLiveCount();
  for (int32_t burst : {1, 1, 1, 8, 3, 8}) {
    std::vector<EchoArg> args(burst);
    std::vector<NlpHostEvent*> exits(burst);
    std::vector<NlpHostThread*> threads(burst);
    for (int32_t k = 0; k < burst; ++k) {
      args[k].code = 1000 * burst + k;
      exits[k] = newEvent();
      NlpHostThreadStart start{echoFn, nullptr, nullptr, &args[k], nullptr, exits[k]};
      threads[k] = svc()->startThread(svc(), &start, 0, "test worker");
      ASSERT_NE(threads[k], nullptr);
    }
    ASSERT_EQ(hostWaitObjects(burst, reinterpret_cast<void**>(exits.data()), nullptr, true, 10000),
              0u);
    for (int32_t k = 0; k < burst; ++k) {
      int64_t code = -1;
      EXPECT_EQ(exits[k]->query(exits[k], &code), 1);
      EXPECT_EQ(code, args[k].code);
      EXPECT_EQ(args[k].seen, reinterpret_cast<NlpHostTask*>(threads[k]));
      EXPECT_EQ(threads[k]->destroy(threads[k]), 0u);
      exits[k]->destroy(exits[k]);
    }
  }
  EXPECT_EQ(hostSyncLiveCount(), live);
}

TEST(HostThread, FailureInjectionRefusesTheKthStart) {
  ThreadArg arg;
  hostThreadFailAfter(1);
  EXPECT_EQ(startWorker(arg, nullptr), nullptr);
  hostThreadFailAfter(0);
}

// ---- exception frames: a frame site as the library builds one ----------------
struct Frame {
  int32_t acceptMask;
  void* jump;
  int64_t code;
};

int32_t classOf(int64_t code) { return (code < 64 && ((0xc0eull >> code) & 1)) ? 1 : 2; }

int32_t handler(NlpHostTask* task, NlpExcFrame* f, int64_t code) {
  Frame* frame = reinterpret_cast<Frame*>(f);
  if (!(frame->acceptMask & classOf(code))) return 3;
  frame->code = code;
  task->resume(task, frame->jump);
  return 2;
}

// Runs `body` under a frame with `mask`; returns the trapped code or 0.
template <class F>
int64_t protectedRun(int32_t mask, F body) {
  NlpHostTask* task = hostServices()->currentTask(hostServices());
  Frame frame{mask, nullptr, 0};
  frame.jump = &frame;
  void* reg = task->pushHandler(task, handler, reinterpret_cast<NlpExcFrame*>(&frame), 0);
  if (!reg) return -1;
  try {
    body();
  } catch (const NlpHostResume& r) {
    if (r.jump != frame.jump) {
      task->popHandler(task, reg);
      throw;
    }
  }
  task->popHandler(task, reg);
  return frame.code;
}

struct Witness {
  int* counter;
  ~Witness() { ++*counter; }
};

TEST(HostTask, RaiseResumesAtTheFrameThatTakesTheClass) {
  NlpHostTask* task = svc()->currentTask(svc());
  int destroyed = 0;
  int64_t innerCode = -1;
  // Code 12 is class 2: the inner frame (mask 1) declines, the outer takes it
  // and the inner frame's C++ objects are destroyed on the way.
  int64_t outer = protectedRun(2, [&] {
    innerCode = protectedRun(1, [&] {
      Witness w{&destroyed};
      task->raise(task, 12);
      ADD_FAILURE() << "raise returned";
    });
  });
  EXPECT_EQ(outer, 12);
  EXPECT_EQ(innerCode, -1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(hostTaskHandlerCount(task), 0);
  // Code 10 is class 1: the inner frame takes it; the outer sees nothing.
  outer = protectedRun(2, [&] { innerCode = protectedRun(1, [&] { task->raise(task, 10); }); });
  EXPECT_EQ(innerCode, 10);
  EXPECT_EQ(outer, 0);
  // Service 33 reports the resumption once.
  int32_t word = 0;
  EXPECT_EQ(svc()->systemService(33, &word, 0x10000000u), 0u);
  EXPECT_EQ(word, 1);
  EXPECT_EQ(svc()->systemService(33, &word, 0x10000000u), 0u);
  EXPECT_EQ(word, 0);
}

TEST(HostTask, PushFailureInjectionAndUnavailableTask) {
  hostTaskFailPushAfter(1);
  EXPECT_EQ(protectedRun(3, [] {}), -1);
  EXPECT_EQ(protectedRun(3, [] {}), 0);
  hostTaskSetUnavailable(true);
  EXPECT_EQ(svc()->currentTask(svc()), nullptr);
  hostTaskSetUnavailable(false);
  EXPECT_NE(svc()->currentTask(svc()), nullptr);
  EXPECT_NE(svc()->fallbackTask, nullptr);
}

TEST(HostTask, UnhandledRaiseIsContinued) {
  NlpHostTask* task = svc()->currentTask(svc());
  bool after = false;
  // A frame that declines the class: the raise returns and the region goes on.
  EXPECT_EQ(protectedRun(1, [&] {
              task->raise(task, 0xE0000001u);
              after = true;
            }),
            0);
  EXPECT_TRUE(after);
}

TEST(HostTask, TracebackWalkGivesTheTaskLines) {
  NlpHostTask* task = svc()->currentTask(svc());
  hostTaskSetTraceback(task, {"first", "", "third"});
  EXPECT_EQ(task->hasTraceback, 1);
  std::vector<std::string> got;
  svc()->system->ops->tracebackWalk(
      svc(), task->tracebackArea,
      [](const char* line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); },
      &got);
  EXPECT_EQ(got, (std::vector<std::string>{"first", "", "third"}));
  hostTaskSetTraceback(task, {});
  EXPECT_EQ(task->hasTraceback, 0);
}

TEST(HostLock, AcquireExcludesOtherThreads) {
  NlpHostLock* lock = svc()->createLock(svc(), nullptr, 0, "test lock");
  int64_t counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      lock->acquire(lock, 0, 1);
      ++counter;
      lock->release(lock);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 20000);
  lock->destroy(lock);
}

}  // namespace
