// A file system in memory with Windows semantics: drive letters and server shares as
// roots, letter case ignored in names, doubled separators as one, relative texts taken
// from a current folder, and failures that a test can inject. It serves fault
// injection and Windows scenarios on any platform; tests on real folders come first.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paths/file_system.h"

namespace delver {

class MemoryFileSystem final : public FileSystem {
 public:
  // Starts with the drive C: and C:\ as the current folder.
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Set-up. Paths are full Windows texts ("D:\a\b", "\\srv\share\x"); missing
  // parents of a folder or file are added too.
  void AddDrive(PathChar letter);
  void AddShare(PathView server_and_share);  // "\\srv\share"
  void AddFolder(PathView path);
  void AddFile(PathView path);
  // A junction (link) at `path` that leads to the folder `target`.
  void AddLink(PathView path, PathView target);
  void SetCurrentFolder(PathView path);

  // Fault injection: creating `path`, or listing or opening the folder `path`, fails
  // with `reason`. A failed existence search makes the existence test say "no entry".
  void FailCreate(PathView path, std::string reason);
  void FailList(PathView path, std::string reason);
  void FailSearch(PathView path);

  // Every entry, as a full path text in the case it was created with; folders end in
  // "\", links in "\ -> target". Sorted, so that tests compare whole trees.
  std::vector<PathText> Snapshot() const;
  // The full path of the entry a text names, in the case it was created with; empty
  // when it names nothing.
  PathText Resolve(PathView path) const;
  // Every creation asked for, in order, as the text it was asked with.
  const std::vector<PathText>& create_calls() const { return create_calls_; }

  PathStyle style() const override { return PathStyle::Windows; }
  EntryType TestFolder(PathView path) override;
  bool Exists(PathView path) override;
  Status CreateFolder(PathView path) override;
  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override;
  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints,
                        SubfolderList& out) override;
  Status OpenChild(FolderHandle& parent, PathView name,
                   std::unique_ptr<FolderHandle>& out) override;
  Status CreateChild(FolderHandle& parent, PathView name) override;
  bool HasChildFolder(FolderHandle& parent, PathView name) override;
  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override;

  struct Node;

 private:
  Node* Find(PathView path, bool follow_last_link, int depth = 0) const;
  Node* FindParentOf(PathView path, PathText& last_name) const;
  Node* Make(PathView path, bool folder);
  Status CreateIn(Node* parent, PathView name, const PathText& full_text);
  PathText FullPath(const Node* node) const;

  std::vector<std::unique_ptr<Node>> roots_;
  PathText current_;
  std::map<PathText, std::string> create_failures_;  // keyed by folded full path
  std::map<PathText, std::string> list_failures_;
  std::vector<PathText> search_failures_;
  std::vector<PathText> create_calls_;
};

}  // namespace delver
