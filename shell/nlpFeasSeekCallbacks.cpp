// nlpFeasSeekCallbacks.cpp - objective, constraints and Hessian of the feasibility seek's
// enlarged problem (NlpFeasSeek.h).  Each evaluates the host's own callback on the host's
// variables (the first n entries of x) with the host's evaluation handle, then adds the
// terms of the elastic variables and of the formulation.
//
// Frames: when the host's handle asks for trapping (trap flag and a frame list), the
// arithmetic of the objective and constraints that follows a successful host call runs
// under the handle's frame for its kind (the first for objectives, the fourth for
// constraints); the Hessian of Formulations 2, 3 and 4 runs whole under the record's own
// frame.  A trapped exception gives 1, a frame that cannot be pushed -1.
#include <cstring>

#include "core/NlpExcFrame.h"
#include "shell/NlpFeasSeek.h"

namespace {

constexpr int32_t kObjFrame = 0;
constexpr int32_t kConFrame = 3;

NlpFeasSeek* record(NlpEvalHandle* h) { return reinterpret_cast<NlpFeasSeek*>(h); }

bool sidedFormulation(const NlpFeasSeek* fs) {
  return fs->formulation == 2 || fs->formulation == 4;
}
bool distanceObjective(const NlpFeasSeek* fs) {
  return fs->formulation == 3 || fs->formulation == 4;
}

// Runs body under the host handle's frame `which` when the handle traps, else directly.
// 0, 1 after a trapped exception, -1 when the frame cannot be pushed.
template <class F>
int32_t underHandleFrame(const NlpFeasSeek* fs, int32_t which, F&& body) {
  NlpEvalHandle* oh = fs->origHandle;
  if (!oh || !oh->trap || !oh->frames) {
    body();
    return 0;
  }
  NlpHostTask* task = nullptr;
  if (oh->services && oh->services->currentTask) task = oh->services->currentTask(oh->services);
  const int32_t ran = nlpExcProtect(&oh->frames[which], task, body);
  if (ran == NLP_EXC_NO_PUSH) return -1;
  return ran == NLP_EXC_TRAPPED ? 1 : 0;
}

// Sum over constraints of w_i times constraint i's elastic variables (x holds all N).
double penaltySum(const NlpFeasSeek* fs, const double* x) {
  const int32_t n = fs->origProblem->n, m = fs->origProblem->m;
  const double* v = x + n;
  double p = 0.0;
  if (!sidedFormulation(fs)) {
    for (int32_t i = 0; i < m; ++i) p += fs->conWeights[i] * (v[i] + v[m + i]);
    return p;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t lo = fs->sidePairs[2 * i], up = fs->sidePairs[2 * i + 1];
    double s = 0.0;
    if (lo >= 0) s += v[lo];
    if (up >= 0) s += v[fs->nLowerRows + up];
    p += fs->conWeights[i] * s;
  }
  return p;
}

// diffWork := x[0..n) - startPoint.
void distanceToStart(NlpFeasSeek* fs, const double* x) {
  const int32_t n = fs->origProblem->n;
  for (int32_t j = 0; j < n; ++j) fs->diffWork[j] = x[j] - fs->startPoint[j];
}

}  // namespace

void nlpFeasSeekElasticGradient(int32_t count, double* g, double value) {
  for (int32_t k = 0; k < count; ++k) g[k] = value;
}

extern "C" int32_t nlpFeasSeekObjective(NlpEvalHandle* h, const double* x, double* f,
                                        double* g) {
  if (!f && !g) return 0;
  NlpFeasSeek* fs = record(h);
  const NlpProblem* P = fs->origProblem;
  const int32_t n = P->n;
  if (!distanceObjective(fs)) {
    const int32_t rc = P->objFn(fs->origHandle, x, f, g);
    if (rc != 0) return rc;
  }
  return underHandleFrame(fs, kObjFrame, [&] {
    bool diffDone = false;
    if (f) {
      double value = 0.0;
      if (distanceObjective(fs)) {
        distanceToStart(fs, x);
        diffDone = true;
        for (int32_t j = 0; j < n; ++j)
          value += fs->varWeights[j] * fs->diffWork[j] * fs->diffWork[j];
        value *= 0.5;
      } else {
        value = *f;
      }
      *f = value * fs->objScale + penaltySum(fs, x) * fs->penltparm;
    }
    if (g) {
      if (distanceObjective(fs)) {
        if (!diffDone) distanceToStart(fs, x);
        for (int32_t j = 0; j < n; ++j) g[j] = fs->varWeights[j] * fs->diffWork[j];
      }
      for (int32_t j = 0; j < n; ++j) g[j] *= fs->objScale;
      nlpFeasSeekElasticGradient(nlpFeasSeekElasticCount(fs), g + n, fs->penltparm);
    }
  });
}

extern "C" int32_t nlpFeasSeekConstraints(NlpEvalHandle* h, const double* x, double* c,
                                          double* J) {
  if (!c && !J) return 0;
  NlpFeasSeek* fs = record(h);
  const NlpProblem* P = fs->origProblem;
  const int32_t n = P->n, m = P->m;
  const bool sided = sidedFormulation(fs);
  double* values = c ? (sided ? fs->work : c) : nullptr;
  const int32_t rc = P->conFn(fs->origHandle, x, values, J ? fs->jacWork : nullptr);
  if (rc != 0) return rc;
  return underHandleFrame(fs, kConFrame, [&] {
    const double* v = x + n;
    if (c && !sided) {
      for (int32_t i = 0; i < m; ++i) c[i] += v[i] - v[m + i];
    } else if (c) {
      for (int32_t k = 0; k < fs->nLowerRows; ++k) c[k] = fs->work[fs->lowerRows[k]] + v[k];
      for (int32_t k = 0; k < fs->nUpperRows; ++k)
        c[fs->nLowerRows + k] = fs->work[fs->upperRows[k]] - v[fs->nLowerRows + k];
    }
    if (!J) return;
    // Each enlarged row: the host row's values in the host's order, then its elastic
    // coefficients.  Entries 0..q-1 of J are written.
    const int32_t* rs = P->jacRowStart;
    int64_t q = 0;
    auto hostRow = [&](int32_t i) {
      const int32_t len = rs[i + 1] - rs[i];
      if (len > 0) std::memcpy(J + q, fs->jacWork + rs[i], sizeof(double) * size_t(len));
      q += len;
    };
    if (!sided) {
      for (int32_t i = 0; i < m; ++i) {
        hostRow(i);
        J[q++] = 1.0;
        J[q++] = -1.0;
      }
      return;
    }
    for (int32_t k = 0; k < fs->nLowerRows; ++k) {
      hostRow(fs->lowerRows[k]);
      J[q++] = 1.0;
    }
    for (int32_t k = 0; k < fs->nUpperRows; ++k) {
      hostRow(fs->upperRows[k]);
      J[q++] = -1.0;
    }
  });
}

extern "C" int32_t nlpFeasSeekHessian(NlpEvalHandle* h, const double* x, double sigma,
                                      const double* lambda, double* H) {
  if (!H) return 0;
  NlpFeasSeek* fs = record(h);
  const NlpProblem* P = fs->origProblem;
  const int32_t n = P->n, m = P->m;
  int32_t rc = 0;
  auto body = [&] {
    double weight = sigma * fs->objScale;
    if (distanceObjective(fs)) {
      weight = 0.0;
      for (int32_t k = 0; k < fs->nAddedDiag; ++k) H[fs->addedDiagPos[k]] = 0.0;
    }
    const double* mult = lambda;
    if (sidedFormulation(fs)) {
      for (int32_t i = 0; i < m; ++i) {
        const int32_t lo = fs->sidePairs[2 * i], up = fs->sidePairs[2 * i + 1];
        double s = 0.0;
        if (lo >= 0) s += lambda[lo];
        if (up >= 0) s += lambda[fs->nLowerRows + up];
        fs->sideMult[i] = s;
      }
      mult = fs->sideMult;
    }
    // The host's values land on the host's entries; with appended diagonals the host writes
    // its own layout into hessWork first.
    if (fs->nAddedDiag == 0) {
      rc = P->hessFn(fs->origHandle, x, weight, mult, H);
    } else {
      double* hv = fs->hessWork;
      rc = P->hessFn(fs->origHandle, x, weight, mult, hv);
      if (rc == 0) {
        const int32_t* cs = P->hessPattern.colStart;
        for (int32_t j = 0, add = 0; j < n; ++j) {  // enlarged column j starts cs[j] + add
          for (int32_t p = cs[j]; p < cs[j + 1]; ++p) H[p + add] = hv[p];
          if (add < fs->nAddedDiag && fs->addedDiagPos[add] == cs[j + 1] + add) ++add;
        }
      }
    }
    if (rc == 0 && distanceObjective(fs))
      for (int32_t j = 0; j < n; ++j) H[fs->diagPos[j]] += sigma * fs->objScale * fs->varWeights[j];
  };
  if (!fs->protect) {
    body();
    return rc;
  }
  const int32_t ran = nlpExcProtect(&fs->frame, nullptr, body);
  if (ran == NLP_EXC_NO_PUSH) return -1;
  return ran == NLP_EXC_TRAPPED ? 1 : rc;
}
