// The text layer, for any bytes: never a crash, and
//   - the decoder takes exactly the valid UTF-8 sequences, and what it takes encodes
//     back to the same bytes;
//   - the line reader gives the same lines however its input is cut into pieces, and
//     the same as a plain split;
//   - a name written in the line format reads back as the same bytes, and a quoted
//     line holds no control byte;
//   - folding letter case twice is folding it once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/case_fold.h"
#include "text/line_reader.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Gives its text `piece` bytes at a time.
class Pieces final : public delver::text::ByteSource {
 public:
  Pieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t Read(char* buffer, std::size_t size, int& /*error*/) override {
    const std::size_t n = std::min(std::min(size, piece_), text_.size());
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// The lines of `text` by the plain rule: LF-ended, one CR before it dropped, a mark
// before the first line dropped, a last line without LF kept.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> lines;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  namespace t = delver::text;

  std::string again;
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    const char32_t c = t::DecodeUtf8(text, i, n);
    Check(n >= 1 && i + n <= text.size());
    Check((c >= t::kInvalidByte) == (t::Utf8Length(text.substr(i)) == 0));
    if (c < t::kInvalidByte) {
      t::AppendUtf8(again, c);
    } else {
      again += text[i];
    }
  }
  Check(again == text);

  Pieces source(text, piece);
  t::LineReader reader(source, t::LineEnd::kText);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line) == t::LineReader::Result::kLine) lines.emplace_back(line);
  Check(lines == Split(text));

  for (const bool backslash_separates : {false, true}) {
    const std::string quoted = t::QuoteLine(text, backslash_separates);
    if (quoted == text) continue;
    std::string back;
    Check(t::Unquote(quoted, back) == t::QuoteError::kNone || text.find('\0') != text.npos);
    if (text.find('\0') == text.npos) Check(back == text);
    for (const char c : quoted) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }

  const delver::PathText name(text.begin(), text.end());
  const delver::PathText folded = t::FoldName(name);
  Check(t::FoldName(folded) == folded);
  return 0;
}
