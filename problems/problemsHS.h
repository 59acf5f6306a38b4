// problemsHS.h - builders of constrained Hock-Schittkowski problems with dense
// derivative patterns (see TestProblem.h for the layout and the Hessian convention).
#pragma once

#include "problems/TestProblem.h"

TestProblem problemHs007();  // one nonlinear equality, f* = -sqrt(3)
TestProblem problemHs014();  // a linear equality and an ellipse, f* = 9 - 23 sqrt(7) / 8
TestProblem problemHs021();  // one linear inequality, bounds, start outside them; f* = -99.96
TestProblem problemHs039();  // two nonlinear equalities, f* = -1
TestProblem problemHs043();  // Rosen-Suzuki: three convex quadratic inequalities, f* = -44
TestProblem problemHs076();  // convex QP, linear inequalities, x >= 0; f* = -103/22
TestProblem problemHs100();  // polynomial, four inequalities, f* = 680.6300573
TestProblem problemHs106();  // heat exchanger, badly scaled; f* = 7049.24802052867
TestProblem problemHs108();  // largest hexagon, 13 quadratic inequalities, f* = -sqrt(3)/2
TestProblem problemHs113();  // Wong 2, convex QP, f* = 24.3062090681
TestProblem problemHs116();  // membrane separation, 14 rows (one ranged), f* = 97.5875096 (revised)
TestProblem problemHs118();  // convex QP, 17 linear rows, f* = 664.82045
