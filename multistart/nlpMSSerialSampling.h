// nlpMSSerialSampling.h - what the two serial samplers share: the
// minimal-standard random step and the integer draw on the run's generator
// state, the point evaluation, the start-point selection of a stratified batch
// and the local-solve step from one chosen start point.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpLocalSolver;
struct NlpMSSerialState;
struct NlpMSSerialSettings;

// Minimal-standard step x <- 16807 x mod (2^31 - 1) on the low 32 bits of *gen
// (Schrage's decomposition); stores x in the whole word and returns the uniform
// number x * 4.656612875e-10.
double nlpMSMinStdNext(int64_t* gen);

// Integer draw in [a, b] (a <= b): one minimal-standard step U, then
// v = (a - 0.5)(1 - U) + (b + 0.5) U rounded half away from zero, clamped to [a, b].
int32_t nlpMSIntDraw(int64_t* gen, int32_t a, int32_t b);

// Point evaluation at x (n): the objective and gradient through the state's
// evalFn into fValue and grad (code into *objCode and the record's evaluation
// record), and with m > 0 the constraint values into the evaluation record's
// raw constraint vector and their largest violation (with the bounds') into
// *violation (code into *conCode).  A code of 0 with a non-finite value, or one
// above 2^256 in magnitude, becomes -11111.  With m = 0 the violation is 0 and
// the constraint code 0.
void nlpMSSerialEvalPoint(NlpContext* ctx, NlpMSSerialState* state, NlpLocalSolver* ls,
                          const double* x, int32_t* objCode, int32_t* conCode,
                          double* violation);

// Selection of a stratified batch over its kept values (count of them, the
// batch's M): returns the number of start points and stores the threshold
// below which (strictly) a kept value makes its point a start point.  No kept
// value gives no start point.
int32_t nlpMSSerialSelect(const double* values, int32_t count, double M, double* threshold);

// Results of nlpMSSerialSamplerStep.
enum : int32_t {
  NLP_MS_STEP_NEXT = 0,       // go on with the next start point
  NLP_MS_STEP_END_BATCH = 1,  // time limit or stop at optimal: the batch ends
  NLP_MS_STEP_PICKED = 2,     // the pick rule was applied: the batches end
};

// The local-solve step of a sampler from the point c (n):
//   constrained  0: the stratified sampler's rule (region radius grows with the
//                minimum's hits, bookkeeping on the feasibility condition alone);
//                1: the constrained sampler's (0.75 radius; the statuses take the
//                solve's code; bookkeeping again on a valid feasible result)
// Returns NLP_MS_STEP_*, or 20 (sticky evaluation status) or 17 (budget spent):
// the run then ends without its finish.
int32_t nlpMSSerialSamplerStep(NlpContext* ctx, NlpOptions* options, NlpResult* result,
                               NlpMSSerialState* state, NlpMSSerialSettings* settings,
                               NlpLocalSolver* ls, const double* c, int32_t constrained);

// One sampler's batches: how a batch is made and where its start points lie.
struct NlpMSBatchSource {
  // Makes the batch's start points (advancing *gen).
  void (*prepare)(NlpContext* ctx, NlpMSSerialState* state, NlpLocalSolver* ls, int64_t* gen);
  // Range of the batch's start points: [*first, *last).
  void (*range)(const NlpMSSerialState* state, int32_t* first, int32_t* last);
  // Copies start point c into point (n).
  void (*fetch)(NlpMSSerialState* state, int32_t c, double* point);
  int32_t batchSize;     // budget share of one batch: maxSolves / batchSize batches
  int32_t constrained;   // the local-solve step's rule (nlpMSSerialSamplerStep)
  int32_t stickyFirst;   // 1: a sticky status after the first solve ends the run with 20
};

// The run of a sampler: the first solve from the user's point, the time and
// stop-at-optimal checks, the batches, then the loop of uniform draws with the
// remaining budget (maxSolves mod batchSize), which ends the run.  Returns 20,
// 17, 16 or 0 as nlpMSSerialStratified.
int32_t nlpMSSerialRunBatches(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                              NlpResult* result, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls,
                              const NlpMSBatchSource* source);
