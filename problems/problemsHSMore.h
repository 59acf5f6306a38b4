// problemsHSMore.h - further small Hock-Schittkowski problems with exact derivatives.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

std::vector<TestProblem> problemsHSMore();
