// FakeHost.cpp - the test host of FakeHost.h.
#include "support/FakeHost.h"

#include <cstdio>
#include <cstring>

#include "host/HostPool.h"

namespace fake {

namespace {

Host* gHost = nullptr;
thread_local Task* tTask = nullptr;
std::map<NlpHostPool*, void (*)(NlpHostPool*)> gPoolDestroy;

// ---- pools -----------------------------------------------------------------------------
void poolDestroy(NlpHostPool* p) {
  auto it = gPoolDestroy.find(p);
  if (it == gPoolDestroy.end()) return;
  auto orig = it->second;
  gPoolDestroy.erase(it);
  if (gHost) gHost->livePools.erase(p);
  orig(p);
}

NlpHostPool* createPool(NlpHostServices*, const NlpHostAttr3* attr, void*, const char* name) {
  Host* h = gHost;
  if (h->failPools.count(name)) return nullptr;
  NlpHostPool* p = hostPoolCreate(name);
  if (!p) return nullptr;
  gPoolDestroy[p] = p->destroy;
  p->destroy = poolDestroy;
  h->livePools.insert(p);
  h->poolNames.push_back(name);
  h->poolAttr0.push_back(attr ? attr->w[0] : -1);
  return p;
}

// ---- journals ----------------------------------------------------------------------------
Journal* self(NlpHostJournal* j) { return reinterpret_cast<Journal*>(j); }

void jDestroy(NlpHostJournal* j) { gHost->liveJournals.erase(self(j)); }

NlpHostStatus jFormatToBuffer(NlpHostJournal*, const char16_t* fmt, int64_t, char16_t* buffer,
                              int64_t capacity, int64_t* outLength, va_list args) {
  std::string s = format(fmt, args);
  int64_t n = 0;
  for (; n < capacity && n < static_cast<int64_t>(s.size()); n++) buffer[n] = s[n];
  if (outLength) *outLength = n;
  return 0;
}

NlpHostStatus jPrint(NlpHostJournal* j, int64_t level, const char16_t* fmt, int64_t flags,
                     va_list args) {
  self(j)->entries.push_back({Entry::Print, level, 0, flags, format(fmt, args)});
  return 0;
}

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

NlpHostStatus jMessage(NlpHostJournal* j, int64_t severity, int64_t id, va_list) {
  self(j)->entries.push_back({Entry::Message, severity, id, 0, ""});
  return 0;
}

NlpHostStatus jAppend(NlpHostJournal* j, NlpHostJournal* other, int64_t one, void* last) {
  self(j)->entries.push_back(
      {Entry::Append, one, static_cast<int64_t>(reinterpret_cast<uintptr_t>(other)),
       static_cast<int64_t>(reinterpret_cast<uintptr_t>(last)), ""});
  return 0;
}

void* jSelf(NlpHostJournal* j) { return j; }

NlpHostJournal* createJournal(NlpHostServices*, const NlpHostAttr10* attr, int64_t,
                              const char* name) {
  Host* h = gHost;
  if (h->failJournal) return nullptr;
  h->journalAttrs.emplace_back(attr->w, attr->w + 10);
  return &h->makeJournal(name)->iface;
}

// ---- siblings ----------------------------------------------------------------------------
struct Source {
  NlpHostMsgSource iface;
};

void extRelease(NlpHostExtension* e) {
  gHost->extensionsLive--;
  delete e;
}

NlpHostStatus tuneStamp(NlpHostExtension*, uint64_t* stamp15) {
  gHost->tuneStamps++;
  for (int i = 0; i < 15; i++) stamp15[i] = 100 + i;
  return gHost->tuneStampStatus;
}

NlpHostStatus tuneDiff(NlpHostExtension*, const uint64_t*, const uint64_t*, uint64_t* out2) {
  out2[0] = gHost->tuneDiff[0];
  out2[1] = gHost->tuneDiff[1];
  return 0;
}

void sourceDestroy(NlpHostMsgSource* s) {
  gHost->extensionsLive--;
  delete reinterpret_cast<Source*>(s);
}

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
  std::u16string n(name, static_cast<size_t>(length));
  if (gHost->failLoads.count(n)) return nullptr;
  NlpHostExtension* e = new NlpHostExtension{};
  e->release = extRelease;
  if (n == u"zvtune") {
    e->ops[NLP_TUNE_STAMP - 3] = reinterpret_cast<void*>(tuneStamp);
    e->ops[NLP_TUNE_DIFF - 3] = reinterpret_cast<void*>(tuneDiff);
  } else if (n == u"zvtexts2") {
    e->ops[NLP_TEXTS_CREATE_SOURCE - 3] = reinterpret_cast<void*>(createSource);
  } else {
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
    if (r->handler(t, r->frame, static_cast<int64_t>(status)) == 2) return;
  }
}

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

void* taskPush(NlpHostTask* t, NlpHostExcHandler handler, NlpExcFrame* frame, int64_t) {
  if (gHost->failPush) return nullptr;
  Task::Reg* r = new Task::Reg{handler, frame};
  tself(t)->handlers.push_back(r);
  return r;
}

void taskResume(NlpHostTask*, void* jump) { throw NlpHostResume{jump}; }

NlpHostStatus taskWait(NlpHostTask* t, int64_t, void**, int32_t* outIndex, uint8_t, int64_t) {
  tself(t)->waits++;
  if (outIndex) *outIndex = 0;
  return 0;
}

NlpHostTask* currentTaskFn(NlpHostServices*) {
  if (gHost->noTask) return nullptr;
  if (gHost->stopTaskOn) return &gHost->stopTask.iface;
  return &currentTask()->iface;
}

// ---- options: "host.cpucorecount" only -------------------------------------------------
bool isCoreCount(const char* name, int64_t length) {
  return length == 17 && std::strncmp(name, "host.cpucorecount", 17) == 0;
}

uint8_t optionExists(NlpHostServices*, const char* name, int64_t length) {
  return gHost->coreCount >= 0 && isCoreCount(name, length);
}

NlpHostStatus nameValueGet(NlpHostServices*, const char* name, int64_t length, int32_t type,
                           void* value, int64_t* size) {
  if (gHost->coreCount < 0 || !isCoreCount(name, length)) return NLP_HOST_NAME_NOT_FOUND;
  ++gHost->nameValueReads;
  if (type != NLP_NV_INT64 || !size || *size != 8) return NLP_HOST_TYPE_MISMATCH;
  std::memcpy(value, &gHost->coreCount, 8);
  return 0;
}

// ---- system -------------------------------------------------------------------------------
NlpHostStatus systemService(int32_t code, void* buffer, uint32_t flags) {
  Host* h = gHost;
  if (code == 16 && flags == 0x10800000u) {
    double* r = static_cast<double*>(buffer);
    double v = 0.0;
    if (!h->clockReads.empty()) {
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
    std::memset(buffer, 0, 25 * 8);
    return 0;
  }
  return NLP_HOST_NO_TASK;
}

void tracebackWalk(NlpHostServices*, void*, NlpHostTracebackLineFn fn, void* data) {
  for (const std::string& l : gHost->tracebackLines) fn(l.c_str(), data);
}

void readTimer(uint32_t* out2) {
  out2[0] = gHost->timer[0];
  out2[1] = gHost->timer[1];
}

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
  systemOps.tracebackWalk = tracebackWalk;
  systemOps.readTimer = readTimer;
  system.ops = &systemOps;
  table.system = &system;
  defaultJournal = makeJournal("default");
  liveJournals.erase(defaultJournal);
  table.defaultJournal = &defaultJournal->iface;
  nlpHostServices = &table;
  Task* t = currentTask();
  for (Task::Reg* r : t->handlers) delete r;
  t->handlers.clear();
  t->iface.hasTraceback = 0;
}

Host::~Host() {
  for (NlpHostPool* p : std::set<NlpHostPool*>(livePools)) p->destroy(p);
  for (Journal* j : allJournals) delete j;
  nlpHostServices = nullptr;
  gHost = nullptr;
}

void Host::requestStop(int32_t v) {
  stopTaskOn = true;
  stopTask.iface.stateWord = v;
}

Host* host() { return gHost; }

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

std::string format(const char16_t* fmt, va_list args) {
  va_list ap;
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
    while (*p == u'h' || *p == u'l' || *p == u'L') {
      if (*p == u'h') narrowArg = true;
      p++;
    }
    std::string piece;
    char buf[512];
    switch (*p) {
      case u'z':  // level prefix: no argument, no output
        continue;
      case u'd':
      case u'i':
        std::snprintf(buf, sizeof buf, "%d", va_arg(ap, int));
        piece = buf;
        break;
      case u'u':
      case u'x':
        std::snprintf(buf, sizeof buf, *p == u'u' ? "%u" : "%x", va_arg(ap, unsigned));
        piece = buf;
        break;
      case u'g':
      case u'e':
      case u'f': {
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
          if (prec >= 0) {
            piece.assign(s, static_cast<size_t>(prec));
          } else {
            piece = s ? s : "(null)";
          }
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          std::u16string w;
          if (prec >= 0) {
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
