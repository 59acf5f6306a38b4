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
// The technique table of technique 1.
const NlpMSTechnique* nlpMSClusterTechnique();
