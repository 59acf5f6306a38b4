// nlpMSSerialLoop.h - the steps of a serial multistart: one protected local
// solve, the first solve from the user's point, the pick rule, the run's
// finish, and the loop of uniform draws.  Records in NlpMSSerialState.h.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpContext;
struct NlpLocalSolver;
struct NlpMSSerialState;
struct NlpMSSerialSettings;

// Starts the record ls at recX and, when the start succeeds, runs the solve
// (printLevel 3: the blank rows and "Local solve %d:" first).  Both steps run
// under an exception frame of their own: a trapped exception makes the start's
// code or the solve's code 4 (result status 20).  After a solve the result is
// checked (missing objective or infeasibility evaluated, the objective in the
// problem's sense, the valid flag).  Returns the start's code (0 = started);
// *solveCode receives the solve's code when started.
int32_t nlpMSSerialLocalSolve(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                              NlpMSSerialSettings* settings, int32_t* solveCode);

// The first local solve of a run, from recX (the user's start point).
void nlpMSSerialFirstSolve(NlpContext* ctx, NlpMSSerialState* state,
                           NlpMSSerialSettings* settings, NlpResult* result, NlpLocalSolver* ls);

// The messages after a solve at printLevel 3 (best so far, or none yet).
void nlpMSSerialProgress(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                         NlpMSSerialSettings* settings);

// Pick rule (solveCount equal to pickSolve): the last local result becomes the
// incumbent (an Unbounded one only when better; none once the run is unbounded).
void nlpMSSerialPick(NlpMSSerialState* state, NlpResult* result);

// The run's finish: statuses from the state, the record's point the incumbent,
// the result's optError, infeas and iterations from the state.
void nlpMSSerialFinish(NlpMSSerialState* state, NlpResult* result, NlpLocalSolver* ls);

// Time check: elapsed since initialisation above the options' msTimeLimit.
bool nlpMSSerialTimeUp(NlpMSSerialState* state, const NlpOptions* options);

// True when the record's evaluation record reports a stop or a sticky failure.
bool nlpMSSerialSticky(const NlpLocalSolver* ls);

// The loop of uniform draws:
//   seed   initial generator state (the driver's seed0, or a sampler's state)
//   count  drawn start points when the options' msMaxLocal is not positive
// With msMaxLocal > 0 it makes the first solve and msMaxLocal - 1 draws.
// Returns the run's status (16 time limit, 17 budget, 20 stop or sticky failure,
// else the state's status).
int32_t nlpMSSerialLoop(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                        NlpResult* result, NlpMSSerialState* state,
                        NlpMSSerialSettings* settings, int64_t seed, int32_t count,
                        NlpLocalSolver* ls);
