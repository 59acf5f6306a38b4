// problemsGen.h - seeded random problems whose optimum is known by construction.
//
// The optimal point, the active set and the multipliers are chosen first; the data are
// then built so that the first-order conditions hold there, with a Hessian of the
// Lagrangian that is positive definite on the free variables (second-order sufficient):
//   f(x) = sum_j (d_j x_j^2 / 2 + b_j x_j + g_j exp(x_j) - l_j log(x_j - s_j))
//          + sum_p w_p (x_a(p) - x_b(p))^2 / 2
//   c_i(x) = sum_{k in row i} (a_ik x_k + q_ik x_k^2 / 2) + e_i exp(x_{k_i})
// with equality, less-than, greater-than and range rows and free, one-sided and boxed
// variables.  Families:
//   gen_cqp  convex QP (d > 0, linear rows)
//   gen_dqp  the same with a third of the active rows and bounds degenerate (active with
//            a zero multiplier)
//   gen_nqp  nonconvex QP, every variable boxed, negative curvature only along variables
//            held at a bound by a positive multiplier: a strict local minimum
//   gen_cnl  convex nonlinear: exp and log terms, convex quadratic/exp inequality rows
//   gen_nnl  nonconvex nonlinear: quadratic equality rows and exp terms of either sign,
//            every variable boxed, a strict local minimum
//   gen_bqp  convex QP over bounds only (free, one-sided and boxed variables)
//   gen_bnl  nonconvex nonlinear over a box only (exp and log terms)
//   gen_unc  convex, exp terms, no bounds and no rows
//   gen_vqp  convex QP whose optimum is a vertex (as many active rows and bounds as
//            variables, a third of them with zero multipliers), m = 3n/2
//   gen_snl  gen_cnl with each row scaled by 10^(-3..3)
// In the convex families the constructed point is the global minimum; in the others it is
// a strict local minimum near the start (fStar is its value), and a local solver may rightly
// stop at another one, higher or lower.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problems/TestProblem.h"

enum class GenFamily {
  ConvexQP,
  DegenerateQP,
  NonconvexQP,
  ConvexNonlinear,
  NonconvexNonlinear,
  BoundQP,
  BoundNonlinear,
  Unconstrained,
  VertexQP,
  ScaledNonlinear
};

struct GenProblem {
  TestProblem problem;
  // The constructed row multipliers as a result reports them (a greater-than row gives the
  // negated Lagrange multiplier, see README), and the variables held at a bound.
  std::vector<double> conMult;
  std::vector<bool> atBound;
  bool convex = false;  // the constructed point is the global minimum
};

// The family's name prefix ("gen_cqp", ...), and the family of a prefix (false when none).
const char* genFamilyName(GenFamily f);
bool genFamilyFind(const std::string& name, GenFamily& out);

// The problem of the family with (about, at least 5) n variables built from seed, named
// gen_<family>_s<seed>_<n>.
GenProblem problemGenerated(GenFamily family, int32_t n, uint64_t seed);

// A name gen_<family>_s<seed> (any seed): the problem at n variables (20 when n <= 0);
// with the suffix _inf or _unb, that problem made infeasible or unbounded (below).
// False for any other name.
bool problemGeneratedFind(const std::string& name, int64_t n, TestProblem& out);

// t with a copy of its first row (m > 0) whose bounds leave no room beside the original's:
// infeasible whatever the rest (named NAME_inf).
TestProblem genMadeInfeasible(const TestProblem& t);
// t with one more variable, free, entering the objective as -x: unbounded below (NAME_unb).
TestProblem genMadeUnbounded(const TestProblem& t);

// The registered generated problems: one small instance of each family.
std::vector<TestProblem> problemsGenerated();
