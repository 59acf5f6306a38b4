// FakeHost.h - a small services table for the ordering and control tests: a
// current task whose state word the test sets, and an optional
// "host.cpucorecount" option.  Install() points nlpHostServices at it for the
// lifetime of the object.
#pragma once

#include <cstring>

#include "host/HostPool.h"
#include "nlp_host.h"

// Swaps the global nlpHostServices pointer for its own table in the constructor and puts the saved
// one back in the destructor. The callbacks are static, so they find the object through self_,
// which the constructor sets and the destructor clears. That one slot means instances must not
// overlap in lifetime, and copying is disabled for the same reason.
class FakeHost {
 public:
  explicit FakeHost(bool withTask = true, int64_t coreCount = -1)
      : withTask_(withTask), coreCount_(coreCount) {
    // Zeroing first leaves the services not assigned below as null pointers and the state word at
    // 0 until requestStop() sets it.
    std::memset(static_cast<void*>(&svc_), 0, sizeof(svc_));
    std::memset(static_cast<void*>(&task_), 0, sizeof(task_));
    svc_.currentTask = &FakeHost::currentTask;
    svc_.optionExists = &FakeHost::optionExists;
    svc_.zvNameValueGet = &FakeHost::nameValueGet;
    saved_ = nlpHostServices;
    self_ = this;
    nlpHostServices = &svc_;
  }
  ~FakeHost() {
    nlpHostServices = saved_;
    self_ = nullptr;
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  void requestStop(int32_t v = 1) { task_.stateWord = v; }
  NlpHostTask* task() { return &task_; }
  int64_t nameValueReads = 0;

 private:
  static NlpHostTask* currentTask(NlpHostServices*) {
    return self_ && self_->withTask_ ? &self_->task_ : nullptr;
  }
  static uint8_t optionExists(NlpHostServices*, const char* name, int64_t length) {
    return self_ && self_->coreCount_ >= 0 && length == 17 &&
           std::strncmp(name, "host.cpucorecount", 17) == 0;
  }
  static NlpHostStatus nameValueGet(NlpHostServices*, const char* name, int64_t length,
                                    int32_t type, void* value, int64_t* size) {
    // A negative core count, the default, makes the option absent. 17 is the length of the name
    // without its terminator.
    if (!self_ || self_->coreCount_ < 0 || length != 17 ||
        std::strncmp(name, "host.cpucorecount", 17) != 0)
      return NLP_HOST_NAME_NOT_FOUND;
    // Counted before the type and size check, so a mismatched read counts too.
    ++self_->nameValueReads;
    if (type != NLP_NV_INT64 || !size || *size != 8) return NLP_HOST_TYPE_MISMATCH;
    std::memcpy(value, &self_->coreCount_, 8);
    return 0;
  }

  NlpHostServices svc_;
  NlpHostTask task_;
  bool withTask_;
  int64_t coreCount_;
  NlpHostServices* saved_;
  static inline FakeHost* self_ = nullptr;
};
