// problemsHSRest.h - the remaining small Hock-Schittkowski problems with exact derivatives.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

std::vector<TestProblem> problemsHSRest();
