// HostSolvLib.h - the host's zvsolvlib sibling (an LP solver) on GLPK.
//
// Position 11 of its extension handle creates an LP instance (nlp_host.h describes the
// calls); the instance maps the model onto a GLPK problem, solves it by the primal simplex
// method (method 2) or the interior-point method (method 4) under the time limit, and
// answers the LP status, the elapsed time and the final point.
#pragma once

#include <string>

#include "nlp_host.h"

// The extension handle of zvsolvlib (released through its position 2).
NlpHostExtension* hostSolvLibLoad();

// Test switch: the named operation fails ("create", "load", "method", "time", "solve",
// "free"); an empty name clears every switch.
void hostSolvLibSetFail(const std::string& operation);
// LP instances alive, for leak tests.
int64_t hostSolvLibLiveInstances();
