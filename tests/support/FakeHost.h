// FakeHost.h - a minimal host services table for the unit tests of library internals.
//
// Real pools (host/HostPool.h) wrapped to count live pools; recording journals with a small
// formatter for the wide-printf directives the library uses; a per-thread task whose raise
// walks the pushed handlers innermost first and whose resume throws NlpHostResume; the
// siblings zvtune and zvtexts2; a controllable clock, timer and traceback; failure switches;
// the "host.cpucorecount" option; a stop request seen by every thread's current task.
#pragma once

#include <cstdint>
#include <map>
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
