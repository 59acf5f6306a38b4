// HostMessages.cpp - lookup and rendering of catalogue messages.  The texts
// live in HostMessageTable.cpp, sorted by id.
#include "host/HostMessages.h"

#include <algorithm>

#include "host/HostFormat.h"
#include "host/HostMessageTable.h"

// Finds a message's format by binary search in the id-sorted table, then renders it with the
// caller's argument list. A table out of order would make existing ids look unknown.
const char16_t* hostMessageFormat(int64_t id) {
  const HostMessageText* begin = hostMessageTable;
  const HostMessageText* end = hostMessageTable + hostMessageTableSize;
  const HostMessageText* it = std::lower_bound(
      begin, end, id, [](const HostMessageText& m, int64_t v) { return m.id < v; });
  // lower_bound stops at the first id not below the one sought: with ids 10 and 20, a search for
  // 15 stops at 20, so the id must still be compared.
  return (it != end && it->id == id) ? it->format : nullptr;
}

bool hostMessageRender(int64_t id, va_list args, std::u16string& out) {
  const char16_t* fmt = hostMessageFormat(id);
  if (!fmt) return false;
  hostFormatV(fmt, -1, args, out);
  return true;
}

void hostMessageRenderOrId(int64_t id, va_list args, std::u16string& out) {
  if (hostMessageRender(id, args, out)) return;
  out += hostFormat(u"Message 0x%08llx (no catalogue text; arguments not shown).",
                    static_cast<unsigned long long>(id));
}

int64_t hostMessageCount() { return static_cast<int64_t>(hostMessageTableSize); }
int64_t hostMessageIdAt(int64_t i) { return hostMessageTable[i].id; }
