// nlpMSCluster.h - technique 1 of the parallel multistart (clustering rounds):
// its master, its job runner and its technique table.  The solve entry
// nlpMSClusterSolve is declared with the other solve paths
// (solve/nlpSolvePaths.h).
#pragma once

#include <cstdint>

struct NlpMSJob;
struct NlpMSMasterArg;
struct NlpMSTechnique;
struct NlpMSWorker;

// The master of technique 1: 0 finished, 5 out of memory, 7 failure (always after the
// shutdown of every worker).
int32_t nlpMSClusterMaster(NlpMSMasterArg* arg);
// Runs one job of a worker (1 sample, 2 examine, 3 local solve, 4 update): 0, or -2.
int32_t nlpMSClusterRunJob(NlpMSWorker* w, NlpMSJob* job);
// The transition at the end of a batch of the board's phase (under the board's lock, every
// worker paused): after sampling, the critical distance or, with no sample kept, straight
// to the local solves; after examining, the selection of the round's start points; after
// the local solves, the stop rules (ten duplicates in a row, five rounds in a row without
// progress) and the next phase; after the update, the weights' state.  Sets the board's
// phase and jobTarget -1.  state: the NlpMSSampleState.  0, or 5 when a tree cannot grow.
int32_t nlpMSClusterTransition(NlpMSMasterArg* arg, void* state);
// The technique table of technique 1.
const NlpMSTechnique* nlpMSClusterTechnique();
