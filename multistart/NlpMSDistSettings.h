// NlpMSDistSettings.h - a solving node's share of a distributed multistart, and the
// exchange that hands it out (the lead node to every other solving node).
//
// The host's communicator has N nodes: the root (the communicator's root node, which only
// collects output, shell/nlpInstOps.h) and the solving nodes 0 .. N-2, of which the lead
// (the instance's node) coordinates.  The exchange, on every solving node at the start of
// the run:
//   lead -> root:  int32 numContexts; kind 11 with the seed note; kind 12 when the
//                  options' message choice asks for a warning
//   lead -> k:     int32 word (NLP_MS_BOX_FOLLOWS, NLP_MS_NO_BOX, NLP_MS_LEAD_FAILED), then
//                  with NLP_MS_BOX_FOLLOWS: lower (8n bytes), upper (8n bytes), seed (int32)
// The leading word lets a lead that failed (memory, its formatting journal) or that runs
// no distributed multistart release every other node at once, instead of leaving it in a
// receive for a box that never comes.
//
// Node seeds: node k draws from nlpMSNodeSeed(s, k) = PM^((k + 1) 2^20)(s), s the run's seed
// and PM the Park-Miller step, and its worker j from PM^(j + 1) of that: the exponents of all
// workers of all nodes differ (for fewer than 2^20 workers per node and 2047 nodes), so no
// two workers draw the same stream.
#pragma once

#include <cstdint>

struct NlpInstance;

struct NlpMSDistSettings {
  double* lower;       // [n] this node's sampling box
  double* upper;       // [n]
  int32_t solveShare;  // this node's share of the local-solve cap (msMaxLocal)
  int32_t nodeSeed;    // this node's seed
  uint8_t keepStart;   // 0: the caller's start point is not a sample on this node
};

// The exchange of technique 1 (the widest coordinate cut into one slice per solving node)
// and of technique 2 (every node gets the whole box).  On success the instance's
// distSettings holds the record (from the solver pool through context 0).  Returns 0; 5 out
// of memory; 6 a transfer failed, or the lead's exchange failed, or this node is not a
// solving node; 7 the lead's formatting journal cannot be made.  Whatever fails, every
// transfer the other nodes wait for has been sent or received.
int32_t nlpMSClusterDistSetup(NlpInstance* inst);
int32_t nlpMSSingleDistSetup(NlpInstance* inst);

// The exchange with the lead's word chosen by the caller: NLP_MS_BOX_FOLLOWS runs it as
// above; NLP_MS_NO_BOX (the node runs no distributed multistart) and NLP_MS_LEAD_FAILED (the
// node's run failed before the exchange) send or take only what keeps the other nodes in
// step: on the lead numContexts to the root and the word to every other node; on another
// node the lead's word, and a box that follows it is read and dropped.  Returns as above;
// NLP_MS_NO_BOX returns 0 where a box was not needed (a lead's NLP_MS_NO_BOX, or a node
// that asked for none), 6 on a node that wanted a box and got none.
int32_t nlpMSDistExchange(NlpInstance* inst, int32_t technique, int32_t mode);

// PM^((k + 1) 2^20)(seed) by modular exponentiation; a seed that is 0 modulo 2^31 - 1 is
// first replaced by nlpParkMillerNext.  1 .. 2^31 - 2.
int32_t nlpMSNodeSeed(int32_t seed, int32_t k);

// The caller's start point as this node's multistart may use it: the result's startX, or
// null when the exchange said this node does not add it.  The host's record is never
// changed.
const double* nlpMSDistStartX(const NlpInstance* inst);

// Returns the record's blocks to the solver pool and clears the instance's distSettings.
void nlpMSDistSettingsFree(NlpInstance* inst);
