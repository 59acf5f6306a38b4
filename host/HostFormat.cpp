// HostFormat.cpp - the host's wide-printf dialect (see HostFormat.h).
//
// Numbers are rendered by the C library's snprintf from a rebuilt narrow
// conversion directive and widened; texts and characters are handled
// here so that precision limits what is read.  Arguments are read from a
// va_copy of the caller's list.
#include "host/HostFormat.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Widths and precisions beyond this are taken as this (an argument of a
// '*' can be anything).
constexpr int kMaxField = 100000;

// Tests the top 16 bits, not std::isnan: a NaN with any other bit pattern there, such as 0x7ff8,
// is not the missing value and goes to the C library like any number. The bits are read through
// memcpy because a pointer cast would break the aliasing rules.
bool isMissing(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits >> 48) == 0xffffu;
}

// The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into a unit such
// as 0xff80.
void appendAscii(std::u16string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

// Pads `body` to `width` on the left (or right when leftAlign).
void appendField(std::u16string& out, const std::u16string& body, int width, bool leftAlign) {
  // The width > 0 test comes first, so an unset width (-1) is never cast to a huge size_t. A body
  // wider than its field is kept whole; width never cuts.
  size_t pad = (width > 0 && static_cast<size_t>(width) > body.size()) ? width - body.size() : 0;
  if (!leftAlign) out.append(pad, u' ');
  out += body;
  if (leftAlign) out.append(pad, u' ');
}

// One parsed conversion directive. A width or precision of -1 means none was given, which differs
// from 0: "%.0f" and "%f" print different digits.
struct Spec {
  std::string flags;  // "-+ #0" subset
  bool bestFit = false;
  int width = -1;
  int precision = -1;
  enum { LenNone, LenH, LenL, LenLL, LenBigL } len = LenNone;
  char conv = 0;
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Writes '*' values as plain digits, since hostFormatV has already fetched them, and leaves out B,
// which the C library does not know. The caller's length modifier replaces the parsed one, so it
// must match the type actually passed to formatNarrow.
std::string narrowSpec(const Spec& s, const char* lengthMod) {
  std::string f = "%" + s.flags;
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += "." + std::to_string(s.precision);
  f += lengthMod;
  f += s.conv;
  return f;
}

// printf-style formatting into a std::string. The format is a plain pointer:
// va_start on a reference parameter is undefined.
std::string formatNarrow(const char* spec, ...) {
  va_list ap;
  va_start(ap, spec);
  va_list ap2;
  // The measuring vsnprintf uses up ap, so the second pass that writes the text needs its own
  // copy, taken before the first call.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, spec, ap);
  va_end(ap);
  std::string s;
  // A negative n (a conversion error) and an empty result both give an empty string.
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), spec, ap2);
    s.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return s;
}

std::string formatDouble(Spec s, double v) {
  if (isMissing(v)) return std::string();  // caller prints "."
  std::string r = formatNarrow(narrowSpec(s, "").c_str(), v);
  if (s.bestFit && s.width > 0 && (s.conv == 'g' || s.conv == 'G')) {
    // Fewer significant digits until the number fits its field.
    int p = s.precision >= 0 ? s.precision : 6;
    // With width 6, 3.14159265 first prints as "3.14159" (7 characters); precision 5 gives
    // "3.1416", which fits. The loop ends at one digit, so a number that still does not fit is
    // printed too wide rather than cut.
    while (static_cast<int>(r.size()) > s.width && p > 1) {
      s.precision = --p;
      r = formatNarrow(narrowSpec(s, "").c_str(), v);
    }
  }
  return r;
}

}  // namespace

size_t hostU16Len(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Each pass decodes one sequence: the lead byte gives the length and first bits, and each
// continuation byte adds six more. Decoding stops at a zero byte even when length allows more.
std::u16string hostUtf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (!text) return out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length && s[i]) {
    unsigned c = s[i];
    uint32_t cp;
    size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; extra = 1; }
    else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; extra = 2; }
    else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; extra = 3; }
    else { out.push_back(0xfffd); ++i; continue; }
    bool ok = true;
    size_t k = 1;
    for (; ok && k <= extra; ++k) {
      if (i + k >= length || (s[i + k] & 0xc0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    // Besides broken sequences, this refuses surrogate code points, values above 0x10ffff and
    // overlong forms, where a value is written in more bytes than it needs.
    if (!ok || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
        (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) {
      out.push_back(0xfffd);
      // k counts the bytes accepted so far, so the byte that broke the sequence is decoded afresh.
      // For E2 82 41, k is 2: one U+FFFD comes out and 'A' is kept.
      i += (k > 1 ? k : 1);
      continue;
    }
    if (cp >= 0x10000) {
      // For U+1F600 the remainder is 0xf600; its upper ten bits give 0xd83d and its lower ten
      // 0xde00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

std::string hostUtf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] <= 0xdfff) {
      // Joins a high and a low surrogate into one code point; the extra ++i skips the low half,
      // which would otherwise be read again as unpaired.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if (cp >= 0xd800 && cp <= 0xdfff) {
      cp = 0xfffd;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

// Copies plain text through and parses each directive in the order flags, width, precision,
// length, conversion. Arguments must be fetched in that same order, and with the exact promoted
// type, or every later argument is misread. Null fmt leaves out untouched.
void hostFormatV(const char16_t* fmt, int64_t fmtLength, va_list args, std::u16string& out) {
  if (!fmt) return;
  size_t n = fmtLength < 0 ? hostU16Len(fmt) : static_cast<size_t>(fmtLength);
  va_list ap;
  va_copy(ap, args);
  size_t i = 0;
  while (i < n) {
    char16_t ch = fmt[i];
    if (ch != u'%') {
      out.push_back(ch);
      ++i;
      continue;
    }
    size_t start = i++;
    Spec s;
    // flags
    while (i < n) {
      char16_t f = fmt[i];
      if (f == u'-' || f == u'+' || f == u' ' || f == u'#' || f == u'0') {
        // A repeated flag is stored once, so a long run of flags cannot lengthen the rebuilt
        // directive.
        if (s.flags.find(static_cast<char>(f)) == std::string::npos) s.flags.push_back(static_cast<char>(f));
        ++i;
      } else if (f == u'B') {
        s.bestFit = true;
        ++i;
      } else {
        break;
      }
    }
    // width
    if (i < n && fmt[i] == u'*') {
      int w = va_arg(ap, int);
      if (w < 0) {
        if (!s.leftAlign()) s.flags.push_back('-');
        // INT32_MIN has no positive counterpart in an int, so it takes the cap instead of being
        // negated.
        w = w == INT32_MIN ? kMaxField : -w;
      }
      s.width = w > kMaxField ? kMaxField : w;
      ++i;
    } else {
      while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
        s.width = (s.width < 0 ? 0 : s.width) * 10 + (fmt[i] - u'0');
        // Capping after every digit keeps the next multiplication by ten within an int, however
        // many digits follow.
        if (s.width > kMaxField) s.width = kMaxField;
        ++i;
      }
    }
    // precision
    if (i < n && fmt[i] == u'.') {
      ++i;
      // A lone '.' means precision 0; a negative '*' argument below puts it back to "not given".
      s.precision = 0;
      if (i < n && fmt[i] == u'*') {
        int p = va_arg(ap, int);
        s.precision = p < 0 ? -1 : (p > kMaxField ? kMaxField : p);
        ++i;
      } else {
        while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
          s.precision = s.precision * 10 + (fmt[i] - u'0');
          if (s.precision > kMaxField) s.precision = kMaxField;
          ++i;
        }
      }
    }
    // length
    while (i < n) {
      char16_t l = fmt[i];
      if (l == u'h') { s.len = Spec::LenH; ++i; }
      else if (l == u'l') { s.len = (s.len == Spec::LenL) ? Spec::LenLL : Spec::LenL; ++i; }
      else if (l == u'q' || l == u'j' || l == u't') { s.len = Spec::LenLL; ++i; }
      else if (l == u'L') { s.len = Spec::LenBigL; ++i; }
      else if (l == u'I' && i + 2 < n && fmt[i + 1] == u'6' && fmt[i + 2] == u'4') { s.len = Spec::LenLL; i += 3; }
      else break;
    }
    if (i >= n) {  // dangling conversion: copy it
      out.append(fmt + start, n - start);
      break;
    }
    char16_t c = fmt[i++];
    s.conv = static_cast<char>(c);
    std::u16string body;
    switch (c) {
      case u'%':
        out.push_back(u'%');
        continue;
      case u'z':
        appendField(out, body, s.width, s.leftAlign());
        continue;
      case u'd':
      case u'i': {
        int64_t v = (s.len == Spec::LenLL) ? va_arg(ap, long long) : va_arg(ap, int);
        // A short arrives promoted to int, so it is read as int and then cut to 16 bits: 70000
        // under %hd prints 4464.
        if (s.len == Spec::LenH) v = static_cast<short>(v);
        // The value was widened to 64 bits above, so one "ll" directive serves every length.
        std::string r = formatNarrow(narrowSpec(s, "ll").c_str(), static_cast<long long>(v));
        appendAscii(out, r.data(), r.size());
        continue;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        uint64_t v = (s.len == Spec::LenLL) ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
        if (s.len == Spec::LenH) v = static_cast<unsigned short>(v);
        std::string r = formatNarrow(narrowSpec(s, "ll").c_str(), static_cast<unsigned long long>(v));
        appendAscii(out, r.data(), r.size());
        continue;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        double v = va_arg(ap, double);
        if (isMissing(v)) {
          // The missing value is padded here as text, so the 0 flag and the precision do not
          // affect its dot.
          appendField(out, u".", s.width, s.leftAlign());
        } else {
          std::string r = formatDouble(s, v);
          appendAscii(out, r.data(), r.size());
        }
        continue;
      }
      case u'p': {
        void* v = va_arg(ap, void*);
        // The pointer is rendered bare and padded afterwards, so only width and '-' apply to it.
        std::string r = formatNarrow("%p", v);
        std::u16string b(r.begin(), r.end());
        appendField(out, b, s.width, s.leftAlign());
        continue;
      }
      case u'c':
      case u'C': {
        int v = va_arg(ap, int);
        if (s.len == Spec::LenH) {
          char nc = static_cast<char>(v);
          // A single byte of 0x80 or more is not complete UTF-8 and becomes U+FFFD; a zero byte
          // gives an empty field.
          body = hostUtf8ToUtf16(&nc, 1);
        } else {
          body.push_back(static_cast<char16_t>(v));
        }
        appendField(out, body, s.width, s.leftAlign());
        continue;
      }
      case u's':
      case u'S': {
        if (s.len == Spec::LenH) {
          const char* t = va_arg(ap, const char*);
          if (!t) {
            body = u"(null)";
          } else {
            // strnlen stops at the precision, so counted text needs no terminator. The limit is in
            // bytes: a cut inside a multi-byte character yields U+FFFD at the end.
            size_t len = s.precision >= 0 ? strnlen(t, static_cast<size_t>(s.precision)) : std::strlen(t);
            body = hostUtf8ToUtf16(t, len);
          }
        } else {
          const char16_t* t = va_arg(ap, const char16_t*);
          if (!t) {
            body = u"(null)";
          } else {
            size_t len = 0;
            size_t cap = s.precision >= 0 ? static_cast<size_t>(s.precision) : SIZE_MAX;
            while (len < cap && t[len]) ++len;
            body.assign(t, len);
          }
        }
        appendField(out, body, s.width, s.leftAlign());
        continue;
      }
      default:
        // Copies everything from the '%' through the conversion character; scanning resumes right
        // after it.
        out.append(fmt + start, i - start);  // unknown: as it stands
        continue;
    }
  }
  va_end(ap);
}

std::u16string hostFormat(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string out;
  hostFormatV(fmt, -1, ap, out);
  va_end(ap);
  return out;
}

// One unit of capacity is kept for the terminator: "hello" into capacity 4 stores "hel", sets the
// length to 3 and reports truncation. A null buffer or zero capacity stores nothing, which counts
// as truncated unless the text is empty.
NlpHostStatus hostCopyText(const std::u16string& text, char16_t* buffer, int64_t capacity,
                           int64_t* outLength) {
  int64_t n = 0;
  if (buffer && capacity > 0) {
    n = static_cast<int64_t>(text.size());
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(buffer, text.data(), static_cast<size_t>(n) * sizeof(char16_t));
    buffer[n] = 0;
  }
  if (outLength) *outLength = n;
  return n < static_cast<int64_t>(text.size()) ? NlpHostStatus{NLP_HOST_TRUNCATED} : NlpHostStatus{0};
}
