// RngFakeHost.cpp - the fake host services table of the random-number tests.
#include "RngFakeHost.h"

#include <cpuid.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "nlp_host.h"

namespace {

struct Option {
  int32_t type = 0;
  double d = 0.0;
  int64_t i = 0;
  std::u16string t;
};

std::mutex gMutex;
std::map<std::string, Option> gOptions;
std::map<std::string, uint32_t> gFailSet;
bool gRefuseInt = false;
std::vector<RngFakeMessage> gMessages;
std::vector<RngFakeLine> gLines;
uint32_t gJournalStatus = 0;
RngFakeCpu gCpu = RngFakeCpu::NoRdrand;

NlpHostServices gSvc;
NlpHostJournal gJournal;
NlpHostTask gTask;
NlpHostConverter gConverter;
NlpHostTextConv gTextConv;
NlpHostCpuFeatures gFeatures;

std::string key(const char* name, int64_t length) {
  return std::string(name, length > 0 ? static_cast<size_t>(length) : std::strlen(name));
}

uint8_t optionExists(NlpHostServices*, const char* name, int64_t length) {
  std::lock_guard<std::mutex> g(gMutex);
  return gOptions.count(key(name, length)) ? 1 : 0;
}

NlpHostStatus nameValueGet(NlpHostServices*, const char* name, int64_t length, int32_t type,
                           void* value, int64_t* size) {
  std::lock_guard<std::mutex> g(gMutex);
  auto it = gOptions.find(key(name, length));
  if (it == gOptions.end()) return NLP_HOST_NAME_NOT_FOUND;
  const Option& o = it->second;
  if (o.type != type) return NLP_HOST_TYPE_MISMATCH;
  if (type == NLP_NV_DOUBLE) {
    std::memcpy(value, &o.d, 8);
    *size = 8;
  } else if (type == NLP_NV_INT64) {
    std::memcpy(value, &o.i, 8);
    *size = 8;
  } else {
    int64_t bytes = 2 * static_cast<int64_t>(o.t.size());
    NlpHostStatus st = 0;
    if (bytes > *size) {
      bytes = *size & ~int64_t(1);
      st = NLP_HOST_TRUNCATED;
    }
    std::memcpy(value, o.t.data(), static_cast<size_t>(bytes));
    *size = bytes;
    return st;
  }
  return 0;
}

NlpHostStatus nameValueSet(NlpHostServices*, const char* name, int64_t length, int32_t, int32_t type,
                           const void* value, int64_t size, int64_t, int64_t) {
  std::lock_guard<std::mutex> g(gMutex);
  std::string k = key(name, length);
  auto f = gFailSet.find(k);
  if (f != gFailSet.end() && f->second) return f->second;
  if (type == NLP_NV_INT64 && gRefuseInt) return NLP_HOST_TYPE_MISMATCH;
  Option o;
  o.type = type;
  if (type == NLP_NV_DOUBLE) std::memcpy(&o.d, value, 8);
  else if (type == NLP_NV_INT64) std::memcpy(&o.i, value, 8);
  else o.t.assign(static_cast<const char16_t*>(value), static_cast<size_t>(size / 2));
  gOptions[k] = o;
  return 0;
}

NlpHostStatus jnlMessage(NlpHostJournal*, int64_t severity, int64_t id, va_list) {
  std::lock_guard<std::mutex> g(gMutex);
  gMessages.push_back({severity, static_cast<uint32_t>(id)});
  return gJournalStatus;
}

NlpHostStatus jnlPrint(NlpHostJournal*, int64_t level, const char16_t* fmt, int64_t, va_list) {
  std::lock_guard<std::mutex> g(gMutex);
  gLines.push_back({level, fmt});
  return 0;
}

NlpHostTask* currentTask(NlpHostServices*) { return &gTask; }

NlpHostStatus systemService(int32_t code, void* buffer, uint32_t flags) {
  if (code == 16 && flags == NLP_CPU_FLAGS) {
    auto* rec = static_cast<NlpHostCpuRecord*>(buffer);
    std::memset(rec, 0, sizeof *rec);
    if (gCpu == RngFakeCpu::None) return 0;
    std::memset(&gFeatures, 0, sizeof gFeatures);
    if (gCpu == RngFakeCpu::Rdrand) gFeatures.leaf1Ecx = 1u << 30;
    rec->features = &gFeatures;
    return 0;
  }
  if (code == 16) {
    double* v = static_cast<double*>(buffer);
    v[0] = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    v[1] = 0.0;
    return 0;
  }
  if (code == 8) {
    uint64_t* info = static_cast<uint64_t*>(buffer);
    std::memset(info, 0, 25 * sizeof(uint64_t));
    info[5] = 0x1234567;
    return 0;
  }
  return NLP_HOST_NO_TASK;
}

NlpHostStatus convert(NlpHostConverter*, const char* src, int64_t length, char16_t* target,
                      int64_t capacity, int64_t* outBytes, int64_t) {
  int64_t n = length < capacity / 2 ? length : capacity / 2;
  for (int64_t i = 0; i < n; ++i) target[i] = static_cast<unsigned char>(src[i]);
  *outBytes = 2 * n;
  return 0;
}

}  // namespace

void rngFakeReset() {
  std::lock_guard<std::mutex> g(gMutex);
  gOptions.clear();
  gFailSet.clear();
  gRefuseInt = false;
  gMessages.clear();
  gLines.clear();
  gJournalStatus = 0;
  gCpu = RngFakeCpu::NoRdrand;
  std::memset(&gSvc, 0, sizeof gSvc);
  std::memset(&gJournal, 0, sizeof gJournal);
  std::memset(&gTask, 0, sizeof gTask);
  gTask.word7 = 0xabcdef;
  gJournal.message = jnlMessage;
  gJournal.print = jnlPrint;
  gConverter.convert = convert;
  gTextConv.converter = &gConverter;
  gSvc.optionExists = optionExists;
  gSvc.zvNameValueGet = nameValueGet;
  gSvc.zvNameValueSet = nameValueSet;
  gSvc.defaultJournal = &gJournal;
  gSvc.currentTask = currentTask;
  gSvc.systemService = systemService;
  gSvc.textConv = &gTextConv;
  nlpHostServices = &gSvc;
}

void rngFakeUninstall() { nlpHostServices = nullptr; }

void rngFakeSetCpu(RngFakeCpu cpu) { gCpu = cpu; }

bool rngFakeMachineHasRdrand() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c >> 30) & 1u;
}

void rngFakeSetText(const std::string& name, const std::u16string& value) {
  std::lock_guard<std::mutex> g(gMutex);
  Option o;
  o.type = NLP_NV_WTEXT;
  o.t = value;
  gOptions[name] = o;
}
void rngFakeSetDouble(const std::string& name, double value) {
  std::lock_guard<std::mutex> g(gMutex);
  Option o;
  o.type = NLP_NV_DOUBLE;
  o.d = value;
  gOptions[name] = o;
}
void rngFakeSetInt(const std::string& name, int64_t value) {
  std::lock_guard<std::mutex> g(gMutex);
  Option o;
  o.type = NLP_NV_INT64;
  o.i = value;
  gOptions[name] = o;
}
bool rngFakeHas(const std::string& name) {
  std::lock_guard<std::mutex> g(gMutex);
  return gOptions.count(name) != 0;
}
int32_t rngFakeType(const std::string& name) {
  std::lock_guard<std::mutex> g(gMutex);
  auto it = gOptions.find(name);
  return it == gOptions.end() ? 0 : it->second.type;
}
std::u16string rngFakeText(const std::string& name) {
  std::lock_guard<std::mutex> g(gMutex);
  return gOptions[name].t;
}
int64_t rngFakeInt(const std::string& name) {
  std::lock_guard<std::mutex> g(gMutex);
  return gOptions[name].i;
}
void rngFakeFailSet(const std::string& name, uint32_t status) {
  std::lock_guard<std::mutex> g(gMutex);
  gFailSet[name] = status;
}
void rngFakeRefuseIntSet(bool refuse) { gRefuseInt = refuse; }
std::vector<RngFakeMessage> rngFakeMessages() {
  std::lock_guard<std::mutex> g(gMutex);
  return gMessages;
}
std::vector<RngFakeLine> rngFakeLines() {
  std::lock_guard<std::mutex> g(gMutex);
  return gLines;
}
int rngFakeCount(uint32_t id) {
  std::lock_guard<std::mutex> g(gMutex);
  int n = 0;
  for (const auto& m : gMessages) n += m.id == id;
  return n;
}
void rngFakeClearJournal() {
  std::lock_guard<std::mutex> g(gMutex);
  gMessages.clear();
  gLines.clear();
}
void rngFakeJournalStatus(uint32_t status) { gJournalStatus = status; }
void rngFakeJournalOn(bool on) { gSvc.defaultJournal = on ? &gJournal : nullptr; }
