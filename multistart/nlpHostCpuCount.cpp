// nlpHostCpuCount.cpp - reads "host.cpucount" through the host's name/value
// store.  No upper cap is applied.
#include "multistart/nlpHostCpuCount.h"

#include "nlp_host.h"

int64_t nlpHostCpuCount() {
  NlpHostServices* svc = nlpHostServices;
  if (svc == nullptr || svc->zvNameValueGet == nullptr) return 1;
  int64_t value = 0;
  int64_t size = 8;
  NlpHostStatus st = svc->zvNameValueGet(svc, "host.cpucount", 13, NLP_NV_INT64, &value, &size);
  if (st != 0 || value < 1) return 1;
  return value;
}
