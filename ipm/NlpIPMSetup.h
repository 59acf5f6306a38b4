// NlpIPMSetup.h - the records of the interior-point penalty-barrier solver
// (algorithm code 5) over the bound-term form of the problem
//
//     min f(x)  subject to  xl <= x <= xu,  cl <= c(x) <= cu.
//
// Every finite bound is one bound term i with the expression b_i(x), in four
// classes, always in this order (sigma_i is the scale of the term, kept in
// the projected problem's index set of its class):
//     XL  sigma_i (x_j - xl_j)      variables with a finite lower bound
//     XU  sigma_i (xu_j - x_j)      variables with a finite upper bound
//     CL  sigma_i (c_k(x) - cl_k)   constraints with a finite lower bound
//     CU  sigma_i (cu_k - c_k(x))   constraints with a finite upper bound
// nS terms in all, N = n + 3 nS.  Each term has a slack s_i > 0 (b_i(x) = s_i),
// a multiplier y_i of that equality and a multiplier z_i > 0 of s_i >= 0.
// A bound-term vector (length nS) is stored as the four class segments in
// the order above.  The Lagrangian gradient is g - J cMult - xMult with
// xMult, cMult the scatter of y to variable and constraint space (class
// signs + for XL and CL, - for XU and CU).
//
// Records: NlpIPMIterate (the point [x; s; y; z] with multiplier tails),
// NlpIPMMeasures (residuals and their norms), NlpIPMJacScale (Jacobian view,
// activity mask, row norms), NlpIPMKKT (the condensed KKT work),
// NlpIPMLagrTerms (what the Hessian is evaluated with) and NlpIPMSetup
// (all of them with the parameters muE, muI and the estimates ye).
// Every block comes from the context's pool; every free tolerates nulls.
#pragma once

#include <cstdint>

#include "linalg/NlpSpMat.h"
#include "nlp_records.h"

struct NlpContext;
struct NlpEval;
struct NlpProjected;
struct NlpIdxSet;
struct NlpKKTSystem;
struct NlpLMQN;

// Class order of the bound terms.
enum : int32_t { NLP_IPM_XL = 0, NLP_IPM_XU = 1, NLP_IPM_CL = 2, NLP_IPM_CU = 3 };

// Primal-dual point, direction or trial point over one block of
// 2n + m + 3 nS doubles laid out as [x | s | y | z | xMult | cMult].
struct NlpIPMIterate {
  double* block;     // start of [x; s; y; z]
  double* x;         // [n]
  double* s;         // [nS]
  double* sSeg[4];   // class segments of s
  double* y;         // [nS]
  double* ySeg[4];
  double* yEnd;      // just after the CU segment of y
  double* z;         // [nS]
  double* zSeg[4];
  double* xMult;     // [n]  only when carved with flag 1
  double* cMult;     // [m]  only when carved with flag 1
  double* owner;     // the block to free (set by nlpIPMIterateCreate only)
};

// Residuals and measures (r = b(x) - s; every norm the infinity norm).
// Vectors in one block of 4n + m + 16 nS doubles:
// rD (n + nS) | rP | rC | rB | sz | pi | piZ | yDiff | rPCopy (nS each) |
// gradM (N) | scratch (2n + m + 4 nS).
struct NlpIPMMeasures {
  double* rD;        // [g - J cMult - xMult ; y - z]
  double* rDx;       // x part of rD
  double* rDs;       // s part of rD
  double* rP;        // r + muE (y - ye)
  double* rC;        // s - muI ./ z
  double* rB;        // r
  double* sz;        // s .* z
  double* pi;        // ye - r / muE
  double* piZ;       // muI ./ s
  double* owner;
  double violtn, szNorm, rDxNorm, rDsNorm, rPNorm, rCNorm, kktNorm;
  double multNorm, meritMultNorm, gNorm, xViol, cViol, infeas;
  double* yDiff;     // y - ye
  double* rPCopy;
  double yDiffNorm, penn;
  double* gradM;     // merit gradient [x; s; y; z] times the activity mask
  double* gradMx;
  double* gradMs;
  double* gradMy;
  double* gradMz;
  double* scratch;   // [nS] masked 2 pi - y; at N an n-vector, at N + n an m-vector
  double gradMxNorm, gLNorm, gradMsNorm, rDsNorm2, gradMyNorm, rPNorm2, gradMzNorm, compNorm;
  double meritGradNorm, residualNorm, piGap, piZGap;
  // The duality gap of the bound terms of inequalities, sum_i s_i max(0, y_i)
  // (y the multipliers the Lagrangian gradient is formed with; equality rows
  // and fixed variables left out): to first order the amount the objective
  // lies above the optimum of a convex problem, which the largest single
  // product cannot bound once there are many terms.
  double gapSum;
};

// Jacobian view with the activity mask of the primal-dual entries.
struct NlpIPMJacScale {
  NlpSpMat* J;            // n x m (the evaluation record's, or an owned copy)
  int32_t ownsJ;          // 1 for the KKT record's copy
  NlpProjected* projected;
  NlpSpMat* activeMask;   // N x N diagonal 0/1 (identity at creation)
  double* Dx;             // parts of the mask's values
  double* Ds;
  double* Dy;
  double* Dz;
  double* vectors;        // 2n + m operator work: n | m | n
  double* rowNorm;        // [nS] -1e20 at creation
  double rowNormMax;      // -11111 at creation
  double rowNormScaledMax;
};

// Condensed KKT work (order n + m).
struct NlpIPMKKT {
  NlpKKTSystem* kkt;
  NlpIPMJacScale* jacCopy;
  NlpProjected* projected;
  double muEUsed;
  double* sOverZUsed;     // [nS]
  double shift;
  double* sol;            // [n + m]
  double* solX;
  double* solC;
  double* cWeight;        // [m]
  double* xDiag;          // [n]
  double* rhs;            // [n + m]
  double* rhsX;
  double* rhsC;
  double* w;              // [nS] condensed weight
  double* aW;             // [nS] inner weight
  double* t;              // [nS]
  double* block;          // [cWeight | xDiag | aW | w | t | rhs | sol | sOverZUsed]
};

// What the Hessian of the Lagrangian is evaluated with.
struct NlpIPMLagrTerms {
  NlpProjected* projected;
  NlpEval* eval;
  double* hx;             // [n]
  double* hMult;          // [m]
  double* yMix;           // [nS]
  double* block;
};

struct NlpIPMSetup {
  NlpOptions* options;
  NlpResult* result;
  NlpProblem* problem;
  NlpProjected* projected;
  NlpEval* eval;
  NlpIPMMeasures* measures;
  NlpIPMKKT* kkt;
  NlpIPMJacScale* jac;
  NlpIPMLagrTerms* lagr;
  NlpLMQN* lmqn;          // HESSTYPE 10 or 11 only
  int32_t useDense_LBFGS;
  double* sOverZ;         // [nS] (block: sOverZ | hDiag | zScaled | muE | sOverZ copy)
  double* kktDiag;        // [N]
  double* hDiag;          // [n] first part of kktDiag
  double* zScaled;        // [nS]
  double* muERep;         // [nS]
  double* sOverZCopy;     // [nS]
  double muE;
  double muI;
  double* work;           // [n + m + 4 nS]: operator scratch (n + m + nS), then ye at n + m + 3 nS
  double* ye;
  int32_t iter;
  int32_t majorIter;
  int32_t reportOptimal;
  double finalObjective;  // user's sign; missing at creation
  int32_t startMoves;
  int32_t nS;             // bound terms
  int32_t N;              // n + 3 nS
};

// Builds the set-up for the problem: 0, or -100 after a failed allocation
// (*err raised; what was made stays for nlpIPMSetupFree).  setup is caller
// storage, zero-filled.  Fills result->x with the start point (allocating it
// when null).
int32_t nlpIPMSetupCreate(NlpContext* ctx, NlpProblem* problem, NlpOptions* options,
                          NlpResult* result, NlpIPMSetup* setup, int32_t* err);
// Frees everything nlpIPMSetupCreate made; tolerates a partly built record.
void nlpIPMSetupFree(NlpContext* ctx, NlpIPMSetup* setup);

// Allocates the iterate's block, carves it with the multiplier tails and
// copies x0 (n) into x.  0 or -100 (*err raised).
int32_t nlpIPMIterateCreate(NlpContext* ctx, const double* x0, const NlpProjected* projected,
                            NlpIPMIterate* iterate, int32_t* err);
// Carves an iterate over a caller block (N entries, plus n + m for flag 1);
// xMult and cMult only with flag 1; never touches owner.
void nlpIPMIterateLayout(const NlpProjected* projected, NlpIPMIterate* iterate, double* block,
                         int32_t flag);
void nlpIPMIterateFree(NlpContext* ctx, NlpIPMIterate* iterate);
// 1 when every s_i > 0 and z_i > 0 (also for nS = 0), else 0.
int32_t nlpIPMIterateIsInterior(const NlpProjected* projected, const NlpIPMIterate* iterate);
// Carves the vectors of a measures record over a caller block of
// 4n + m + 16 nS doubles; scalars untouched.
void nlpIPMKKTVectorLayout(const NlpProjected* projected, NlpIPMMeasures* measures,
                           double* block);

// ---- bound-term helpers (the class order and signs above) ----------------------------
// The four class index sets of the projected problem (XL, XU, CL, CU).
void nlpIPMClassSets(const NlpProjected* projected, const NlpIdxSet* sets[4]);
// Number of bound terms nS.
int32_t nlpIPMTermCount(const NlpProjected* projected);
// For term i: the variable or constraint index (*index), its class (return).
int32_t nlpIPMTermClass(const NlpProjected* projected, int32_t i, int32_t* index);
// The scale sigma of term i (a reference into its index set).
double& nlpIPMTermScale(const NlpProjected* projected, int32_t i);
// b (nS) := the bound expressions at x (n) and c (m, may be null when m = 0).
void nlpIPMBoundExpressions(const NlpProjected* projected, const double* x, const double* c,
                            double* b);
// vx (n) := scatter of v (nS) to variable space, vc (m) to constraint space;
// either output may be null.
void nlpIPMScatterBoundTerms(const NlpProjected* projected, const double* v, double* vx,
                             double* vc);
// out (nS) := a * gather of (u over the variable classes, v over the
// constraint classes) with the class signs (+ XL, CL; - XU, CU) and sigma.
void nlpIPMGatherBoundTerms(const NlpProjected* projected, double a, const double* u,
                            const double* v, double* out);
