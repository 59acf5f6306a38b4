// FakeComm.h - an in-process stand-in for the host communicator of distributed multistart:
// N nodes run as threads of one process, every ordered pair of nodes has a FIFO queue of
// transfers, and a test can tamper with or drop any transfer.
//
// Semantics follow the host's (include/nlp_host.h): a transfer is one send; a receive of k
// bytes takes the oldest transfer from its source and fails (consuming it) when the sizes
// differ; waitAny names the source of the oldest transfer waiting for the node.  The root is
// node N-1.  A send that the tamper hook refuses fails and breaks the network, as a real
// host ends the whole run on a transport failure: from then on every operation of every
// node fails at once.  No wait is endless: a receive or waitAny that finds nothing for
// `timeout` seconds fails and sets `stuck`, so a test that would hang fails instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "nlp_host.h"

namespace fake {

struct CommMessage {
  int64_t from = 0;
  int64_t to = 0;
  uint64_t index = 0;  // the sender's running number of transfers, from 0
  std::vector<uint8_t> bytes;
};

class CommNet;

struct CommEndpoint {
  NlpHostCommOps ops{};  // first: the operations find the endpoint from it
  NlpHostComm comm{};
  CommNet* net = nullptr;
  int64_t node = 0;
  uint64_t sent = 0;
  NlpHostCommHandler handler = nullptr;
  void* handlerData = nullptr;
  int64_t handlerSets = 0;
};

class CommNet {
 public:
  explicit CommNet(int64_t nodes, double timeoutSeconds = 20.0);
  CommNet(const CommNet&) = delete;
  CommNet& operator=(const CommNet&) = delete;

  int64_t nodes() const { return nodes_; }
  NlpHostComm* comm(int64_t node) { return &endpoints_[node].comm; }
  CommEndpoint& endpoint(int64_t node) { return endpoints_[node]; }

  // Called for every send before delivery: may change the bytes; returns false to make the
  // send fail with nothing delivered.
  std::function<bool(CommMessage&)> tamper;

  // True once a receive or wait gave up after the time-out.
  bool stuck() const;
  // True once a refused send broke the network.
  bool broken() const;
  // Transfers still queued (sent, never received), over all pairs.
  size_t pending() const;
  // Every transfer ever sent, in order.
  std::vector<CommMessage> log() const;

  // Runs body(node) on one thread per node in [first, nodes) and joins them all.
  void run(const std::function<void(int64_t node)>& body, int64_t first = 0);

  NlpHostStatus send(CommEndpoint* ep, const void* buffer, int64_t bytes, int64_t dest);
  NlpHostStatus receive(CommEndpoint* ep, void* buffer, int64_t bytes, int64_t source);
  NlpHostStatus waitAny(CommEndpoint* ep, int64_t* source);

 private:
  int64_t nodes_;
  double timeout_;
  std::vector<CommEndpoint> endpoints_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::deque<CommMessage>> queues_;  // [from * nodes + to]
  std::vector<std::deque<uint64_t>> order_;      // [from * nodes + to]: stamps of queued items
  uint64_t nextStamp_ = 0;
  std::vector<CommMessage> log_;
  bool stuck_ = false;
  bool broken_ = false;
};

}  // namespace fake
