// nlpASMerit.h - the active-set solver's primal-dual augmented-Lagrangian merit
// function on v = (x, s, y) (see NlpASWork.h) and two products with the
// constraint matrix of the slack formulation.
//
// Notation (all quantities scaled by the evaluation record at the last
// evaluated point): f, g objective value and gradient; c the constraints; J the
// m x n Jacobian (work->jac holds J': n rows, one column per constraint);
// r = c - s; pi = ye - r / mu; J~ = [J, -I].  For p of length N: p_x the first
// n entries, p_s the next m, p_y the last m, p_xs the first n + m.
//
//   M(v) = f - r'ye + r'r / (2 mu) + ||r + mu (y - ye)||^2 / (2 mu)
//   grad M = [g - J'(2 pi - y); 2 pi - y; r + mu (y - ye)]
//
// In the feasibility phase (work->feasMode = 1) the merit function is 0.5 r'r.
// All operations are matrix-free and allocate nothing (vWork is the only scratch
// of the Hessian product).
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpASWork;

// Merit value at v (length N) from the evaluation record's values there.
// With work->slackReset = 1 (outside the feasibility phase, the full-step and
// penalty-cut modes, and m > 0) each slack whose minimizer
// w_i = c_i + mu (y_i / 2 - ye_i) lies in [lower_i, upper_i] is moved there
// first (v is modified).  Writes resid, residMu, rTye, rTr, residMuSq and,
// outside the feasibility phase, meritCore.
// Returns 0, or 20 with *f = DBL_MAX (nothing changed) when the infinity norm
// of c exceeds 2^512.
int32_t nlpASMeritValue(NlpContext* ctx, NlpASWork* work, double* v, double* f);

// Merit gradient (length N) into grad; also writes pi, kktResid and, with the
// dense quasi-Newton Hessian (hessKind 1), the Lagrangian gradients of the
// next quasi-Newton pair (the approximation's Y vector at the previous point,
// qnWork at this one).  Needs resid and residMu of the same point: call
// nlpASMeritValue first.  Returns 0.
int32_t nlpASMeritGradient(NlpContext* ctx, NlpASWork* work, const double* v, double* grad);

// q := H_M p (p, q of length N, not aliased) with the merit Hessian model
//   [ H + c2 J'J + d I   -c2 J'        J' ]
//   [ -c2 J             (c2 + d) I    -I  ]
//   [ J                 -I            mu I]
// where c2 = 2 / mu (0 when mu <= 0), d = kjtReg (0 when m = 0) and H the
// Lagrangian Hessian by hessKind: 0 the evaluation record's product at x with
// the multipliers hessMult (its result code is not looked at), 1 the dense
// approximation times the objective scale, 2 the limited-memory product.
// data is the workspace (the subproblem's Hessian operator).  Returns 0.
int32_t nlpASMeritHessProduct(NlpContext* ctx, void* data, const double* p, double* q);

// t (length m) := J p_x - p_s, the first-order change of r along p.  Returns 0.
int32_t nlpASJacTransposeProduct(NlpContext* ctx, NlpASWork* work, const double* p, double* t);

// q_x := J'w, q_s := -w for w of length m; q_y untouched.  Returns 0.
int32_t nlpASJacobianStackProduct(NlpContext* ctx, NlpASWork* work, const double* w, double* q);
