#include "create/make_chain.h"

#include "create/executor.h"

namespace delver {

namespace {

// One separator between the base and the first name, also when the base ends in one
// ("E:\" or "/"); a server root keeps its leading pair.
PathText TidyBase(PathView base, PathStyle style) {
  const PathChar sep = Separator(style);
  const bool server =
      style == PathStyle::Windows && base.size() >= 2 && base[0] == sep && base[1] == sep;
  PathText out = CollapseSeparators(base, server ? 2 : 0, style);
  while (out.size() > 1 && out.back() == sep) out.pop_back();
  return out;
}

PathView TrimEnd(PathView text, PathChar sep) {
  while (text.size() > 1 && text.back() == sep) text.remove_suffix(1);
  return text;
}

// Notes a level just made, with its source folder's attributes: the source text up to
// the end of the level's component, when the marked part begins and the component
// ends at whole names of it.
void Note(FileSystem& fs, ChainCarry& carry, std::size_t end, PathView text,
          std::unique_ptr<FolderHandle>& made, FolderHandle* source) {
  const PathChar sep = Separator(fs.style());
  ChainCarry::Level level;
  level.text.assign(text);
  if (!fs.Duplicate(*made, level.dst).ok()) level.dst.reset();
  const PathView src = carry.source_text;
  const std::size_t at = carry.relative_at;
  const std::size_t cut =
      at == PathView::npos || end <= carry.no_source ? PathView::npos : at + end - carry.no_source;
  if (cut == PathView::npos || cut > src.size() || (at > 0 && src[at - 1] != sep) ||
      (cut < src.size() && src[cut] != sep)) {
    level.has_source = false;  // the marked part cuts a name: no folder to take from
  } else if (source != nullptr && TrimEnd(src.substr(0, cut), sep) == TrimEnd(src, sep)) {
    level.read = fs.ReadAttributes(*source, carry.what, level.attrs);
  } else {
    std::unique_ptr<FolderHandle> folder;
    level.read = fs.OpenFolderToRead(src.substr(0, cut), folder);
    if (level.read.ok()) level.read = fs.ReadAttributes(*folder, carry.what, level.attrs);
  }
  // Only the deepest is kept open: the one above is found again through it.
  if (!carry.made.empty() && carry.made.back().dst) fs.Suspend(*carry.made.back().dst);
  carry.made.push_back(std::move(level));
}

}  // namespace

ChainResult MakeChain(FileSystem& fs, PathView relative, PathView base, bool dry_run,
                      const LevelSink& sink, FolderHandle* source,
                      const std::function<bool()>& stop, ChainCarry* carry) {
  const PathStyle style = fs.style();
  const PathChar sep = Separator(style);
  ChainResult result;
  if (HasParentComponent(relative, style)) {
    result.refused = true;
    return result;
  }
  // A bare drive text ("C:", as a file in a drive's root folder gives it) stands for
  // the drive: the chain starts at its root, not in the drive's current folder.
  // An empty base is the current folder, and the levels are told relative to it.
  {
    const CallSubject about(base);
    result.end_status = IsBareDrive(base, style) ? fs.OpenFolder(PathText(base) + sep, result.end)
                        : base.empty()           ? fs.OpenFolder(DV_PATH("."), result.end)
                                                 : fs.OpenFolder(base, result.end);
  }
  PathText level = TidyBase(base, style);
  // The base is reported as a folder the chain could not start in.
  bool started = false;

  PathView rest = relative;
  for (;;) {
    // The next component: up to the next separator from the second character on;
    // separators in a row count as one.
    std::size_t cut = rest.size() > 1 ? rest.find(sep, 1) : PathView::npos;
    PathView part = rest.substr(0, cut);
    if (part.empty()) break;
    if (stop && stop()) {
      result.stopped = true;
      result.end.reset();
      result.end_planned = false;
      return result;
    }
    const std::size_t part_size = part.size();
    const std::size_t part_end =
        static_cast<std::size_t>(rest.data() - relative.data()) + part_size;
    while (!part.empty() && part.front() == sep) part.remove_prefix(1);

    PathText plain;
    Status status;
    if (style == PathStyle::Windows && !part.empty()) {
      plain = WindowsPlainName(part);
      if (IsReservedDeviceName(plain)) status = Status::Of(Status::kReservedName);
      part = plain;
    }
    if (!level.empty() && level.back() != sep) level.push_back(sep);
    const std::size_t level_size = level.size();
    level.append(part);
    if (!started && !result.end && !result.end_planned) {
      // The base cannot be opened: nothing of the chain can be made in it.
      level.resize(level_size > 1 ? level_size - 1 : level_size);
      sink(level, result.end_status, true);
      result.left_out = true;
      result.end_text = std::move(level);
      return result;
    }
    started = true;

    const CallSubject about(level);
    std::unique_ptr<FolderHandle> next;
    bool through_link = false;
    if (!status.failed()) {
      if (result.end_planned) {
        // Below a level that would be created, each would be too, if the file system
        // the nearest existing folder is on takes its name.
        status = part.empty() || part == PathView(DV_PATH("."))
                     ? Status::Ok()
                     : fs.ProbeNewChild(*result.nearest_existing, part);
      } else if (part.empty() || part == PathView(DV_PATH("."))) {
        status = Status::Exists();  // the level is the folder the chain is in
        if (part.empty() && !level.empty()) level.pop_back();
        next = std::move(result.end);
      } else {
        status = dry_run ? fs.ProbeChild(*result.end, part) : fs.CreateChild(*result.end, part);
        if (status.code == Status::kExists || (!dry_run && status.ok())) {
          Status entered = fs.OpenChild(*result.end, part, LinkRule::kOwnOnly, next, &through_link);
          if (!entered.ok()) status = entered;  // made or there, but it cannot be entered
        } else if (status.ok()) {
          result.end_planned = true;
          result.nearest_existing = std::move(result.end);
        }
      }
    }
    if (!status.failed() && through_link && source != nullptr &&
        fs.IsSameOrInsideFolder(*next, *source)) {
      status = Status::Of(Status::kIntoSource);
    }
    if (carry != nullptr && carry->what != 0 && !dry_run && status.code == Status::kOk && next) {
      Note(fs, *carry, part_end, level, next, source);
    }
    result.end = std::move(next);
    // Drop the component and the one separator after it; a lone trailing separator
    // ends the chain.
    const bool last = rest.size() - part_size <= 1;
    sink(level, status, !last);
    if (status.failed()) {
      result.end_status = status;
      result.end.reset();
      result.left_out = !last;
      return result;
    }
    if (last) break;
    rest.remove_prefix(part_size + 1);
  }
  if (result.end_planned) result.end_status = Status::Ok();
  result.end_text = std::move(level);
  return result;
}

bool SplitMissingDestination(FileSystem& fs, PathView destination, PathText& parent,
                             PathText& name) {
  const PathStyle style = fs.style();
  if (fs.TestFolder(destination) != EntryType::kNone) return false;
  const PathText tidy = TidyFolderText(destination, style);
  PathText own = OwnName(tidy, style);
  if (own.empty() || tidy.size() < own.size() ||
      tidy.compare(tidy.size() - own.size(), own.size(), own) != 0) {
    return false;
  }
  PathText above = tidy.substr(0, tidy.size() - own.size());
  if (fs.TestFolder(above.empty() ? PathText(DV_PATH(".")) : above) != EntryType::kFolder) {
    return false;
  }
  parent = std::move(above);
  name = std::move(own);
  return true;
}

void SettleChain(FileSystem& fs, ChainCarry& carry,
                 const std::function<void(PathView path, const Status& status)>& failed) {
  for (std::size_t k = carry.made.size(); k-- > 0;) {
    ChainCarry::Level& level = carry.made[k];
    Status found = level.dst ? Status::Ok() : Status::Of(Status::kMoved);
    if (found.ok() && k + 1 < carry.made.size()) {
      found = fs.Resume(*level.dst, *carry.made[k + 1].dst);
      carry.made[k + 1].dst.reset();
    }
    if (!found.ok()) {
      // Not found again: neither it nor the levels above it, found through it.
      for (std::size_t j = k + 1; j-- > 0;) failed(carry.made[j].text, found);
      break;
    }
    if (!level.has_source) continue;
    const Status st =
        level.read.ok() ? fs.ApplyAttributes(*level.dst, carry.what, level.attrs) : level.read;
    if (!st.ok()) failed(level.text, st);
  }
  carry.made.clear();
}

}  // namespace delver
