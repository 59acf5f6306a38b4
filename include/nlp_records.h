// nlp_records.h - the host records of a solve and the codes shared by every subsystem.
//
// The host fills and owns four records per solve: the problem (NlpProblem), the options
// (NlpOptions), the result (NlpResult) and the environment (NlpEnv) with one evaluation
// handle (NlpEvalHandle) per solve context.  The fields below are in record order; a field
// that the library never reads is kept as a placeholder so that the order holds.  Counts
// and indices are 32-bit, flags documented as bytes are uint8_t, vectors are plain double
// arrays owned by whoever allocated the record.
//
// Shared codes: solution status 10..20, return codes of a solve, the internal negative
// codes, the host's missing value and the infinite-bound thresholds.
#pragma once

#include <cstdint>
#include <cstring>

#include "nlp_host.h"

struct JnlLogHandler;
struct NlpEvalHandle;

// ---- solution status (NlpResult::soln_status) ---------------------------------------
enum : int32_t {
  NLP_STATUS_OPTIMAL = 10,
  NLP_STATUS_COND_OPTIMAL = 11,
  NLP_STATUS_BEST_FEASIBLE = 12,
  NLP_STATUS_INFEASIBLE = 13,
  NLP_STATUS_LOCAL_INFEAS = 14,
  NLP_STATUS_UNBOUNDED = 15,
  NLP_STATUS_TIME_LIMIT = 16,
  NLP_STATUS_ITER_LIMIT = 17,
  NLP_STATUS_FUNC_LIMIT = 18,
  NLP_STATUS_ABORTED = 19,
  NLP_STATUS_FAILURE = 20,  // named by the return code (nlpStatusName)
};

// ---- return codes of a solve and its paths (slvrc) ------------------------------------
enum : int32_t {
  NLP_RC_OK = 0,
  NLP_RC_EVAL_FAILED = 2,
  NLP_RC_EVAL_FAILED2 = 3,
  NLP_RC_EXCEPTION = 4,      // trapped exception in a local solve
  NLP_RC_NO_MEMORY = 5,
  NLP_RC_THREAD_FAILED = 6,  // a thread cannot be started
  NLP_RC_TRANSFER = 6,       // distributed multistart: a transfer between nodes failed
  NLP_RC_INTERNAL = 7,       // internal error or unsupported algorithm code
  NLP_RC_INTERNAL2 = 8,
  NLP_RC_FAILURE = 20,       // failure or unsupported option
};

// ---- internal codes (negative; each subsystem adds its own) ---------------------------
enum : int32_t {
  NLP_ERR_NO_MEMORY = -100,
  NLP_ERR_CALLBACK = -1100,   // a user callback failed
  NLP_ERR_STOP = -2,          // stop requested or sticky evaluation failure
  NLP_ERR_TIME_LIMIT = -700,
  NLP_ERR_ITER_LIMIT = -600,
};

// Host exception codes that the library raises itself (nlpPow, nlpExp).
enum : uint32_t {
  NLP_EXC_POW_DOMAIN = 0xE0000001u,     // negative base with a non-integral exponent
  NLP_EXC_FLT_OVERFLOW = 0xC0000091u,   // floating-point overflow
};

// ---- bounds and the missing value ----------------------------------------------------
// A bound of magnitude NLP_INFINITY or more is infinite wherever bounds are classified;
// the Interior Point Direct solver and the trust-region driver's method choice use
// NLP_INFINITY_IPD.
constexpr double NLP_INFINITY = 1e19;
constexpr double NLP_INFINITY_IPD = 1e20;

// The host's missing value: any double whose top 16 bits are all ones; the library writes
// the pattern NLP_MISSING_BITS.
constexpr uint64_t NLP_MISSING_BITS = 0xFFFFD10000000000ull;
inline double nlpMissingValue() {
  double d;
  std::memcpy(&d, &NLP_MISSING_BITS, sizeof d);
  return d;
}
inline bool nlpIsMissing(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return (b >> 48) == 0xFFFFu;
}

extern "C" {

// ---- callbacks -------------------------------------------------------------------------
// Problem callbacks: first argument the context's evaluation handle; 0 = success, any
// other value a failure (a negative value asks for a stop).
typedef int32_t (*NlpObjFn)(NlpEvalHandle* h, const double* x, double* f, double* g);
typedef int32_t (*NlpFnTermsFn)(NlpEvalHandle* h, const double* x, double* values,
                                double* jacValues);
typedef int32_t (*NlpConFn)(NlpEvalHandle* h, const double* x, double* c, double* jacValues);
typedef int32_t (*NlpHessFn)(NlpEvalHandle* h, const double* x, double objFactor,
                             const double* mult, double* values);
typedef int32_t (*NlpHessVecFn)(NlpEvalHandle* h, const double* x, double objFactor,
                                const double* mult, const double* v, double* out);
// Environment callbacks.
typedef int32_t (*NlpIterReportFn)(NlpEvalHandle* h, int32_t iteration, double objective,
                                   double optMeasure, double infeas, const double* x,
                                   void* zero1, void* zero2);  // nonzero = stop
typedef int32_t (*NlpNewPointFn)(NlpEvalHandle* h, const double* x);
typedef int32_t (*NlpInterruptFn)(void* arg);  // nonzero = stop

// ---- NlpProblem (host-filled; n variables, m constraints) ------------------------------
struct NlpHessPattern {
  int32_t* colStart;  // n+1 compressed-column starts of one triangle
  int32_t* rowInd;    // hessNnz row indices
};

struct NlpProblem {
  int32_t n;
  int32_t word1;          // carried over unchanged into derived problems
  uint8_t maximize;       // 1 = maximize
  int32_t objKind;        // 1 general; the feasibility seek writes 2
  void* objStruct;        // structure of the objective kind
  double* xl;             // [n] lower bounds; |bound| >= 1e19 is infinite
  double* xu;             // [n] upper bounds
  int32_t* varKind;       // [n]
  int32_t m;
  double* cl;             // [m]
  double* cu;             // [m]
  int32_t* conKind;       // [m] 1 = linear
  uint8_t derived;        // set by the feasibility seek for its derived problem
  int32_t jacNnz;
  int32_t jacWord;        // carried over unchanged into derived problems
  int32_t* jacRowStart;   // [m+1] compressed-row starts of the Jacobian
  int32_t* jacCol;        // [jacNnz] 0-based variable index of each entry
  int32_t hessNnz;
  int32_t hessProperty;   // carried over into derived problems
  NlpHessPattern hessPattern;
  NlpObjFn objFn;
  NlpFnTermsFn fnTermsFn;  // per-term values, for the covariance service
  NlpConFn conFn;
  NlpHessFn hessFn;
  NlpHessVecFn hessVecFn;
  int32_t hint;           // host hint word (1: see the active-set start-up)
  int32_t conClass;       // problem class 1..4, derived from the counts
  int32_t varClass;       // problem class 1..3
  int32_t numFixed;       // counts by bound type and kind
  int32_t numLowerVars;
  int32_t numUpperVars;
  int32_t numRangeVars;
  int32_t numFreeVars;
  int32_t numLinear;
  int32_t numNonlinear;
  int32_t numLinearEq;
  int32_t numNonlinearEq;
  char* varType;          // [n] letters E, G, L, R, F
  char* conType;          // [m] same letters
  // Covariance service (function terms): numTerms rows of a compressed-row Jacobian.
  int32_t numTerms;
  int32_t termJacNnz;
  int32_t* termJacRowStart;  // [numTerms+1]
  int32_t* termJacCol;       // [termJacNnz]
};

// ---- NlpCovRequest (host-filled request of the instance's covariance slot) --------------
struct NlpCovRequest {
  int32_t type;           // formula type 1..6; any other value yields the zero matrix
  int32_t dfRule;         // 1: df = max(1, nObs - nParams); otherwise df = nObs
  double scaleValue;      // variance value v of the scale s; the missing value = not given
  double absTol;          // absolute tolerance of the singularity tests
  double relTol;          // relative tolerance of the singularity tests
  double reserved;        // not read
  double singTol;         // singularity tolerance; missing or negative = computed
  int32_t nParams;        // parameter count k of the degrees-of-freedom rule
  int32_t nObs;           // observation count b
  uint8_t termWeighting;  // 1 squared-value weights and the variance scale; else reciprocal
};

// ---- NlpOptions (host-filled, one record per solve) -------------------------------------
struct NlpOptions {
  int32_t maxIter;
  int32_t realTime;       // nonzero = wall-clock time
  double timeLimit;       // seconds
  double objLimit;
  double optTol;
  double feasTol;
  int32_t asStepCount;    // with asStepSwitch: the active-set iterate's step ratio start
  int32_t interruptMsg;   // 1 = the milder interruption message
  int32_t algorithm;      // 1..9
  int32_t printLevel;
  int32_t ipLog;          // period of iteration reports, 0 = none
  int32_t runFlag;        // run-time flag, zeroed by every solve with runWord
  int32_t runWord;
  int32_t HESSTYPE;       // 1, 3 problem Hessian; 2 products; 10 dense QN; 11 limited memory; 12
  double l1Weight;        // algorithm 1: weight of the L1 term
  double infinity;        // feasibility seek: bound threshold
  int32_t bestPoint;      // 1 = also consider the evaluation record's best point
  int32_t asStepSwitch;
  int32_t hybrid;         // algorithm 4 runs the hybrid driver
  double objScaleMin;
  int32_t Formulation;    // feasibility seek 1..4, 0 = off
  double ObjScale;
  double Penltparm;
  uint8_t lpOnly;
  int32_t threads;        // thread total of a concurrent run, 0 = host CPU count
  int32_t numContexts;
  int32_t innerThreads;
  int32_t msMsgChoice;
  int32_t seed;           // below 1 = from the clock
  int32_t lmHistory;
  uint8_t multistart;
  double boxHalfWidth;
  int32_t msMaxLocal;
  double msTimeLimit;     // DBL_MAX = none
  double msDupTol;
  int32_t msPrintLevel;
  int32_t msTechnique;    // 1 clustering rounds, 2 single pass
  uint8_t msParallel;
  int32_t msStartOut;     // parallel multistart keeps each start point in boundMult
  int32_t msStopAtOptimal;
  int32_t msPickSolve;
  // algorithm 1 (limited-memory driver and its line search)
  int32_t lbfgsPast;
  double lbfgsDelta;
  int32_t lsMaxTrials;
  double lsMaxStep;
  double lsFtol;
  double lsWolfe;
  // code-5 solver
  uint8_t keepStart;
  int32_t stallTest;
  int32_t stallIterLimit;
  double stallObjTol;
  double stallStepTol;
};

// ---- NlpResult ---------------------------------------------------------------------------
struct NlpResult {
  double* startX;         // [n] start point (input)
  void* reserved1;
  double* conAux;         // [m] second constraint-side vector (flag 2)
  int32_t soln_status;
  int32_t iterations;
  double objective;       // in the problem's own sense
  int32_t valid;          // 1 = a solution is present
  double* x;              // [n]
  double* conMult;        // [m]
  double* conValues;      // [m] or null
  double solverMeas[5];   // measures the solvers write
  double optError;
  double solverMeas2[2];
  double infeas;          // largest violation of the returned point
  double objValue;
  int32_t lpInfo[2];      // detail words of an infeasible LP
  double lpIn[2];
  int32_t evalCounts[3];
  double solveTime;
  double evalTimes[3];
  double* boundMult;      // [n] (flag 4)
  int32_t msSolves;       // solver words; the last is carried by nlpResultCopy
  int32_t msSamples;
  int32_t msDiscarded;
  int32_t msMinima;
  int32_t seedUsed;
  int32_t algorithmUsed;
};

// Flags of nlpResultCreate / nlpResultCopy.
enum : int32_t { NLP_RESULT_START = 1, NLP_RESULT_CONAUX = 2, NLP_RESULT_BOUNDMULT = 4 };

// ---- NlpEvalHandle (host object, one per context) ---------------------------------------
struct NlpEvalHandle {
  int32_t objCountA;      // objective side: counts and time
  int32_t objCountB;
  double objTime;
  int32_t conCountA;      // constraint side
  int32_t conCountB;
  double conTime;
  int32_t hessCount1;     // two Hessian-side pairs
  double hessTime1;
  int32_t hessCount2;
  double hessTime2;
  NlpExcFrame* frames;    // list of frames: [0] objective evaluations, [3] constraints
  uint8_t trap;           // 1 = callbacks run their arithmetic under the handle's frames
  NlpHostServices* services;
};

// ---- NlpEnv (host-filled) ------------------------------------------------------------------
struct NlpEnv {
  JnlLogHandler* log;
  void* reserved1;
  NlpIterReportFn iterReport;
  NlpNewPointFn newPoint;
  NlpInterruptFn interruptFn;
  void* interruptArg;
  NlpEvalHandle** evalHandles;  // one per context
};

}  // extern "C"

static_assert(offsetof(NlpOptions, runWord) == offsetof(NlpOptions, runFlag) + 4,
              "runFlag and the word after it are cleared together");
