// nlpReturnZero.h - the do-nothing callback shared by the subsystems.
//
// nlpReturnZero<Args...> takes any argument list, looks at none of it,
// changes nothing and returns 0.  It fills method-table slots that a
// generator or a method does not support (stream numbers, second keys,
// radius rules), so every slot still holds a function of its exact type:
//   table->setSubkeyU32 = nlpReturnZero<void*, uint32_t>;
#pragma once

#include <cstdint>

template <typename... Args>
int32_t nlpReturnZero(Args...) {
  return 0;
}
