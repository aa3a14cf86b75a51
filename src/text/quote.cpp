/*
 * Writes a path as one list line and reads a quoted line back. QuoteLine keeps the text as it is
 * unless NeedsQuotes finds a reason, then escapes it one decoded character at a time. Unquote
 * turns the escapes back into bytes. Both directions share kLetters and kControls, which are
 * paired by position.
 */
#include "text/quote.h"

#include "text/utf8.h"

namespace delver::text {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A character written as the octal escapes of its bytes even though it is valid UTF-8.
bool IsHidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool IsSeparatorHere(char c, bool backslash_separates) {
  return c == '/' || (backslash_separates && c == '\\');
}

bool NeedsQuotes(std::string_view path, bool backslash_separates) {
  if (path.empty()) return false;
  if (path.front() == '#' || path.front() == '"') return true;
  // What a plain line would take for a drive ("C:", "C:/x").
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // C:x stays plain: only a letter and colon followed by nothing or a separator count as a drive.
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':' &&
      (path.size() == 2 || path[2] == '/' || path[2] == '\\')) {
    return true;
  }
  for (std::size_t i = 0, n = 0; i < path.size(); i += n) {
    const char32_t c = DecodeUtf8(path, i, n);
    if (c < 0x20 || c == 0x7F || c == '"' || c >= kInvalidByte || IsHidden(c)) return true;
    if (c == '\\' && !backslash_separates) return true;
    // A blank at either end of a name.
    if (IsBlank(path[i])) {
      // Blanks are ASCII, so path[i] is the whole character here. Example: in a /b the blank ends
      // the name a and forces quotes.
      const bool starts = i == 0 || IsSeparatorHere(path[i - 1], backslash_separates);
      const bool ends = i + 1 == path.size() || IsSeparatorHere(path[i + 1], backslash_separates);
      if (starts || ends) return true;
    }
  }
  return false;
}

// The byte's three octal digits, highest first: 0xE9 = 233 = 3·64 + 5·8 + 1 gives \351.
void Octal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// Indexed together: the letter at position k escapes the control at position k, so t at position 2
// stands for tab.
constexpr std::string_view kLetters = "abtnvfr";
constexpr std::string_view kControls = "\a\b\t\n\v\f\r";

}  // namespace

std::string QuoteLine(std::string_view path, bool backslash_separates) {
  if (!NeedsQuotes(path, backslash_separates)) return std::string(path);
  std::string out = "\"";
  for (std::size_t i = 0, n = 0; i < path.size(); i += n) {
    const char32_t c = DecodeUtf8(path, i, n);
    const auto byte = static_cast<unsigned char>(path[i]);
    // Checked first, so a tab becomes \t rather than \011. The c < 0x80 test keeps a longer
    // character's lead byte from matching.
    if (const std::size_t k = kControls.find(path[i]); c < 0x80 && k != std::string_view::npos) {
      out += '\\';
      out += kLetters[k];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += path[i];
    } else if (c < 0x20 || c == 0x7F || c >= kInvalidByte) {
      Octal(out, byte);
    } else if (IsHidden(c)) {
      // Every byte of the character is escaped, so U+200E becomes three octal escapes.
      for (std::size_t k = 0; k < n; ++k) Octal(out, static_cast<unsigned char>(path[i + k]));
    } else {
      out.append(path.substr(i, n));
    }
  }
  out += '"';
  return out;
}

QuoteError Unquote(std::string_view line, std::string& out) {
  out.clear();
  // Starts at 1 because the line begins with the opening quote. The first unescaped quote closes
  // the text, and that is a success only at the line's very end.
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return i + 1 == line.size() ? QuoteError::kNone : QuoteError::kAfterClose;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == line.size()) return QuoteError::kUnclosed;
    const char e = line[i];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (const std::size_t k = kLetters.find(e); k != std::string_view::npos) {
      out += kControls[k];
    } else if (e >= '0' && e <= '3' && i + 2 < line.size() && line[i + 1] >= '0' &&
               line[i + 1] <= '7' && line[i + 2] >= '0' && line[i + 2] <= '7') {
      // The first digit is limited to 0–3, so the value is at most 0377 = 255 and fits in a byte.
      const int value = ((e - '0') << 6) | ((line[i + 1] - '0') << 3) | (line[i + 2] - '0');
      if (value == 0) return QuoteError::kNulEscape;
      out += static_cast<char>(value);
      i += 2;
    } else {
      return QuoteError::kBadEscape;
    }
  }
  return QuoteError::kUnclosed;
}

}  // namespace delver::text
