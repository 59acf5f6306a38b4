// HostOptions.h - the host's typed name/value option store (services
// positions 13, 14, 15).
//
// Names are narrow texts compared exactly.  A value has one type: 2 double,
// 3 64-bit integer, 4 UTF-16 text.  A read of a missing name answers
// 0x803fc26a; a read with another type, or a write that would change the
// type of an existing option, answers 0x803fc264 (type mismatch).  A text
// read copies what fits and answers 0x803fc0c9 when it was cut; the size
// word returns the value's full size in bytes.  "host.cpucount" (logical
// processors) and "host.cpucorecount" (physical cores) are set from the
// machine as 64-bit integers and may be overwritten.
#pragma once

#include <cstdint>
#include <string>

#include "nlp_host.h"

uint8_t hostOptionExists(NlpHostServices* svc, const char* name, int64_t length);
NlpHostStatus hostNameValueGet(NlpHostServices* svc, const char* name, int64_t length,
                               int32_t type, void* value, int64_t* size);
NlpHostStatus hostNameValueSet(NlpHostServices* svc, const char* name, int64_t length,
                               int32_t one, int32_t type, const void* value, int64_t size,
                               int64_t zero1, int64_t zero2);

// Host-side helpers (tests, the command-line program).
void hostOptionSetInt(const std::string& name, int64_t value);
void hostOptionSetDouble(const std::string& name, double value);
void hostOptionSetText(const std::string& name, const std::u16string& value);
void hostOptionRemove(const std::string& name);
// Back to the machine defaults: only "host.cpucount" and "host.cpucorecount".
void hostOptionsReset();
