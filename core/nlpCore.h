// nlpCore.h - the records and helpers under every subsystem in one include:
// contexts and the instance record, allocation, the log handler, exception
// frames, the solve timer, host helpers, numeric helpers, result operations
// and the named codes.
#pragma once

#include "nlp_host.h"
#include "nlp_records.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/NlpExcFrame.h"
#include "core/NlpInstance.h"
#include "core/NlpSolveTimer.h"
#include "core/nlpCodes.h"
#include "core/nlpHostHelpers.h"
#include "core/nlpNumeric.h"
#include "core/nlpResultOps.h"
