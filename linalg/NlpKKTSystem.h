// NlpKKTSystem.h - the symmetric indefinite KKT system
//
//     K = [ H + diag(dx)   A ; A'   D + diag(dy) ]
//
// assembled with both triangles into the matrix of an LDL system, factored
// with inertia counts, solved with the factor, and multiplied straight from
// the blocks.
//
// Blocks (all NlpSpMat, rows ascending in every column; borrowed, not owned):
//   H  nv x nv, one triangle of the symmetric Hessian: the upper one (row <=
//      column) or the lower one; every off-diagonal entry is mirrored.  A
//      pattern holding entries on both sides of the diagonal is not supported.
//   A  nv x nc: column j holds constraint j's gradient entries.
//   D  nc x nc or null: used as stored (not mirrored), so it holds both
//      triangles; the callers pass a diagonal D or none.
// nv <= n and nv + nc <= n + m, with n and m the sizes given at creation.
// Callers size the H entry count as the Hessian's entries plus n and the D
// entry count as m, which leaves room for every diagonal term.
//
// Lifecycle: create once per solve; per iteration update dx, dy and the
// blocks' values, assemble, factor, solve one or more times.  A multiply
// needs a successful assembly.  Any engine failure leaves the LDL system
// unanalysed, so the next factor call analyses again; a zero dx_j (dy_j)
// where H (D) has no diagonal entry leaves that diagonal out of K's pattern,
// so switching it on or off also makes the next factor call analyse.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpSpMat;
struct NlpLDLSystem;

struct NlpKKTSystem {
  int32_t n;            // order of H given at creation
  int32_t m;            // number of constraints given at creation
  int32_t hSlots;       // twice the H entry count given at creation
  int32_t aEntries;     // A entry count given at creation
  int32_t dEntries;     // D entry count given at creation
  const NlpSpMat* H;    // H of the last assembly (borrowed)
  const NlpSpMat* A;    // A of the last assembly (borrowed)
  const NlpSpMat* D;    // D of the last assembly, or null (borrowed)
  double* dx;           // dx of the last assembly; after creation the system's own [n]
  double* dy;           // dy of the last assembly; after creation the system's own [m]
  NlpLDLSystem* ldl;    // holds K (order n+m, capacity dEntries + hSlots + 2*aEntries)
  int32_t* rowCount;    // [n+1] assembly workspace
  double* work;         // [n+m] multiply workspace; own dx [n] and dy [m] follow it
};

// Creates *kkt for H of order n, m constraints and the given entry counts;
// the LDL system is set up as nlpLDLSystemCreate does (order n+m, capacity
// dEntries + 2*hEntries + 2*aEntries, the engine on the given threads).  The
// own dx and dy start at zero.
// Returns 0; 20 when the engine's control record cannot be created, its
// settings are refused or a size is negative; -100 (with *err raised) when
// an allocation fails or the capacity does not fit 32 bits.  A partly built
// system is released by nlpKKTFree.
int32_t nlpKKTCreate(NlpContext* ctx, int32_t n, int32_t m, int32_t hEntries, int32_t aEntries,
                     int32_t dEntries, int32_t threads, NlpKKTSystem* kkt, int32_t* err);

// Frees everything the creation made (the factor state included); the record
// stays the caller's.  Tolerates null and a partly built system.
void nlpKKTFree(NlpContext* ctx, NlpKKTSystem* kkt);

// Builds K of order nv + nc (nv, nc: A's rows and columns) in the LDL
// system's matrix, both triangles, rows ascending in every column.  dx [nv]
// and dy [nc] are recorded with the blocks (a NaN counts as non-zero).
// Returns 0, or 20 after printing at level 0 through the context's log
// handler one of "Matrix At too large for KKT matrix" (nv + nc > n + m or
// nv > n), "Dimensions of H incorrect" (H not nv x nv), "Dimensions of D
// incorrect" (D given and not nc x nc); 20 without a message when a block is
// malformed (column starts not ascending from 0 within its capacity, a row
// index outside its rows) or K would exceed its capacity.
int32_t nlpKKTAssemble(NlpContext* ctx, NlpKKTSystem* kkt, const NlpSpMat* H,
                       const NlpSpMat* A, const NlpSpMat* D, double* dx, double* dy);

// Analyses K when its pattern changed, factors it and writes the number of
// non-positive and of positive pivots.  Returns 0, or 20 when the analysis or
// factorization fails (factor state released; counts not written).
int32_t nlpKKTFactor(NlpContext* ctx, NlpKKTSystem* kkt, int32_t* nonPositive, int32_t* positive);

// x := K^-1 b (nv + nc entries; b is copied into x and solved in place, b is
// not changed).  Returns what nlpLDLSystemSolve returns (0; 7 for an
// inaccurate solve, factor kept; another engine code after releasing the
// factor state); 20 before any assembly.
int32_t nlpKKTSolve(NlpContext* ctx, NlpKKTSystem* kkt, const double* b, double* x);

// y := K x (nv + nc entries) from the blocks and diagonals of the last
// assembly, without the factor; H's stored triangle serves for both.
// Returns 0, or 20 before any assembly.
int32_t nlpKKTMultiply(NlpContext* ctx, NlpKKTSystem* kkt, const double* x, double* y);
