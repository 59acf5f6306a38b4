// NlpOrdControl.cpp - the pool and task access of an ordering run.
#include "ordering/NlpOrdControl.h"

NlpHostTask* nlpOrdCurrentTask() {
  NlpHostServices* svc = nlpHostServices;
  if (svc == nullptr || svc->currentTask == nullptr) return nullptr;
  return svc->currentTask(svc);
}

void* nlpOrdAlloc(const NlpOrdControl* control, uint64_t count, uint64_t size) {
  if (control == nullptr || count == 0 || size == 0) return nullptr;
  if (count > UINT64_MAX / size) return nullptr;
  return control->pool->allocate(control->pool, count * size, 0);
}
