// FakeComm.cpp - the in-process communicator of the distributed-multistart tests.
#include "support/FakeComm.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace fake {

namespace {

// Moves byte transfers between threads that each play one node. The operations in an endpoint's
// table get only the table's address; since the table is the endpoint's first member, a cast finds
// the endpoint, and the call goes on to the shared CommNet. There a transfer and its arrival stamp
// are queued together under one mutex, and one condition variable wakes the waiting nodes on an
// arrival or a break. A node normally calls waitAny to learn a source and then receive to take the
// transfer.
CommEndpoint* endpointOf(NlpHostCommOps* ops) { return reinterpret_cast<CommEndpoint*>(ops); }

NlpHostStatus opSend(NlpHostCommOps* ops, const void* buffer, int64_t bytes, int64_t dest,
                     int64_t) {
  CommEndpoint* ep = endpointOf(ops);
  return ep->net->send(ep, buffer, bytes, dest);
}
NlpHostStatus opReceive(NlpHostCommOps* ops, void* buffer, int64_t bytes, int64_t source,
                        int64_t) {
  CommEndpoint* ep = endpointOf(ops);
  return ep->net->receive(ep, buffer, bytes, source);
}
int64_t opOwn(NlpHostCommOps* ops) { return endpointOf(ops)->node; }
int64_t opRoot(NlpHostCommOps* ops) { return endpointOf(ops)->net->nodes() - 1; }
int64_t opCount(NlpHostCommOps* ops) { return endpointOf(ops)->net->nodes(); }
// The tag arguments and the list are ignored; a source is chosen by arrival alone, and the word is
// reported as 0.
NlpHostStatus opWaitAny(NlpHostCommOps* ops, int64_t* source, int64_t* word, int64_t, int64_t,
                        const int64_t*) {
  CommEndpoint* ep = endpointOf(ops);
  if (word) *word = 0;
  return ep->net->waitAny(ep, source);
}
NlpHostCommHandler opGetHandler(NlpHostCommOps* ops, void** data) {
  CommEndpoint* ep = endpointOf(ops);
  if (data) *data = ep->handlerData;
  return ep->handler;
}
NlpHostStatus opSetHandler(NlpHostCommOps* ops, NlpHostCommHandler handler, void* data) {
  CommEndpoint* ep = endpointOf(ops);
  ep->handler = handler;
  ep->handlerData = data;
  ++ep->handlerSets;
  return 0;
}

// One status for every failure; stuck() and broken() tell a time-out and a broken network apart
// from a bad argument or size.
constexpr NlpHostStatus kFailed = 0x803fc0d1u;

}  // namespace

// The endpoint vector gets its full size here and never grows, so the pointers into it that are
// handed out stay valid as long as the net.
CommNet::CommNet(int64_t nodes, double timeoutSeconds)
    : nodes_(nodes), timeout_(timeoutSeconds), endpoints_(static_cast<size_t>(nodes)),
      queues_(static_cast<size_t>(nodes * nodes)), order_(static_cast<size_t>(nodes * nodes)) {
  for (int64_t k = 0; k < nodes; ++k) {
    CommEndpoint& ep = endpoints_[static_cast<size_t>(k)];
    ep.net = this;
    ep.node = k;
    ep.ops.send = opSend;
    ep.ops.receive = opReceive;
    ep.ops.ownNode = opOwn;
    ep.ops.rootNode = opRoot;
    ep.ops.nodeCount = opCount;
    ep.ops.waitAny = opWaitAny;
    ep.ops.getMessageHandler = opGetHandler;
    ep.ops.setMessageHandler = opSetHandler;
    ep.comm.ops = &ep.ops;
  }
}

bool CommNet::stuck() const {
  std::lock_guard<std::mutex> g(mutex_);
  return stuck_;
}

bool CommNet::broken() const {
  std::lock_guard<std::mutex> g(mutex_);
  return broken_;
}

size_t CommNet::pending() const {
  std::lock_guard<std::mutex> g(mutex_);
  size_t n = 0;
  for (const auto& q : queues_) n += q.size();
  return n;
}

std::vector<CommMessage> CommNet::log() const {
  std::lock_guard<std::mutex> g(mutex_);
  return log_;
}

void CommNet::run(const std::function<void(int64_t)>& body, int64_t first) {
  std::vector<std::thread> threads;
  // The body can be captured by reference because the threads are joined before run returns; k
  // must be copied, since the loop changes it.
  for (int64_t k = first; k < nodes_; ++k) threads.emplace_back([&body, k] { body(k); });
  for (auto& t : threads) t.join();
}

NlpHostStatus CommNet::send(CommEndpoint* ep, const void* buffer, int64_t bytes, int64_t dest) {
  // An empty transfer may have a null buffer and is still queued, so it needs a matching receive
  // of 0 bytes.
  if (bytes < 0 || dest < 0 || dest >= nodes_ || (bytes > 0 && !buffer)) return kFailed;
  CommMessage m;
  m.from = ep->node;
  m.to = dest;
  m.bytes.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + bytes);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Numbered before the hook runs, so a hook can pick out the n-th transfer; a refused one uses
    // up its number too.
    m.index = ep->sent++;
  }
  // The hook runs without the mutex, so it may call pending() or log(). Several senders can be in
  // it at once, so it must guard its own state.
  if (tamper && !tamper(m)) {
    std::lock_guard<std::mutex> g(mutex_);
    broken_ = true;
    // Wakes the waiting nodes now, so they fail at once instead of running into the time-out.
    arrived_.notify_all();
    return kFailed;
  }
  std::lock_guard<std::mutex> g(mutex_);
  if (broken_) return kFailed;
  log_.push_back(m);
  // Row is the sender, column the receiver: with 3 nodes, 2 to 0 uses slot 6.
  const size_t slot = static_cast<size_t>(m.from * nodes_ + m.to);
  // Stamp and message go in under the same lock; both queues must keep equal length and order.
  order_[slot].push_back(nextStamp_++);
  queues_[slot].push_back(std::move(m));
  arrived_.notify_all();
  return 0;
}

NlpHostStatus CommNet::receive(CommEndpoint* ep, void* buffer, int64_t bytes, int64_t source) {
  if (source < 0 || source >= nodes_) return kFailed;
  std::unique_lock<std::mutex> lk(mutex_);
  const size_t slot = static_cast<size_t>(source * nodes_ + ep->node);
  if (!arrived_.wait_for(lk, std::chrono::duration<double>(timeout_),
                         [&] { return broken_ || !queues_[slot].empty(); })) {
    stuck_ = true;
    return kFailed;
  }
  if (broken_) return kFailed;
  CommMessage m = std::move(queues_[slot].front());
  queues_[slot].pop_front();
  // Leaving the stamp behind would make waitAny name a source whose queue is empty.
  order_[slot].pop_front();
  if (static_cast<int64_t>(m.bytes.size()) != bytes) return kFailed;  // consumed
  if (bytes > 0) std::memcpy(buffer, m.bytes.data(), static_cast<size_t>(bytes));
  return 0;
}

NlpHostStatus CommNet::waitAny(CommEndpoint* ep, int64_t* source) {
  std::unique_lock<std::mutex> lk(mutex_);
  int64_t found = -1;
  // Stamps rise within each queue, so comparing the fronts is enough: fronts 7 from node 0 and 4
  // from node 2 give node 2. Nothing is removed.
  auto oldest = [&] {
    uint64_t best = UINT64_MAX;
    found = -1;
    for (int64_t from = 0; from < nodes_; ++from) {
      const auto& o = order_[static_cast<size_t>(from * nodes_ + ep->node)];
      if (!o.empty() && o.front() < best) {
        best = o.front();
        found = from;
      }
    }
    return found >= 0;
  };
  if (!arrived_.wait_for(lk, std::chrono::duration<double>(timeout_),
                         [&] { return broken_ || oldest(); })) {
    stuck_ = true;
    return kFailed;
  }
  // When the network is broken the wait ends without calling oldest, so found is not to be used.
  if (broken_) return kFailed;
  *source = found;
  return 0;
}

}  // namespace fake
