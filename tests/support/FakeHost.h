// FakeHost.h - a minimal host services table for the unit tests of library internals.
//
// Real pools (host/HostPool.h) wrapped to count live pools; recording journals with a small
// formatter for the wide-printf directives the library uses; a per-thread task whose raise
// walks the pushed handlers innermost first and whose resume throws NlpHostResume; the
// siblings zvtune and zvtexts2; a controllable clock, timer and traceback; failure switches;
// the "host.cpucorecount" option and a typed option store with failing stores; a processor
// description with or without the RDRAND bit; a text converter; a stop request seen by every
// thread's current task.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nlp_host.h"

namespace fake {

struct Entry {
  enum Kind { Print, Message, Append } kind;
  int64_t level;     // level of a print, severity of a message
  int64_t id;        // message id
  int64_t flags;     // print flags word
  std::string text;  // formatted print text
  std::u16string format;  // a print's format as the library passed it
};

struct Journal {
  NlpHostJournal iface;
  void* ownerWords[6];
  std::vector<Entry> entries;
  std::string name;
  std::map<int64_t, std::u16string> messageTexts;  // for messageText
};

struct Task {
  NlpHostTask iface;
  struct Reg {
    NlpHostExcHandler handler;
    NlpExcFrame* frame;
  };
  std::vector<Reg*> handlers;  // innermost last
  int64_t waits = 0;
};

struct Host {
  NlpHostServices table{};
  NlpHostSystem system{};
  NlpHostSystemOps systemOps{};
  Journal* defaultJournal = nullptr;

  // Created objects.
  std::set<NlpHostPool*> livePools;
  std::vector<std::string> poolNames;
  std::vector<int64_t> poolAttr0;
  std::set<Journal*> liveJournals;
  std::vector<Journal*> allJournals;  // every journal made (owned here)
  std::vector<std::vector<int64_t>> journalAttrs;
  int64_t extensionsLive = 0;

  // Switches.
  std::set<std::string> failPools;     // names whose creation fails
  bool failJournal = false;
  std::set<std::u16string> failLoads;  // sibling names whose load fails
  bool noTask = false;
  bool failPush = false;
  bool noSource = false;               // zvtexts2 cannot create a message source
  NlpHostStatus sourceStatus = 0;
  std::u16string sourceText;

  // Clock, timer, traceback.
  std::vector<double> clockReads;  // r0 of successive reads (last one repeats)
  size_t clockPos = 0;
  double clockSecond = 0.0;        // r1
  int64_t recoveredCalls = 0;
  uint32_t timer[2] = {0, 0};
  uint64_t frequency = 1000000;
  std::vector<std::string> tracebackLines;

  // The "host.cpucorecount" option (absent when negative) and how often it was read.
  int64_t coreCount = -1;
  int64_t nameValueReads = 0;

  // The typed option store behind optionExists/zvNameValueGet/zvNameValueSet (every name
  // but "host.cpucorecount"). Under `lock`: the library may read and store from threads.
  struct Option {
    int32_t type = 0;  // NLP_NV_DOUBLE, NLP_NV_INT64 or NLP_NV_WTEXT
    double d = 0.0;
    int64_t i = 0;
    std::u16string t;
  };
  std::map<std::string, Option> options;
  std::map<std::string, NlpHostStatus> failStores;  // stores into these names fail
  bool refuseIntStores = false;  // stores of 64-bit integers: type mismatch
  std::mutex lock;               // options and journal entries

  // Processor description (system service 16 with the processor flags).
  enum class Cpu { None, NoRdrand, Rdrand } cpu = Cpu::NoRdrand;
  NlpHostCpuFeatures cpuFeatures{};
  // The information record (system service 8): its sixth word.
  uint64_t infoWord5 = 0;
  // The clock reads the machine's steady clock instead of clockReads.
  bool realClock = false;
  // Every journal's message operation returns this status.
  NlpHostStatus messageStatus = 0;
  // Word 7 of every task the host hands out (a value mixed into automatic seeds).
  uint64_t taskWord7 = 0;
  // The text converter (bytes to UTF-16, one unit per byte).
  NlpHostConverter converter{};
  NlpHostTextConv textConv{};

  // After requestStop, every thread's current task is one task whose state word is v
  // (1 asks a cancellable operation to stop).
  void requestStop(int32_t v = 1);
  bool stopTaskOn = false;
  Task stopTask{};

  // zvtune.
  NlpHostStatus tuneStampStatus = 0;
  uint64_t tuneDiff[2] = {0, 0};
  int64_t tuneStamps = 0;

  Host();
  ~Host();
  Journal* makeJournal(const char* name);
};

// The installed host (nlpHostServices points at its table while it lives).
Host* host();
// The calling thread's task.
Task* currentTask();
// Formats a wide-printf format with a va_list, as the host journal does (subset).
std::string format(const char16_t* fmt, va_list args);
std::string narrow(const std::u16string& s);

}  // namespace fake
