// NlpEntry.cpp - the entry points that receive the host services table.
//
// zvextent and zvextver store the table in the one process-wide variable;
// nothing else runs when the library is loaded.
#include "nlp_host.h"

NlpHostServices* nlpHostServices = nullptr;

extern "C" __attribute__((visibility("default"))) int64_t zvextent(NlpHostServices* services) {
  nlpHostServices = services;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int64_t zvextver(NlpHostServices* services,
                                                                  int64_t* major, int64_t* minor) {
  if (major) *major = 7;
  if (minor) *minor = 1;
  nlpHostServices = services;
  return 0;
}
