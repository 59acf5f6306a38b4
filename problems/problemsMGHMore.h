// problemsMGHMore.h - the further More-Garbow-Hillstrom unconstrained problems, at the sizes
// of the paper's tables, with exact derivatives.
#pragma once

#include <vector>

#include "problems/TestProblem.h"

std::vector<TestProblem> problemsMGHMore();
