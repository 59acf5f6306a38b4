// NlpASKJt.h - the KJt systems of the active-set solver: KKT matrices over the
// free components of (x, s) that give its Newton-type steps, its least-squares
// multipliers and the preconditioner of its trust-region subproblem.
//
// Layout of a KJt matrix of order n + 2m + nf (nf = flagged components of x and
// s; notation of nlpASMerit.h, J~ = [J, -I]):
//
//   [ H + dx      A  ]     H  (n + m) square, one triangle: the stored Hessian
//   [ A'          D  ]        of the evaluation record in the x block (or a
//                             diagonal), the s rows and columns empty
//   A (n + m) x (m + nf): column i < m is J~'e_i (column i of jac over the x
//     rows, -1 in row n + i); then e_j for every flagged j < n + m, ascending
//   D (m + nf): -a on the first m diagonal entries, nothing else
//   dx = kjtReg on all n + m entries when m > 0 (0 for the H = hDiag I systems)
//
// Unknowns are ordered [x; s; y; bound multipliers]; right-hand sides and
// solutions live in rhsVec and solVec (2N doubles each, N = n + 2m).  The
// record keeps no state between calls beyond the factor inside kkt, which
// nlpASKJOperator uses until the next formation.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpSpMat;
struct NlpKKTSystem;
struct NlpIdxSet;
struct NlpASWork;
struct NlpTRIterate;

struct NlpASKJt {
  int32_t nAll;        // N = n + 2m
  int32_t n;
  int32_t m;
  int32_t order;       // order of the KJt matrix formed last
  NlpSpMat* aBlock;    // (n + m) x at most (n + 3m)
  NlpSpMat* dBlock;    // square, order at most n + 3m
  NlpSpMat* hBlock;    // (n + m) square, one triangle
  NlpKKTSystem* kkt;   // order n + m plus the A columns
  NlpIdxSet* conSet;   // flagged components of y (always empty)
  NlpIdxSet* freeSet;  // free components of v
  double* vecBlock;    // 3m + 2n + 4N doubles: dx [n + m], dy [n + 2m], rhsVec, solVec
  double* solVec;      // [2N]
  double* rhsVec;      // [2N]
};

// Creates *kjt (zero-filled, owned by the caller) for n variables, m rows, a
// Jacobian of jacNnz entries and a stored Hessian of hessCount entries.
// Returns 0, or -100 (*err raised) when an allocation or a creation fails; a
// partial record is released by nlpASKJtFree.
int32_t nlpASKJtCreate(NlpContext* ctx, int32_t n, int32_t m, int32_t jacNnz, int32_t hessCount,
                       NlpASKJt* kjt, int32_t* err);
// Frees the record's inner blocks (tolerates a partial record and null).
void nlpASKJtFree(NlpContext* ctx, NlpASKJt* kjt);

// Form and assemble the KJt with the stored Hessian and D = -a I (flags: the
// subproblem's N working-set flags; jac: the workspace's Jacobian store).
// Returns nlpKKTAssemble's code (0 or 20).
int32_t nlpASFormKJt(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work, const NlpSpMat* jac,
                     const int32_t* flags, double a);
// The same with H = hDiag I on all n + m diagonal entries and dx = 0.
int32_t nlpASFormKJtMultiplier(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work,
                               const NlpSpMat* jac, const int32_t* flags, double hDiag, double a);
// The exact-Hessian KJt with shift added to the x diagonal, in the copy and in
// the stored Hessian's diagonal entries (shift > 0 and n > 0 only).
int32_t nlpASFormKJtIterative(NlpContext* ctx, NlpASKJt* kjt, NlpASWork* work,
                              const NlpSpMat* jac, const int32_t* flags, double a, double shift);

// Inertia-corrected SQP step of the KJt phase into the iterate's step:
// p_xs = -u, p_y = z from K [u; z] = [kktResid; 0]; with up to five corrections
// of kjtReg, then the merit Newton step (D = -mu I, p_y = 0) as fallback.
// Returns 0, a failing factorization's or solve's code, or 20.
int32_t nlpASFactorKJt(NlpContext* ctx, NlpASWork* work, NlpTRIterate* it);
// The equality-mode variant with its own regularization sequence (stepStats).
// Returns 0, a failing factorization's or solve's code, or 20.
int32_t nlpASFactorKJtAlt(NlpContext* ctx, NlpASWork* work, NlpTRIterate* it);
// Least-squares multipliers z of [I, J~'; J~, 0] [u; z] = [g; 0] into y and ye.
// Returns 0 or the factorization's or solve's code.
int32_t nlpASMultiplierSolve(NlpContext* ctx, NlpASWork* work);
// Sets up the subproblem's preconditioner by wsState (2 full, 1 diagonal, 0
// identity).  Returns 0, a factorization's code (preconditioner left at the
// identity), or 20 for an unknown state.
int32_t nlpASSolveKJtIterative(NlpContext* ctx, NlpASWork* work);
// The preconditioner's apply: q := M^-1 p (N each) with the KJt factored last
// (D = -mu I); data is the workspace.  Returns 0 or the solve's code.
int32_t nlpASKJOperator(NlpContext* ctx, void* data, const double* p, double* q);
