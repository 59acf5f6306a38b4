// nlpMSSelect.h - start-point selection of the clustering multistart: the
// critical-distance factor of the box, the critical distance r after a
// sampling phase, the worker's test of its own samples against its slice and
// the master's test of the undecided samples against the whole box.
//
// A sample is a start point when no sample with a smaller key lies within r
// (nbDist), no relevant known minimum within r_min (nmDist), it was never used
// and its key is below the key limit; near-bound samples are left to the
// master, which sees every worker's undecided samples together.
#pragma once

#include <cstdint>

struct NlpMSSample;
struct NlpMSSampleState;
struct NlpMSWorkerState;

// Distance factor of an n-dimensional box [lower, upper] (n doubles each), powers through
// nlpPow: 0 for n = 1 or a coordinate of width 0.
double nlpMSDistFactor(int32_t n, const double* lower, const double* upper);
// Critical distance factor * (ln S / S)^(1/n) for S >= 1 samples (0 for S = 1).
double nlpMSCritDist(double factor, int32_t samples, int32_t n);
// Worker's test: +1 start point, -1 undecided (the ball of radius r leaves the worker's
// slice), 0 rejected.
int32_t nlpMSExaminePoint(const NlpMSWorkerState* ws, const NlpMSSample* s, double r,
                          double rMin);
// Master's test over the whole box: 1 start point, 0 rejected (also when it lies within eps
// of a bound of a coordinate wider than 2 eps).
int32_t nlpMSIsStartPoint(const NlpMSSampleState* st, const NlpMSSample* s, double r,
                          double rMin, double eps);
