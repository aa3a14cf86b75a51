// Properties of the path text functions for any text, in both styles, and of
// FolderOf / ExistingPath against the in-memory Windows file system.
#include <cstdint>
#include <cstdlib>

#include "paths/memory_file_system.h"

using namespace delver;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsPrefix(PathView whole, PathView part) { return whole.substr(0, part.size()) == part; }

MemoryFileSystem& Fixture() {
  static MemoryFileSystem* fs = [] {
    auto* f = new MemoryFileSystem;
    f->AddDrive('D');
    f->AddFolder("C:\\Data\\Photo");
    f->AddFile("C:\\Data\\list.txt");
    f->AddFile("C:\\list.txt");
    f->AddShare("\\\\srv\\share");
    f->AddFolder("\\\\srv\\share\\x");
    f->AddLink("C:\\Data\\loop", "C:\\Data");
    f->AddLink("C:\\a", "C:\\b");
    f->AddLink("C:\\b", "C:\\a");
    f->SetCurrentFolder("C:\\Data");
    return f;
  }();
  return *fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PathStyle style = (data[0] & 1) ? PathStyle::Windows : PathStyle::Posix;
  const PathText text(reinterpret_cast<const char*>(data + 1), size - 1);

  PathText first = FirstPart(text, style);
  Check(IsPrefix(text, first));
  Check(!text.empty() == !first.empty());

  PathText parent = ParentPath(text, style);
  Check(parent.empty() || (parent.size() < text.size() && IsPrefix(text, parent)));

  // The relative part is what ends the text, less at most one trailing separator.
  PathText stripped = StripRoot(text, style);
  PathView end = text;
  auto ends_with = [&](PathView whole) {
    return stripped.size() <= whole.size() &&
           whole.substr(whole.size() - stripped.size()) == stripped;
  };
  bool trailing = !end.empty() && end.back() == Separator(style);
  Check(ends_with(end) || (trailing && ends_with(end.substr(0, end.size() - 1))));

  bool up = HasParentComponent(text, style);
  // A text whose relative part names no parent stays inside any base it is put under.
  if (!up)
    Check(IsSameOrInside(PathText(DV_PATH("base")) + Separator(style) + text, DV_PATH("base"),
                         style) ||
          text.empty() || text.front() == Separator(style));
  Check(IsSameOrInside(text, text, style));

  if (style == PathStyle::Windows) {
    MemoryFileSystem& fs = Fixture();
    const PathText program = "C:\\Program";
    PathText folder = FolderOf(fs, text);
    Check(folder.empty() || fs.TestFolder(folder) == EntryType::kFolder);
    PathText existing = ExistingPath(fs, text, program);
    Check(existing == program || fs.Exists(existing));
  }
  return 0;
}
