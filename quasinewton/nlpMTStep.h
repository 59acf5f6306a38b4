// nlpMTStep.h - the safeguarded step of the More-Thuente line search: one update of the
// interval of uncertainty and the next trial step (More and Thuente 1994, as published
// with MINPACK).  Both More-Thuente searches of the program share it
// (nlpLSMoreThuente and the engine's nlpLBFGSLSMoreThuente).
#pragma once

#include <cstdint>

// One end point of the interval: step, value, derivative.
struct NlpMTPoint {
  double t, f, d;
};

// Codes of an inconsistent input (only tested when a bracket exists); nothing changes.
enum : int32_t {
  NLP_MT_OUT_OF_INTERVAL = -1024,  // trial not strictly inside the bracket
  NLP_MT_INCREASING = -1016,       // dx * (t - stx) >= 0
  NLP_MT_BAD_BOUNDS = -1023,       // stmax < stmin
};

// Updates the interval ends x = (stx, fx, dx), y = (sty, fy, dy) with the trial
// (t, ft, dt), sets *brackt once a minimiser is bracketed, and stores the next trial step
// in *t (clipped to [stmin, stmax], and with a bracket pulled to at most
// stx + 0.66 (sty - stx) in the cases that bound it).  thetaFallback selects what the
// third case (smaller derivative of the same sign) takes when its cubic has no usable
// minimiser: 0 -> stmax when t > stx, else stmin; 1 -> stmax when theta < 0, else stmin.
// Returns 0, or one of the codes above with everything unchanged.
int32_t nlpMTStepUpdate(NlpMTPoint* x, NlpMTPoint* y, double* t, double ft, double dt,
                        bool* brackt, double stmin, double stmax, int32_t thetaFallback);

// The interval of the next trial: with a bracket [min, max] of the ends, without one
// [stx, stp + 4 (stp - stx)].
void nlpMTTrialInterval(bool brackt, const NlpMTPoint& x, const NlpMTPoint& y, double stp,
                        double* stmin, double* stmax);

// One interval update for the trial (t, ft, dt): while stage1 holds and
// ftest < ft <= fx, on the modified function psi(a) = phi(a) - a dgtest (the ends are
// transferred back afterwards), otherwise on phi itself.  Returns nlpMTStepUpdate's code.
int32_t nlpMTStepUpdateStaged(bool stage1, double ftest, double dgtest, NlpMTPoint* x,
                              NlpMTPoint* y, double* t, double ft, double dt, bool* brackt,
                              double stmin, double stmax, int32_t thetaFallback);
