// rngOptions.h - method selection, host options and the message gate.
//
// The library has no configuration of its own: everything comes from host
// options read through the name/value services of the host services table
// (option names are narrow text, values typed).  Every message of the library
// is a host catalogue number issued through rngMessage, which applies a
// severity override, a shown-level threshold and two message budgets kept in
// host options.
#pragma once

#include <cstdint>

#include "nlp_messages.h"

struct RngMethod;

// Fills table with the method named by text (UTF-16 when flags has 0x1, else
// narrow; length < 0 measures it; null = none, then the option
// "OSENV.QEX_RNG_METHOD" names it, else MTHYBRID).  Returns 0, 0x8c7fe80b
// (keyword unknown or longer than 15: MTHYBRID built) or 0x8c7fe80c (RDRAND
// not offered: MTHYBRID built).  A null table returns 0 and builds nothing.
int32_t rngSelectMethod(const void* text, int64_t length, RngMethod* table, uint64_t flags);

// Issues host catalogue message id through the host's default journal when
// the gate lets it pass.  Arguments after id are the message's own.  Returns
// 0 when the message was suppressed or issued, else the journal's status.
int32_t rngMessage(int32_t severity, uint32_t id, ...);

// Reads a text option into buffer (capacity in UTF-16 units, terminator
// included); returns its length in units, 0 when absent or unreadable.
int32_t zvnrtget(const char* name, int32_t nameLength, char16_t* buffer, int32_t capacity);

// Reads a double option; dflt when absent or unreadable.
double zvnrdget(const char* name, int32_t nameLength, double dflt);

// Takes one unit from the message budget held in the option and returns what
// is left (-1 once exhausted); dflt, unchanged, when the option is absent.
int64_t zvnrlimit(const char* name, int32_t nameLength, int64_t dflt);

// Maps a text option through a keyword list: after dflt come pairs
// (const char16_t* keyword, int value), ended by a null keyword.  Returns the
// value of the first keyword equal to the upper-cased, right-trimmed option
// value; dflt when absent or empty; dflt and message 0x8c7fe8c9 (the option
// is emptied) when the value is not in the list.
int32_t zvnrlook(const char* name, int32_t nameLength, int32_t dflt, ...);

// UTF-16 helpers.
int32_t rngTextToWide(const char* text, int32_t length, char16_t* wide);
void rngWStrUpperInPlace(char16_t* text, int32_t length);
bool rngWStrEqualNoCase(const char16_t* a, int32_t la, const char16_t* b, int32_t lb);
int32_t rngWStrLenTrim(const char16_t* text, int32_t length);
char16_t rngUpperBuiltin(char16_t c);

// Fills the processor-description record (NlpHostCpuRecord) through the
// host's system service; 0 or the host's status.
uint32_t rngHostCpuRecord(void* record);

// Message ids and statuses of the library: RNG_ST_*, RNG_MSG_* in nlp_messages.h.
