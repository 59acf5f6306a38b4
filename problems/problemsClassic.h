// problemsClassic.h - builders of the classic test problems (see
// TestProblem.h for the layout and the Hessian convention).
#pragma once

#include "problems/TestProblem.h"

TestProblem problemRosenbrock();  // Rosenbrock's banana valley, unconstrained
TestProblem problemWood();        // Wood's function, bounds -10..10 (Hock-Schittkowski 38)
TestProblem problemWoodUnconstrained();  // the same without bounds (More-Garbow-Hillstrom 14)
TestProblem problemHs006();       // Hock-Schittkowski 6: one nonlinear equality
TestProblem problemHs035();       // Hock-Schittkowski 35: convex QP, one linear inequality
TestProblem problemHs040();       // Hock-Schittkowski 40: three nonlinear equalities
TestProblem problemHs071();       // Hock-Schittkowski 71: nonlinear inequality and equality
