// HostFormat.h - the host's wide-printf dialect and UTF-8/UTF-16 conversion.
//
// The library writes its diagnostic lines as UTF-16 printf formats in the
// host's dialect.  hostFormatV renders one such format with its va_list into
// a UTF-16 string.  The dialect:
//   flags  - + blank # 0, and B ("best fit": a %g that is wider than its
//          field is printed with fewer digits until it fits)
//   width  digits or * (an int argument; negative = left-justified)
//   precision  .digits or .* (an int argument); both are capped at 100000
//   length h (narrow for s/S/c/C, short for integers), l (wide for s/S/c/C,
//          32-bit for integers, as on the original platform), ll, I64, q, j,
//          t (64-bit integers), L (ignored for doubles)
//   d i    signed integer (int32 unless a 64-bit length is given)
//   u x X o  unsigned integer (same widths)
//   c C    one character: UTF-16 unit (int argument), %hc a narrow char
//   s S    text: UTF-16 (char16_t*) unless h is given (%hs narrow UTF-8);
//          the precision limits the units (bytes for narrow text) read, so
//          "%.*hs" never reads past its count; null prints "(null)"
//   e E f F g G a A  double; a double whose top 16 bits are all ones is the
//          host's missing value and prints as "." in its field
//   p      pointer
//   z      an empty field: consumes no argument; "%3z" and "%-3z" give
//          three blanks of indentation, "%z" nothing
//   %      a percent sign
// Unknown conversions are copied as they stand and consume no argument.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "nlp_host.h"

// Renders `fmt` (length in units; negative = up to the terminating zero)
// with `args` (not consumed: the function works on its own va_copy) and
// appends the text to `out`.
void hostFormatV(const char16_t* fmt, int64_t fmtLength, va_list args, std::u16string& out);

// Convenience form for host code and tests.
std::u16string hostFormat(const char16_t* fmt, ...);

// UTF-8 (at most `length` bytes, stopping early at a zero byte) to UTF-16;
// invalid sequences become U+FFFD.
std::u16string hostUtf8ToUtf16(const char* text, size_t length);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string hostUtf16ToUtf8(const std::u16string& text);
// Length of a zero-terminated UTF-16 text; 0 for null.
size_t hostU16Len(const char16_t* text);

// Copies `text` into a caller buffer of `capacity` units, terminated when
// capacity > 0; stores the units copied (without the terminator) through
// `outLength` when not null; answers 0x803fc0c9 when the text was cut.
NlpHostStatus hostCopyText(const std::u16string& text, char16_t* buffer, int64_t capacity,
                           int64_t* outLength);
