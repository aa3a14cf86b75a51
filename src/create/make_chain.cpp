#include "create/make_chain.h"

namespace delver {

const char kSomethingInTheWay[] = "同名のフォルダ以外の項目があります";

const char kLevelAboveFailed[] = "上の階層のフォルダを作成できませんでした";

const char kParentComponentRefusal[] =
    "選択した部分に「..」が含まれています。作成先の外にフォルダを作ることになるため、作成しません。";

ChainResult MakeChain(FileSystem& fs, PathView relative, PathView base, bool dry_run) {
  const PathStyle style = fs.style();
  const PathChar sep = Separator(style);
  ChainResult result;
  if (HasParentComponent(relative, style)) {
    result.refused = true;
    result.refusal = kParentComponentRefusal;
    return result;
  }
  // Each level is created inside the open handle of the one above it, never through a
  // path: a link that stands where a level would go is not followed, so the chain can
  // only grow inside the base the user named (whose own links are the user's choice).
  std::unique_ptr<FolderHandle> folder;
  Status reach;  // why `folder` is missing, once it is
  bool opened = false;
  bool planned_missing = false;  // dry run: a level above would be created
  PathView rest = relative;
  PathText level(base);
  for (;;) {
    PathText part = FirstPart(rest, style);
    if (part.empty()) break;
    level.push_back(sep);
    level += part;
    if (!opened) {
      // A bare drive text ("C:", as a file in a drive's root folder gives it) stands for
      // the drive: the levels are asked for as "C:\Work", so the chain starts at its root,
      // not in the drive's current folder.
      reach = IsBareDrive(base, style) ? fs.OpenFolder(PathText(base) + sep, folder)
                                       : fs.OpenFolder(base, folder);
      opened = true;
    }
    PathView name = part;
    while (!name.empty() && name.front() == sep) name.remove_prefix(1);  // doubled separator
    Status status;
    if (planned_missing) {
      status = Status::Ok();  // below a level that would be created, all would be
    } else if (folder == nullptr) {
      status = Status::Failed(reach.reason);
    } else if (name.empty() || name == PathView(DV_PATH("."))) {
      status = Status::Exists();  // the level is the folder we are in
    } else if (dry_run) {
      // What CreateChild would find, without creating: a real folder is there already,
      // anything else of that name (a file, a link) is in the way.
      std::unique_ptr<FolderHandle> next;
      if (fs.HasChildFolder(*folder, name)) {
        status = Status::Exists();
        reach = fs.OpenChild(*folder, name, next);
        if (!reach.ok()) status = reach;
      } else if (fs.Exists(level)) {
        status = Status::Failed(kSomethingInTheWay);
        reach = Status::Failed(kLevelAboveFailed);
      } else {
        planned_missing = true;
      }
      folder = std::move(next);
    } else {
      status = fs.CreateChild(*folder, name);
      std::unique_ptr<FolderHandle> next;
      if (!status.failed()) reach = fs.OpenChild(*folder, name, next);
      if (status.failed()) {
        reach = Status::Failed(kLevelAboveFailed);
      } else if (!reach.ok()) {
        status = reach;  // created or there, but it cannot be entered
      }
      folder = std::move(next);
    }
    result.levels.push_back({level, std::move(status)});
    // Drop the component and the one separator after it; a lone trailing separator
    // ends the chain.
    if (rest.size() - part.size() <= 1) break;
    rest.remove_prefix(part.size() + 1);
  }
  return result;
}

}  // namespace delver
