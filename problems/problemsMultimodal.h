// problemsMultimodal.h - problems with many local minima and known global
// optima for the multistart strategies (see TestProblem.h for the layout and
// the Hessian convention).
#pragma once

#include "problems/TestProblem.h"

TestProblem problemSixHumpCamel();           // "sixhump": f* = -1.0316284535
TestProblem problemBranin();                 // "branin": f* = 0.397887357729738
TestProblem problemRastrigin(int32_t n);     // "rastrigin": f* = 0 at 0 (scalable)
TestProblem problemLevy(int32_t n);          // "levy": f* = 0 at 1 (scalable)
TestProblem problemGomezLevy();              // "gomez_levy": one inequality; f* = -1.031628453
TestProblem problemWellChain(int32_t n);     // "wellchain": coupled double wells, global at x_i = t
