// nlpMSSelect.cpp - critical distance and the two start-point tests
// (nlpMSSelect.h).
#include "multistart/nlpMSSelect.h"

#include <cmath>

#include "core/nlpNumeric.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSWorkerState.h"

namespace {

// The checks both tests share: used, key at the limit, a better sample within r, a minimum
// within rMin.  True when the sample is rejected.
bool rejected(const NlpMSSample* s, double keyLimit, double r, double rMin) {
  if (s->flags & NLP_MS_SAMPLE_USED) return true;
  if (std::fabs(s->key) >= keyLimit) return true;
  if (s->nbDist <= r * r) return true;
  return s->nmDist <= rMin * rMin;
}

}  // namespace

double nlpMSDistFactor(int32_t n, const double* lower, const double* upper) {
  if (n <= 0) return 0.0;
  const int32_t k = n / 2;
  const double inv = 1.0 / n;
  const double a = nlpPow(6.283185307179586 * k, inv);
  const double b = 2.0 * 0.6065306597126334 * std::sqrt(k * a);
  double f = 0.5641895835477563 * nlpPow(b, inv);
  for (int32_t i = 0; i < n; ++i) f *= nlpPow(upper[i] - lower[i], inv);
  return f;
}

double nlpMSCritDist(double factor, int32_t samples, int32_t n) {
  if (samples < 1 || n < 1) return 0.0;
  const double S = samples;
  return nlpPow(std::log(S) / S, 1.0 / n) * factor;
}

int32_t nlpMSExaminePoint(const NlpMSWorkerState* ws, const NlpMSSample* s, double r,
                          double rMin) {
  const NlpMSStateHead* head = ws->sampleState;
  if (rejected(s, head->keyLimit, r, rMin)) return 0;
  for (int32_t i = 0; i < head->n; ++i)
    if (s->x[i] - ws->lower[i] <= r || ws->upper[i] - s->x[i] <= r) return -1;
  return 1;
}

int32_t nlpMSIsStartPoint(const NlpMSSampleState* st, const NlpMSSample* s, double r,
                          double rMin, double eps) {
  const NlpMSStateHead* head = &st->head;
  if (rejected(s, head->keyLimit, r, rMin)) return 0;
  for (int32_t i = 0; i < head->n; ++i) {
    if (head->upper[i] - head->lower[i] <= 2.0 * eps) continue;
    if (s->x[i] - head->lower[i] <= eps || head->upper[i] - s->x[i] <= eps) return 0;
  }
  return 1;
}
