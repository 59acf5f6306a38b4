// nlpMSGather.cpp - the gather of a distributed multistart (protocol in nlpMSDist.h).
#include "multistart/nlpMSDist.h"

#include "nlp_records.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "multistart/NlpMSCodec.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/NlpMSSummaryRecord.h"
#include "multistart/nlpMSDistComm.h"

namespace {

// True when r beats the best b by the feasibility rule with tolerance tol.
bool better(const NlpMSSummary& r, const NlpMSSummary& b, double tol) {
  // While the best point is infeasible only the infeasibility counts: with tol 1e-6, 1e-4 beats
  // 1e-3 whatever the objectives. Once the best is within tol, a rival must be within it too and
  // have a strictly lower objective, so a tie keeps the earlier node.
  if (b.infeas > tol) return r.infeas < b.infeas;
  return r.infeas <= tol && r.objective < b.objective;
}

void addCounts(NlpMSSummary* to, const NlpMSSummary& from) {
  to->solves += from.solves;
  to->samples += from.samples;
  to->discarded += from.discarded;
  to->minima += from.minima;
}

// A node other than the lead.
int32_t nodeGather(NlpInstance* inst, int64_t lead) {
  NlpHostComm* comm = inst->comm;
  NlpResult* res = inst->result;
  // The lead counts this message and sends nothing back, so the node must not wait for an answer.
  if (res->valid < 1) return nlpMSCommSendI32(comm, NLP_MS_MSG_NO_SOLUTION, lead);
  NlpMSSummary s;
  nlpMSSummaryFromResult(res, &s);
  NlpMSSummaryRecord rec;
  nlpMSSummaryRecordPack(&s, &rec);
  int32_t rc = nlpMSCommSendI32(comm, NLP_MS_MSG_SUMMARY, lead);
  if (rc == 0) rc = nlpMSCommSend(comm, rec.bytes, NLP_MS_SUMMARY_RECORD_BYTES, lead);
  if (rc != 0) return rc;
  // From here the node blocks until the lead decides. The answer may come at once, when the
  // summary is beaten, or only after the other nodes have reported, so every path in leadGather
  // owes this node one reply.
  int32_t kind = 0;
  rc = nlpMSCommRecvI32(comm, &kind, lead);
  if (rc != 0) return rc;
  if (kind == NLP_MS_MSG_NOT_WANTED) return 0;
  if (kind != NLP_MS_MSG_SEND_SOLUTION) return NLP_RC_TRANSFER;
  NlpMSCodec codec{inst->solverPool};
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  if (nlpMSSerializeSolution(&codec, inst->problem, res, 0, &bytes, &length) != 0) {
    // The lead waits for a length: 0 says there is no solution to read.
    nlpMSCommSendI64(comm, 0, lead);
    return NLP_RC_NO_MEMORY;
  }
  // The length goes first because the lead must name the exact byte count in its receive.
  rc = nlpMSCommSendI64(comm, static_cast<int64_t>(length), lead);
  if (rc == 0) rc = nlpMSCommSend(comm, bytes, static_cast<int64_t>(length), lead);
  codec.pool->free(codec.pool, bytes);
  return rc;
}

// The lead fetches the best node's solution into its own result.  buffer holds the largest
// serialised solution the problem allows (capacity bytes).
int32_t fetchSolution(NlpInstance* inst, int64_t best, uint8_t* buffer, uint64_t capacity) {
  NlpHostComm* comm = inst->comm;
  int32_t rc = nlpMSCommSendI32(comm, NLP_MS_MSG_SEND_SOLUTION, best);
  // Zero is the node's sign for a failed serialisation, so the start value has to be something
  // else.
  int64_t length = -1;
  if (rc == 0) rc = nlpMSCommRecvI64(comm, &length, best);
  if (rc != 0) return rc;
  if (length == 0) return NLP_RC_INTERNAL;  // the node could not serialise its solution
  if (length < 0 || static_cast<uint64_t>(length) > capacity) {
    // Not a size this problem can have: take the transfer without reading it.
    uint8_t none = 0;
    // A receive of 0 bytes does not match the sender's count and fails, but it consumes the
    // pending send, so the node is not left hanging. Its result is therefore ignored.
    nlpMSCommRecv(comm, &none, 0, best);
    return NLP_RC_INTERNAL;
  }
  rc = nlpMSCommRecv(comm, buffer, length, best);
  if (rc != 0) return rc;
  NlpResult* res = inst->result;
  // The lead keeps its own seed in the result; the deserialiser works on the whole result and
  // could replace it with the other node's.
  const int32_t seedUsed = res->seedUsed;
  NlpMSCodec codec{inst->solverPool};
  int32_t tag = 0;
  const int32_t read = nlpMSDeserializeSolution(&codec, buffer, static_cast<uint64_t>(length),
                                                inst->problem, res, &tag);
  res->seedUsed = seedUsed;
  return read == 0 ? 0 : NLP_RC_INTERNAL;
}

// Collects one message from each other solving node, keeps the best summary and the summed counts,
// then fetches the winner's solution. Errors do not stop it: rc keeps the first one while the
// remaining nodes still get their replies.
int32_t leadGather(NlpInstance* inst, int64_t own, int64_t root, int64_t solving) {
  NlpHostComm* comm = inst->comm;
  NlpResult* res = inst->result;
  const NlpOptions* o = inst->options;
  const double tol = o->feasTol;
  // A status of 0 means that no solution is known yet, which is the case when the lead has no
  // valid result of its own.
  NlpMSSummary best{};
  if (res->valid >= 1) nlpMSSummaryFromResult(res, &best);
  int64_t bestNode = own;
  int32_t rc = 0;
  // Each pass accounts for one node, failed waits included, so the loop ends even on a broken
  // link. With 4 solving nodes it runs 3 times.
  for (int64_t left = solving - 1; left > 0; --left) {
    int64_t q = -1;
    int32_t kind = 0;
    int32_t got = nlpMSCommWaitAny(comm, &q);
    if (got == 0) got = nlpMSCommRecvI32(comm, &kind, q);
    if (got != 0) {
      if (rc == 0) rc = got;
      continue;
    }
    if (kind != NLP_MS_MSG_SUMMARY) continue;  // 17 and unknown kinds only count
    NlpMSSummaryRecord rec;
    got = nlpMSCommRecv(comm, rec.bytes, NLP_MS_SUMMARY_RECORD_BYTES, q);
    if (got != 0) {
      // q waits for an answer whatever happened to its summary.
      nlpMSCommSendI32(comm, NLP_MS_MSG_NOT_WANTED, q);
      if (rc == 0) rc = got;
      continue;
    }
    NlpMSSummary r;
    nlpMSSummaryRecordUnpack(&rec, &r);
    // With lead 0, node 1 beating the lead makes no loser, since the lead needs no message. If
    // node 2 then beats node 1, node 1 is released at once and node 2 is left waiting.
    int64_t loser = q;  // the node whose solution is no longer wanted, -1 for none
    if (best.status == 0) {
      // The first summary is taken whole, its counts included, so addCounts must not run for it.
      best = r;
      loser = bestNode != own ? bestNode : -1;
      bestNode = q;
    } else {
      if (better(r, best, tol)) {
        // Only the solution's fields are replaced. The counts in best are running totals and go on
        // growing: 10 solves so far and 8 from q make 18, whoever wins.
        best.status = r.status;
        best.objective = r.objective;
        best.optError = r.optError;
        best.infeas = r.infeas;
        loser = bestNode != own ? bestNode : -1;
        bestNode = q;
      }
      addCounts(&best, r);
    }
    if (loser >= 0) {
      const int32_t sent = nlpMSCommSendI32(comm, NLP_MS_MSG_NOT_WANTED, loser);
      if (rc == 0) rc = sent;
    }
  }

  // The winning node has had no reply yet and is still blocked, so both branches below must send
  // it one.
  if (bestNode != own) {
    const uint64_t capacity = nlpMSSolutionBytes(inst->problem->n, inst->problem->m, true);
    NlpHostPool* pool = inst->solverPool;
    auto* buffer = pool ? static_cast<uint8_t*>(pool->allocate(pool, capacity, 0)) : nullptr;
    int32_t fetched;
    if (!buffer) {
      // Without a buffer the solution cannot be read, so the node is released and the lead keeps
      // its own result.
      fetched = nlpMSCommSendI32(comm, NLP_MS_MSG_NOT_WANTED, bestNode);
      if (fetched == 0) fetched = NLP_RC_NO_MEMORY;
    } else {
      fetched = fetchSolution(inst, bestNode, buffer, capacity);
      pool->free(pool, buffer);
    }
    if (rc == 0) rc = fetched;
  }

  if (best.status != 0) {
    NlpMSSummaryRecord rec;
    nlpMSSummaryRecordPack(&best, &rec);
    int32_t sent = nlpMSCommSendI32(comm, NLP_MS_MSG_SUMMARY, root);
    if (sent == 0) sent = nlpMSCommSend(comm, rec.bytes, NLP_MS_SUMMARY_RECORD_BYTES, root);
    if (rc == 0) rc = sent;
    // These totals are written after the fetch, so they stand whatever the deserialiser put into
    // the result.
    res->msSolves = best.solves;
    res->msSamples = best.samples;
    res->msDiscarded = best.discarded;
    res->msMinima = best.minima;
  }

  // The four listed statuses stand. Any other becomes a failure, unless the options allow a best
  // point and the result is valid and within tol.
  switch (res->soln_status) {
    case NLP_STATUS_OPTIMAL: case NLP_STATUS_COND_OPTIMAL: case NLP_STATUS_BEST_FEASIBLE:
    case NLP_STATUS_UNBOUNDED:
      break;
    default:
      if (o->bestPoint == 0 || res->valid < 1 || res->infeas > tol)
        res->soln_status = NLP_STATUS_FAILURE;
      else
        res->soln_status = res->objective > -o->objLimit ? NLP_STATUS_BEST_FEASIBLE
                                                         : NLP_STATUS_UNBOUNDED;
  }
  return rc;
}

int32_t gather(NlpInstance* inst) {
  if (!inst || !nlpMSCommUsable(inst->comm) || !inst->result || !inst->options ||
      !inst->problem)
    return NLP_RC_TRANSFER;
  NlpHostCommOps* ops = inst->comm->ops;
  const int64_t own = ops->ownNode(ops), root = ops->rootNode(ops);
  // One node of the communicator does not solve. With 5 nodes the solving ones are 0 to 3, and a
  // caller or lead outside that range is refused before any message is sent.
  const int64_t solving = ops->nodeCount(ops) - 1;
  const int64_t lead = inst->node;
  if (solving < 1 || own < 0 || own >= solving || lead < 0 || lead >= solving)
    return NLP_RC_TRANSFER;
  return own == lead ? leadGather(inst, own, root, solving) : nodeGather(inst, lead);
}

}  // namespace

// Runs the gather even when code is already set, because the other nodes count on this one's
// message. The settings are freed on success and failure alike, once the communicator has proved
// usable.
int32_t nlpMSClusterGather(NlpInstance* inst, void* /*state*/, int32_t code) {
  if (!inst || !nlpMSCommUsable(inst->comm)) return code ? code : NLP_RC_TRANSFER;
  // A node that never reached the exchange (its run failed before it) still takes the part
  // of it the other nodes wait for.
  if (!inst->distStarted) nlpMSDistExchange(inst, 0, NLP_MS_LEAD_FAILED);
  const int32_t gathered = gather(inst);
  // The node's own code outranks the gather's, so the report names the earlier cause.
  const int32_t rc = code ? code : gathered;
  if (rc != 0) nlpMSDistReportFailure(inst, rc);
  nlpMSDistSettingsFree(inst);
  return rc;
}

int32_t nlpMSSingleGather(NlpInstance* inst, void* state, int32_t code) {
  return nlpMSClusterGather(inst, state, code);
}
