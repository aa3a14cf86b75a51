/*
 * Decodes and checks UTF-8 and UTF-16 by hand. Utf8Length validates one sequence, and DecodeUtf8,
 * IsUtf8 and DecodeChar all build on it.
 */
#include "text/utf8.h"

namespace delver::text {

std::size_t Utf8Length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // Lead bytes 0xC0 and 0xC1 would only start overlong two-byte forms, and 0xF5 and above would
  // pass U+10FFFF, so they reach the final else.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of s is invalid, not a shorter character.
  if (s.size() < length || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return length;
}

char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // Requires i < s.size(). Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9, while 0xE9 alone
  // gives kInvalidByte + 0xE9.
  n = Utf8Length(s.substr(i));
  if (n == 0) {
    n = 1;
    return kInvalidByte + b(0);
  }
  if (n == 1) return b(0);
  char32_t c = n == 2 ? (b(0) & 0x1Fu) : n == 3 ? (b(0) & 0x0Fu) : (b(0) & 0x07u);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(k) & 0x3Fu);
  return c;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t DecodeUtf16(std::u16string_view s, std::size_t i, std::size_t& n) {
  n = 1;
  const char32_t c = s[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    n = 2;
    // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t DecodeChar(PathView s, std::size_t i, std::size_t& n) {
#ifdef _WIN32
  // Windows path texts are wchar_t, 16 bits there, so they are read in place as UTF-16 units.
  const std::u16string_view units(reinterpret_cast<const char16_t*>(s.data()), s.size());
  return DecodeUtf16(units, i, n);
#else
  return DecodeUtf8(s, i, n);
#endif
}

}  // namespace delver::text
