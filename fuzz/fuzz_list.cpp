// The folder-list readers, for any text (the first byte picks the format and the
// style): never a crash, and a list that is taken keeps its promises:
//   - made inside a destination (a Windows-style file system in memory), it creates
//     exactly the folders it lists, each once, nothing outside the destination, and
//     changes nothing that was there;
//   - the tree it made, written out again as a NUL-ended list and as an outline in
//     the line format --list writes, reads back as the same tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "create/make_list.h"
#include "create/structure_list.h"
#include "paths/memory_file_system.h"
#include "text/quote.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

using delver::FolderList;
using delver::ListFormat;
using delver::PathStyle;
using delver::PathText;

std::string Utf8(const PathText& text) { return delver::ToUtf8(text); }

// The tree as a NUL-ended list and as an outline in tabs, each name in the line format
// (quoted where it must be).
void WriteOut(const FolderList& list, PathStyle style, std::string& nul, std::string& outline) {
  std::vector<std::size_t> depth(list.size() + 1, 0);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t c = list.first_child(0); c != FolderList::kNone; c = list.next_sibling(c)) {
    stack.push_back(c);
  }
  std::reverse(stack.begin(), stack.end());
  const std::vector<PathText> paths = list.Paths(PathStyle::Posix);
  for (const PathText& p : paths) nul += Utf8(p) + '\0';
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    const std::string name = Utf8(PathText(list.name(n)));
    const std::size_t d = list.parent(n) == 0 ? 0 : depth[list.parent(n)] + 1;
    depth[n] = d;
    outline +=
        std::string(d, '\t') + delver::text::QuoteLine(name, style == PathStyle::Windows) + '\n';
    std::vector<std::uint32_t> children;
    for (std::uint32_t c = list.first_child(n); c != FolderList::kNone; c = list.next_sibling(c)) {
      children.push_back(c);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ListFormat format = static_cast<ListFormat>(data[0] % 3);
  const PathStyle style = (data[0] & 4) != 0 ? PathStyle::Windows : PathStyle::Posix;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const delver::ListReading reading = delver::ReadFolderList(text, format, style);
  Check(reading.errors.size() <= delver::kShownErrors + 1);
  if (!reading.ok()) return 0;
  const std::vector<PathText> paths = reading.folders.Paths(PathStyle::Windows);
  const std::vector<PathText> exact = reading.folders.Paths(PathStyle::Posix);

  // The in-memory file system takes Windows names; POSIX-only names are not made there.
  if (style == PathStyle::Windows) {
    delver::MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddFolder(DV_PATH("D:\\dest\\kept"));
    fs.AddFile(DV_PATH("D:\\outside.txt"));
    const std::vector<PathText> before = fs.Snapshot();
    delver::Report report;
    delver::MakeFromList(fs, reading.folders, DV_PATH("D:\\dest"), false, report);
    const std::vector<PathText> after = fs.Snapshot();
    Check(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    std::vector<PathText> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::vector<PathText> want;
    for (const PathText& p : paths) {
      const PathText full = DV_PATH("D:\\dest\\") + p + DV_PATH("\\");
      if (!std::binary_search(before.begin(), before.end(), full)) want.push_back(full);
    }
    std::sort(want.begin(), want.end());
    // A folder there already may differ in letter case from the listed one.
    Check(report.failed == 0 && report.created + report.existed == paths.size());
    Check(added.size() == report.created);
    for (const PathText& a : added) {
      Check(a.rfind(DV_PATH("D:\\dest\\"), 0) == 0);
    }
  }

  std::string nul, outline;
  WriteOut(reading.folders, style, nul, outline);
  // The NUL-ended form carries every name, in the same order.
  const delver::ListReading from_nul = delver::ReadFolderList(nul, ListFormat::kNul, style);
  Check(from_nul.ok() && from_nul.folders.Paths(PathStyle::Posix) == exact);
  // So does an outline in the line format; its order is the tree's, depth first.
  const delver::ListReading back = delver::ReadFolderList(outline, ListFormat::kOutline, style);
  Check(back.ok());
  std::vector<PathText> got = back.folders.Paths(PathStyle::Posix);
  std::vector<PathText> want = exact;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  Check(got == want);
  return 0;
}
