// NlpMSDistSettings.cpp - the exchange of box, seed and share of a distributed multistart
// (protocol in NlpMSDistSettings.h).
#include "multistart/NlpMSDistSettings.h"

#include <cmath>

#include "nlp_messages.h"
#include "nlp_records.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "core/nlpHostHelpers.h"
#include "multistart/nlpMSBox.h"
#include "multistart/nlpMSDistComm.h"

namespace {

constexpr int64_t kParkMillerMod = 2147483647;  // 2^31 - 1
constexpr int64_t kParkMillerMul = 397204094;
constexpr int64_t kNodeStride = int64_t(1) << 20;
constexpr int64_t kTextCapacity = 1024;

NlpContext* context0(NlpInstance* inst) {
  return (inst->contexts && inst->numContexts >= 1) ? inst->contexts[0] : nullptr;
}

// The record with its two n-vectors, or null (nothing left allocated).
NlpMSDistSettings* settingsCreate(NlpInstance* inst) {
  NlpContext* ctx = context0(inst);
  if (!ctx) return nullptr;
  int32_t err = 0;
  auto* s = static_cast<NlpMSDistSettings*>(nlpAlloc(ctx, sizeof(NlpMSDistSettings), &err));
  const int32_t n = inst->problem->n;
  if (s) {
    s->lower = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
    s->upper = static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(n, sizeof(double)), &err));
    s->keepStart = 1;
  }
  if (err == 0) return s;
  if (s) {
    nlpFree(ctx, &s->lower);
    nlpFree(ctx, &s->upper);
    nlpFree(ctx, &s);
  }
  return nullptr;
}

void settingsFree(NlpInstance* inst, NlpMSDistSettings** s) {
  NlpContext* ctx = context0(inst);
  if (!*s || !ctx) return;
  nlpFree(ctx, &(*s)->lower);
  nlpFree(ctx, &(*s)->upper);
  nlpFree(ctx, s);
}

// The seed note (kind 11) and the warning the message choice asks for (kind 12), formatted
// through the lead's journal.  0 or 6.
int32_t sendSeedMessages(NlpHostComm* comm, NlpHostJournal* jnl, const NlpOptions* o,
                         int32_t seed, int64_t root) {
  char16_t text[kTextCapacity];
  int64_t length = 0;
  int32_t rc = 0;
  if (nlpJournalMessageText(jnl, NLP_MSG_MS_SEED, text, kTextCapacity, &length, (int64_t)seed) ==
      0) {
    rc = nlpMSCommSendText(comm, NLP_MS_MSG_NOTE, text, length, root);
  }
  length = -1;
  if (o->msMsgChoice == 1 && o->seed < 1) {
    if (nlpJournalMessageText(jnl, NLP_MSG_MS_CLOCK_SEED, text, kTextCapacity, &length,
                              (int64_t)seed) != 0)
      length = -1;
  } else if (o->msMsgChoice == 2 && o->seed >= 1) {
    static const char16_t fmt[] =
        u"The solution of the current run may not be reproducible even if the same seed (%d) "
        u"is given to a later solve.";
    if (nlpJournalFormatToBuffer(jnl, fmt, nlpWStrLen(fmt), text, kTextCapacity, &length,
                                 (int64_t)seed) != 0)
      length = -1;
  }
  if (length >= 0 && rc == 0) rc = nlpMSCommSendText(comm, NLP_MS_MSG_WARNING, text, length, root);
  return rc;
}

// The coordinate cut by technique 1: the first with the largest width.
int32_t widestCoordinate(int32_t n, const double* lower, const double* upper) {
  int32_t c = 0;
  for (int32_t j = 1; j < n; ++j)
    if (upper[j] - lower[j] > upper[c] - lower[c]) c = j;
  return c;
}

struct Roles {
  int64_t own, root, lead, nodes, solving;
};

// The lead's half.  mode: what the caller wants the other nodes to be told.
int32_t leadExchange(NlpInstance* inst, int32_t technique, int32_t mode, const Roles& r) {
  NlpHostComm* comm = inst->comm;
  NlpOptions* o = inst->options;
  const int32_t n = inst->problem->n;
  int32_t rc = nlpMSCommSendI32(comm, o->numContexts, r.root);
  NlpMSDistSettings* mine = nullptr;
  NlpMSDistSettings* box = nullptr;  // the whole box; technique 1 cuts it per node
  NlpHostJournal* jnl = nullptr;
  int32_t seed = 0;
  if (mode == NLP_MS_BOX_FOLLOWS) {
    mine = settingsCreate(inst);
    box = settingsCreate(inst);
    if (!mine || !box) {
      rc = NLP_RC_NO_MEMORY;
    } else {
      NlpHostServices* svc = nlpHostServices;
      NlpHostAttr10 attr = {};
      attr.w[1] = 2048;
      attr.w[2] = 1;
      jnl = (svc && svc->createJournal)
                ? svc->createJournal(svc, &attr, 0, "NLP MS Formatting Journal")
                : nullptr;
      if (!jnl) rc = NLP_RC_INTERNAL;
    }
    if (rc == NLP_RC_NO_MEMORY || rc == NLP_RC_INTERNAL) {
      mode = NLP_MS_LEAD_FAILED;
    } else {
      seed = nlpMSRunSeed(o);
      inst->result->seedUsed = seed;
      const int32_t sent = sendSeedMessages(comm, jnl, o, seed, r.root);
      if (rc == 0) rc = sent;
      nlpMSBoxFromBounds(n, inst->problem->xl, inst->problem->xu, inst->result->startX,
                         o->boxHalfWidth, box->lower, box->upper);
    }
  }

  // Every other solving node gets its word, and with a box its slice and seed; a failed
  // transfer to one node does not keep the others waiting.
  const int32_t c = n > 0 && box ? widestCoordinate(n, box->lower, box->upper) : 0;
  const double base = n > 0 && box ? box->lower[c] : 0.0;
  const double top = n > 0 && box ? box->upper[c] : 0.0;
  const double slice = (top - base) / static_cast<double>(r.solving);
  for (int64_t k = 0; k < r.solving; ++k) {
    if (mode == NLP_MS_BOX_FOLLOWS && technique == 1 && n > 0) {
      box->lower[c] = base + static_cast<double>(k) * slice;
      box->upper[c] = box->lower[c] + slice;
    }
    const int32_t nodeSeed = mode == NLP_MS_BOX_FOLLOWS ? nlpMSNodeSeed(seed, int32_t(k)) : 0;
    if (k == r.own) {
      if (mode == NLP_MS_BOX_FOLLOWS) {
        for (int32_t j = 0; j < n; ++j) {
          mine->lower[j] = box->lower[j];
          mine->upper[j] = box->upper[j];
        }
        mine->nodeSeed = nodeSeed;
      }
      continue;
    }
    int32_t sent = nlpMSCommSendI32(comm, mode, k);
    if (sent == 0 && mode == NLP_MS_BOX_FOLLOWS) {
      sent = nlpMSCommSendDoubles(comm, box->lower, n, k);
      if (sent == 0) sent = nlpMSCommSendDoubles(comm, box->upper, n, k);
      if (sent == 0) sent = nlpMSCommSendI32(comm, nodeSeed, k);
    }
    if (rc == 0) rc = sent;
  }
  settingsFree(inst, &box);
  if (jnl) jnl->destroy(jnl);
  if (mode == NLP_MS_BOX_FOLLOWS && rc == 0) {
    inst->distSettings = mine;
    return 0;
  }
  settingsFree(inst, &mine);
  return rc;
}

// Another solving node's half: the lead's word, then the box and seed when they follow.
int32_t nodeExchange(NlpInstance* inst, int32_t mode, const Roles& r) {
  NlpHostComm* comm = inst->comm;
  const int32_t n = inst->problem->n;
  NlpMSDistSettings* mine = settingsCreate(inst);
  int32_t word = -1;
  int32_t rc = nlpMSCommRecvI32(comm, &word, r.lead);
  if (rc != 0) {
    settingsFree(inst, &mine);
    return rc;
  }
  if (word == NLP_MS_BOX_FOLLOWS) {
    int32_t seed = 0;
    if (mine) {
      rc = nlpMSCommRecvDoubles(comm, mine->lower, n, r.lead);
      const int32_t up = nlpMSCommRecvDoubles(comm, mine->upper, n, r.lead);
      if (rc == 0) rc = up;
    } else {
      // No room for the box: take both transfers without keeping them (a receive whose
      // size differs consumes the transfer and fails), so the stream stays in step.
      double none = 0.0;
      nlpMSCommRecv(comm, &none, n > 0 ? 0 : 1, r.lead);
      nlpMSCommRecv(comm, &none, n > 0 ? 0 : 1, r.lead);
      rc = NLP_RC_NO_MEMORY;
    }
    const int32_t got = nlpMSCommRecvI32(comm, &seed, r.lead);
    if (rc == 0) rc = got;
    if (rc == 0 && mode == NLP_MS_BOX_FOLLOWS) {
      mine->nodeSeed = seed;
      inst->distSettings = mine;
      return 0;
    }
  } else if (word == NLP_MS_NO_BOX) {
    rc = mode == NLP_MS_BOX_FOLLOWS ? NLP_RC_TRANSFER : 0;
  } else {
    rc = NLP_RC_TRANSFER;  // the lead's exchange failed, or a word this protocol has not
  }
  settingsFree(inst, &mine);
  return rc;
}

}  // namespace

int32_t nlpMSNodeSeed(int32_t seed, int32_t k) {
  int64_t x = static_cast<int64_t>(static_cast<uint32_t>(seed)) % kParkMillerMod;
  if (x == 0) {
    int64_t state = 0;
    x = nlpParkMillerNext(&state);
  }
  // x * a^e mod p, e = (k + 1) 2^20, by squaring (every product below 2^62).
  int64_t e = (static_cast<int64_t>(k) + 1) * kNodeStride;
  int64_t a = kParkMillerMul;
  while (e > 0) {
    if (e & 1) x = x * a % kParkMillerMod;
    a = a * a % kParkMillerMod;
    e >>= 1;
  }
  return static_cast<int32_t>(x);
}

int32_t nlpMSDistExchange(NlpInstance* inst, int32_t technique, int32_t mode) {
  if (!inst || !nlpMSCommUsable(inst->comm) || !inst->problem || !inst->options ||
      !inst->result)
    return NLP_RC_TRANSFER;
  inst->distStarted = 1;
  NlpHostCommOps* ops = inst->comm->ops;
  Roles r;
  r.own = ops->ownNode(ops);
  r.root = ops->rootNode(ops);
  r.nodes = ops->nodeCount(ops);
  r.lead = inst->node;
  r.solving = r.nodes - 1;
  inst->distSettings = nullptr;
  // Solving nodes are 0 .. N-2 and the root is not one of them.
  if (r.solving < 1 || r.own < 0 || r.own >= r.solving || r.lead < 0 || r.lead >= r.solving ||
      (r.root >= 0 && r.root < r.solving))
    return NLP_RC_TRANSFER;
  const int32_t rc = r.own == r.lead ? leadExchange(inst, technique, mode, r)
                                     : nodeExchange(inst, mode, r);
  NlpMSDistSettings* s = inst->distSettings;
  if (rc != 0 || !s) return rc;
  const int64_t cap = inst->options->msMaxLocal > 0 ? inst->options->msMaxLocal : 0;
  s->solveShare = static_cast<int32_t>(cap / r.solving + (r.own < cap % r.solving ? 1 : 0));
  // Only the lead adds the caller's start point as a technique-1 sample (technique 2 keeps
  // it and lets its master decide).
  s->keepStart = (technique == 1 && s->solveShare != 0 && r.own != r.lead) ? 0 : 1;
  return 0;
}

int32_t nlpMSClusterDistSetup(NlpInstance* inst) {
  return nlpMSDistExchange(inst, 1, NLP_MS_BOX_FOLLOWS);
}

int32_t nlpMSSingleDistSetup(NlpInstance* inst) {
  return nlpMSDistExchange(inst, 2, NLP_MS_BOX_FOLLOWS);
}

const double* nlpMSDistStartX(const NlpInstance* inst) {
  if (!inst || !inst->result) return nullptr;
  if (inst->distSettings && !inst->distSettings->keepStart) return nullptr;
  return inst->result->startX;
}

void nlpMSDistSettingsFree(NlpInstance* inst) {
  if (!inst) return;
  settingsFree(inst, &inst->distSettings);
  inst->distSettings = nullptr;
}
