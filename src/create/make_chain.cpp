#include "create/make_chain.h"

namespace delver {

const char kParentComponentRefusal[] =
    "選択した部分に「..」が含まれています。作成先の外にフォルダを作ることになるため、作成しません。";

ChainResult MakeChain(FileSystem& fs, PathView relative, PathView base) {
  const PathStyle style = fs.style();
  ChainResult result;
  if (HasParentComponent(relative, style)) {
    result.refused = true;
    result.refusal = kParentComponentRefusal;
    return result;
  }
  PathView rest = relative;
  PathText level(base);
  for (;;) {
    PathText part = FirstPart(rest, style);
    if (part.empty()) break;
    level.push_back(Separator(style));
    level += part;
    result.levels.push_back({level, fs.CreateFolder(level)});
    // Drop the component and the one separator after it; a lone trailing separator
    // ends the chain.
    if (rest.size() - part.size() <= 1) break;
    rest.remove_prefix(part.size() + 1);
  }
  return result;
}

}  // namespace delver
