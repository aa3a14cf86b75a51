#include "cli/terminal_text.h"

#include "text/utf8.h"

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
  std::size_t n = 0;
  const char32_t code = text::DecodeUtf8(utf8, 0, n);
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
    const size_t length = text::Utf8Length(bytes.substr(i));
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

std::string EscapeForTerminal(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c < 0x80) {
      Ascii(out, static_cast<unsigned char>(c), false);
      continue;
    }
    if (c >= 0xd800 && c <= 0xdfff) {
      size_t n = 0;
      c = text::DecodeUtf16(units, i, n);
      if (n == 1) {
        // An unpaired surrogate: no UTF-8 form, shown by its value.
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xf];
        continue;
      }
      ++i;
    }
    std::string utf8;
    text::AppendUtf8(utf8, c);
    NonAscii(out, utf8);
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
