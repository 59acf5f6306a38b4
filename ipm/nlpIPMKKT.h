// nlpIPMKKT.h - the condensed KKT layer of the interior-point solver.
//
// The Newton direction (dx, ds, dy, dz) for the residual blocks (x and s
// parts of rD, rP, rC) is found by eliminating the bound-term blocks and
// solving the symmetric system of order n + m
//     K = [H + diag(xDiag), J ; J', diag(dC)],  dC_k = -1/cWeight_k (0 when 0),
// with, per bound term i, shift delta >= 0, c = (1 + delta)/(1 + 2 delta),
// q_i = sOverZ_i and zeta_i = zScaled_i:
//     a_i = 1/(1/(c q_i) + delta zeta_i),   w_i = 1/(c muE + a_i),
// xDiag = delta hDiag + sum sigma^2 w over the variable terms, cWeight =
// sum sigma^2 w over each row's constraint terms.  A factorization is good
// when it has exactly n positive pivots.
//
// The full primal-dual operator of the iterative path (masked by D):
//   q_x = H px + J_b' py + (2/muE) J_b'(J_b px - ps)
//   q_s = pz - py + 2 (z/s) ps - (2/muE)(J_b px - ps)
//   q_y = J_b px - ps + muE py,   q_z = ps + (s/z) pz.
// With delta = 0 the preconditioner (transform with alpha = -2, then the
// condensed solve) is its inverse on the active terms.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpSpMat;
struct NlpIPMSetup;
struct NlpIPMIterate;
struct NlpIPMMeasures;
struct NlpIPMKKT;
struct NlpIPMJacScale;

// With z capped at 1 (in the factorization data only) sets hDiag, zScaled, the muE segment and sOverZ (and its
// copy) of the setup from the iterate; cap bounds the Hessian diagonal.
// Nothing while the evaluation status is negative.
void nlpIPMScaleForFactor(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMIterate* iterate,
                          double cap);
// Fills kkt (weights, xDiag, cWeight) for the shift delta and assembles K
// with the Hessian block H (one triangle, order n) and jac's Jacobian.
// Returns 0 or the assembly's 20.
int32_t nlpIPMAssembleKKT(NlpContext* ctx, NlpIPMKKT* kkt, const NlpSpMat* H, NlpIPMJacScale* jac,
                          double muE, const double* sOverZ, const double* kktDiag, double delta);
// Factors K: 0, -100 when the engine ran out of memory, or 20 for any other
// failure (factor state released).  Counts of non-positive and positive pivots.
int32_t nlpIPMFactorKKT(NlpContext* ctx, NlpIPMKKT* kkt, int32_t* nNonPositive,
                        int32_t* nPositive);
// Solves for the right-hand side held in rhs (x, s parts of rD, rP, rC) into
// dir (x, s, y, z).  0, -100 when the engine ran out of memory, or the solve's
// code (nothing of dir written then).
int32_t nlpIPMSolveKKT(NlpContext* ctx, NlpIPMSetup* setup, NlpIPMKKT* kkt,
                       const NlpIPMMeasures* rhs, NlpIPMIterate* dir);
// r (N) += alpha [J_b' e ; f - e ; 0 ; 0] with e = Dy r_y / muE and
// f = Dz r_z ./ sOverZ (D and J of jacCopy).  work: n + m doubles.  0.
int32_t nlpIPMKKTOperator(NlpContext* ctx, double alpha, NlpIPMJacScale* jacCopy, double muE,
                          const double* sOverZ, double* work, double* r);
// q (N) := the full primal-dual operator times p (N); p's y and z parts are
// multiplied in place by Dy, Dz.  0 or the Hessian product's code.
int32_t nlpIPMKKTOperatorHess(NlpContext* ctx, NlpIPMSetup* setup, double* p, double* q);
