/*
 * Cuts a ByteSource's bytes into lines through one growing buffer. Next searches buffer_ from
 * start_ for the end byte. When there is none yet, it calls Fill, which drops the bytes already
 * given and appends up to kPiece more. A returned view points into buffer_, so the next Fill may
 * invalidate it.
 */
#include "text/line_reader.h"

#include <cerrno>
#include <cstring>

namespace delver::text {

namespace {
constexpr std::size_t kPiece = 64 * 1024;
}  // namespace

std::size_t FileSource::Read(char* buffer, std::size_t size, int& error) {
  const std::size_t n = std::fread(buffer, 1, size, file_);
  // A short count alone is no error: only a zero count with the stream's error flag set reports
  // one, with EIO when errno is unset.
  if (n == 0 && std::ferror(file_)) error = errno != 0 ? errno : EIO;
  return n;
}

std::size_t TextSource::Read(char* buffer, std::size_t size, int& /*error*/) {
  const std::size_t n = size < text_.size() ? size : text_.size();
  if (n > 0) std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return n;
}

LineReader::LineReader(ByteSource& source, LineEnd end, LineLimits limits)
    : source_(source),
      end_(end == LineEnd::kNul ? '\0' : '\n'),
      text_(end == LineEnd::kText),
      limits_(limits) {}

bool LineReader::Fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kPiece);
  int error = 0;
  const std::size_t n = source_.Read(buffer_.data() + had, kPiece, error);
  buffer_.resize(had + n);
  if (error != 0) {
    error_ = error;
    return false;
  }
  if (n == 0) at_end_ = true;
  return true;
}

LineReader::Result LineReader::Next(std::string_view& line) {
  if (done_ != Result::kLine) return done_;
  // A CR before the LF is part of the ending, so a line may hold one byte more.
  const std::size_t longest = limits_.line_bytes + (text_ ? 1 : 0);
  std::size_t scanned = start_;
  for (;;) {
    const std::size_t end = buffer_.find(end_, scanned);
    // At the end of input, a last line without its end byte still counts, but an empty rest gives
    // kEnd.
    if (end != std::string::npos || (at_end_ && start_ < buffer_.size())) {
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      // number_ grows even on failure so that number() names the offending line: with lines = 2, a
      // third line gives kTooMany and number() 3.
      if (number_ >= limits_.lines) {
        ++number_;
        return done_ = Result::kTooMany;
      }
      ++number_;
      line = std::string_view(buffer_).substr(start_, stop - start_);
      start_ = end == std::string::npos ? buffer_.size() : end + 1;
      if (text_) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first_ && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      }
      first_ = false;
      if (line.size() > limits_.line_bytes) return done_ = Result::kTooLong;
      return Result::kLine;
    }
    if (at_end_) return done_ = Result::kEnd;
    // No end byte yet, and the rest already exceeds the limit (plus three bytes for a byte-order
    // mark before the first line), so reading stops before the buffer grows further.
    if (buffer_.size() - start_ > longest + (first_ ? 3 : 0)) {
      ++number_;
      return done_ = Result::kTooLong;
    }
    // Fill moves the unread bytes to offset 0, so this offset skips exactly the bytes already
    // searched.
    scanned = buffer_.size() - start_;
    if (!Fill()) {
      ++number_;
      return done_ = Result::kReadError;
    }
  }
}

}  // namespace delver::text
