// RngFakeHost.h - the random-number tests' view of the shared test host
// (support/FakeHost.h): one host installed per reset with a running clock, a
// nonzero information word and task word, and short calls for its typed option
// store, its default journal's messages and printed lines, and its processor
// description with or without the RDRAND bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RngFakeMessage {
  int64_t severity;
  uint32_t id;
};
struct RngFakeLine {
  int64_t level;
  std::u16string format;
};

enum class RngFakeCpu { None, NoRdrand, Rdrand };

// Installs the fake table as nlpHostServices and clears every option,
// message and line; the processor reports no RDRAND.
void rngFakeReset();
// Removes the table (nlpHostServices = null).
void rngFakeUninstall();

void rngFakeSetCpu(RngFakeCpu cpu);
// True when this machine's processor offers RDRAND (CPUID).
bool rngFakeMachineHasRdrand();

void rngFakeSetText(const std::string& name, const std::u16string& value);
void rngFakeSetDouble(const std::string& name, double value);
void rngFakeSetInt(const std::string& name, int64_t value);
bool rngFakeHas(const std::string& name);
int32_t rngFakeType(const std::string& name);  // 2 double, 3 int64, 4 text, 0 absent
std::u16string rngFakeText(const std::string& name);
int64_t rngFakeInt(const std::string& name);

// Every store into this option fails with status (0 = no failure).
void rngFakeFailSet(const std::string& name, uint32_t status);
// Stores of 64-bit integers are refused with a type mismatch (text is kept).
void rngFakeRefuseIntSet(bool refuse);

std::vector<RngFakeMessage> rngFakeMessages();
std::vector<RngFakeLine> rngFakeLines();
int rngFakeCount(uint32_t id);
void rngFakeClearJournal();
// The journal's message operation returns this status (0 = success).
void rngFakeJournalStatus(uint32_t status);
// Whether the table offers a default journal.
void rngFakeJournalOn(bool on);
