// NlpIPAL.h - the Interior Point Direct solver (algorithm code 7): a primal-dual
// interior-point method with a filter line search on the factored KKT system, inertia
// correction, second-order corrections, soft restoration and a feasibility restoration.
//
// Interior-point form of the host problem (n variables, m rows with type letters):
//   primal variables  the n problem variables, then one slack per inequality row (G, L, R)
//                     in row order: numPrimal = n + numSlacks;
//   rows              every row except free rows (F), in row order: an equality row (E)
//                     reads c_i(x) - l_i = 0, an inequality row c_i(x) - s_i = 0 with the
//                     row's bounds moved onto its slack.  Free rows are dropped from the
//                     interior-point form everywhere (counts, residuals, Jacobian, kinds);
//                     their multiplier in the result is 0.
//   bound kinds       per primal variable (`primalKind`): 0 free, 1 upper only, 2 lower
//                     only, 3 two-sided; per row (`rowKind`): 1 upper, 2 lower, 3 range,
//                     4 equality.  Finiteness comes from the type letters alone.
//   bound multipliers one per finite bound, in primal order, a two-sided variable's lower
//                     one before its upper one: numBounds = numLower + numUpper + 2 numRange.
//   vectors           numKKT = numPrimal + numRows; a primal-dual vector (numAll =
//                     numKKT + numBounds) holds x, then y, then z.
// Problem class: 0 no rows and no bounds, 1 rows but no bounds, 2 bounds but no rows,
// 3 rows and bounds.
//
// Lagrangian and signs: L = f + y'r(x, s) - z_L'(x - l) - z_U'(u - x) with r the row
// residuals; the result's conMult maps y to the host's convention (nlpIPALCopyOut).
//
// Lifecycle: nlpIPALCreate -> nlpIPALInitialize -> nlpIPALSolve -> nlpIPALReportStatus ->
// nlpIPALFree (the dispatcher's ops table, nlpIPALLocalOps).  Everything numeric lives in the
// context's pool; every size is computed in 64 bits.
#pragma once

#include <cstdint>

#include "core/NlpSolveTimer.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpSpMat.h"
#include "nlp_records.h"

struct NlpContext;
struct NlpEval;
struct NlpLMQN;
struct NlpIPAL;
struct NlpIPALProblem;

// Measures of one point (nlpIPALMeasures).
struct NlpIPALOuterError {
  double errOverall;      // max(dualInf / s_d, c_internal, complNorm / s_c)
  double errRelative;     // errOverall / the gradient scale
  double errReported;     // with the unscaled row violation
  double errWindowed;     // with the shifted row residual and the barrier complementarity
  double errBarrier;      // max(dualInf / s_d, c_internal, complMuNorm / s_c)
  double dualInf;         // infinity norm of the dual residual
  double rowViol;         // largest violation of the scaled relaxed row bounds
  double c_internal;      // infinity norm of the row residual
  double complNorm;       // infinity norm of the complementarity products
  double complMuNorm;     // the same minus mu
  double yNorm;           // infinity norm of y
  double s_d, s_c;        // scaling factors of the dual and the complementarity parts
  double infeasStationarity;  // stationarity of the infeasibility (verdict)
  double cpertNorm;       // infinity norm of the shifted row residual r + b (lambdaEst - y)
  double window[5];       // the last windowLength values of errWindowed, oldest first
  int32_t windowLength;   // 5 with rows, else 3 (only the outer record's window is read)
};

// The filter: (phi, theta) pairs in insertion order; grows on demand.
struct NlpIPALFilter {
  int64_t size;
  int64_t capacity;
  double* phi;            // [capacity]
  double* theta;          // [capacity]
};

// The evaluation slots.  Every slot takes (context, ipal, prb) and returns 0 or a negative
// code (-1100 a callback failed, -2 a stop was requested).
typedef int32_t (*NlpIPALSlot)(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
struct NlpIPALEvalTable {
  NlpIPALSlot objective;           // f at xCur
  NlpIPALSlot gradient;            // gradObj at xCur
  NlpIPALSlot constraints;         // conResidual at xCur and the slacks of iterate
  NlpIPALSlot jacobian;            // jacT at xCur, jacTy with y of iterate
  NlpIPALSlot hessian;             // Hessian or quasi-Newton update at iterate
  NlpIPALSlot objectiveTrial;      // the same at the trial point
  NlpIPALSlot gradientTrial;
  NlpIPALSlot constraintsTrial;
  NlpIPALSlot jacobianTrial;
  NlpIPALSlot convergenceTest;     // 0 to go on, or an ending code
};

// The problem in interior-point form with its iterate and its linear algebra.
struct NlpIPALProblem {
  // sizes
  int32_t numVars, numPrimal, numRows, numBounds, numKKT, numAll;
  int32_t numFreeVars, numLower, numUpper, numRange, numSlacks;
  int32_t problemClass;
  // structure
  int32_t* primalKind;     // [numPrimal] 0..3
  int32_t* rowKind;        // [numRows] 1..4
  int32_t* rowHost;        // [numRows] host row of each row
  int32_t* rowSlack;       // [numRows] primal index of the row's slack, -1 for an equality
  int32_t* zLow;           // [numPrimal] index of the lower-bound multiplier or -1
  int32_t* zUpp;           // [numPrimal] index of the upper-bound multiplier or -1
  double* xlow;            // [numPrimal] lower bounds (scaled for slacks; unused where absent)
  double* xupp;            // [numPrimal] upper bounds
  double* xlowRelaxed;     // [numPrimal] lower bounds minus 1e-8
  double* xuppRelaxed;     // [numPrimal] upper bounds plus 1e-8
  double* rhsUnscaled;     // [numRows] right-hand side of an equality row
  double* rhsScaled;       // [numRows] the same times the row scale
  double* cscale;          // [numRows] row scale factors
  // values
  double fscale;           // objective scale factor
  double fObj, fObjTrial;  // objective as the host returned it
  double fObjScaled, fObjTrialScaled;
  double gradNorm, jacTyNorm;
  double* iterate;         // [numAll] x, y, z
  double* trialIterate;    // [numAll]
  double* step;            // [numAll] the step d
  double* stepSoc;         // [numAll] second-order correction step
  double* gradObj;         // [numPrimal] scaled objective gradient (0 at slacks)
  double* gradObjTrial;    // [numPrimal]
  double* jacTy;           // [numPrimal]
  double* conRaw;          // [m] host row values at the iterate
  double* conRawTrial;     // [m]
  double* conResidual;     // [numRows]
  double* conResidualTrial;// [numRows]
  double* cSoc;            // [numRows] accumulated residual of the corrections
  double* dualResidual;    // [numPrimal]
  double* complResidual;   // [numBounds]
  double* xinvz;           // [numPrimal] bound-barrier diagonal
  double* rhs;             // [numKKT] reduced right-hand side
  double* kktSol;          // [numKKT]
  double* work;            // [numAll + 2 numPrimal] scratch
  // sparse matrices
  int32_t hessNnz;         // entries of the Hessian pattern (one triangle)
  int32_t* hessRow;        // [hessNnz]
  int32_t* hessCol;        // [hessNnz]
  double* hessValues;      // [hessNnz]
  NlpSpMat jacT;           // numPrimal x numRows; a slack's -1 sits in its row's column
  double* jacTTrialValues; // [jacT nnz] trial Jacobian values
  NlpLDLSystem kkt;        // the factored KKT matrix (both triangles)
  double* kktMain;         // [kkt nnz] unregularized values of the KKT matrix
  int64_t kktNnz;
  int32_t* kktHessPos;     // [hessNnz] slot of H(r, c) in the KKT matrix
  int32_t* kktHessMirror;  // [hessNnz] slot of H(c, r), -1 on the diagonal
  int32_t* kktJacPos;      // [jacT nnz] slot of J' entries (upper right block)
  int32_t* kktJacMirror;   // [jacT nnz] slot of the mirrored J entries
  int32_t* kktDiag;        // [numKKT] slot of every diagonal entry
  int32_t kktAnalysed;     // 1 once the LDL system has a pattern
  int32_t kktScaled;       // 1 when the factor is of D K D (kktScale holds D)
  double* kktScale;        // [numKKT] symmetric equilibration D of the factored matrix
  double* kktColMax;       // [numKKT] scratch of the equilibration
  // barrier and filter
  double mu, tau, tauMin;
  double phi, phiTrial, theta, thetaTrial;
  double gradBarrTDelta, reference_phi, reference_theta, reference_gradBarrTDelta;
  double alpha_x, alpha_z, alpha;
  double lastMu;
  NlpIPALFilter filter;
  double gammaTheta, gammaPhi, switchDelta, switchExpPhi, switchExpTheta, armijoEta;
  double objMaxIncrease, alphaMinFactor, socReduction, thetaMin, thetaMax;
  double thetaMinFactor, thetaMaxFactor, alphaReduction, tinyStepTol, tinyStepYTol;
  int32_t maxSecondOrder, filterRejected, filterRejectCount, maxFilterResets;
  int32_t filterResetTrigger, filterResets, tinyStepLast, tinyStepTwice;
  int32_t watchdogActive, shortenedCount, watchdogTrigger, watchdogTrials, watchdogTrialMax;
  double watchdogPhi, watchdogTheta, watchdogGradBarrTDelta;
  int32_t softRestoActive, softRestoCount, softRestoMax;
  double softRestoFactor;
  // measures of the current point
  double measInfeas, measOptError;
  int32_t outerIterNumber;
  int32_t innerIterNumber; // 0 outside the inner iterations
  double oldMu;            // mu before the last barrier update (inner tolerance of class 2)
  // augmented-Lagrangian rows (class 1: equality rows, no bounds)
  double* lambdaEst;       // [numRows] multiplier estimate of the outer iterations
  double sigmaactual;      // penalty of the current outer iteration
  double sigmaInner;       // penalty of the inner iterations (and of the outer trial)
  double sigmaStep;        // penalty of the next outer step
  double sigmaMax;         // upper bound of a penalty adapted by the inner iterations
  double sigmaNext;        // penalty the next inner iteration takes over
  double rowReg, rowRegMin;  // decreasing row regularization and its floor
  // restoration problem (isMain 0): the main problem's primal variables, then the pairs
  // p (numPairs), n (numPairs), one pair per row; each row reads r = c sc + p - n - t.
  int32_t isMain;          // 1 for the problem of the solve itself
  double lastChange;       // largest relative change of an entry of the iterate at the last
                           // accepted trial point: |w_t - w| / (1 + |w|)
  int32_t stallCount;      // outer iterations in a row whose accepted point did not move
  int32_t numPairs;        // 0 in the main problem, numRows in a restoration problem
  int32_t pairBase;        // primal index of p_0 (the main problem's numPrimal)
  double rho;              // penalty on p and n (1000)
  double zeta;             // proximity weight sqrt(mu)
  double* xR;              // [pairBase] main x at the start of the phase
  double* proxScale;       // [numVars] D_i = 1 / max(1, |xR_i|)
  int32_t restoIter, restoIterMax;
  double infeasReduction;  // required reduction of the main violation (0.9)
  double restoStartViol;   // infinity norm of the main residual at the start of the phase
  int32_t restoFirstTest;  // the phase's first convergence test only counts
};

struct NlpIPAL {
  NlpProblem* problem;     // not owned
  NlpOptions* options;     // not owned
  NlpResult* result;       // not owned
  NlpEval* eval;           // owned
  int32_t useDense_LBFGS;
  int32_t numCons;         // m
  NlpIPALProblem* prb;     // owned: the problem of the solve
  NlpIPALProblem* prbOther;  // owned: the restoration problem, built at its first use
  NlpIPALOuterError* outererror;   // measures at the current iterate
  NlpIPALOuterError* innererror;   // measures at the accepted trial point
  NlpLMQN* lmqn;           // HESSTYPE 10 and 11 only
  int32_t hessType;
  double qnShrink;         // HESSTYPE 11: factor of the approximation after steps without curvature
  int32_t evalError;       // 1 after a failed callback in a slot
  int32_t objOverflow;     // 1 when the last scaled objective was not finite
  double muErrorFactor;    // kappa_epsilon of the barrier update
  double* block;           // xCur, conMultOut, bestX, bestMult in one allocation
  double* xCur;            // [n] point the callbacks receive
  double* conMultOut;      // [m] host-order row multipliers (scaled sense)
  double* bestX;           // [n]
  double* bestMult;        // [m]
  int32_t problemClass;
  int32_t useCScale;
  int32_t numPrimal, numFreeVars, numFixedVars, numLower, numUpper, numRange, numSlacks;
  int32_t numRows, numBounds, numKKT, numAll, numVars;
  int32_t outerIter, maxOuterIter;
  int32_t hessAtTop;
  int32_t objSign;
  int32_t iterTracked, lastReported;
  int32_t squareSystem;
  double sMax;
  double scaleTarget;
  double divergeLimit;
  double maxInitMult;
  double gradNorm0;
  NlpIPALEvalTable table;     // the slots in use
  NlpIPALEvalTable tableMain; // the main problem's slots (the restoration slots call them)
  double bestObj, bestInfeas, bestUntracked1, bestUntracked2, bestOptError;
  int32_t bestFlag;
  double finalObj;
  int32_t restoredOptimal;
  int32_t startMoved;      // 1 when the start point was moved inside its bounds
  int32_t acceptableCount; // convergence tests in a row that met all but feasTol
  // inertia correction
  double delta_x_curr, delta_x_last, delta_x_init, delta_x_min, delta_x_max;
  double kappa_x_plus_first, kappa_x_plus, kappa_x_minus;
  double delta_c;          // constraint regularization of the current factorization
  int32_t inertiaControl, inertiaSuspended;
  int32_t kktHasHessian;   // 1 when kktMain holds the Hessian (not the identity or nothing)
  // restoration
  int32_t restoCount;      // phases started
  int32_t restoStatus;     // outcome of the last phase (0 success)
  double boundMultReset;   // 1e4
  NlpSolveTimer timer;
  int32_t timerStarted;
  // outer trial step and inner iterations (problems without rows: classes 0 and 2)
  int32_t useFilter;       // 1: the filter line search; 0: outer trial step + inner iterations
  int32_t useOuter_Iters;  // 0: no outer trial step (class 0 with a quasi-Newton Hessian)
  int32_t line_search_type;  // 1 interpolating merit search, 2 halving, 3 More-Thuente
  int32_t outerStepAccepted; // the outer trial point became the iterate
  int32_t innerIterLast;   // inner iteration number where the last inner phase stopped
  int32_t tinyStepCount, tinyStepMax;  // merit searches with a step below 1e-8 (limit 2)
  double meritWeight;      // nu of the class-2 merit function
  int32_t dynamicfscale;   // class 1: the objective scale follows the gradient's size
  // augmented-Lagrangian rows (class 1)
  int32_t rowShiftOn;      // the row residual of step and measures carries b (lambdaEst - y)
  int32_t condRetryOn;     // a poorly conditioned step earns one retry with delta_x 1e-4
  int32_t condRetried;     // that retry was made in this step
  double kktNorm1;         // largest column sum of |kktMain|
  double rhsNorm;          // infinity norm of the reduced right-hand side
  double condEstimate;     // condition estimate of the last step
  int32_t updateLambda;    // 1 after a multiplier update
  double primalTarget, dualTarget;  // targets of primalMeasure and dualMeasure (1000, halved)
  double lambdaUpdateTol;  // shifted error below which lambdaEst := y (0.01, halved)
  double primalMeasure;    // |r|_2 + 1e-5 |dual residual|_2 at the last measured iterate
  double dualMeasure;      // |dual residual|_2 + 1e-5 |r|_2
  int32_t corrAllowed;     // the next multiplier correction may follow at once
  int32_t lastCorrIter;    // outer iteration of the last multiplier correction
  double lastStepNorm;     // infinity norm of the last primal step taken
  int32_t shortInnerCount; // class 1: merit searches in a row that cut the step back
  int32_t rejectedOuterCount;  // class 1: outer trials rejected in a row
  // unbounded-ray test (nlpIPALUnboundedRay)
  int32_t rayCount;        // outer iterations in a row at feasible points with a decrease
                           // of f that did not shrink
  double rayLastDecrease;  // decrease of f in the last outer iteration
};

// ---- records and set-up (NlpIPAL.cpp) ------------------------------------------------
// Fills the zero-filled ipal for one solve: refusals (HESSTYPE=PRODUCT, fixed variables:
// level-4 texts), counts by type letter, the evaluation record, the problem record with its
// KKT structure, the measure records, the vector block, the start point and the
// quasi-Newton record.  0, 20 (refused, or a type letter outside E F G L R) or -100 (*err
// raised).
int32_t nlpIPALCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                      NlpResult* result, NlpIPAL* ipal, int32_t* err);
// Fills the zero-filled prb: the sizes (the solve's, plus numPairs pairs of nonnegative
// variables p and n for a restoration problem, numPairs = numRows), kinds, bound lists,
// vectors and the KKT structure.  0, 20 (a bad pattern entry) or -100 (*err raised).
int32_t nlpIPALProblemCreate(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                             int32_t numPairs, int32_t* err);
// Releases what nlpIPALProblemCreate made and the record itself; nulls *prb.
void nlpIPALProblemFree(NlpContext* ctx, NlpIPALProblem** prb);
// Releases everything create and the solve made; tolerates a partly built record.
void nlpIPALFree(NlpContext* ctx, NlpIPAL* ipal);
// Grows the filter to hold at least need entries (doubling).  0 or -100.
int32_t nlpIPALFilterReserve(NlpContext* ctx, NlpIPALFilter* filter, int64_t need);

// ---- evaluation slots (nlpIPALEval.cpp) -----------------------------------------------
void nlpIPALInstallEvalTable(NlpContext* ctx, NlpIPAL* ipal);
// conMultOut from y: host rows in order, free rows 0, times the row scale when scaling.
void nlpIPALFillConMult(NlpIPAL* ipal, NlpIPALProblem* prb, const double* y);
// Jacobian values (host order in the evaluation record) into values (jacT pattern).
void nlpIPALJacobianValues(NlpIPAL* ipal, NlpIPALProblem* prb, const double* jacRaw,
                           double* values);
// Row residuals from host row values c (m): conScaled rows minus slack or right-hand side.
void nlpIPALResiduals(NlpIPAL* ipal, NlpIPALProblem* prb, const double* c, const double* x,
                      double* residual);
// Copies the first n entries of x into xCur.
void nlpIPALSetPoint(NlpIPAL* ipal, const double* x);

// ---- initialization (nlpIPALInit.cpp) -------------------------------------------------
// 0, 2 (the start cannot be evaluated), 20, -100 or a slot's code.
int32_t nlpIPALInitialize(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// v pushed inside [l, u] by the bound kind (0 free, 1 upper, 2 lower, 3 both): a bound
// keeps the distance 0.01 max(1, |bound|), a two-sided box also 1% of its width.
double nlpIPALPushInside(int32_t kind, double v, double l, double u);
// The slack of every inequality row from the host row values c (m): the scaled row value
// pushed inside the slack's bounds.
void nlpIPALSlacksFromRows(NlpIPALProblem* prb, const double* c, double* x);
// Moves the primal variables strictly inside their bounds; returns the number moved.
int32_t nlpIPALMoveInsideBounds(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                double* x);

// ---- measures (nlpIPALMeasures.cpp) -----------------------------------------------------
// Measures of the iterate (trial = 0) or the trial point (trial = 1) into err with mu.
void nlpIPALMeasures(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                     NlpIPALOuterError* err, double mu, int32_t trial);
// The scale the optimality tolerance is measured against: for problem class 0
// max(1, min(|fScaled|, the start's gradient norm)), for the other classes max(1,
// gradNorm).  fScaled is the objective times the objective scale, in the units of the
// scaled gradient the error measures (the host's own objective would loosen the test by
// the inverse of the objective scale).
double nlpIPALToleranceScale(const NlpIPAL* ipal, int32_t problemClass, double fScaled,
                             double gradNorm);
// Largest unscaled violation of the host rows c (m) and of the bounds of x (n).  With jv
// (the values of jacT's pattern at x; may be null) a row whose violation is within the
// rounding of its own evaluation (nlpEvalRowRounding) counts as met.
double nlpIPALUnscaledViolation(NlpIPAL* ipal, const double* x, const double* c,
                                const double* jv);
// Barrier term sum of ln(distances to the relaxed bounds) at x (numPrimal).
double nlpIPALLogBarrier(NlpIPALProblem* prb, const double* x);

// ---- KKT system (nlpIPALFactor.cpp) ---------------------------------------------------
// Writes the unregularized KKT values [H + diag(d), J'; J, 0] into prb->kktMain; H is the
// Hessian values when hess is 1, the identity when 0, nothing when negative; d may be null.
void nlpIPALAssembleKKT(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, int32_t hess,
                        const double* d);
// Factors kktMain + delta_x I on the primal block and - delta_c I on the row block with
// inertia correction, then solves rhs into sol.  0, -1 (wrong inertia not corrected, or
// still wrong at delta_x_max), 20 (analysis or factorization failed), -100 (the engine ran
// out of memory) or a solve code.
int32_t nlpIPALFactorKKT(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, double deltaX,
                         const double* rhs, double* sol);
// Solves again with the last factorization.  0, -100 (out of memory) or the solve's code.
int32_t nlpIPALSolveKKT(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb, const double* rhs,
                        double* sol);
// Least-squares multipliers: y solves [I J'; J 0] (v, y) = (-(g - z_L + z_U), 0).  0 or a
// factorization code (y untouched then).
int32_t nlpIPALLeastSquaresMultipliers(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                       const double* gradient, double* y);

// ---- step (nlpIPALStep.cpp) -------------------------------------------------------------
// The Newton step of the barrier problem with mu into prb->step.  0 or the code of the
// factorization.
int32_t nlpIPALComputeStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Bound-multiplier step from dx and the complementarity residual (negated convention).
void nlpIPALBoundMultStep(NlpIPALProblem* prb, const double* x, const double* z,
                          const double* dx, const double* compl_, double* dz);

// ---- barrier update (nlpIPALBarrier.cpp) -----------------------------------------------
void nlpIPALUpdateBarrier(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
void nlpIPALResetLineSearchCounters(NlpIPALProblem* prb);

// ---- line search (nlpIPALLineSearch.cpp) -----------------------------------------------
void nlpIPALLineSearchDefaults(NlpIPALProblem* prb);
double nlpIPALFractionToBoundary(NlpIPALProblem* prb, const double* x, const double* dx,
                                 double tau);
double nlpIPALDualFractionToBoundary(NlpIPALProblem* prb, const double* z, const double* dz,
                                     double tau);
// Filter acceptance of (phiT, thetaT) against the references and the filter; alphaTest 0
// switches the switching condition off.  1 acceptable, 0 not.
int32_t nlpIPALFilterAcceptable(NlpIPALProblem* prb, double alphaTest, double phiT,
                                double thetaT);
// Adds the reference point's entry to the filter (dominated entries removed).  0 or -100.
int32_t nlpIPALFilterAugment(NlpContext* ctx, NlpIPALProblem* prb);
// a <= b with the relative tolerance 1e-15 |base|.
int32_t nlpIPALLessEqualRel(double a, double b, double base);
// The outer step: filter line search, acceptance of the trial point.  0, or an ending
// code (-1100, -2, 14, 16, 17, 20, -100).
int32_t nlpIPALOuterStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Evaluates objective and constraints at the trial x (xCur set by the caller): phiTrial and
// thetaTrial with mu.  0 or a slot's code.
int32_t nlpIPALEvalTrialFunctions(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Makes the trial point the iterate (bound multipliers clipped to the primal-dual band).
void nlpIPALAcceptTrialPoint(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);

// ---- restoration (nlpIPALResto.cpp) -----------------------------------------------------
// One restoration phase from the main problem's current iterate: builds the restoration
// problem at its first use, starts it (nlpIPALStartRestoration), solves it with the main
// loop and its own evaluation table, and puts the main table back.  On success leaves an
// acceptable trial point (x, y, z) of the main problem in its trialIterate with objective
// and rows evaluated there, and returns 0; otherwise the main iterate is the phase's last
// point and the result is an ending code: 14 locally infeasible, 20 failure, -600, -700,
// -1100, -2, -100, 4, 5.
int32_t nlpIPALRestoration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Starts a phase on the restoration problem resto from the main problem's current point:
// defaults and limits, xR and D, pairs p and n in closed form, multipliers, barrier
// parameter, objective and measures.  Installs the restoration table.  0 or -1100.
int32_t nlpIPALStartRestoration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* resto);
// The restoration of the quasi-Newton kinds (nlpIPALRestoGaussNewton.cpp): regularized
// Gauss-Newton steps on the main KKT matrix; the same outcomes.
int32_t nlpIPALRestorationGaussNewton(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// The main filter's verdict on the main problem's trial point (phiTrial, thetaTrial): the
// filter entries, then sufficient decrease against the main references.  True: acceptable.
bool nlpIPALMainFilterAcceptable(const NlpIPALProblem* main);
// The restoration problem's objective rho sum (p + n) + zeta/2 sum D_i (x_i - xR_i)^2 at w
// (numPrimal of resto), and with g non-null its gradient.  zeta is refreshed from mu.
double nlpIPALRestoObjectiveAt(NlpIPALProblem* resto, const double* w, double* g);

// ---- outer trial step and inner iterations (nlpIPALInner.cpp) ----------------------------
// The outer step of the classes without the filter: one trial point with the full step
// (cut back to the bounds in class 2), a convergence test there and an acceptance test.
// 0 accepted, 299 rejected (alpha halved), 499 no step taken (or its evaluation failed),
// 10 optimal at the trial point, -2 stop.
int32_t nlpIPALOuterTrialStep(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Newton steps for the fixed barrier parameter, each with a merit line search, until the
// inner error falls below the recent outer errors.  0 done, 10 optimal, 15 unbounded, 20
// diverging or the step size exhausted, -600, -700, 100 not a descent direction, 200 step
// too small, 21 More-Thuente failure, 4 trapped exception, 5 no exception frame, or the
// code of a slot or of the step.
int32_t nlpIPALInnerIterations(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// End of an outer iteration without the filter: the inner measures become the outer ones,
// the error window moves on, and in class 2 the barrier parameter is updated.
void nlpIPALUpdateParameters(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Class 1: leaves the augmented-Lagrangian rows for the filter line search from the current
// iterate on (the merit searches stalled); the row block keeps its small regularization.
void nlpIPALSwitchToFilter(NlpIPAL* ipal, NlpIPALProblem* prb);
// Shifts err's window by one and appends v.
void nlpIPALWindowPush(NlpIPALOuterError* err, double v);

// ---- augmented-Lagrangian rows (nlpIPALMultipliers.cpp) ----------------------------------
// Class 1 at the end of an outer iteration: sigmaactual := sigmaInner, lambdaEst := y, the
// next step's penalty sigmaStep = max(min(0.2 sigmaactual, 0.2 errOverall, 1/(k+1)), 5e-11)
// and its bound sigmaMax = 1/(k+1), the row regularization.
void nlpIPALUpdateMultipliers(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// Least-squares multiplier correction of the iterate when its multipliers stall (dual
// infeasibility left at a feasible point with tiny steps, or the request a tiny merit step
// raised): y := the least-squares estimate, lambdaEst := y, the measures in err refreshed.
// At most one correction per 30 outer iterations unless the last one lowered the dual
// infeasibility.  Returns 1 when it corrected, 0 when not, -100 out of memory.
int32_t nlpIPALCorrectMultipliers(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                  NlpIPALOuterError* err);

// ---- unbounded ray (nlpIPALUnboundedRay.cpp) ---------------------------------------------
// After an accepted outer step (fBefore: the host objective before it): when the iterates
// have been feasible with a decrease of f that does not shrink for a few
// iterations, evaluates once far out along the step; a feasible ray point with f below
// -objLimit becomes the iterate (the convergence test then reports unbounded).  0, -2 when
// a stop was requested, or 5 when no exception frame could be pushed.
int32_t nlpIPALUnboundedRay(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                            double fBefore);

// ---- main loop and reports (nlpIPALSolve.cpp, nlpIPALReport.cpp) ------------------------
int32_t nlpIPALSolve(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
int32_t nlpIPALConvergenceTest(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// A dynamic objective scale (class 1) that the early, far-off iterates drove down can leave
// the objective so light that a merely feasible point passes the scaled optimality test.
// Returns true when the error record e (measured at the point under test, gradNorm the
// infinity norm of its scaled objective gradient) misses optTol in the problem's own units,
// where the dual residual is dualInf / (s_d fscale) against max(1, gradNorm / fscale): the
// point is then not
// optimal.  With rescale nonzero the scale also rises tenfold (at most to 1; the rows'
// multipliers follow) so that the objective weighs again.  False whenever fscale >= 1, the
// scale is fixed, or prb is a restoration problem.
bool nlpIPALObjectiveOutweighed(NlpIPAL* ipal, NlpIPALProblem* prb, const NlpIPALOuterError* e,
                                double gradNorm, int32_t rescale);
// True when the complementarity of e, complNorm / s_c, is not below optTol.  The tolerance
// scale max(1, gradNorm) of the optimality test measures the objective gradient's size and
// applies to the dual residual; a product (distance to a bound) x (its multiplier) is the
// objective's loss at that bound and is held to optTol itself, in the scaled units.
bool nlpIPALComplementarityMissed(const NlpIPAL* ipal, const NlpIPALOuterError* e);
// True when the dual residual of e is not below optTol max(1, gradNorm, s_d).  The
// optimality test divides the residual by s_d (large multipliers leave rounding of their
// size in J'y) and holds it to optTol max(1, gradNorm); where the multipliers are large
// because they balance a large gradient, the two factors compound, and a point whose
// residual is as large as its gradient passed.  Either factor alone is the residual's scale.
bool nlpIPALDualMissed(const NlpIPAL* ipal, const NlpIPALOuterError* e, double gradNorm);
// The solution status (10..20) of an internal code, written into the result.
int32_t nlpIPALReportStatus(NlpContext* ctx, NlpIPAL* ipal, int32_t code);
void nlpIPALPrintPreamble(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
void nlpIPALTrackBestPoint(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
void nlpIPALReportIteration(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
// The result's row multipliers (m, host order) from y: a G row reports -c_i y / fscale, every
// other row c_i y / fscale; free rows 0.  With L = f + y'r this makes the multiplier of an
// active row nonnegative for G and L rows in the minimisation sense.
void nlpIPALHostMultipliers(NlpIPAL* ipal, NlpIPALProblem* prb, double* out);
void nlpIPALCopyOut(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
void nlpIPALRestoreBestPoint(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb);
int32_t nlpIPALInfeasibilityVerdict(NlpContext* ctx, NlpIPAL* ipal, NlpIPALProblem* prb,
                                    int32_t rc);
// Infinity norm of the gradient of 1/2 |r|^2 at the iterate (J'r with the rows' current
// residual r), each entry capped by the distance to the relaxed bound its descent runs into.
double nlpIPALInfeasStationarity(NlpIPALProblem* prb);
