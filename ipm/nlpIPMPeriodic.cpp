// nlpIPMPeriodic.cpp - the periodic phases of the interior-point solver.
//
// Not built yet: the primal-dual filter phase and the reduced-parameter step
// leave the iterate and the parameters unchanged and let the loop continue.
#include "ipm/NlpIPMSolver.h"

int32_t nlpIPMPeriodicCheck(NlpContext*, NlpIPMSolver*) { return 0; }

int32_t nlpIPMPeriodicStep(NlpContext*, NlpIPMSolver*) { return 0; }
