// nlpMSSerialStratified.h - the serial multistart's samplers: the stratified
// sampler for problems without general constraints and the sampler for
// constrained problems, chosen by the driver when the options set no cap on
// local solves (budget 200).  Both spend the budget in batches and hand what
// is left to the loop of uniform draws, which ends the run.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpLocalSolver;
struct NlpMSSerialState;
struct NlpMSSerialSettings;

// Stratified sampler (m = 0): batches of lhsSize Latin hypercube points in the
// box; the clearly better points of a batch are start points.
//   seed  the run's generator state (low 32 bits), passed by value
// Returns 20 (sticky evaluation status), 17 (budget spent inside a batch), 16
// (time limit) or 0; the outcome stands in the state and the result.
int32_t nlpMSSerialStratified(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                              NlpResult* result, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls);

// Constrained sampler (m > 0): batches of up to 100 quarter-spread candidates;
// the non-dominated ones in (violation, objective), topped up by spaced uniform
// draws, are start points.  Same arguments and returns as the stratified sampler.
int32_t nlpMSSerialSampler2(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                            NlpResult* result, NlpMSSerialState* state,
                            NlpMSSerialSettings* settings, int64_t seed, NlpLocalSolver* ls);

// Candidate selection of one constrained batch: fills frontPairs, frontPoints,
// frontCount, frontRef and numStarts; advances *gen.  Returns 0.
int32_t nlpMSSerialCandidates(NlpContext* ctx, NlpMSSerialState* state, int64_t* gen,
                              NlpLocalSolver* ls);

// Quarter draw of one candidate into x (n): per coordinate a quarter of its box
// range weighted towards the quarters that received fewer draws, then a uniform
// point in it.  Updates quarterCounts and *gen.
void nlpMSSerialHelper(NlpContext* ctx, NlpMSSerialState* state, int64_t* gen, double* x);
