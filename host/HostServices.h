// HostServices.h - the host services table handed to the library.
//
// hostServices() is the process's one table: every position the library
// reads is filled (see include/nlp_host.h).  Journal-line formatting
// (position 231) takes the record {journal, 0} and the caller's five values
// (wide format, format length in units or -1 for zero-terminated, wide
// buffer, capacity in units, out length), then 0 and the argument list; it
// writes the formatted text, terminated, into the buffer and answers
// 0x803fc0c9 when the text was cut.
#pragma once

#include "nlp_host.h"

NlpHostServices* hostServices();
// The default journal (position 26); it records, and prints to its sink.
NlpHostJournal* hostDefaultJournal();
