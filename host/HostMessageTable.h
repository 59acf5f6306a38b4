// HostMessageTable.h - the catalogue's data: one format per message id,
// sorted by id (checked by the host tests).
#pragma once
#include <cstddef>
#include <cstdint>

struct HostMessageText {
  int64_t id;
  const char16_t* format;
};

extern const HostMessageText hostMessageTable[];
extern const size_t hostMessageTableSize;
