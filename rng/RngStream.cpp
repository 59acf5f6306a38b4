// RngStream.cpp - opening, initialising and seeding a random stream.
//
// Nothing fails hard: every problem is recorded in the stream's status (the
// first one wins) and reported through the message gate, and the stream is
// still made ready.  The width of an automatic seed follows the selected
// method's output bits.
#include "rng/RngStream.h"

#include <cmath>
#include <cstring>

#include "nlp_host.h"
#include "rng/rngHost.h"
#include "rng/rngOptions.h"
#include "rng/rngSeed.h"

namespace {

// Takes a stream from a caller-filled record to a seeded generator. rngStreamOpen runs
// rngStreamInit, which selects a method if the request changed, settles seed and stream number,
// and calls rngStreamApplySeed to push them into the generator. The settled values live in seed,
// streamNumber and key; a nonzero requestedSeed or acceptable requestedStream overrides the first
// two. Since problems do not stop the sequence, a nonzero status can go together with ready = 1.
const double kPi = 3.14159265358979323846;
const double kTwo64 = 18446744073709551616.0;

// Only rngStreamInit clears status, so a direct call of rngStreamApplySeed can still return an
// earlier problem.
void rngStreamFail(RngStream* s, uint32_t status) {
  if (s->status == 0) s->status = static_cast<int32_t>(status);
}

// The name the seed note uses: the description when the method has one.
const char* rngStreamMethodName(const RngMethod* m) {
  return (m->flags & RNG_CAP_DESCRIBED) ? m->description : m->keyword;
}

// Issues the seed note when a later initialisation changed the method.
void rngStreamSeedNote(RngStream* s) {
  if (!(s->streamFlags & RNG_STREAM_NOTE_DUE) || (s->streamFlags & RNG_STREAM_NOTE_DONE)) return;
  // Stays set until another method is selected, so plain re-initialisation does not repeat the
  // note.
  s->streamFlags |= RNG_STREAM_NOTE_DONE;
  const char* name = rngStreamMethodName(s->method);
  if (s->streamNumber)
    rngMessage(2, RNG_MSG_SEED_NOTE_STREAM, name, s->seed, s->seed, s->streamNumber, s->streamNumber);
  else if (s->seed)
    rngMessage(2, RNG_MSG_SEED_NOTE_SEED, name, s->seed, s->seed);
  else
    rngMessage(2, RNG_MSG_SEED_NOTE, name);
}

// A nonzero request replaces s->seed; otherwise a seed stored directly in the record stands, and
// zero means automatic.
void rngStreamTakeSeed(RngStream* s) {
  RngMethod* m = s->method;
  if (rngIsMissing(s->requestedSeed)) s->requestedSeed = 0.0;
  const double d = s->requestedSeed;
  if (m->flags & (RNG_CAP_SEED32 | RNG_CAP_SEED64)) {
    if (d != 0.0) s->seed = rngDoubleToU64(rngSeedInRange(d, m->maxSeed));
    if (s->seed == 0) {
      s->seed = m->outputBits <= 32 ? static_cast<uint64_t>(static_cast<int64_t>(rngAutoSeed32()))
                                    : rngAutoSeed64();
    } else if (d != 0.0 && d != static_cast<double>(s->seed)) {
      // Reached when the stored integer differs from the request, as it must for a fractional one
      // such as 2.5.
      rngMessage(3, RNG_MSG_SEED_MOVED, d, m->maxSeed, s->methodKeyword, s->seed, s->seed);
    }
  } else if (d != 0.0 || s->seed != 0) {
    rngStreamFail(s, RNG_ST_SEED_REFUSED);
    rngMessage(3, RNG_MSG_SEED_REFUSED, d != 0.0 ? d : static_cast<double>(s->seed), s->methodKeyword);
  }
}

void rngStreamTakeStream(RngStream* s) {
  RngMethod* m = s->method;
  if (rngIsMissing(s->requestedStream)) s->requestedStream = 0.0;
  const double r = s->requestedStream;
  if (m->flags & (RNG_CAP_STREAM32 | RNG_CAP_STREAM64)) {
    // The order matters: negative, fractional and too large values are ruled out before
    // rngDoubleToU64 converts r.
    const bool bad = r < 0.0 || r != std::floor(r) || r >= kTwo64 ||
                     (r != 0.0 && rngDoubleToU64(r) > m->maxStream);
    if (bad) {
      rngStreamFail(s, RNG_ST_BAD_STREAM);
      rngMessage(4, RNG_MSG_BAD_STREAM, r, m->maxStream, s->methodKeyword);
      return;
    }
    // A zero request keeps a streamNumber the caller set directly, which is why the limit is
    // tested again below.
    if (r != 0.0) s->streamNumber = rngDoubleToU64(r);
    if (s->streamNumber > m->maxStream) {
      rngStreamFail(s, RNG_ST_BAD_STREAM);
      rngMessage(4, RNG_MSG_STREAM_LIMIT, s->streamNumber, m->maxStream, s->methodKeyword);
    }
  } else if (r != 0.0 || s->streamNumber != 0) {
    rngStreamFail(s, RNG_ST_STREAM_REFUSED);
    rngMessage(3, RNG_MSG_STREAM_REFUSED, r != 0.0 ? r : static_cast<double>(s->streamNumber),
               s->methodKeyword);
  }
}

}  // namespace

// The result reflects ready, not status: a stream whose seed was refused still opens with 0, so
// callers who care must read status.
int32_t rngStreamOpen(RngStream* s) {
  if (!s) return 1;
  s->method = &s->methodTable;
  s->state = s->stateArea;
  rngStreamInit(s);
  rngVariateTableInstall(&s->variates);
  return s->ready ? 0 : 1;
}

int32_t rngStreamInit(RngStream* s) {
  if (!s) return static_cast<int32_t>(NLP_HOST_OUT_OF_MEMORY);
  s->magic = 123456789u;
  s->magic2 = 987654321u;
  s->status = 0;
  if (!s->journal) s->journal = rngJournal();
  // The record is used in place: its table and state are always its own.
  s->method = &s->methodTable;
  s->state = s->stateArea;
  // A new keyword (or the first initialisation): select the method.
  if (s->request != static_cast<const void*>(s->methodTable.keyword)) {
    // The request is compared by address, not by text. Once selected, it points at the table's own
    // keyword, so the next initialisation skips this block unless the caller stores a new pointer.
    const void* old = s->request;
    s->request = s->methodTable.keyword;
    if (old) {
      s->streamFlags &= ~static_cast<uint64_t>(RNG_STREAM_NOTE_DONE);
      s->streamFlags |= RNG_STREAM_NOTE_DUE;
    }
    // A failure is only recorded, and the table is used straight away, so selection must leave
    // describe and uniformOpen callable even then.
    int32_t st = rngSelectMethod(old, -1, &s->methodTable, s->streamFlags);
    if (st != 0) rngStreamFail(s, static_cast<uint32_t>(st));
    // Draws go through this copy of the slot, so it has to be refreshed with the method.
    s->uniform = s->methodTable.uniformOpen;
    s->stateSize = static_cast<uint64_t>(s->methodTable.describe());
    std::memcpy(s->methodKeyword, s->methodTable.wideKeyword, sizeof s->methodKeyword);
    s->ready = 0;
  }
  // Seed and stream number must be settled first, because the note prints them and
  // rngStreamApplySeed consumes them.
  rngStreamTakeSeed(s);
  rngStreamTakeStream(s);
  rngStreamSeedNote(s);
  rngStreamApplySeed(s);
  s->seedUsed = s->seed;
  s->seedHash = s->method->outputBits <= 32 ? rngFmix32(static_cast<uint32_t>(s->seed))
                                            : static_cast<uint32_t>(rngFmix64(s->seed));
  return s->status;
}

// Can be called alone after changing seed, streamNumber or key; it pushes the seed first, then the
// second key, then the stream number.
int32_t rngStreamApplySeed(RngStream* s) {
  if (!s) return static_cast<int32_t>(NLP_HOST_OUT_OF_MEMORY);
  s->method = &s->methodTable;
  s->state = s->stateArea;
  RngMethod* m = s->method;
  void* st = s->state;
  const uint32_t f = m->flags;
  const bool wide = m->outputBits > 32;
  if (f & (RNG_CAP_SEED32 | RNG_CAP_SEED64)) {
    if (wide) m->seedU64(st, s->seed);
    else m->seedU32(st, static_cast<uint32_t>(s->seed));
  }
  const bool streams = (f & (RNG_CAP_STREAM32 | RNG_CAP_STREAM64)) != 0;
  if (f & (RNG_CAP_SUBKEY32 | RNG_CAP_SUBKEY64)) {
    if (wide) {
      m->setSubkeyU64(st, s->key);
      if (streams) m->setStreamU64(st, s->streamNumber);
    } else {
      m->setSubkeyU32(st, static_cast<uint32_t>(s->key));
      if (streams) m->setStreamU32(st, static_cast<uint32_t>(s->streamNumber));
    }
  } else if (streams) {
    // No second key: stream number and key packed into one value.
    const uint64_t limit = wide ? 0xfffffull : 1023u;
    if (s->streamNumber > limit) {
      rngStreamFail(s, RNG_ST_BAD_STREAM);
      rngMessage(4, RNG_MSG_STREAM_LIMIT, s->streamNumber, limit, s->methodKeyword);
    }
    // The key takes the low 43 or 21 bits and must stay below that width, or it would overlap the
    // stream number. In the 32-bit case stream 3 with key 5 gives 3 * 2097152 + 5 = 6291461.
    if (wide) m->setStreamU64(st, (s->streamNumber << 43) | s->key);
    else m->setStreamU32(st, static_cast<uint32_t>((s->streamNumber << 21) | s->key));
  }
  // These markers match no valid parameters (n becomes -2147483647), so the next valid draw of
  // each cached distribution redoes its set-up.
  s->binomialCache.n = static_cast<int32_t>(0x80000001u);
  s->binomialCache.p = -kPi;
  s->binomialCache.normal = 0;
  s->gammaCache.shape = -kPi;
  s->poissonCache.mean = -kPi;
  s->betaCache.a = s->betaCache.b = -kPi;
  // Drops the second value of a normal pair; otherwise the first normal after reseeding would come
  // from the old sequence.
  s->normalCached = 0;
  s->ready = 1;
  return s->status;
}
