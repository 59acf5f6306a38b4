// NlpCovWork.cpp - the covariance service: allocation, gathering through the problem's
// callbacks, packing, report and clean-up of its work record (the formulas are in
// nlpCovCompute.cpp).
#include "eigen/NlpCovWork.h"

#include <algorithm>
#include <cstring>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "eigen/nlpDenseSymEigen.h"
#include "linalg/NlpLDLControl.h"

namespace {

// Catalogue messages of the report and their kinds.
constexpr int64_t kMsgZeroed = 0x937fcebf;
// nlpCovReport sends this message and kMsgZeroed as warnings when the matching work flag is 1; the
// three messages below are notes chosen by the result code.
constexpr int64_t kMsgNegative = 0x937fcec0;
constexpr int64_t kMsgDone = 0x937fcec1;
constexpr int64_t kMsgFormulaFailed = 0x937fcec2;
constexpr int64_t kMsgNoMemory = 0x937fcec3;
constexpr int64_t kKindWarning = 3;
constexpr int64_t kKindNote = JNL_NOTE;

// Result codes of the service.
constexpr int32_t kCovOk = 0, kCovNumeric = 4, kCovNoMemory = NLP_RC_NO_MEMORY,
                  kCovFailed = NLP_RC_INTERNAL;

// n * max(n, m): the doubles of each dense area.
int64_t denseArea(int32_t n, int32_t m) { return int64_t(n) * std::max(n, m); }

// The result may be null for a count of 0, so callers whose count can be 0 test the count together
// with the pointer.
double* allocDoubles(NlpContext* ctx, int64_t count, int32_t* err) {
  return static_cast<double*>(nlpAlloc(ctx, nlpAllocSize(count, sizeof(double)), err));
}

// A dense record of order n over count zero-filled doubles.
int32_t allocDense(NlpContext* ctx, NlpDenseMat* mat, int32_t n, int64_t count, int32_t* err) {
  mat->n = n;
  // BLAS demands a leading dimension of at least 1 even for order 0. The area may be larger than
  // the matrix: n = 3 and m = 5 reserve 15 doubles for a matrix of order 3.
  mat->lda = std::max(n, 1);
  mat->a = allocDoubles(ctx, count, err);
  return count > 0 && !mat->a ? kCovNoMemory : kCovOk;
}

}  // namespace

// Stops at the first failure and releases nothing itself. That relies on the caller having zeroed
// the record beforehand and calling nlpCovFree afterwards, whatever the outcome.
int32_t nlpCovAlloc(NlpContext* ctx, const NlpCovRequest* request, NlpCovWork* work, int32_t* err) {
  const int32_t n = work->n, m = work->m;
  // Type 2 gets no term Jacobian, and nlpCovGatherInputs skips the terms for the same type; the
  // two conditions must stay in step. The matrix is the transpose, with n rows and m columns.
  if (request->type != 2 && nlpSpMatCreate(ctx, n, m, ctx->problem->termJacNnz, &work->jacT, err))
    return kCovNoMemory;
  if (nlpSpMatCreate(ctx, n, n, ctx->problem->hessNnz, &work->hess, err)) return kCovNoMemory;
  const int64_t area = denseArea(n, m);
  if (allocDense(ctx, &work->matA, n, area, err) || allocDense(ctx, &work->matB, n, area, err))
    return kCovNoMemory;
  work->termValues = allocDoubles(ctx, m, err);
  if (m > 0 && !work->termValues) return kCovNoMemory;
  work->eigWork = allocDoubles(ctx, nlpDenseSymEigenWorkSize(n), err);
  if (!work->eigWork) return kCovNoMemory;
  work->eigIWork = static_cast<int32_t*>(
      nlpAlloc(ctx, nlpAllocSize(nlpDenseSymEigenIWorkSize(n), sizeof(int32_t)), err));
  if (!work->eigIWork) return kCovNoMemory;
  work->matW = allocDoubles(ctx, area, err);
  if (area > 0 && !work->matW) return kCovNoMemory;
  int32_t status = 0;
  work->ldlControl = nlpLDLCreate(ctx->pool, nullptr, &status);
  if (!work->ldlControl || status != 0) {
    // nlpLDLCreate is not handed err, so this failure is counted by hand.
    ++*err;
    return kCovNoMemory;
  }
  return kCovOk;
}

// Needs the storage from nlpCovAlloc. Each pattern is checked before its callback runs and before
// it is copied, so a malformed pattern ends in kCovFailed instead of indices outside the matrices.
int32_t nlpCovGatherInputs(NlpContext* ctx, const NlpCovRequest* request, NlpCovWork* work) {
  const NlpProblem* p = ctx->problem;
  const int32_t n = work->n, m = work->m;
  const double* x = ctx->result->x;
  work->type = request->type;
  work->termWeighting = request->termWeighting ? 1 : 0;
  work->dfRule = request->dfRule;
  work->absTol = request->absTol;
  work->relTol = request->relTol;
  work->nParams = request->nParams;
  work->nObs = request->nObs;
  work->zeroedFlag = 0;
  work->negativeFlag = 0;
  // Missing values are turned into one marker here, so later steps need to test only for
  // kNlpCovNotGiven.
  work->singTol = nlpIsMissing(request->singTol) ? kNlpCovNotGiven : request->singTol;
  work->scaleValue = nlpIsMissing(request->scaleValue) ? kNlpCovNotGiven : request->scaleValue;

  if (!p->objFn || p->objFn(ctx->evalHandle, x, &work->objAtX, nullptr) != 0) return kCovFailed;

  if (work->type != 2 && m > 0) {  // without terms there is nothing to evaluate
    // The terms' compressed rows become the compressed columns of J'.
    const int32_t nnz = p->termJacNnz;
    if (!p->fnTermsFn || !p->termJacRowStart || (nnz > 0 && !p->termJacCol) ||
        p->termJacRowStart[m] != nnz)
      return kCovFailed;
    // Together with the test that the last start equals nnz, rising starts keep every row inside
    // the arrays. For m = 2 and nnz = 3, starts 0, 2, 3 pass while 0, 4, 3 fail.
    for (int32_t i = 0; i < m; ++i)
      if (p->termJacRowStart[i] < 0 || p->termJacRowStart[i] > p->termJacRowStart[i + 1])
        return kCovFailed;
    for (int32_t k = 0; k < nnz; ++k)
      if (p->termJacCol[k] < 0 || p->termJacCol[k] >= n) return kCovFailed;
    // The callback writes its values straight into jacT. No reordering is needed, since row i of J
    // is column i of J' with its entries in the same order.
    if (p->fnTermsFn(ctx->evalHandle, x, work->termValues, work->jacT.values) != 0)
      return kCovFailed;
    if (nnz > 0) std::memcpy(work->jacT.rowInd, p->termJacCol, sizeof(int32_t) * size_t(nnz));
    std::memcpy(work->jacT.colPtr, p->termJacRowStart, sizeof(int32_t) * (size_t(m) + 1));
  }

  // Hessian: the column starts up to the first that equals hessNnz (among the n + 1 a
  // pattern has), every later start hessNnz; a pattern without such a start is refused.
  const int32_t hnnz = p->hessNnz;
  const int32_t* starts = p->hessPattern.colStart;
  const int32_t* rows = p->hessPattern.rowInd;
  if (!p->hessFn || !starts || (hnnz > 0 && !rows)) return kCovFailed;
  int32_t closing = -1;
  // For n = 4 and hnnz = 5, starts 0, 3, 5 give closing = 2 and the entries after that are not
  // read. The copy below then stores 0, 3, 5, 5, 5, leaving the last columns empty.
  for (int32_t j = 0; j <= n; ++j) {
    if (starts[j] == hnnz) {
      closing = j;
      break;
    }
    // Applies only to starts before the closing one, which must lie in 0..hnnz and not decrease.
    if (starts[j] < 0 || starts[j] > hnnz || (j > 0 && starts[j] < starts[j - 1])) return kCovFailed;
  }
  if (closing < 0) return kCovFailed;
  for (int32_t k = 0; k < hnnz; ++k)
    if (rows[k] < 0 || rows[k] >= n) return kCovFailed;
  if (p->hessFn(ctx->evalHandle, x, 1.0, nullptr, work->hess.values) != 0) return kCovFailed;
  if (hnnz > 0) std::memcpy(work->hess.rowInd, rows, sizeof(int32_t) * size_t(hnnz));
  for (int32_t j = 0; j <= n; ++j) work->hess.colPtr[j] = j < closing ? starts[j] : hnnz;
  return kCovOk;
}

// A is column-major with leading dimension n. For n = 3 the output order is (0,0), (1,0), (1,1),
// (2,0), (2,1), (2,2), so out needs room for n(n+1)/2 doubles.
void nlpCovPackLower(int32_t n, const double* A, double* out) {
  int64_t k = 0;
  for (int32_t i = 0; i < n; ++i)      // row i
    for (int32_t j = 0; j <= i; ++j)   // out[0 .. k) holds rows 0..i-1 and (i, 0..j-1)
      out[k++] = A[int64_t(j) * n + i];
}

void nlpCovReport(NlpContext* ctx, NlpCovWork* work, int32_t code) {
  JnlLogHandler* log = ctx->log;
  if (log) {
    if (work->zeroedFlag == 1) log->message(log, kKindWarning, kMsgZeroed);
    if (work->negativeFlag == 1) log->message(log, kKindWarning, kMsgNegative);
    // kCovFailed falls through to 0 and sends no note; the two warnings above do not depend on the
    // code.
    const int64_t note = code == kCovOk        ? kMsgDone
                         : code == kCovNumeric  ? kMsgFormulaFailed
                         : code == kCovNoMemory ? kMsgNoMemory
                                                : 0;
    if (note) log->message(log, kKindNote, note);
  }
  // Stored even without a log, because nlpCovarianceMatrix returns this field.
  work->status = code;
}

void nlpCovFree(NlpContext* ctx, NlpCovWork* work) {
  nlpSpMatFree(ctx, &work->jacT);
  nlpSpMatFree(ctx, &work->hess);
  nlpFree(ctx, &work->matA.a);
  nlpFree(ctx, &work->matB.a);
  nlpFree(ctx, &work->matW);
  nlpFree(ctx, &work->eigWork);
  nlpFree(ctx, &work->eigIWork);
  nlpFree(ctx, &work->termValues);
  nlpLDLFree(&work->ldlControl);
}

// Rejected arguments return before anything is allocated or reported. Past those checks every path
// runs through nlpCovReport and then nlpCovFree.
extern "C" int32_t nlpCovarianceMatrix(NlpContext* ctx, NlpCovRequest* request, double* out) {
  NlpCovWork work;
  std::memset(&work, 0, sizeof work);
  if (!ctx || !ctx->problem || !ctx->result || !request || !out) return kCovFailed;
  work.n = ctx->problem->n;
  // A negative term count is treated as no terms.
  work.m = std::max(ctx->problem->numTerms, 0);
  if (work.n < 0 || (work.n > 0 && !ctx->result->x)) return kCovFailed;

  int32_t code = kCovOk;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 1, ctx->log);
  // The lambda works on code and work by reference, so after a trapped exception the outer record
  // still knows what was allocated and nlpCovFree can release it.
  const int32_t run = nlpExcProtect(&frame, nullptr, [&] {
    int32_t err = 0;
    code = nlpCovAlloc(ctx, request, &work, &err);
    if (code == kCovOk) code = nlpCovGatherInputs(ctx, request, &work);
    if (code == kCovOk) code = nlpCovCompute(ctx, &work);
    // The packed result is taken from matA, and only when every earlier step succeeded; on an
    // error code from one of them this step does not touch out.
    if (code == kCovOk) nlpCovPackLower(work.n, work.matA.a, out);
  });
  // No frame pushed: nothing ran and nothing is popped; a trapped exception: 7.
  if (run == NLP_EXC_NO_PUSH) code = kCovNoMemory;
  else if (run == NLP_EXC_TRAPPED) code = kCovFailed;
  nlpCovReport(ctx, &work, code);
  nlpCovFree(ctx, &work);
  return work.status;
}
