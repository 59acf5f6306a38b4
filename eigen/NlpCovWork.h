// NlpCovWork.h - the covariance service of the instance and its work record.
//
// After a solve the host asks for a covariance-type matrix of the parameters at the
// result's solution x: an n x n symmetric matrix built from the objective Hessian H, the
// Jacobian J of the m function terms g(x) and the objective value F by one of six formula
// types (nlpCovCompute).  The service gathers the inputs through the problem's callbacks,
// runs the formula under an exception frame, writes the lower triangle row by row into the
// host's array and reports through the log handler.  Nothing survives a call.
//
// Storage: every dense array is column-major with leading dimension n.  matA, matB and
// matW hold n * max(n, m) doubles: an n x n matrix or an n x m one (a dense J' or a
// product with it) fits in each.  Sizes are computed in 64 bits.
#pragma once

#include <cstdint>

#include "linalg/NlpDenseMat.h"
#include "linalg/NlpSpMat.h"

struct NlpContext;
struct NlpCovRequest;
struct NlpLDLControl;

// Marker of a scale value or singularity tolerance the request left missing.
constexpr double kNlpCovNotGiven = -10000000.0;

struct NlpCovWork {
  int32_t n;                // parameters (the problem's n)
  int32_t m;                // function terms (numTerms)
  int32_t type;             // formula type (request)
  int32_t termWeighting;    // 1 squared-value weighting, 0 reciprocal
  NlpSpMat jacT;            // J' (n x m, column i = gradient of term i); not for type 2
  NlpSpMat hess;            // H (n x n, the pattern's triangle)
  NlpDenseMat matA, matB;   // order n, n * max(n, m) doubles each
  double* matW;             // n * max(n, m) doubles of scratch
  double* eigWork;          // nlpDenseSymEigenWorkSize(n) doubles
  int32_t* eigIWork;        // nlpDenseSymEigenIWorkSize(n) int32
  double absTol, relTol;
  double singTol;           // kNlpCovNotGiven or negative: computed by the formula
  int32_t dfRule;
  double scaleValue;        // kNlpCovNotGiven when not given
  double* termValues;       // [m] g(x)
  double objAtX;            // F(x)
  int32_t nObs, nParams;
  int32_t status;           // the code the report stored
  int32_t zeroedFlag;       // a weight or an eigenvalue was replaced by 0
  int32_t negativeFlag;     // the final check met a negative eigenvalue
  NlpLDLControl* ldlControl;  // carries the (single) thread count of nlpDenseADAt
};

// The service, the instance's covariance slot.
//   ctx      context bound to the problem, the result (whose x is the point) and the
//            evaluation handle; its pool, log handler and journal serve the call
//   request  the host's request, not modified
//   out      n(n+1)/2 doubles: the lower triangle row by row, written only on 0
// Returns 0 done, 4 numerical failure of the formula, 5 out of memory or no exception
// frame, 7 a callback failed, the problem's patterns are malformed or an exception was
// trapped.
extern "C" int32_t nlpCovarianceMatrix(NlpContext* ctx, NlpCovRequest* request, double* out);

// Creates every area of the work record (work->n and m set); 0, or 5 at the first failure
// (*err raised; what was created stays for nlpCovFree).
int32_t nlpCovAlloc(NlpContext* ctx, const NlpCovRequest* request, NlpCovWork* work, int32_t* err);
// Copies the request into the work record and evaluates F, g, J' and H at the result's x.
// Returns 0, or 7 when a callback fails or a pattern is malformed (a Hessian pattern
// without a column start equal to hessNnz among its first n + 1, an index out of range).
int32_t nlpCovGatherInputs(NlpContext* ctx, const NlpCovRequest* request, NlpCovWork* work);
// The formula of work->type into matA; 0, or 4 (nlpCovCompute.cpp).
int32_t nlpCovCompute(NlpContext* ctx, NlpCovWork* work);
// out[...] := the lower triangle of the n x n column-major A (leading dimension n), row by
// row: (1,1), (2,1), (2,2), (3,1), ...
void nlpCovPackLower(int32_t n, const double* A, double* out);
// Prints the warnings and the note of code and stores code in work->status.
void nlpCovReport(NlpContext* ctx, NlpCovWork* work, int32_t code);
// Frees whatever nlpCovAlloc created (null tolerated) and nulls each pointer.
void nlpCovFree(NlpContext* ctx, NlpCovWork* work);

// Pieces of the formulas, exposed for their tests.
// Pseudo-inverse of the n x n M (lower triangle read) through its eigen-decomposition:
// eigenvalues of magnitude tau or less contribute nothing and set zeroedFlag.  On 0 M
// holds the lower triangle of the pseudo-inverse (strict upper triangle zero).
int32_t nlpCovPseudoInverse(NlpContext* ctx, NlpCovWork* work, double* M, double tau);
// max(absTol, relTol * c), c the largest |h_jj| of H's diagonal entries (0 when none).
double nlpCovSparseTolerance(const NlpSpMat* H, double absTol, double relTol);
// max(absTol, relTol * c), c the largest |M_ii| of the n x n M (0 when n < 1).
double nlpCovDenseTolerance(int32_t n, const double* M, double absTol, double relTol);
// dense (n x n) := the sparse n x n matrix, each entry (r, c) stored at (r, c) and, when
// r < c, also at (c, r): the lower triangle is complete whichever triangle is stored.
void nlpCovSparseToDense(int32_t n, const int32_t* colStart, const int32_t* rowInd,
                         const double* values, double* dense);
// dst(i, j) = dst(j, i) = src(i, j) for i >= j (src and dst may be the same array).
void nlpCovSymmetrize(int32_t n, const double* src, double* dst);
