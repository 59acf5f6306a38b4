// problemsMGH.h - unconstrained problems of More, Garbow and Hillstrom, "Testing
// unconstrained optimization software", ACM TOMS 7 (1981) 17-41, with their standard start
// points and published optima, and an L1-regularised quadratic with a closed-form solution.
// Variable-size problems take their n (callbacks are closures holding it).
#pragma once

#include "problems/TestProblem.h"

// Size of the trigonometric problem in the registry: from the standard start the iteration
// reaches the published global minimum 0 at this size.
constexpr int32_t kTrigonometricN = 5;

TestProblem problemExtRosenbrock(int32_t n);        // MGH 21, n even
TestProblem problemPowellSingular();                // MGH 13, n = 4
// MGH 22, extended Powell singular: n/4 uncoupled copies of MGH 13 (n a multiple of 4,
// at least 4), from (3, -1, 0, 1) repeated; f* = 0 at 0, where the Hessian is singular.
// Registered at n = kExtPowellN; any other size through testProblemFindSized.
constexpr int32_t kExtPowellN = 8;
TestProblem problemExtPowellSingular(int32_t n);
TestProblem problemBeale();                         // MGH 5, n = 2
TestProblem problemHelicalValley();                 // MGH 7, n = 3
TestProblem problemBrownBadlyScaled();              // MGH 4, n = 2
TestProblem problemTrigonometric(int32_t n);        // MGH 26
TestProblem problemVariablyDimensioned(int32_t n);  // MGH 25
// min 1/2 |x - a|^2 + |x|_1, a = (3, -0.5, 1.5, -4): x* = (2, 0, 0.5, -3), f* = 7.125.
TestProblem problemL1Quadratic();
