/*
 * Excludes folders by gitignore-like patterns, answering the TreeFilter questions one name at a
 * time. A pattern without a separator tests each name alone, at any depth, through a map of
 * literal names or a list of globs; a pattern with one is split into levels, each given a global
 * position in owner_. A folder's state is the interned, sorted set of positions still to be
 * matched below it, so Enter only steps that set by one name. Among all patterns that match, the
 * one added last decides, and a "!" pattern keeps the folder instead of leaving it out. Add must
 * finish before the walk calls Top or Enter.
 */
#include "create/exclude_patterns.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "text/line_reader.h"
#include "text/split.h"
#include "text/utf8.h"

namespace delver {

const char* const kVersionControlFolders[6] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

namespace {

bool IsSeparator(PathChar c, PathStyle style) {
  return text::IsSeparator(c, text::SeparatorsOf(style), style);
}

PatternError FromFault(GlobFault fault) {
  switch (fault) {
    case GlobFault::kNone:
      return PatternError::kNone;
    case GlobFault::kOpenBracket:
      return PatternError::kOpenBracket;
    case GlobFault::kTrailingEscape:
      return PatternError::kTrailingEscape;
    case GlobFault::kUnknownClass:
      return PatternError::kUnknownClass;
  }
  return PatternError::kNone;
}

bool IsDots(PathView name) { return name == DV_PATH(".") || name == DV_PATH(".."); }

}  // namespace

// The states given out: sets of positions, each kept once and never moved, so that a
// state is read without a lock by any thread that was handed its number.
struct ExcludePatterns::Table {
  // The table holds at most kChunk * kChunks (4096 * 4096) states; Intern throws past that.
  static constexpr std::size_t kChunk = 4096;
  static constexpr std::size_t kChunks = 4096;

  std::mutex mutex;
  // The map's keys are its nodes and stay where they are when it rehashes, so the chunks can point
  // at them.
  std::unordered_map<std::u32string, State> index;
  std::unique_ptr<const std::u32string*[]> chunks[kChunks];
  std::size_t count = 0;
};

ExcludePatterns::ExcludePatterns(PathStyle style)
    : style_(style), table_(std::make_unique<Table>()) {
  rules_.escapes = style == PathStyle::Posix;
  rules_.fold = style == PathStyle::Windows;
  top_ = Intern(std::u32string());  // state 0: no position left
}

ExcludePatterns::~ExcludePatterns() = default;

// Returns the number a position set already has, or gives it the next number (count) and records
// where its key lives.
TreeFilter::State ExcludePatterns::Intern(const std::u32string& positions) const {
  Table& t = *table_;
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto found = t.index.find(positions);
  if (found != t.index.end()) return found->second;
  if (t.count == Table::kChunk * Table::kChunks) {
    throw std::length_error("exclude patterns: too many distinct states");
  }
  const auto [it, added] = t.index.emplace(positions, static_cast<State>(t.count));
  auto& chunk = t.chunks[t.count / Table::kChunk];
  if (!chunk) chunk = std::make_unique<const std::u32string*[]>(Table::kChunk);
  chunk[t.count % Table::kChunk] = &it->first;
  return static_cast<State>(t.count++);
}

const std::u32string& ExcludePatterns::Positions(State state) const {
  return *table_->chunks[state / Table::kChunk][state % Table::kChunk];
}

void ExcludePatterns::Close(std::u32string& positions) const {
  // A "**" that may take no level lets the level after it be matched at once.
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto [a, l] = owner_[positions[i]];
    const Level& level = anchored_[a].levels[l];
    if (level.kind == Level::kAnyLevels && !level.at_least_one) {
      positions.push_back(positions[i] + 1);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

// Fails without side effects: count_ and negative_ grow only on success, so a pattern's index is
// also its place in negative_.
PatternError ExcludePatterns::Add(PathView text) {
  bool negative = false;
  if (!text.empty() && text.front() == '!') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.find(PathChar(0)) != PathView::npos) return PatternError::kNul;
  // Only one trailing separator goes: "a/" is "a", "a//" keeps one separator and is anchored.
  if (!text.empty() && IsSeparator(text.back(), style_)) text.remove_suffix(1);
  // "./x" means the top of the tree to whoever types it.
  bool anchored = false;
  while (text.size() >= 2 && text[0] == '.' && IsSeparator(text[1], style_)) {
    text.remove_prefix(2);
    anchored = true;
  }
  if (text.empty()) return PatternError::kEmpty;
  anchored = anchored || std::any_of(text.begin(), text.end(),
                                     [&](PathChar c) { return IsSeparator(c, style_); });
  const auto index = static_cast<std::uint32_t>(count_);
  if (!anchored) {
    if (IsDots(text)) return PatternError::kDotLevel;
    NameGlob glob;
    if (const GlobFault fault = glob.Compile(text, rules_); fault != GlobFault::kNone) {
      return FromFault(fault);
    }
    if (glob.literal()) {
      // A later duplicate name takes over the index, as the later pattern would win anyway.
      names_[glob.literal_name()] = index;
    } else {
      name_globs_.emplace_back(index, std::move(glob));
    }
  } else {
    if (IsSeparator(text.front(), style_)) text.remove_prefix(1);  // one, as git does
    Anchored pattern;
    pattern.index = index;
    for (std::size_t i = 0;;) {
      const PathView rest = text.substr(i);
      std::size_t stop = 0;
      Level level;
      const GlobFault fault = level.glob.Compile(rest, rules_, &stop);
      const PathView name = rest.substr(0, stop);
      if (name.empty()) return PatternError::kEmptyLevel;
      if (IsDots(name)) return PatternError::kDotLevel;
      if (fault != GlobFault::kNone) return FromFault(fault);
      if (name.size() >= 2 && name.find_first_not_of(PathChar('*')) == PathView::npos) {
        level.kind = Level::kAnyLevels;
      }
      // Compile stopped at the end of the text, so this is the last level.
      if (stop == rest.size()) {
        level.at_least_one = true;  // a "**" at the end stands for what is inside
        pattern.levels.push_back(std::move(level));
        break;
      }
      // An escaped "/" after "**" takes no part in letting it match no level.
      const bool escaped = rules_.escapes && rest[stop] == '\\';
      level.at_least_one = escaped;
      pattern.levels.push_back(std::move(level));
      // Skips the separator, or the backslash and the character after it.
      i += stop + (escaped ? 2 : 1);
    }
    pattern.first = static_cast<std::uint32_t>(owner_.size());
    for (std::size_t l = 0; l < pattern.levels.size(); ++l) {
      owner_.emplace_back(static_cast<std::uint32_t>(anchored_.size()),
                          static_cast<std::uint32_t>(l));
    }
    anchored_.push_back(std::move(pattern));
    // Every earlier top state stays in the table; the new top adds this pattern's first position,
    // closed.
    std::u32string top = Positions(top_);
    top.push_back(anchored_.back().first);
    Close(top);
    top_ = Intern(top);
  }
  negative_.push_back(negative);
  ++count_;
  return PatternError::kNone;
}

TreeFilter::State ExcludePatterns::Top() const { return top_; }

// The highest matching index wins: a literal name is found first, then the globs are tried from
// the newest down, stopping at any no newer than the name's.
ExcludePatterns::Step ExcludePatterns::Advance(State parent, PathView name,
                                               GlobName& decoded) const {
  DecodeName(name, rules_, decoded);
  Step step;
  if (!names_.empty()) {
    const auto found = names_.find(decoded);
    if (found != names_.end()) step.last = found->second;
  }
  for (auto it = name_globs_.rbegin(); it != name_globs_.rend() && it->first > step.last; ++it) {
    if (it->second.Matches(decoded)) {
      step.last = it->first;
      break;
    }
  }
  const std::u32string& from = Positions(parent);
  if (from.empty()) return step;
  // Reused across calls on each thread to avoid an allocation per folder; `from` stays valid
  // because interned sets never move.
  thread_local std::u32string next;
  next.clear();
  for (const char32_t p : from) {
    const auto [a, l] = owner_[p];
    const Anchored& pattern = anchored_[a];
    const Level& level = pattern.levels[l];
    const bool any = level.kind == Level::kAnyLevels;
    // A "**" stays active for deeper levels and also counts as matched at this one.
    if (any) next.push_back(p);
    if (any || level.glob.Matches(decoded)) {
      if (l + 1 == pattern.levels.size()) {
        step.last = std::max<std::int64_t>(step.last, pattern.index);
      } else {
        next.push_back(p + 1);
      }
    }
  }
  Close(next);
  // An unchanged set reuses the parent's number without taking the lock; an empty set is state 0,
  // interned as empty in the constructor.
  step.state = next == from ? parent : next.empty() ? 0 : Intern(next);
  return step;
}

TreeFilter::State ExcludePatterns::Enter(State parent, PathView name) const {
  thread_local GlobName decoded;
  const Step step = Advance(parent, name, decoded);
  // A last below zero matched nothing; a negative pattern winning keeps the folder and walks on
  // with its state.
  if (step.last >= 0 && !negative_[static_cast<std::size_t>(step.last)]) return kLeftOut;
  return step.state;
}

// Empty components (doubled separators) are skipped, and only the step of the last name decides
// the answer.
bool ExcludePatterns::Matches(PathView relative) const {
  GlobName decoded;
  State state = top_;
  Step step;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsSeparator(relative[i], style_)) continue;
    if (i > start) {
      step = Advance(state, relative.substr(start, i - start), decoded);
      state = step.state;
    }
    start = i + 1;
  }
  return step.last >= 0 && !negative_[static_cast<std::size_t>(step.last)];
}

std::vector<PatternLineError> AddPatternLines(std::string_view text, ExcludePatterns& patterns) {
  std::vector<PatternLineError> errors;
  text::TextSource source(text);
  text::LineLimits limits;
  limits.line_bytes = kMaxPatternLine;
  text::LineReader reader(source, text::LineEnd::kText, limits);
  std::size_t read = 0;
  std::string_view line;
  for (;;) {
    const text::LineReader::Result result = reader.Next(line);
    // A line too long is reported and, not being kLine, ends the reading there.
    if (result == text::LineReader::Result::kTooLong) {
      errors.push_back({reader.number(), PatternError::kLineTooLong});
    }
    if (result != text::LineReader::Result::kLine) break;
    // One byte more per line for its line end, counted against kMaxPatternFile.
    read += line.size() + 1;
    if (read > kMaxPatternFile) {
      errors.push_back({reader.number(), PatternError::kFileTooLarge});
      break;
    }
    if (line.empty() || line.front() == '#') continue;
    // Trailing spaces go, tabs stay; a backslash keeps the character after it (POSIX).
    std::size_t keep = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ' ') continue;
      if (patterns.style() == PathStyle::Posix && line[i] == '\\') {
        if (++i == line.size()) {
          keep = line.size();
          break;
        }
      }
      keep = i + 1;
    }
    line = line.substr(0, keep);
    if (line.empty()) continue;
#ifdef _WIN32
    if (!text::IsUtf8(line)) {
      errors.push_back({reader.number(), PatternError::kNotUtf8});
      continue;
    }
    const PathText pattern = FromUtf8(line);
#else
    const PathText pattern(line);
#endif
    const PatternError error = patterns.Add(pattern);
    if (error != PatternError::kNone) errors.push_back({reader.number(), error});
  }
  return errors;
}

// Builds a pattern matching exactly `name`: POSIX escapes each special character with a backslash,
// Windows wraps it in brackets, "*" becoming "[*]".
PathText EscapeForPattern(PathView name, PathStyle style) {
  PathText out;
  // A "!" first would make a pattern that keeps; after "**/" it is only a character.
  if (!name.empty() && name.front() == '!') out = DV_PATH("**/");
  for (const PathChar c : name) {
    const bool special =
        c == '*' || c == '?' || c == '[' || (style == PathStyle::Posix && c == '\\');
    if (!special) {
      out += c;
    } else if (style == PathStyle::Posix) {
      out += '\\';
      out += c;
    } else {
      out += DV_PATH("[");
      out += c;
      out += DV_PATH("]");
    }
  }
  return out;
}

}  // namespace delver
