// FakeHost.cpp - the test host of FakeHost.h.
#include "support/FakeHost.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/HostPool.h"

namespace fake {

namespace {

// Plays the host for solver tests inside one process. The Host constructor fills a services table
// with the functions below and installs it in nlpHostServices; those functions reach the test's
// settings and records through gHost, so only one Host can be current at a time. A test sets
// fields to choose answers or failures, runs the solver, then reads the recorded entries, counts
// and live sets. Tasks belong to threads rather than to a Host and are reused by the next one.
// Message patterns are turned into plain text by format, which follows the argument list itself.
Host* gHost = nullptr;
// Made by currentTask on a thread's first use, so handlers pushed on one thread are not seen by
// another.
thread_local Task* tTask = nullptr;
// The pool's real destroy function, kept here while poolDestroy stands in its place.
std::map<NlpHostPool*, void (*)(NlpHostPool*)> gPoolDestroy;

// ---- pools -----------------------------------------------------------------------------
void poolDestroy(NlpHostPool* p) {
  auto it = gPoolDestroy.find(p);
  // A pool without an entry is ignored.
  if (it == gPoolDestroy.end()) return;
  auto orig = it->second;
  // The entry goes before the real destroy runs, because the address may be reused by a later
  // pool.
  gPoolDestroy.erase(it);
  if (gHost) gHost->livePools.erase(p);
  orig(p);
}

NlpHostPool* createPool(NlpHostServices*, const NlpHostAttr3* attr, void*, const char* name) {
  Host* h = gHost;
  // A refused pool leaves no trace in the recorded names or attributes.
  if (h->failPools.count(name)) return nullptr;
  NlpHostPool* p = hostPoolCreate(name);
  if (!p) return nullptr;
  // Must be saved before the next line replaces it; otherwise the map would hold poolDestroy
  // itself and the pool would never be freed.
  gPoolDestroy[p] = p->destroy;
  p->destroy = poolDestroy;
  h->livePools.insert(p);
  h->poolNames.push_back(name);
  // Stays in step with poolNames; -1 marks a pool created without attributes.
  h->poolAttr0.push_back(attr ? attr->w[0] : -1);
  return p;
}

// ---- journals ----------------------------------------------------------------------------
Journal* self(NlpHostJournal* j) { return reinterpret_cast<Journal*>(j); }

// Only takes the journal off the live set. The object stays in allJournals until the Host ends, so
// a test can still read its entries.
void jDestroy(NlpHostJournal* j) { gHost->liveJournals.erase(self(j)); }

NlpHostStatus jFormatToBuffer(NlpHostJournal*, const char16_t* fmt, int64_t, char16_t* buffer,
                              int64_t capacity, int64_t* outLength, va_list args) {
  std::string s = format(fmt, args);
  int64_t n = 0;
  // Text that does not fit is cut, no terminator is written, and the length reported is what was
  // copied.
  for (; n < capacity && n < static_cast<int64_t>(s.size()); n++) buffer[n] = s[n];
  if (outLength) *outLength = n;
  return 0;
}

NlpHostStatus jPrint(NlpHostJournal* j, int64_t level, const char16_t* fmt, int64_t flags,
                     va_list args) {
  std::string text = format(fmt, args);
  std::lock_guard<std::mutex> g(gHost->lock);
  // Keeps the raw pattern beside the formatted text, so a test can check either.
  self(j)->entries.push_back({Entry::Print, level, 0, flags, std::move(text), fmt});
  return 0;
}

// The text is returned as stored, with the arguments ignored; an unknown id leaves the buffer
// untouched.
NlpHostStatus jMessageText(NlpHostJournal* j, int64_t id, char16_t* buffer, int64_t capacity,
                           int64_t* outLength, va_list) {
  auto it = self(j)->messageTexts.find(id);
  if (it == self(j)->messageTexts.end()) return NLP_HOST_NAME_NOT_FOUND;
  int64_t n = 0;
  for (; n < capacity && n < static_cast<int64_t>(it->second.size()); n++)
    buffer[n] = it->second[n];
  if (outLength) *outLength = n;
  return 0;
}

// Records the severity and id only, then answers with the status the test chose.
NlpHostStatus jMessage(NlpHostJournal* j, int64_t severity, int64_t id, va_list) {
  std::lock_guard<std::mutex> g(gHost->lock);
  self(j)->entries.push_back({Entry::Message, severity, id, 0, "", u""});
  return gHost->messageStatus;
}

// Both pointers are stored as integers in the id and flags fields, so a test can compare
// identities.
NlpHostStatus jAppend(NlpHostJournal* j, NlpHostJournal* other, int64_t one, void* last) {
  self(j)->entries.push_back(
      {Entry::Append, one, static_cast<int64_t>(reinterpret_cast<uintptr_t>(other)),
       static_cast<int64_t>(reinterpret_cast<uintptr_t>(last)), "", u""});
  return 0;
}

void* jSelf(NlpHostJournal* j) { return j; }

NlpHostJournal* createJournal(NlpHostServices*, const NlpHostAttr10* attr, int64_t,
                              const char* name) {
  Host* h = gHost;
  if (h->failJournal) return nullptr;
  // Copies the ten attribute words, so the record does not depend on the caller's storage.
  h->journalAttrs.emplace_back(attr->w, attr->w + 10);
  return &h->makeJournal(name)->iface;
}

// ---- siblings ----------------------------------------------------------------------------
struct Source {
  // At offset 0, so the interface pointer casts back to the allocated Source.
  NlpHostMsgSource iface;
};

void extRelease(NlpHostExtension* e) {
  // One counter covers extensions and message sources, so zero means both kinds were released.
  gHost->extensionsLive--;
  delete e;
}

NlpHostStatus tuneStamp(NlpHostExtension*, uint64_t* stamp15) {
  gHost->tuneStamps++;
  // Fills in 100 to 114, a pattern that is easy to recognize when the stamp is passed on.
  for (int i = 0; i < 15; i++) stamp15[i] = 100 + i;
  return gHost->tuneStampStatus;
}

// The two stamps are not compared; the test sets the answer.
NlpHostStatus tuneDiff(NlpHostExtension*, const uint64_t*, const uint64_t*, uint64_t* out2) {
  out2[0] = gHost->tuneDiff[0];
  out2[1] = gHost->tuneDiff[1];
  return 0;
}

void sourceDestroy(NlpHostMsgSource* s) {
  gHost->extensionsLive--;
  delete reinterpret_cast<Source*>(s);
}

// Unlike jFormatToBuffer, this reports the full length even when the text is cut: 10 characters
// into room for 4 copies 4 and reports 10.
NlpHostStatus sourceFormat(NlpHostMsgSource*, NlpHostJournal*, int64_t, char16_t* buffer,
                           int64_t capacity, int64_t* outLength, va_list) {
  const std::u16string& t = gHost->sourceText;
  int64_t n = 0;
  for (; n < capacity && n < static_cast<int64_t>(t.size()); n++) buffer[n] = t[n];
  *outLength = static_cast<int64_t>(t.size());
  return gHost->sourceStatus;
}

NlpHostMsgSource* createSource(NlpHostExtension*, void* record[2], int64_t, int64_t, int64_t,
                               int64_t) {
  (void)record;
  if (gHost->noSource) return nullptr;
  Source* s = new Source{};
  s->iface.destroy = sourceDestroy;
  s->iface.format = sourceFormat;
  gHost->extensionsLive++;
  return &s->iface;
}

NlpHostExtension* loadExtension(NlpHostServices*, const char16_t* name, int64_t length,
                                int64_t) {
  // The name is taken by its length and needs no terminator.
  std::u16string n(name, static_cast<size_t>(length));
  if (gHost->failLoads.count(n)) return nullptr;
  NlpHostExtension* e = new NlpHostExtension{};
  e->release = extRelease;
  if (n == u"zvtune") {
    // Operation numbers are three higher than their index in ops, hence the subtraction.
    e->ops[NLP_TUNE_STAMP - 3] = reinterpret_cast<void*>(tuneStamp);
    e->ops[NLP_TUNE_DIFF - 3] = reinterpret_cast<void*>(tuneDiff);
  } else if (n == u"zvtexts2") {
    e->ops[NLP_TEXTS_CREATE_SOURCE - 3] = reinterpret_cast<void*>(createSource);
  } else {
    // Deleted directly, since the live count has not been raised yet and extRelease would lower
    // it.
    delete e;
    return nullptr;
  }
  gHost->extensionsLive++;
  return e;
}

// ---- tasks -------------------------------------------------------------------------------
Task* tself(NlpHostTask* t) { return reinterpret_cast<Task*>(t); }

void taskRaise(NlpHostTask* t, NlpHostStatus status) {
  Task* task = tself(t);
  // Innermost first; a handler that takes the exception resumes (throws).
  for (size_t i = task->handlers.size(); i-- > 0;) {
    Task::Reg* r = task->handlers[i];
    // A return of 2 ends the search; otherwise the next outer handler is asked. If none takes it,
    // taskRaise returns to its caller.
    if (r->handler(t, r->frame, static_cast<int64_t>(status)) == 2) return;
  }
}

// Finds the registration by address, at any depth, and deletes it; popping it a second time gives
// NLP_HOST_NO_TASK.
NlpHostStatus taskPop(NlpHostTask* t, void* registration) {
  Task* task = tself(t);
  for (size_t i = 0; i < task->handlers.size(); i++) {
    if (task->handlers[i] == registration) {
      delete task->handlers[i];
      task->handlers.erase(task->handlers.begin() + static_cast<long>(i));
      return 0;
    }
  }
  return NLP_HOST_NO_TASK;
}

// The returned pointer is the token for taskPop. Only the frame's address is kept, so the frame
// must live until the pop.
void* taskPush(NlpHostTask* t, NlpHostExcHandler handler, NlpExcFrame* frame, int64_t) {
  if (gHost->failPush) return nullptr;
  Task::Reg* r = new Task::Reg{handler, frame};
  tself(t)->handlers.push_back(r);
  return r;
}

// A C++ throw takes the place of a jump, so destructors run on the way to the catch.
void taskResume(NlpHostTask*, void* jump) { throw NlpHostResume{jump}; }

// Never blocks: counts the call and reports index 0 at once.
NlpHostStatus taskWait(NlpHostTask* t, int64_t, void**, int32_t* outIndex, uint8_t, int64_t) {
  tself(t)->waits++;
  if (outIndex) *outIndex = 0;
  return 0;
}

// Having no task wins over a requested stop, and the stop task wins over the thread's own. That
// stop task is one object shared by all threads.
NlpHostTask* currentTaskFn(NlpHostServices*) {
  if (gHost->noTask) return nullptr;
  if (gHost->stopTaskOn) return &gHost->stopTask.iface;
  Task* t = currentTask();
  // Set on each call, so a change made by the test shows the next time the task is asked for.
  t->iface.word7 = gHost->taskWord7;
  return &t->iface;
}

// ---- options: "host.cpucorecount" and the typed store -----------------------------------
bool isCoreCount(const char* name, int64_t length) {
  // Needs the explicit length 17. With length 0 the same name goes to the typed store instead.
  return length == 17 && std::strncmp(name, "host.cpucorecount", 17) == 0;
}

std::string optionKey(const char* name, int64_t length) {
  // A length of zero or less means the name is terminated.
  return std::string(name, length > 0 ? static_cast<size_t>(length) : std::strlen(name));
}

uint8_t optionExists(NlpHostServices*, const char* name, int64_t length) {
  // A negative core count means the option does not exist.
  if (isCoreCount(name, length)) return gHost->coreCount >= 0;
  std::lock_guard<std::mutex> g(gHost->lock);
  return gHost->options.count(optionKey(name, length)) ? 1 : 0;
}

NlpHostStatus nameValueGet(NlpHostServices*, const char* name, int64_t length, int32_t type,
                           void* value, int64_t* size) {
  if (isCoreCount(name, length)) {
    if (gHost->coreCount < 0) return NLP_HOST_NAME_NOT_FOUND;
    // Counted before the type check, so a read with the wrong type or size counts as well.
    ++gHost->nameValueReads;
    if (type != NLP_NV_INT64 || !size || *size != 8) return NLP_HOST_TYPE_MISMATCH;
    std::memcpy(value, &gHost->coreCount, 8);
    return 0;
  }
  std::lock_guard<std::mutex> g(gHost->lock);
  auto it = gHost->options.find(optionKey(name, length));
  if (it == gHost->options.end()) return NLP_HOST_NAME_NOT_FOUND;
  const Host::Option& o = it->second;
  if (o.type != type) return NLP_HOST_TYPE_MISMATCH;
  if (type == NLP_NV_DOUBLE || type == NLP_NV_INT64) {
    std::memcpy(value, type == NLP_NV_DOUBLE ? static_cast<const void*>(&o.d) : &o.i, 8);
    *size = 8;
    return 0;
  }
  int64_t bytes = 2 * static_cast<int64_t>(o.t.size());
  NlpHostStatus st = 0;
  // Sizes are bytes, two per character. A 5-character text needs 10; with room for 7 the size is
  // rounded down to 6, so no character is split, and the truncated status is returned.
  if (bytes > *size) {
    bytes = *size & ~int64_t(1);
    st = NLP_HOST_TRUNCATED;
  }
  std::memcpy(value, o.t.data(), static_cast<size_t>(bytes));
  *size = bytes;
  return st;
}

NlpHostStatus nameValueSet(NlpHostServices*, const char* name, int64_t length, int32_t,
                           int32_t type, const void* value, int64_t size, int64_t, int64_t) {
  std::lock_guard<std::mutex> g(gHost->lock);
  const std::string k = optionKey(name, length);
  auto f = gHost->failStores.find(k);
  // A stored status of 0 means no failure, so a test can switch one off without erasing it.
  if (f != gHost->failStores.end() && f->second) return f->second;
  if (type == NLP_NV_INT64 && gHost->refuseIntStores) return NLP_HOST_TYPE_MISMATCH;
  Host::Option o;
  o.type = type;
  if (type == NLP_NV_DOUBLE) std::memcpy(&o.d, value, 8);
  else if (type == NLP_NV_INT64) std::memcpy(&o.i, value, 8);
  else o.t.assign(static_cast<const char16_t*>(value), static_cast<size_t>(size / 2));
  // Replaces the whole option, type included; a later read must ask for the new type.
  gHost->options[k] = o;
  return 0;
}

NlpHostStatus convert(NlpHostConverter*, const char* src, int64_t length, char16_t* target,
                      int64_t capacity, int64_t* outBytes, int64_t) {
  // Capacity is in bytes: 7 bytes hold 3 characters.
  const int64_t n = length < capacity / 2 ? length : capacity / 2;
  // The cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (int64_t i = 0; i < n; ++i) target[i] = static_cast<unsigned char>(src[i]);
  *outBytes = 2 * n;
  return 0;
}

// ---- system -------------------------------------------------------------------------------
NlpHostStatus systemService(int32_t code, void* buffer, uint32_t flags) {
  Host* h = gHost;
  if (code == 16 && flags == NLP_CPU_FLAGS) {
    auto* rec = static_cast<NlpHostCpuRecord*>(buffer);
    std::memset(rec, 0, sizeof *rec);
    // The record stays zeroed, so its features pointer is null.
    if (h->cpu == Host::Cpu::None) return 0;
    std::memset(&h->cpuFeatures, 0, sizeof h->cpuFeatures);
    // Bit 30 of this CPUID word announces the RDRAND instruction.
    if (h->cpu == Host::Cpu::Rdrand) h->cpuFeatures.leaf1Ecx = 1u << 30;
    // Points into the Host, so it is valid only while the Host lives.
    rec->features = &h->cpuFeatures;
    return 0;
  }
  if (code == 16 && flags == 0x10800000u) {
    double* r = static_cast<double*>(buffer);
    double v = 0.0;
    if (h->realClock) {
      v = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    } else if (!h->clockReads.empty()) {
      // Scripted times are handed out in order and the last one repeats: {1, 2} reads as 1, 2, 2.
      // The position keeps counting past the end.
      v = h->clockReads[h->clockPos < h->clockReads.size() ? h->clockPos
                                                           : h->clockReads.size() - 1];
      h->clockPos++;
    }
    r[0] = v;
    r[1] = h->clockSecond;
    return 0;
  }
  if (code == 33) {
    h->recoveredCalls++;
    *static_cast<int32_t*>(buffer) = 33;
    return 0;
  }
  if (code == 8) {
    // The caller's buffer must hold 25 eight-byte words; all but word 5 are left zero.
    std::memset(buffer, 0, 25 * 8);
    static_cast<uint64_t*>(buffer)[5] = h->infoWord5;
    return 0;
  }
  // An unknown code or flag value leaves the buffer untouched.
  return NLP_HOST_NO_TASK;
}

void tracebackWalk(NlpHostServices*, void*, NlpHostTracebackLineFn fn, void* data) {
  for (const std::string& l : gHost->tracebackLines) fn(l.c_str(), data);
}

void readTimer(uint32_t* out2) {
  out2[0] = gHost->timer[0];
  out2[1] = gHost->timer[1];
}

// Keeps each task reachable after its thread has ended.
std::vector<Task*> gTasks;

}  // namespace

Task* currentTask() {
  if (!tTask) {
    tTask = new Task{};
    tTask->iface.raise = taskRaise;
    tTask->iface.popHandler = taskPop;
    tTask->iface.pushHandler = taskPush;
    tTask->iface.resume = taskResume;
    tTask->iface.wait = taskWait;
    gTasks.push_back(tTask);
  }
  return tTask;
}

// Word 5 of the owner block leads from a journal back to the services table. The journal enters
// two lists: liveJournals until it is destroyed, allJournals until the Host ends.
Journal* Host::makeJournal(const char* name) {
  Journal* j = new Journal{};
  j->iface.destroy = jDestroy;
  j->iface.owner = j->ownerWords;
  j->ownerWords[5] = &table;
  j->iface.formatToBuffer = jFormatToBuffer;
  j->iface.print = jPrint;
  j->iface.messageText = jMessageText;
  j->iface.message = jMessage;
  j->iface.append = jAppend;
  j->iface.selfValue = jSelf;
  j->name = name;
  liveJournals.insert(j);
  allJournals.push_back(j);
  return j;
}

Host::Host() {
  gHost = this;
  table.createPool = createPool;
  table.createJournal = createJournal;
  table.loadExtension = loadExtension;
  table.currentTask = currentTaskFn;
  table.systemService = systemService;
  table.optionExists = optionExists;
  table.zvNameValueGet = nameValueGet;
  table.zvNameValueSet = nameValueSet;
  converter.convert = convert;
  textConv.converter = &converter;
  table.textConv = &textConv;
  systemOps.tracebackWalk = tracebackWalk;
  systemOps.readTimer = readTimer;
  system.ops = &systemOps;
  table.system = &system;
  defaultJournal = makeJournal("default");
  // Not counted as live, so an empty live set means every journal the solver created was
  // destroyed. It stays in allJournals and is deleted with the rest.
  liveJournals.erase(defaultJournal);
  table.defaultJournal = &defaultJournal->iface;
  nlpHostServices = &table;
  // This thread's task may come from an earlier Host, so its leftover handlers are deleted first.
  // Tasks of other threads are not touched.
  Task* t = currentTask();
  for (Task::Reg* r : t->handlers) delete r;
  t->handlers.clear();
  t->iface.hasTraceback = 0;
}

Host::~Host() {
  // Walks a copy, because destroying a pool erases it from livePools. It runs while gHost is still
  // set, which poolDestroy needs for that erase.
  for (NlpHostPool* p : std::set<NlpHostPool*>(livePools)) p->destroy(p);
  for (Journal* j : allJournals) delete j;
  nlpHostServices = nullptr;
  gHost = nullptr;
}

// From now on currentTaskFn hands out the stop task, unless noTask is set, with v in its state
// word.
void Host::requestStop(int32_t v) {
  stopTaskOn = true;
  stopTask.iface.stateWord = v;
}

Host* host() { return gHost; }

std::string narrow(const std::u16string& s) {
  std::string out;
  // Works unit by unit, so a character outside the basic plane gives two question marks.
  for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

std::string format(const char16_t* fmt, va_list args) {
  va_list ap;
  // The caller's argument list is left as it was, and the copy needs its own va_end.
  va_copy(ap, args);
  std::string out;
  for (const char16_t* p = fmt; *p; p++) {
    if (*p != u'%') {
      out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
      continue;
    }
    p++;
    if (*p == u'%') {
      out.push_back('%');
      continue;
    }
    std::string spec = "%";
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'0') {
      if (*p == u'-') left = true;
      spec.push_back(static_cast<char>(*p++));
    }
    int width = -1;
    if (*p == u'*') {
      width = va_arg(ap, int);
      p++;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        width = (width < 0 ? 0 : width * 10) + (*p - u'0');
        p++;
      }
    }
    // -1 means no precision was given; a bare dot means 0.
    int prec = -1;
    if (*p == u'.') {
      p++;
      prec = 0;
      if (*p == u'*') {
        prec = va_arg(ap, int);
        p++;
      } else {
        while (*p >= u'0' && *p <= u'9') prec = prec * 10 + (*p++ - u'0');
      }
    }
    bool narrowArg = false;
    int longs = 0;
    // Two l's make an integer argument 64 bits wide, one does not; h marks a string as narrow. The
    // size read here must match what was passed, or every later argument is read from the wrong
    // place.
    while (*p == u'h' || *p == u'l' || *p == u'L') {
      if (*p == u'h') narrowArg = true;
      if (*p == u'l') ++longs;
      p++;
    }
    std::string piece;
    char buf[512];
    switch (*p) {
      case u'z':  // level prefix: no argument, no output
        // Continues the outer loop, not the switch, so the padding step is skipped too.
        continue;
      case u'd':
      case u'i':
        if (longs >= 2) std::snprintf(buf, sizeof buf, "%lld", va_arg(ap, long long));
        else std::snprintf(buf, sizeof buf, "%d", va_arg(ap, int));
        piece = buf;
        break;
      case u'u':
      case u'x':
        if (longs >= 2)
          std::snprintf(buf, sizeof buf, *p == u'u' ? "%llu" : "%llx",
                        va_arg(ap, unsigned long long));
        else
          std::snprintf(buf, sizeof buf, *p == u'u' ? "%u" : "%x", va_arg(ap, unsigned));
        piece = buf;
        break;
      case u'g':
      case u'e':
      case u'f': {
        // Only the precision goes into the inner pattern, so %8.3f is printed with %.3f and the
        // width is applied below.
        std::string f = prec >= 0 ? "%." + std::to_string(prec) : "%";
        f.push_back(static_cast<char>(*p));
        std::snprintf(buf, sizeof buf, f.c_str(), va_arg(ap, double));
        piece = buf;
        break;
      }
      case u's':
      case u'S':
        if (narrowArg) {
          const char* s = va_arg(ap, const char*);
          // With a precision, exactly that many characters are taken, so counted text needs no
          // terminator.
          if (prec >= 0) {
            piece.assign(s, static_cast<size_t>(prec));
          } else {
            piece = s ? s : "(null)";
          }
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          std::u16string w;
          if (prec >= 0) {
            // Wide strings are counted in the same way; without a precision, a null pointer gives
            // empty text, where a narrow one gives (null).
            w.assign(s, static_cast<size_t>(prec));
          } else if (s) {
            w = s;
          }
          piece = narrow(w);
        }
        break;
      default:
        piece = "?";
    }
    // Width is a minimum: 42 in width 5 gets three spaces in front, or behind with a minus flag,
    // and longer text is not cut.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  va_end(ap);
  return out;
}

}  // namespace fake
