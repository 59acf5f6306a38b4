// nlpLDLThreads.cpp - the engine thread count a solver asks for (nlpLDLThreads.h).
#include "solve/nlpLDLThreads.h"

#include <algorithm>

#include "core/nlpCodes.h"

int32_t nlpLDLEngineThreads(const NlpOptions* opt) {
  if (!opt || opt->multistart == 1 || opt->algorithm != NLP_ALG_IPDIRECT) return 1;
  if (opt->innerThreads == 0) return 4;
  return std::min(4, std::max(1, opt->innerThreads));
}
