// RngFakeHost.cpp - the random-number tests' calls on the shared test host.
#include "RngFakeHost.h"

#include <cpuid.h>

#include <memory>

#include "support/FakeHost.h"

namespace {

// Wraps one shared fake host in short calls for the random-number tests. rngFakeReset builds the
// host, the setters change its options, processor or failure switches, and the readers copy
// results out of its option store and default journal. Access to options and journal entries takes
// the host's lock, while the plain switches are written without it.
std::unique_ptr<fake::Host> gHost;

// Valid only between rngFakeReset and rngFakeUninstall; outside that span there is no host to
// refer to.
fake::Host& host() { return *gHost; }

// Replaces the whole entry, so a value of another type cannot linger behind the new one. The
// caller must hold the host's lock, also while it writes through the returned reference.
fake::Host::Option& option(const std::string& name, int32_t type) {
  fake::Host::Option& o = host().options[name];
  o = fake::Host::Option{};
  o.type = type;
  return o;
}

}  // namespace

void rngFakeReset() {
  gHost.reset();  // the old host uninstalls itself before the new one installs
  gHost = std::make_unique<fake::Host>();
  host().realClock = true;
  host().infoWord5 = 0x1234567;
  host().taskWord7 = 0xabcdef;
}

void rngFakeUninstall() { gHost.reset(); }

void rngFakeSetCpu(RngFakeCpu cpu) {
  host().cpu = cpu == RngFakeCpu::None      ? fake::Host::Cpu::None
               : cpu == RngFakeCpu::Rdrand ? fake::Host::Cpu::Rdrand
                                           : fake::Host::Cpu::NoRdrand;
}

bool rngFakeMachineHasRdrand() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // CPUID leaf 1 reports RDRAND in bit 30 of ECX. This asks the real processor, not the fake
  // description.
  return (c >> 30) & 1u;
}

void rngFakeSetText(const std::string& name, const std::u16string& value) {
  std::lock_guard<std::mutex> g(host().lock);
  option(name, NLP_NV_WTEXT).t = value;
}
void rngFakeSetDouble(const std::string& name, double value) {
  std::lock_guard<std::mutex> g(host().lock);
  option(name, NLP_NV_DOUBLE).d = value;
}
void rngFakeSetInt(const std::string& name, int64_t value) {
  std::lock_guard<std::mutex> g(host().lock);
  option(name, NLP_NV_INT64).i = value;
}
bool rngFakeHas(const std::string& name) {
  std::lock_guard<std::mutex> g(host().lock);
  return host().options.count(name) != 0;
}
int32_t rngFakeType(const std::string& name) {
  std::lock_guard<std::mutex> g(host().lock);
  auto it = host().options.find(name);
  return it == host().options.end() ? 0 : it->second.type;
}
std::u16string rngFakeText(const std::string& name) {
  std::lock_guard<std::mutex> g(host().lock);
  auto it = host().options.find(name);
  return it == host().options.end() ? std::u16string() : it->second.t;
}
int64_t rngFakeInt(const std::string& name) {
  std::lock_guard<std::mutex> g(host().lock);
  auto it = host().options.find(name);
  // A missing option reads as 0, the same as a stored 0; rngFakeHas tells them apart.
  return it == host().options.end() ? 0 : it->second.i;
}
void rngFakeFailSet(const std::string& name, uint32_t status) {
  std::lock_guard<std::mutex> g(host().lock);
  host().failStores[name] = status;
}
void rngFakeRefuseIntSet(bool refuse) { host().refuseIntStores = refuse; }

std::vector<RngFakeMessage> rngFakeMessages() {
  std::lock_guard<std::mutex> g(host().lock);
  std::vector<RngFakeMessage> out;
  for (const fake::Entry& e : host().defaultJournal->entries)
    if (e.kind == fake::Entry::Message) out.push_back({e.level, static_cast<uint32_t>(e.id)});
  return out;
}
std::vector<RngFakeLine> rngFakeLines() {
  std::lock_guard<std::mutex> g(host().lock);
  std::vector<RngFakeLine> out;
  for (const fake::Entry& e : host().defaultJournal->entries)
    if (e.kind == fake::Entry::Print) out.push_back({e.level, e.format});
  return out;
}
int rngFakeCount(uint32_t id) {
  int n = 0;
  // Takes no lock itself: rngFakeMessages locks the mutex, and locking it twice on one thread is
  // not allowed.
  for (const RngFakeMessage& m : rngFakeMessages()) n += m.id == id;
  return n;
}
void rngFakeClearJournal() {
  std::lock_guard<std::mutex> g(host().lock);
  host().defaultJournal->entries.clear();
}
void rngFakeJournalStatus(uint32_t status) { host().messageStatus = status; }
void rngFakeJournalOn(bool on) {
  // Only the table's pointer changes; the journal and its entries stay and can still be read.
  host().table.defaultJournal = on ? &host().defaultJournal->iface : nullptr;
}
