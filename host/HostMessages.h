// HostMessages.h - the host's message catalogue.
//
// Every host message id the library issues has a text here: a format in the
// host's wide-printf dialect (HostFormat.h) whose conversions match the
// arguments the library passes with that id.  Unknown ids are rendered as
// "Message 0x........" without their arguments: their types are unknown, so
// they cannot be read safely.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// The catalogue format of `id`, or null when the id is unknown.
const char16_t* hostMessageFormat(int64_t id);

// Renders message `id` with `args` (not consumed) and appends it to `out`;
// false (and nothing appended) when the id is unknown.
bool hostMessageRender(int64_t id, va_list args, std::u16string& out);

// As hostMessageRender, but an unknown id is rendered as its number.
void hostMessageRenderOrId(int64_t id, va_list args, std::u16string& out);

// Number of ids in the catalogue and the id at position i (for tests).
int64_t hostMessageCount();
int64_t hostMessageIdAt(int64_t i);
