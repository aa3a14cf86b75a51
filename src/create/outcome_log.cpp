/*
 * Writes a walker's outcomes into a byte string and reads them back in the same order. Each entry
 * is a tag byte; a system refusal adds its domain and number, then come base-128 numbers for the
 * depth or a part's number, and a named entry adds its length and raw characters. TextCursor
 * rebuilds path texts from those entries: it cuts the destination text back at separators to the
 * parent's depth and appends the name. DirectOutcomes sends each outcome through the cursor into
 * the report straight away. Entries must be told in their order, since each is read against the
 * cursor's current depth.
 */
#include "create/outcome_log.h"

#include <cstring>

namespace delver {

namespace outcome_code {

namespace {

// The tag byte: the kind (2 bits), the side, whether the subtree is left out, and the
// status's kind (4 bits); a system refusal adds its domain and number.
constexpr unsigned kSideBit = 1u << 2;
// Bits 0 and 1 hold the kind, and the status's code starts at bit 4.
constexpr unsigned kLeftOutBit = 1u << 3;
constexpr unsigned kCodeShift = 4;

// The low seven bits go first, and the high bit marks that more bytes follow: 300 is written as
// 0xAC, 0x02.
void PutNumber(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// `in` must hold, at `pos`, a whole number as PutNumber wrote it; `pos` ends past its last byte.
std::uint64_t TakeNumber(const std::string& in, std::size_t& pos) {
  std::uint64_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[pos++]);
    n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

}  // namespace

void PutOutcome(std::string& out, Side side, std::size_t depth, PathView name, const Status& status,
                bool left_out) {
  // The code is shifted into the high four bits of an eight-bit tag.
  static_assert(Status::kCaseTwin < 16, "a status kind takes four bits of the tag");
  unsigned tag = name.empty() ? kAtDepth : kNamed;
  if (side == Side::kSource) tag |= kSideBit;
  if (left_out) tag |= kLeftOutBit;
  tag |= static_cast<unsigned>(status.code) << kCodeShift;
  out.push_back(static_cast<char>(tag));
  if (status.code == Status::kSystem) {
    out.push_back(static_cast<char>(status.domain));
    PutNumber(out, status.error);
  }
  PutNumber(out, depth);
  if (!name.empty()) {
    PutNumber(out, name.size());
    // The length counts units, not bytes: a UTF-16 name takes two bytes for each one.
    out.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(PathChar));
  }
}

void PutExcluded(std::string& out) { out.push_back(static_cast<char>(kExcluded)); }

// Told as an excluded folder's tag with the side bit, which an exclusion never has.
void PutSettled(std::string& out, std::uint64_t number, std::size_t depth) {
  // kSettled (4) does not fit in the two kind bits, so TakeEntry reads this pair as kSettled.
  out.push_back(static_cast<char>(kExcluded | kSideBit));
  PutNumber(out, number);
  PutNumber(out, depth);
}

void PutPart(std::string& out, std::uint64_t number, std::size_t depth) {
  out.push_back(static_cast<char>(kGiven));
  PutNumber(out, number);
  PutNumber(out, depth);
}

void TakeEntry(const std::string& in, std::size_t& pos, Entry& entry, PathText& name) {
  const unsigned tag = static_cast<unsigned char>(in[pos++]);
  entry.kind = static_cast<Kind>(tag & 3u);
  if (entry.kind == kExcluded && (tag & kSideBit) != 0) entry.kind = kSettled;
  if (entry.kind == kExcluded) return;
  if (entry.kind == kGiven || entry.kind == kSettled) {
    entry.number = TakeNumber(in, pos);
    entry.depth = static_cast<std::size_t>(TakeNumber(in, pos));
    return;
  }
  entry.side = (tag & kSideBit) != 0 ? Side::kSource : Side::kDestination;
  entry.left_out = (tag & kLeftOutBit) != 0;
  // Reset so that a domain and error from an earlier entry do not carry over.
  entry.status = Status();
  entry.status.code = static_cast<Status::Code>(tag >> kCodeShift);
  if (entry.status.code == Status::kSystem) {
    entry.status.domain = static_cast<Status::Domain>(in[pos++]);
    entry.status.error = static_cast<std::uint32_t>(TakeNumber(in, pos));
  }
  entry.depth = static_cast<std::size_t>(TakeNumber(in, pos));
  if (entry.kind == kNamed) {
    const auto length = static_cast<std::size_t>(TakeNumber(in, pos));
    // Copied out: the characters need not be aligned in the buffer.
    name.resize(length);
    std::memcpy(name.data(), in.data() + pos, length * sizeof(PathChar));
    pos += length * sizeof(PathChar);
  } else {
    name.clear();
  }
}

}  // namespace outcome_code

TextCursor::TextCursor(PathView src, PathView dst, PathChar separator, bool relative)
    : src_(src), dst_(dst), dst_start_(dst.size()), separator_(separator), relative_(relative) {}

// Steps up one separator per level from depth_ to `depth`, never above the top's text. "/d/a/b"
// with "/d" as top and depth_ 2 gives "/d" for depth 0.
std::size_t TextCursor::LengthAt(std::size_t depth) const {
  std::size_t length = dst_.size();
  for (std::size_t d = depth_; d > depth && length > dst_start_; --d) {
    const std::size_t sep = PathView(dst_).substr(0, length).rfind(separator_);
    // The first name of a relative text has no separator before it.
    length = sep == PathView::npos || sep < dst_start_ ? dst_start_ : sep;
  }
  return length;
}

const PathText& TextCursor::Move(const outcome_code::Entry& entry, PathView name) {
  // In failures-only mode no way down is kept: `name` is already the path below the top, and every
  // outcome that is not a failure gets an empty text.
  if (!every_path_) {
    told_.clear();
    if (!IsFailure(entry.status, entry.left_out)) return told_;
    told_.assign(entry.side == Side::kSource ? PathView(src_)
                                             : PathView(dst_).substr(0, dst_start_));
    if (!name.empty()) {
      if (!relative_ || !told_.empty()) told_ += separator_;
      told_ += name;
    }
    return told_;
  }
  const std::size_t depth = entry.depth;
  if (entry.kind == outcome_code::kNamed) {
    // With "/d/a/b" at depth 2, a folder "c" at depth 2 cuts back to "/d/a" and becomes "/d/a/c".
    dst_.resize(LengthAt(depth - 1));
    // The same name continues both texts: the tree is reproduced name for name. A
    // relative text takes no separator before its first name (both start empty).
    if (!relative_ || !dst_.empty()) dst_ += separator_;
    dst_ += name;
  } else {
    dst_.resize(LengthAt(depth));
  }
  depth_ = depth;
  // A source outcome gets the source's top followed by the destination's names below its top.
  if (entry.side != Side::kSource) return dst_;
  told_ = src_;
  told_.append(PathView(dst_).substr(dst_start_));
  return told_;
}

void TellOutcome(Report& report, CreationSink* sink, const outcome_code::Entry& entry,
                 PathView path) {
  if (entry.left_out) {
    RecordFailure(report, sink, path, entry.status, true);
  } else {
    Record(report, sink, path, entry.status);
  }
}

void DirectOutcomes::Add(Side side, std::size_t depth, PathView name, const Status& status,
                         bool left_out) {
  outcome_code::Entry entry;
  entry.kind = name.empty() ? outcome_code::kAtDepth : outcome_code::kNamed;
  entry.side = side;
  entry.depth = depth;
  entry.status = status;
  entry.left_out = left_out;
  TellOutcome(report_, sink_, entry, cursor_.Move(entry, name));
}

void DirectOutcomes::AddSettled(std::shared_ptr<FolderDebt> debt, std::size_t depth) {
  // A debt settled without failure tells nothing.
  if (debt->settled().ok()) return;
  // Every-path mode continues the way down by the folder's name; failures-only mode needs its
  // whole path below the top.
  Add(Side::kDestination, depth, cursor_.every_path() ? debt->name() : debt->path(),
      debt->settled(), false);
}

}  // namespace delver
