// HostOptions.cpp - the name/value store (see HostOptions.h), one per
// process, guarded by one mutex.
#include "host/HostOptions.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "host/HostStatus.h"

namespace {

// Keeps typed option values in one map from exact name to Value, reached through store(), which
// expects the caller to hold storeMutex. The library's calls work on raw buffers with a type code
// and a byte size, while the host's helpers build a Value and hand it to put(). The type field
// decides which of the other fields counts; the rest keep their defaults. The map starts with the
// machine's processor counts, and a reset returns it to them.
struct Value {
  int32_t type = 0;
  double d = 0;
  int64_t i = 0;
  std::u16string text;
};

std::mutex storeMutex;

int64_t machineCpuCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Distinct (physical id, core id) pairs of /proc/cpuinfo; the logical count
// when that cannot be read.
int64_t machineCoreCount() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, phys = "0";
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string val = line.substr(colon + 1);
    val.erase(0, val.find_first_not_of(' '));
    // In /proc/cpuinfo "physical id" comes before "core id" in a processor's block, so phys is
    // kept until the core line completes the pair. The set merges hardware threads: two packages
    // of two cores with two threads each list 8 processors but leave 4 pairs.
    if (key == "physical id") phys = val;
    if (key == "core id") cores.insert({phys, val});
  }
  return cores.empty() ? machineCpuCount() : static_cast<int64_t>(cores.size());
}

// Empties `m` and sets the machine's processor counts.
void setMachineDefaults(std::map<std::string, Value>& m) {
  m.clear();
  Value c;
  c.type = NLP_NV_INT64;
  c.i = machineCpuCount();
  m["host.cpucount"] = c;
  c.i = machineCoreCount();
  m["host.cpucorecount"] = c;
}

std::map<std::string, Value>& store() {
  // Allocated once and never deleted, so the options stay usable while other static objects are
  // being destroyed at exit.
  static std::map<std::string, Value>* s = [] {
    auto* m = new std::map<std::string, Value>();
    setMachineDefaults(*m);
    return m;
  }();
  return *s;
}

std::string keyOf(const char* name, int64_t length) {
  if (!name) return std::string();
  // A length of zero or less means the name is zero-terminated.
  return length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string(name);
}

// Replaces any existing value whatever its type, unlike hostNameValueSet. It takes the lock
// itself, so callers must not hold storeMutex.
void put(const std::string& name, const Value& v) {
  std::lock_guard<std::mutex> g(storeMutex);
  store()[name] = v;
}

}  // namespace

uint8_t hostOptionExists(NlpHostServices*, const char* name, int64_t length) {
  if (!name) return 0;
  std::lock_guard<std::mutex> g(storeMutex);
  return store().count(keyOf(name, length)) ? 1 : 0;
}

NlpHostStatus hostNameValueGet(NlpHostServices*, const char* name, int64_t length, int32_t type,
                               void* value, int64_t* size) {
  if (!name || !value || !size) return HOST_STATUS_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(storeMutex);
  auto it = store().find(keyOf(name, length));
  if (it == store().end()) return NLP_HOST_NAME_NOT_FOUND;
  const Value& v = it->second;
  if (v.type != type) return NLP_HOST_TYPE_MISMATCH;
  if (type == NLP_NV_DOUBLE || type == NLP_NV_INT64) {
    if (*size < 8) return HOST_STATUS_BAD_ARGUMENT;
    if (type == NLP_NV_DOUBLE) std::memcpy(value, &v.d, 8);
    else std::memcpy(value, &v.i, 8);
    *size = 8;
    return 0;
  }
  int64_t bytes = static_cast<int64_t>(v.text.size() * sizeof(char16_t));
  // The room is rounded down to whole UTF-16 units. Reading "abc" (6 bytes) with a size of 5 gives
  // cap 4: two units are copied, without a terminator, size becomes 6 and the answer is truncated.
  int64_t cap = *size < 0 ? 0 : (*size / 2) * 2;
  int64_t n = bytes < cap ? bytes : cap;
  std::memcpy(value, v.text.data(), static_cast<size_t>(n));
  *size = bytes;
  return n < bytes ? NlpHostStatus{NLP_HOST_TRUNCATED} : NlpHostStatus{0};
}

NlpHostStatus hostNameValueSet(NlpHostServices*, const char* name, int64_t length, int32_t,
                               int32_t type, const void* value, int64_t size, int64_t, int64_t) {
  if (!name || keyOf(name, length).empty()) return HOST_STATUS_BAD_ARGUMENT;
  Value v;
  v.type = type;
  if (type == NLP_NV_DOUBLE || type == NLP_NV_INT64) {
    if (!value || size < 8) return HOST_STATUS_BAD_ARGUMENT;
    if (type == NLP_NV_DOUBLE) std::memcpy(&v.d, value, 8);
    else std::memcpy(&v.i, value, 8);
  } else if (type == NLP_NV_WTEXT) {
    if (size < 0 || (size > 0 && !value)) return HOST_STATUS_BAD_ARGUMENT;
    // size is in bytes; an odd last byte is dropped, so 7 bytes store 3 units.
    v.text.assign(static_cast<const char16_t*>(value), static_cast<size_t>(size / 2));
  } else {
    return NLP_HOST_TYPE_MISMATCH;
  }
  std::lock_guard<std::mutex> g(storeMutex);
  std::string key = keyOf(name, length);
  auto it = store().find(key);
  // Checked under the same lock as the write, so no other thread can create the name with another
  // type in between.
  if (it != store().end() && it->second.type != type) return NLP_HOST_TYPE_MISMATCH;
  store()[key] = v;
  return 0;
}

void hostOptionSetInt(const std::string& name, int64_t value) {
  Value v;
  v.type = NLP_NV_INT64;
  v.i = value;
  put(name, v);
}
void hostOptionSetDouble(const std::string& name, double value) {
  Value v;
  v.type = NLP_NV_DOUBLE;
  v.d = value;
  put(name, v);
}
void hostOptionSetText(const std::string& name, const std::u16string& value) {
  Value v;
  v.type = NLP_NV_WTEXT;
  v.text = value;
  put(name, v);
}
void hostOptionRemove(const std::string& name) {
  std::lock_guard<std::mutex> g(storeMutex);
  store().erase(name);
}
void hostOptionsReset() {
  std::lock_guard<std::mutex> g(storeMutex);
  setMachineDefaults(store());
}
