#include "cli/terminal_text.h"

namespace delver::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void HexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// An ASCII character: a control written as an escape, anything else as it is.
void Ascii(std::string& out, unsigned char c, bool escape_backslash) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    case 0x1b:
      out += "\\e";
      return;
    case '\\':
      out += escape_backslash ? "\\\\" : "\\";
      return;
    default:
      if (c < 0x20 || c == 0x7f) {
        HexByte(out, c);
      } else {
        out += static_cast<char>(c);
      }
  }
}

// The length of the valid UTF-8 sequence at the start of `s` (shortest form, no
// surrogate, at most U+10FFFF), or 0 when it is not one.
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < length || b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  }
  return length;
}

// The bidirectional controls: a name holding one could show the rest of a line (its
// own letters, or the reason after it) in reverse order, "txt.exe" as "exe.txt".
bool IsBidiControl(char32_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// A character of U+0080 and above, already valid UTF-8: the C1 controls (U+0080 to
// U+009F, which some terminals obey as escape sequences) as their bytes' escapes, the
// bidirectional controls as \uHHHH.
void NonAscii(std::string& out, std::string_view utf8) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (utf8.size() == 2 && b(0) == 0xc2 && b(1) <= 0x9f) {
    for (char c : utf8) HexByte(out, static_cast<unsigned char>(c));
    return;
  }
  char32_t code = 0;
  if (utf8.size() == 2) code = ((b(0) & 0x1fu) << 6) | (b(1) & 0x3fu);
  if (utf8.size() == 3) code = ((b(0) & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
  if (IsBidiControl(code)) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xf];
    return;
  }
  out += utf8;
}

}  // namespace

std::string EscapeForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      Ascii(out, c, true);
      ++i;
      continue;
    }
    const size_t length = Utf8Length(bytes.substr(i));
    if (length == 0) {
      HexByte(out, c);
      ++i;
    } else {
      NonAscii(out, bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string EscapeForTerminal(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      Ascii(out, static_cast<unsigned char>(c), false);
      continue;
    }
    if (c >= 0xd800 && c <= 0xdfff) {
      const bool paired =
          c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff;
      if (!paired) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xf];
        continue;
      }
      c = 0x10000 + ((c - 0xd800) << 10) + (text[++i] - 0xdc00);
    }
    char utf8[4];
    size_t n = 0;
    if (c < 0x800) {
      utf8[n++] = static_cast<char>(0xc0 | (c >> 6));
    } else if (c < 0x10000) {
      utf8[n++] = static_cast<char>(0xe0 | (c >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    } else {
      utf8[n++] = static_cast<char>(0xf0 | (c >> 18));
      utf8[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    utf8[n++] = static_cast<char>(0x80 | (c & 0x3f));
    NonAscii(out, std::string_view(utf8, n));
  }
  return out;
}

std::string TerminalText(PathView path) {
#ifdef _WIN32
  return EscapeForTerminal(std::u16string(path.begin(), path.end()));
#else
  return EscapeForTerminal(std::string_view(path));
#endif
}

}  // namespace delver::cli
