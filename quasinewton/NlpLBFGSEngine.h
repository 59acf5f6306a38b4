// NlpLBFGSEngine.h - the records of the limited-memory BFGS engine (algorithm code 1):
// the link to the problem, the vector slots and the vector-operation table, the engine
// record, and the operations of the engine loop and its two line searches.
//
// The engine record, the link and the parameter block live on the driver's stack for one
// solve (nlpLBFGSOptimize).  The engine touches vector elements only through the
// operation table: copy, scale, axpy, 2-norm and dot go to the zvhelix vector provider when
// the engine has one, to BLAS otherwise; the element-wise operations of the L1 mode run on
// the calling thread.  Vector storage comes from the context's pool.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "quasinewton/NlpLBFGSParams.h"

struct NlpContext;
struct NlpLBFGSEngine;

// One vector slot: n doubles, borrowed (x, g) or owned.
struct NlpLBFGSVector {
  double* data;
  int32_t index;  // slot number
  int32_t owned;  // 1 when the slot creation allocated data
};

// Slot numbers of one run; pair i uses slots kSlotPairs + 2i (s) and kSlotPairs + 2i + 1 (y).
enum : int32_t {
  NLP_LBFGS_SLOT_X = 0,
  NLP_LBFGS_SLOT_G = 1,
  NLP_LBFGS_SLOT_XP = 2,
  NLP_LBFGS_SLOT_GP = 3,
  NLP_LBFGS_SLOT_D = 4,
  NLP_LBFGS_SLOT_W = 5,
  NLP_LBFGS_SLOT_PG = 6,
  NLP_LBFGS_SLOT_PAIRS = 7,
};

typedef NlpLBFGSVector NlpLV;  // short name inside the operation shapes

// The vector-operation table, in slot order.  Every operation takes the engine first.
struct NlpLBFGSVecOps {
  int32_t (*poolCreate)(NlpLBFGSEngine* e, int32_t count, int32_t status);
  void (*poolFree)(NlpLBFGSEngine* e);
  double (*maxAbsFreeZero)(NlpLBFGSEngine* e, const NlpLV* x, const NlpLV* g);
  double (*norm1)(NlpLBFGSEngine* e, const NlpLV* x);
  void (*orthantChoice)(NlpLBFGSEngine* e, NlpLV* w, const NlpLV* xp, const NlpLV* pg);
  void (*zeroAscent)(NlpLBFGSEngine* e, NlpLV* d, const NlpLV* pg);
  void (*projectOrthant)(NlpLBFGSEngine* e, NlpLV* x, const NlpLV* w);
  void (*pseudoGradient)(NlpLBFGSEngine* e, NlpLV* pg, const NlpLV* x, const NlpLV* g,
                         const double* c);
  void (*copy)(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx,
               NlpLV* y, const int32_t* incy);
  void (*scale)(NlpLBFGSEngine* e, const int32_t* n, const double* a, NlpLV* x,
                const int32_t* inc);
  void (*axpy)(NlpLBFGSEngine* e, const int32_t* n, const double* a, const NlpLV* x,
               const int32_t* incx, NlpLV* y, const int32_t* incy);
  double (*norm2)(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* inc);
  double (*dot)(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx,
                const NlpLV* y, const int32_t* incy);
};

// The link between engine and solve.
struct NlpLBFGSProblem {
  NlpContext* context;
  int32_t n;
  // Objective and gradient at x: 0 success, positive failure, negative stop request.
  int32_t (*evaluate)(NlpContext* ctx, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g);
  // Iteration report; nonzero ends the run (engine code 12).
  int32_t (*progress)(NlpContext* ctx, int32_t iteration, double objective, double measure,
                      int32_t evaluations, double step);
  // The host's interrupt (or a stop request of the context): nonzero ends the run (engine
  // code 23) at the last accepted point.  May be null.
  int32_t (*interrupted)(NlpContext* ctx);
  double* x;     // the result's solution array (n)
  double f;      // final objective written back by the engine when accepted is 1
  int32_t accepted;  // 1 when the run accepted a point (the start point at least)
  double* g;     // gradient array (n), owned by the driver
  int32_t sign;  // -1 for a maximisation problem, else 1
};

struct NlpLBFGSEngine {
  NlpHostPool* pool;           // all engine arrays come from it
  NlpHostJournal* journal;     // where the engine's own text lines go
  NlpLBFGSProblem* link;
  NlpLBFGSParams* params;
  NlpHelixInstance* provider;  // zvhelix instance, or null
  int32_t iterations;
  int32_t evaluations;
  double lastMeasure;          // measure of the last iteration report, 0 when none
  NlpLBFGSVector* slots;
  int32_t slotCount;
  uint8_t stopRequested;       // an objective callback asked to stop
  NlpLBFGSVecOps ops;
};

// One correction pair of the ring.
struct NlpLBFGSPair {
  double alpha;       // scratch of the two-loop
  NlpLBFGSVector* s;
  NlpLBFGSVector* y;
  double ys;          // y's
};

// Engine codes beyond the solution statuses.
enum : int32_t {
  NLP_LBFGS_EVAL_START = 2,   // objective cannot be evaluated at the start point
  NLP_LBFGS_EXCEPTION = 4,    // a host exception reached the run's frame
  NLP_LBFGS_NO_MEMORY = 5,    // ring or window allocation failed
  NLP_LBFGS_REPORT_STOP = 12,
  NLP_LBFGS_OVERFLOW = 20,    // |x| or |g| equal to the largest finite double
  NLP_LBFGS_LS_FAILED = 21,   // line search failed and no restart left
  NLP_LBFGS_BAD_PARAMS = 22,  // settings no run can work with (non-finite L1 weight,
                              // maximum step not above the minimum, no line-search trial)
  NLP_LBFGS_INTERRUPTED = 23, // the host's interrupt asked to stop
};

// Line-search codes (both searches), and the stop of an objective callback.
enum : int32_t {
  NLP_LS_STOP = -2,           // a callback asked to stop: the search ended at once
  NLP_LS_EVAL_FAILED = -1015,
  NLP_LS_NOT_DESCENT = -1016,
  NLP_LS_BAD_STEP = -1017,
  NLP_LS_WIDTH = -1018,
  NLP_LS_MAX_TRIALS = -1019,
  NLP_LS_MAX_STEP = -1020,
  NLP_LS_MIN_STEP = -1021,
  NLP_LS_ROUNDING = -1022,
};

// Fills e->ops with the thirteen operations below (provider calls when e->provider is set).
void nlpLBFGSVecOpsInit(NlpLBFGSEngine* e);

// Creates count slots (0 x and 1 g borrowed from the link, the rest owned, n doubles,
// zero-filled).  A nonzero status is returned unchanged and nothing is created.  Returns
// the number of slots left without storage (all of them when the slot array cannot be
// had); 0 = success.
int32_t nlpLBFGSVecPoolCreate(NlpLBFGSEngine* e, int32_t count, int32_t status);
// Frees the owned vectors and the slot array; tolerates null slots.
void nlpLBFGSVecPoolFree(NlpLBFGSEngine* e);
// Largest |g_i| over the i with x_i = 0 (neither below nor above 0); 0 when none.
double nlpLBFGSVecMaxAbsFreeZero(NlpLBFGSEngine* e, const NlpLV* x, const NlpLV* g);
// Sum of |x_i|.
double nlpLBFGSVecNorm1Free(NlpLBFGSEngine* e, const NlpLV* x);
// w_i := xp_i when xp_i != 0, else -pg_i.
void nlpLBFGSVecOrthantChoice(NlpLBFGSEngine* e, NlpLV* w, const NlpLV* xp, const NlpLV* pg);
// d_i := 0 wherever d_i * pg_i >= 0.
void nlpLBFGSVecZeroAscent(NlpLBFGSEngine* e, NlpLV* d, const NlpLV* pg);
// x_i := 0 wherever x_i * w_i <= 0.
void nlpLBFGSVecProjectOrthant(NlpLBFGSEngine* e, NlpLV* x, const NlpLV* w);
// pg := pseudo-gradient of f + c|x|_1 at x with gradient g.
void nlpLBFGSVecPseudoGradient(NlpLBFGSEngine* e, NlpLV* pg, const NlpLV* x, const NlpLV* g,
                               const double* c);
// The BLAS-shaped five: y := x; x := a x; y := y + a x; |x|_2; x'y.
void nlpLBFGSVecCopy(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx,
                     NlpLV* y, const int32_t* incy);
void nlpLBFGSVecScale(NlpLBFGSEngine* e, const int32_t* n, const double* a, NlpLV* x,
                      const int32_t* inc);
void nlpLBFGSVecAxpy(NlpLBFGSEngine* e, const int32_t* n, const double* a, const NlpLV* x,
                     const int32_t* incx, NlpLV* y, const int32_t* incy);
double nlpLBFGSVecNorm2(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x,
                        const int32_t* inc);
double nlpLBFGSVecDot(NlpLBFGSEngine* e, const int32_t* n, const NlpLV* x, const int32_t* incx,
                      const NlpLV* y, const int32_t* incy);

// The iteration of algorithm code 1 (see nlpLBFGSRun.cpp): the engine code.
int32_t nlpLBFGSRun(NlpLBFGSEngine* e);

// One evaluation through the link: 0, a positive failure code, or 0 after a stop request
// (e->stopRequested set).  Counts one evaluation either way.
int32_t nlpLBFGSEvaluate(NlpLBFGSEngine* e, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g);

// Calls the link's progress with f * sign; stores measure in lastMeasure.
int32_t nlpLBFGSReport(NlpLBFGSEngine* e, int32_t iteration, double f, double measure,
                       int32_t evaluations, double step);

// d := H d by the two-loop recursion over the bound newest pairs of the ring (m entries)
// ending before position end; ys, yy of the newest pair give the scaling.
void nlpLBFGSTwoLoop(NlpLBFGSEngine* e, NlpLBFGSPair* ring, int32_t n, int32_t m, int32_t end,
                     int32_t bound, double ys, double yy, NlpLBFGSVector* d);

// The two line searches.  On entry f, g hold the objective and gradient at xp, d the
// direction, *step the first trial step; gp is the gradient at xp (More-Thuente) or the
// pseudo-gradient (orthant-wise), w the orthant vector (orthant-wise only).  On return x,
// f, g hold the last evaluated trial and *step its step.  Result: trials made (>= 0), or
// a negative code above.  NLP_LS_STOP leaves x, f, g as the callback left them.
typedef int32_t (*NlpLBFGSLineSearchFn)(int32_t n, NlpLBFGSVector* x, double* f,
                                        NlpLBFGSVector* g, NlpLBFGSVector* d, double* step,
                                        NlpLBFGSVector* xp, NlpLBFGSVector* gp,
                                        NlpLBFGSVector* w, NlpLBFGSEngine* e,
                                        NlpLBFGSParams* params);
int32_t nlpLBFGSLSMoreThuente(int32_t n, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g,
                              NlpLBFGSVector* d, double* step, NlpLBFGSVector* xp,
                              NlpLBFGSVector* gp, NlpLBFGSVector* w, NlpLBFGSEngine* e,
                              NlpLBFGSParams* params);
int32_t nlpLBFGSLSOrthantWise(int32_t n, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g,
                              NlpLBFGSVector* d, double* step, NlpLBFGSVector* xp,
                              NlpLBFGSVector* pg, NlpLBFGSVector* w, NlpLBFGSEngine* e,
                              NlpLBFGSParams* params);

// The driver's side (nlpLBFGSOptimize.cpp; nlpLBFGSOptimize itself is declared with the
// other solve paths).  The objective thunk: objFn with the context's evaluation handle;
// the callback's code, or 1 when it returned a value or gradient entry that is not finite.
int32_t nlpLBFGSEvalThunk(NlpContext* ctx, NlpLBFGSVector* x, double* f, NlpLBFGSVector* g);
// The iteration report: the context's iterReport when set (its result), else the header
// (iteration 0) and one row through the log handler; 0.
int32_t nlpLBFGSProgress(NlpContext* ctx, int32_t iteration, double objective, double measure,
                         int32_t evaluations, double step);
// Runs nlpLBFGSRun with the vector operations on a zvhelix instance: -1 when zvhelix cannot
// be loaded, the host status of a failed instance creation or start, else the engine code.
int32_t nlpLBFGSOptimizeThreaded(NlpLBFGSEngine* e);
