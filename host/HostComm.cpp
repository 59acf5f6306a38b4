// HostComm.cpp - the communicator of distributed multistart over MPI (see HostComm.h).
#include "host/HostComm.h"

#include <mpi.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kTag = 4711;
constexpr NlpHostStatus kFailed = 0x803fc0d1u;

struct HostComm {
  NlpHostCommOps ops;  // first: the operations find the record from it
  NlpHostComm comm;
  MPI_Comm mpi;
  int rank;
  int size;
  std::mutex lock;     // one MPI call at a time (serialized threading)
  NlpHostCommHandler handler;
  void* handlerData;
};

bool startedMpi = false;

HostComm* self(NlpHostCommOps* ops) { return reinterpret_cast<HostComm*>(ops); }

// A failed MPI call ends the run on every node.
void check(int rc, const char* what) {
  if (rc == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING] = {0};
  int length = 0;
  MPI_Error_string(rc, text, &length);
  std::fprintf(stderr, "zvhost: MPI failure in %s (%s); the run is aborted on every node.\n",
               what, text);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 3);
}

// Waits a little longer each round: a few yields, then sleeps that double from 10 us to a
// millisecond.  A node that waits long (the root while the others solve, a node that
// finished early) so wakes about a thousand times a second instead of tens of thousands:
// on a machine it shares with solving nodes every wake-up is time taken from them.
void pause(int round) {
  constexpr int kYields = 16;
  if (round < kYields) {
    std::this_thread::yield();
    return;
  }
  const int doublings = round - kYields < 7 ? round - kYields : 7;
  const int us = 10 << doublings;  // 10, 20, ..., 640, then 1000
  std::this_thread::sleep_for(std::chrono::microseconds(us < 1000 ? us : 1000));
}

// Polls a nonblocking operation to its end, taking the lock only for each test.
void waitRequest(HostComm* c, MPI_Request* request) {
  for (int round = 0;; ++round) {
    int done = 0;
    {
      std::lock_guard<std::mutex> g(c->lock);
      check(MPI_Test(request, &done, MPI_STATUS_IGNORE), "MPI_Test");
    }
    if (done) return;
    pause(round);
  }
}

NlpHostStatus opSend(NlpHostCommOps* ops, const void* buffer, int64_t bytes, int64_t dest,
                     int64_t) {
  HostComm* c = self(ops);
  if (bytes < 0 || bytes > INT_MAX || dest < 0 || dest >= c->size || (bytes > 0 && !buffer))
    return kFailed;
  MPI_Request request;
  {
    std::lock_guard<std::mutex> g(c->lock);
    check(MPI_Isend(const_cast<void*>(buffer), static_cast<int>(bytes), MPI_BYTE,
                    static_cast<int>(dest), kTag, c->mpi, &request),
          "MPI_Isend");
  }
  waitRequest(c, &request);
  return 0;
}

NlpHostStatus opReceive(NlpHostCommOps* ops, void* buffer, int64_t bytes, int64_t source,
                        int64_t) {
  HostComm* c = self(ops);
  if (bytes < 0 || source < 0 || source >= c->size || (bytes > 0 && !buffer)) return kFailed;
  for (int round = 0;; ++round) {
    {
      std::lock_guard<std::mutex> g(c->lock);
      int flag = 0;
      MPI_Status status;
      check(MPI_Iprobe(static_cast<int>(source), kTag, c->mpi, &flag, &status), "MPI_Iprobe");
      if (flag) {
        int count = 0;
        check(MPI_Get_count(&status, MPI_BYTE, &count), "MPI_Get_count");
        if (count != bytes) {
          // Another size than the caller expects: take it anyway and fail.
          std::vector<unsigned char> scratch(static_cast<size_t>(count) + 1);
          check(MPI_Recv(scratch.data(), count, MPI_BYTE, static_cast<int>(source), kTag, c->mpi,
                         MPI_STATUS_IGNORE),
                "MPI_Recv");
          return kFailed;
        }
        check(MPI_Recv(buffer, count, MPI_BYTE, static_cast<int>(source), kTag, c->mpi,
                       MPI_STATUS_IGNORE),
              "MPI_Recv");
        return 0;
      }
    }
    pause(round);
  }
}

int64_t opOwn(NlpHostCommOps* ops) { return self(ops)->rank; }
int64_t opRoot(NlpHostCommOps* ops) { return self(ops)->size - 1; }
int64_t opCount(NlpHostCommOps* ops) { return self(ops)->size; }

NlpHostStatus opWaitAny(NlpHostCommOps* ops, int64_t* source, int64_t* word, int64_t, int64_t,
                        const int64_t*) {
  HostComm* c = self(ops);
  if (word) *word = 0;
  for (int round = 0;; ++round) {
    {
      std::lock_guard<std::mutex> g(c->lock);
      int flag = 0;
      MPI_Status status;
      check(MPI_Iprobe(MPI_ANY_SOURCE, kTag, c->mpi, &flag, &status), "MPI_Iprobe");
      if (flag) {
        *source = status.MPI_SOURCE;
        return 0;
      }
    }
    pause(round);
  }
}

NlpHostCommHandler opGetHandler(NlpHostCommOps* ops, void** data) {
  HostComm* c = self(ops);
  if (data) *data = c->handlerData;
  return c->handler;
}

NlpHostStatus opSetHandler(NlpHostCommOps* ops, NlpHostCommHandler handler, void* data) {
  HostComm* c = self(ops);
  c->handler = handler;
  c->handlerData = data;
  return 0;
}

}  // namespace

NlpHostComm* hostCommCreate(std::string* error) {
  int initialised = 0, finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  if (finalised) {
    if (error) *error = "MPI has already been finalised";
    return nullptr;
  }
  int provided = 0;
  if (!initialised) {
    if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
      if (error) *error = "MPI cannot be initialised";
      return nullptr;
    }
    startedMpi = true;
  } else {
    MPI_Query_thread(&provided);
  }
  if (provided < MPI_THREAD_SERIALIZED) {
    if (error) *error = "MPI offers no serialized threading";
    return nullptr;
  }
  auto* c = new HostComm{};
  if (MPI_Comm_dup(MPI_COMM_WORLD, &c->mpi) != MPI_SUCCESS) {
    delete c;
    if (error) *error = "MPI cannot duplicate its communicator";
    return nullptr;
  }
  MPI_Comm_set_errhandler(c->mpi, MPI_ERRORS_RETURN);
  MPI_Comm_rank(c->mpi, &c->rank);
  MPI_Comm_size(c->mpi, &c->size);
  c->ops.send = opSend;
  c->ops.receive = opReceive;
  c->ops.ownNode = opOwn;
  c->ops.rootNode = opRoot;
  c->ops.nodeCount = opCount;
  c->ops.waitAny = opWaitAny;
  c->ops.getMessageHandler = opGetHandler;
  c->ops.setMessageHandler = opSetHandler;
  c->comm.ops = &c->ops;
  return &c->comm;
}

void hostCommFree(NlpHostComm** comm) {
  if (!comm || !*comm) return;
  HostComm* c = self((*comm)->ops);
  MPI_Comm_free(&c->mpi);
  delete c;
  *comm = nullptr;
}

void hostCommFinalize() {
  int finalised = 0;
  MPI_Finalized(&finalised);
  if (startedMpi && !finalised) MPI_Finalize();
  startedMpi = false;
}

bool hostCommAllAgree(NlpHostComm* comm, bool ok) {
  HostComm* c = self(comm->ops);
  int mine = ok ? 1 : 0, all = 0;
  // Nonblocking, and waited for like a send: a blocking collective would spin on a core
  // while the slower nodes still prepare.
  MPI_Request request;
  {
    std::lock_guard<std::mutex> g(c->lock);
    check(MPI_Iallreduce(&mine, &all, 1, MPI_INT, MPI_MIN, c->mpi, &request), "MPI_Iallreduce");
  }
  waitRequest(c, &request);
  return all == 1;
}
