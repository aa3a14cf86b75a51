// Lines of a list or a pattern file, read in pieces from a file, a pipe or a text, so
// that no input is ever held whole and no line can grow without bound:
//   kText   lines ended by LF or CRLF; a UTF-8 byte-order mark before the first line is
//           dropped; a last line without its LF is a line
//   kNul    entries ended by NUL, each taken exactly (CR and a byte-order mark are bytes
//           of a name there)
// A line longer than the limit, or more lines than the limit, ends the reading with
// the line's number; so does a read error, with its error number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace delver::text {

// Where the bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: how many, 0 at the end. A failure sets `error`.
  virtual std::size_t Read(char* buffer, std::size_t size, int& error) = 0;
};

// An open file (standard input included); it is not closed here.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::size_t Read(char* buffer, std::size_t size, int& error) override;

 private:
  std::FILE* file_;
};

// A text in memory (tests, the fuzzer, a pattern given on the command line).
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t Read(char* buffer, std::size_t size, int& error) override;

 private:
  std::string_view text_;
};

enum class LineEnd : std::uint8_t { kText, kNul };

struct LineLimits {
  std::size_t line_bytes = 256 * 1024;  // far above any path a system takes
  std::uint64_t lines = 100'000'000;    // an endless input ends here, not in memory
};

class LineReader {
 public:
  enum class Result : std::uint8_t { kLine, kEnd, kTooLong, kTooMany, kReadError };

  LineReader(ByteSource& source, LineEnd end, LineLimits limits = {});

  // The next line, without its ending; valid until the next call. After anything but
  // kLine every further call gives the same result.
  Result Next(std::string_view& line);
  // The number of the line just given, or of the one that failed (from 1).
  std::uint64_t number() const { return number_; }
  int error() const { return error_; }

 private:
  bool Fill();

  ByteSource& source_;
  char end_;
  bool text_;
  LineLimits limits_;
  std::string buffer_;     // bytes read and not yet given
  std::size_t start_ = 0;  // where the next line starts in buffer_
  std::uint64_t number_ = 0;
  bool at_end_ = false;
  bool first_ = true;
  Result done_ = Result::kLine;  // kLine while reading goes on
  int error_ = 0;
};

}  // namespace delver::text
