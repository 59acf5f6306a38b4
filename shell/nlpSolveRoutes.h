// nlpSolveRoutes.h - the library's dispatch table: which function serves each
// route and each local-solver algorithm code in this build.
#pragma once

#include "solve/nlpSolvePaths.h"

// The table of this build, the one that create instance installs
// (NlpInstance::routes) and prepare hands to every context.
const NlpSolveRoutes* nlpSolveRoutesReal();
