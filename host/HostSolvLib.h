// HostSolvLib.h - the host's zvsolvlib sibling (an LP solver) on GLPK.
//
// Position 11 of its extension handle creates an LP instance (nlp_host.h describes the
// calls); the instance maps the model onto a GLPK problem, solves it by the primal simplex
// method (method 2) or the interior-point method (method 4) under the time limit, and
// answers the LP status, the elapsed time and the final point.
#pragma once

#include <cstdint>
#include <string>

#include "nlp_host.h"

// The extension handle of zvsolvlib (released through its position 2).
NlpHostExtension* hostSolvLibLoad();

// Test switch: the named operation fails ("create", "load", "method", "time", "solve",
// "free"); an empty name clears every switch.
void hostSolvLibSetFail(const std::string& operation);
// Test switch: every LP solve from now on ends with LP status lpStatus after the given
// elapsed time (seconds) instead of its own verdict; 0 (or hostSolvLibSetFail("")) clears it.
void hostSolvLibForceStatus(int32_t lpStatus, double elapsed);
// LP instances alive, for leak tests.
int64_t hostSolvLibLiveInstances();
