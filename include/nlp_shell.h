// nlp_shell.h - the shell's records and the helpers every subsystem calls: contexts,
// extension and instance, log handler, exception frames, solve timer, host helpers,
// numeric helpers and result operations.  The definitions live in shell/.
#pragma once

#include "nlp_host.h"
#include "nlp_records.h"
#include "shell/JnlLogHandler.h"
#include "shell/NlpContext.h"
#include "shell/NlpExcFrame.h"
#include "shell/NlpExtension.h"
#include "shell/NlpInstance.h"
#include "shell/NlpSolveTimer.h"
#include "shell/nlpHostHelpers.h"
#include "shell/nlpNumeric.h"
#include "shell/nlpResultOps.h"
