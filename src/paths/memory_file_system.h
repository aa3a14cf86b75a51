// A file system in memory with Windows semantics: drive letters and server shares as
// roots, letter case ignored in names, doubled separators as one, relative texts taken
// from a current folder, and failures that a test can inject. It serves fault
// injection and Windows scenarios on any platform; tests on real folders come first.
#pragma once

#include <map>
#include <memory>
#include <mutex>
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
  // A junction (link) at `path` that leads to the folder `target`; `foreign` when it
  // belongs to another user than the one running the program.
  void AddLink(PathView path, PathView target, bool foreign = false);
  void SetCurrentFolder(PathView path);

  // Fault injection: creating `path`, or listing or opening the folder `path`, fails
  // with `why` (by default: access is denied). A failed existence search makes the
  // existence test say "no entry".
  void FailCreate(PathView path, Status why = Status::Win32(5));
  void FailList(PathView path, Status why = Status::Win32(5));
  void FailSearch(PathView path);
  // Giving `path` what it carries from its source (times, attributes, owner) fails
  // with `why`.
  void FailCarry(PathView path, Status why = Status::Win32(5));
  // From here on a new folder's name must follow Windows's rules, with at most
  // `longest` characters (CheckWindowsName); by default any name is taken.
  void CheckNames(std::size_t longest) {
    checks_names_ = true;
    longest_name_ = longest;
  }
  // How many levels a walk may keep open (the descriptor budget of a real system).
  void SetOpenLevelBudget(std::size_t levels) { open_level_budget_ = levels; }

  // Every entry, as a full path text in the case it was created with; folders end in
  // "\", links in "\ -> target". Sorted, so that tests compare whole trees.
  std::vector<PathText> Snapshot() const;
  // The full path of the entry a text names, in the case it was created with; empty
  // when it names nothing.
  PathText Resolve(PathView path) const;
  // An entry's own times (a junction's, not its target's), in ticks of a clock that
  // moves one tick at each change: a folder made, or a folder made in it.
  bool Times(PathView path, std::int64_t& created, std::int64_t& modified) const;
  void SetTimes(PathView path, std::int64_t created, std::int64_t modified);
  // An entry's file attributes and its owner's name, as a test sets and reads them.
  bool Attributes(PathView path, std::uint32_t& attributes, PathText& owner) const;
  void SetAttributes(PathView path, std::uint32_t attributes, PathView owner);
  // Every creation asked for, in order, as the text it was asked with.
  const std::vector<PathText>& create_calls() const { return create_calls_; }

  PathStyle style() const override { return PathStyle::Windows; }
  EntryType TestFolder(PathView path) override;
  bool Exists(PathView path) override;
  Status CreateFolder(PathView path) override;
  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override;
  Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) override;
  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) override;
  Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                   std::unique_ptr<FolderHandle>& out, bool* through_link = nullptr) override;
  Status CreateChild(FolderHandle& parent, PathView name) override;
  Status ProbeChild(FolderHandle& parent, PathView name) override;
  CarrySet Carriable() override { return kCarryTimes | kCarryPerms | kCarryOwner; }
  Status ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) override;
  Status ApplyAttributes(FolderHandle& dst, CarrySet what, const FolderAttributes& attrs) override;
  Status CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                    CarrySet what, const FolderId* expected) override;
  Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) override;
  Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) override;
  bool Identify(FolderHandle& folder, FolderId& out) override;
  Status OpenParent(FolderHandle& child, const FolderId& expected,
                    std::unique_ptr<FolderHandle>& out) override;
  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override;
  std::size_t OpenLevelBudget() override { return open_level_budget_; }

  struct Node;

 private:
  // Links on the way are followed; with `foreign_met` given, another user's link ends
  // the lookup (null, and *foreign_met set).
  Node* Find(PathView path, bool follow_last_link, int depth = 0,
             bool* foreign_met = nullptr) const;
  Status Open(PathView path, bool judge_links, std::unique_ptr<FolderHandle>& out);
  Node* FindParentOf(PathView path, PathText& last_name) const;
  Node* Make(PathView path, bool folder);
  Status CreateIn(Node* parent, PathView name, const PathText& full_text, bool probe = false);
  PathText FullPath(const Node* node) const;

  std::vector<std::unique_ptr<Node>> roots_;
  PathText current_;
  std::map<PathText, Status> create_failures_;  // keyed by folded full path
  std::map<PathText, Status> list_failures_;
  std::map<PathText, Status> carry_failures_;
  std::int64_t clock_ = 0;
  std::size_t open_level_budget_ = 32;
  bool checks_names_ = false;
  std::size_t longest_name_ = 255;
  // A walk may ask from several threads at once.
  std::recursive_mutex mutex_;
  std::vector<PathText> search_failures_;
  std::vector<PathText> create_calls_;
};

}  // namespace delver
