// NlpSpMat.h - compressed-column sparse matrix.
//
// Storage: nCols columns of nRows rows; the entries of column j are the slots
// colPtr[j] .. colPtr[j+1]-1 of values and rowInd (0-based rows, ascending in
// every matrix built here); colPtr[0] = 0 and colPtr[nCols] is the number of
// entries in use, at most nzMax.  A symmetric matrix is stored as one triangle
// (the upper one for Hessians), except the KKT matrix and every matrix handed
// to the sparse LDL^T engine, which store both.  The record is owned by its
// creator (usually embedded in another record); its arrays live in the
// context's pool.  The three operation slots take the context first and the
// matrix second.
#pragma once

#include <cstdint>

struct NlpContext;

extern "C" {

struct NlpSpMat {
  int32_t nCols;
  int32_t nRows;
  int32_t nzMax;      // capacity of values and rowInd
  int32_t* colPtr;    // [nCols+1]
  double* values;     // [nzMax]
  int32_t* rowInd;    // [nzMax]
  int32_t (*multiply)(NlpContext* ctx, const NlpSpMat* A, const double* x, double* y);
  void (*copyTo)(NlpContext* ctx, const NlpSpMat* A, NlpSpMat* B);
  void (*splitDiagonal)(NlpContext* ctx, const NlpSpMat* A, NlpSpMat* B, double* d);
};

}  // extern "C"

// Fills *A: dimensions, colPtr (nCols+1 zeros) and, when nCols, nRows and nzMax
// are all positive, values and rowInd (nzMax each, uninitialised) and the
// operation slots; otherwise nzMax is recorded as 0 (no entry arrays).  Returns 0, -100 when an allocation fails (*err raised; what
// was allocated stays for nlpSpMatFree), or 20 for a negative dimension.
int32_t nlpSpMatCreate(NlpContext* ctx, int32_t nRows, int32_t nCols, int32_t nzMax, NlpSpMat* A,
                       int32_t* err);
// Frees the arrays of *A (tolerates null and a partly built record) and nulls them.
void nlpSpMatFree(NlpContext* ctx, NlpSpMat* A);

// y (nRows) := A x (x has nCols entries).  Returns 0.
int32_t nlpSpMatMultiply(NlpContext* ctx, const NlpSpMat* A, const double* x, double* y);
// y (nCols) := A' x (x has nRows entries).  Returns 0.
int32_t nlpSpMatMultiplyTransposed(NlpContext* ctx, const NlpSpMat* A, const double* x,
                                   double* y);
// y := A x for a symmetric A stored as either triangle (a diagonal entry counts
// once).  Returns 20 with y untouched when A is not square, else 0.
int32_t nlpSpMatSymMultiply(NlpContext* ctx, const NlpSpMat* A, const double* x, double* y);
// Copies colPtr, rowInd and values of A into B; nothing when B.nCols != A.nCols
// or B.nzMax < A.nzMax.
void nlpSpMatCopy(NlpContext* ctx, const NlpSpMat* A, NlpSpMat* B);
// C := s*A + B, all square of one order, rows ascending in every column; the
// merged pattern is the union (equal rows give an explicit entry even when the
// sum is zero).  Returns 0 (also when A is empty: C untouched), or 20 with C
// untouched on a shape mismatch or when the merged pattern exceeds C.nzMax.  C
// may be B (or A) when that operand's pattern contains the other's.
int32_t nlpSpMatAddScaled(NlpContext* ctx, double s, const NlpSpMat* A, const NlpSpMat* B,
                          NlpSpMat* C);
// d_j := the diagonal entry of column j (untouched without one); B := the
// off-diagonal entries of A.  Nothing when B.nCols != A.nCols or B cannot hold
// A's off-diagonal entries.
void nlpSpMatSplitDiagonal(NlpContext* ctx, const NlpSpMat* A, NlpSpMat* B, double* d);
// D := diag(max(floor, |a_jj|)) (a NaN diagonal leaves floor).  Returns 0, or 20
// when D.nCols != A.nCols or D.nzMax < nCols or D has no entry arrays.
int32_t nlpSpMatDiagFloor(NlpContext* ctx, const NlpSpMat* A, NlpSpMat* D, double floor);
// A := identity of order nCols.  Returns 0, or 20 when nzMax < nCols or A has no
// entry arrays.
int32_t nlpSpMatSetIdentity(NlpContext* ctx, NlpSpMat* A);
// Full symmetric pattern (both triangles, every diagonal present once) of the
// upper-triangle pattern (colPtr[n+1], rowInd; every row at most its column).
// outColPtr has n+1 entries; outRowInd needs 2*(off-diagonal entries) + n
// entries.  Rows come out ascending when the input rows are ascending.
void nlpSpMatSymmetricPattern(int32_t n, const int32_t* rowInd, const int32_t* colPtr,
                              int32_t* outRowInd, int32_t* outColPtr);
// Text dumps at level 0 through the context's log handler (nothing without
// one); the label is not printed.
void nlpSpMatPrint(NlpContext* ctx, const char16_t* label, const NlpSpMat* A);
void nlpVecPrint(NlpContext* ctx, const char16_t* label, int32_t n, const double* v);
