// HostMessageTable.cpp - the texts of the host message catalogue, sorted by
// id.  Each text is a format in the host's dialect whose conversions match
// the arguments the library passes with the id.
#include "host/HostMessageTable.h"

const HostMessageText hostMessageTable[] = {
    {0x937fca58, u"The NLP solver is called."},
};
const size_t hostMessageTableSize = sizeof hostMessageTable / sizeof hostMessageTable[0];
