// nlpMSSerialSampler2.cpp - the serial multistart's sampler for constrained
// problems: quarter draws, the non-dominated set in (violation, objective)
// with its reference pair, the spaced top-up and the batch driver.  Contracts
// in nlpMSSerialStratified.h.
//
// Front layout: frontPairs holds (violation, objective) of frontCount entries;
// while frontRef is 1, entry 0 is the reference pair (100000, -1e8), which
// carries no point; entry e has its point in row e - frontRef of frontPoints.
// The reference pair bars every candidate with violation >= 100000 and
// objective >= -1e8 until a dominating entry removes it.
#include <cfloat>
#include <cmath>

#include "core/NlpContext.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSSerialState.h"
#include "multistart/nlpMSSerialLoop.h"
#include "multistart/nlpMSSerialSampling.h"
#include "multistart/nlpMSSerialStratified.h"

namespace {

constexpr int32_t kDraws = 100;      // quarter draws per batch
constexpr int32_t kFrontCap = 25;    // entries of the top-up phase, reference included
constexpr int32_t kTopUpDraws = 1000;
constexpr int32_t kBatchSize = 33;

double distance(const double* a, const double* b, int32_t n) {
  double s = 0.0;
  for (int32_t j = 0; j < n; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

double* rowOf(NlpMSSerialState* s, int32_t e) {
  return s->frontPoints + int64_t(e - s->frontRef) * s->n;
}

void removeEntry(NlpMSSerialState* s, int32_t e) {
  const int32_t n = s->n;
  const bool hadPoint = !(e == 0 && s->frontRef);
  if (hadPoint) {
    const int32_t row = e - s->frontRef;
    const int32_t rows = s->frontCount - s->frontRef;
    for (int32_t r = row; r + 1 < rows; ++r)
      for (int32_t j = 0; j < n; ++j) s->frontPoints[int64_t(r) * n + j] = s->frontPoints[int64_t(r + 1) * n + j];
  } else {
    s->frontRef = 0;
  }
  for (int32_t k = e; k + 1 < s->frontCount; ++k) {
    s->frontPairs[2 * k] = s->frontPairs[2 * k + 2];
    s->frontPairs[2 * k + 1] = s->frontPairs[2 * k + 3];
  }
  --s->frontCount;
}

void appendEntry(NlpMSSerialState* s, double v, double f, const double* x) {
  const int32_t e = s->frontCount++;
  s->frontPairs[2 * e] = v;
  s->frontPairs[2 * e + 1] = f;
  double* row = rowOf(s, e);
  for (int32_t j = 0; j < s->n; ++j) row[j] = x[j];
}

}  // namespace

void nlpMSSerialHelper(NlpContext*, NlpMSSerialState* state, int64_t* gen, double* x) {
  for (int32_t j = 0; j < state->n; ++j) {
    int32_t* c = state->quarterCounts + 4 * int64_t(j);
    const int32_t C = c[0] + c[1] + c[2] + c[3];
    const int32_t D = 3 * C;
    int32_t q = 0;
    if (D > 0) {
      const int32_t r = nlpMSIntDraw(gen, 0, D - 1);
      int32_t cum = 0;
      for (q = 0; q < 3; ++q) {
        cum += C - c[q];
        if (r <= cum) break;
      }
    } else {
      q = nlpMSIntDraw(gen, 0, 3);
    }
    ++c[q];
    const double lo = state->boxLo[j], width = state->boxHi[j] - state->boxLo[j];
    const double a = lo + q * 0.25 * width, b = lo + (q + 1) * 0.25 * width;
    const double u = double(nlpParkMillerNext(gen)) / 2147483647.0;
    x[j] = a + u * (b - a);
  }
}

int32_t nlpMSSerialCandidates(NlpContext* ctx, NlpMSSerialState* state, int64_t* gen,
                              NlpLocalSolver* ls) {
  const int32_t n = state->n;
  state->frontCount = 1;
  state->frontRef = 1;
  state->frontPairs[0] = 100000.0;
  state->frontPairs[1] = -1e8;
  nlpParkMillerNext(gen);
  // Draw phase: candidates spread over the quarters; near-repeats dropped.
  int32_t count = 0;
  for (int32_t d = 0; d < kDraws; ++d) {
    nlpMSSerialHelper(ctx, state, gen, state->startPoint);
    bool repeat = false;
    for (int32_t k = 0; k < count && !repeat; ++k) {
      const double* cand = state->candidates + int64_t(k) * n;
      repeat = true;
      for (int32_t j = 0; j < n; ++j)
        if (!(std::fabs(cand[j] - state->startPoint[j]) < 1e-4)) {
          repeat = false;
          break;
        }
    }
    if (repeat) continue;
    double* cand = state->candidates + int64_t(count++) * n;
    for (int32_t j = 0; j < n; ++j) cand[j] = state->startPoint[j];
  }
  // Front phase: the non-dominated candidates.
  for (int32_t k = 0; k < count; ++k) {
    const double* cand = state->candidates + int64_t(k) * n;
    int32_t objCode = 0, conCode = 0;
    double v = 0.0;
    nlpMSSerialEvalPoint(ctx, state, ls, cand, &objCode, &conCode, &v);
    if (objCode != 0 || conCode != 0) continue;
    const double f = state->fValue;
    bool dominated = false;
    for (int32_t e = 0; e < state->frontCount && !dominated; ++e)
      dominated = state->frontPairs[2 * e] <= v && state->frontPairs[2 * e + 1] <= f;
    if (dominated) continue;
    appendEntry(state, v, f, cand);
    for (int32_t e = 0; e < state->frontCount;) {
      bool gone = false;
      for (int32_t l = e + 1; l < state->frontCount && !gone; ++l)
        gone = state->frontPairs[2 * l] <= state->frontPairs[2 * e] &&
               state->frontPairs[2 * l + 1] <= state->frontPairs[2 * e + 1];
      if (gone)
        removeEntry(state, e);
      else
        ++e;
    }
  }
  double vmax = -DBL_MAX;
  for (int32_t e = state->frontRef; e < state->frontCount; ++e)
    vmax = std::fmax(vmax, state->frontPairs[2 * e]);
  if (state->frontCount == state->frontRef) vmax = 1e10;
  // Top-up phase: spaced uniform draws that no entry strictly dominates.
  for (int32_t d = 0; state->frontCount < kFrontCap && d < kTopUpDraws; ++d) {
    nlpMSSerialDraw(ctx, state, n, state->boxLo, state->boxHi, state->startPoint, gen);
    int32_t objCode = 0, conCode = 0;
    double v = 0.0;
    nlpMSSerialEvalPoint(ctx, state, ls, state->startPoint, &objCode, &conCode, &v);
    if (objCode != 0 || conCode != 0 || v > vmax) continue;
    const double f = state->fValue;
    bool refused = false;
    for (int32_t e = 0; e < state->frontCount && !refused; ++e) {
      refused = state->frontPairs[2 * e] < v && state->frontPairs[2 * e + 1] < f;
      if (!refused && !(e == 0 && state->frontRef))
        refused = distance(rowOf(state, e), state->startPoint, n) < state->closeDist;
    }
    if (!refused) appendEntry(state, v, f, state->startPoint);
  }
  state->numStarts = state->frontCount;
  return 0;
}

int32_t nlpMSSerialSampler2(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                            NlpResult* res, NlpMSSerialState* state,
                            NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls) {
  static const NlpMSBatchSource source = {
      [](NlpContext* c, NlpMSSerialState* s, NlpLocalSolver* l, int64_t* gen) {
        nlpMSSerialCandidates(c, s, gen, l);
      },
      [](const NlpMSSerialState* s, int32_t* first, int32_t* last) {
        *first = s->frontRef;
        *last = s->frontCount;
      },
      [](NlpMSSerialState* s, int32_t e, double* point) {
        const double* row = rowOf(s, e);
        for (int32_t j = 0; j < s->n; ++j) point[j] = row[j];
      },
      kBatchSize, 1, 0};
  state->numBatches = settings->maxSolves / kBatchSize;
  return nlpMSSerialRunBatches(ctx, problem, options, res, state, settings, seed, ls, &source);
}
