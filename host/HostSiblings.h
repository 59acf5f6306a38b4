// HostSiblings.h - the sibling extensions the host loads by wide name
// (services position 9): "zvtune", "zvtexts2" and "zvhelix".
//
// zvtune (its handle's positions):
//   14 stamp (ext, stamp of 15 words) -> status: word 0 the stamp size (15),
//      words 3-4 the process CPU time (seconds, nanoseconds), words 5-6 the
//      monotonic wall clock (seconds, nanoseconds).
//   15 elapsed (ext, later stamp from its word 3, earlier stamp from its
//      word 3, out pair of uint64) -> status: the process CPU time between
//      the two as whole seconds and millionths.
// zvtexts2: position 11 creates a message source (ext, record {flag, journal
//   self value}, 0, 1, 0, 0) -> source or null; the source's position 0
//   destroys it, position 1 renders a catalogue message (source, journal, id,
//   buffer, capacity, out length, va_list) -> status.
// zvhelix: position 3 creates a vector-provider instance (HostHelix.h).
// Names compare exactly; any other name loads nothing (null).
#pragma once

#include <string>

#include "nlp_host.h"

NlpHostExtension* hostLoadExtension(NlpHostServices* svc, const char16_t* name, int64_t length,
                                    int64_t zero);

// Test switches: make loads of a sibling fail (true) or succeed again.
void hostSiblingSetFail(const std::u16string& name, bool fail);
// Test switch: zvtune's stamp answers `status` (0 = normal).
void hostTuneSetStampStatus(NlpHostStatus status);
// Sibling handles and message sources alive, for leak tests.
int64_t hostSiblingLiveCount();
