// NlpOperator.h - the matrix-free layer: the operation shape, the operator
// record of the trust-region family and its shifted and scaled forms, the
// bilinear form through an operation and the 1-norm estimator.
//
// An operation takes the context, a data pointer, an input vector and an
// output vector and returns 0 for success (NlpOperation).  Operators,
// preconditioners and solve callbacks of this system all have that shape.
//
// NlpOperator represents H (apply over applyData) with an optional shifted
// term shift*M (shiftApply over shiftData).  In the shifted forms H and M are
// NlpSpMat of order n: H holds both triangles with every diagonal present, M
// is the identity (or a diagonal) whose pattern lies inside H's, and the LDL
// system of order n (capacity n + 2*(Hessian entries)) receives shift*M + H to
// be factored.  In the scaled form shiftData is a diagonal NlpSpMat whose
// values are the scaling S.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpLDLSystem;
struct NlpOperator;

// The operation shape: y := op(x); 0 for success.
typedef int32_t (*NlpOperation)(NlpContext* ctx, void* data, const double* x, double* y);

struct NlpOperator {
  int32_t n;                 // order
  NlpOperation apply;        // y := H x
  void* applyData;           // data of apply (shifted forms: the NlpSpMat H)
  NlpOperation shiftApply;   // y := M x
  void* shiftData;           // data of shiftApply (shifted: the NlpSpMat M; scaled: diagonal S)
  NlpLDLSystem* ldl;         // LDL system holding shift*M + H (filled by the creator)
  NlpLDLSystem* solveData;   // the same system again, as data of the solve slot
  NlpOperation applyShifted;  // nlpOperatorApplyShifted
  NlpOperation solveShifted;  // nlpOperatorSolveShifted
  int32_t (*formShifted)(NlpContext* ctx, NlpOperator* op, int32_t* posDef);  // nlpOperatorFormShifted
  double shift;              // the shift
  double* work;              // [n] scratch of the shifted and scaled applies
};

// Fills *op (n, apply, applyData, shiftApply, shiftData, shift; ldl, solveData
// and the three slots null) and allocates work (n doubles, context's pool).
// A failed allocation raises *err and leaves work null.
void nlpOperatorCreate(NlpContext* ctx, int32_t n, NlpOperator* op, NlpOperation apply,
                       void* applyData, NlpOperation shiftApply, void* shiftData, double shift,
                       int32_t* err);

// Frees work (null tolerated) and nulls it.
void nlpOperatorFree(NlpContext* ctx, NlpOperator* op);

// Operation with data = the NlpOperator: y := H x + shift*M x.  M is not
// applied when shift == 0.  Returns 0 or the first non-zero status of apply
// or shiftApply (y then unusable).
int32_t nlpOperatorApplyShifted(NlpContext* ctx, void* op, const double* x, double* y);

// Forms K := shift*M + H in the operator's LDL system (merge of the sorted
// columns, equal rows summed; K keeps its contents when M has no columns or
// rows), analyses when the pattern changed and factors.  *posDef := 1 when no
// pivot is non-positive, else 0.  Returns 0; 20 on a shape mismatch, when the
// merged pattern does not fit K's capacity (K untouched), or when the analysis
// or factorization fails (*posDef 0; the system is then left unanalysed).
int32_t nlpOperatorFormShifted(NlpContext* ctx, NlpOperator* op, int32_t* posDef);

// Operation with data = the NlpOperator: y := (shift*M + H)^-1 x with the
// current factor.  Returns 0, or the engine's failure code; a failure releases
// the factor state (the next form re-analyses) and y must not be used.
int32_t nlpOperatorSolveShifted(NlpContext* ctx, void* op, const double* x, double* y);

// Operation with data = the NlpOperator: y := S^-1/2 H S^-1/2 x with S the
// values of the diagonal NlpSpMat in shiftData (entries max(S_j, 0)).
// Returns apply's status; the second scaling runs whatever the status.
int32_t nlpOperatorApplyScaled(NlpContext* ctx, void* op, const double* x, double* y);

// w (n) := H x through apply(ctx, data, x, w) (its status is not examined);
// returns z'w.  z = x gives the quadratic form x'Hx.
double nlpOperatorQuadForm(NlpContext* ctx, int32_t n, NlpOperation apply, void* data,
                           const double* z, const double* x, double* w);

// est := an estimate (a lower bound) of the 1-norm of the symmetric operator
// apply(ctx, data, .) of order n >= 1, by sign-vector iteration (at most four
// rounds) with an alternative test vector.
//   v   [n] out: A xi
//   xi  [n] out: the test vector that gave the estimate (e_j or the
//       alternative vector)
//   w   [3n] workspace
// Returns 0, or the first non-zero status of apply (est then not written).
int32_t nlpOperatorNorm1Estimate(NlpContext* ctx, int32_t n, NlpOperation apply, void* data,
                                 double* v, double* xi, double* w, double* est);
