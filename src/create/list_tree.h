// A list read whole (structure_list.h) as the source side of a tree walk: a tree whose
// listing is given. The walk makes a list's folders as it makes a source folder's, with
// the same levels, rules, failure policy, report and walkers; only what it reads from
// the source comes from the list instead of a disk.
//
// ListTree is a file system of two kinds of handles: a folder of the list (a node
// number), which is only listed and opened, and a folder of the destination, whose
// every call is passed on to the file system the folders are made in. A folder of the
// list has no links, no times or attributes to carry, never lies inside a destination,
// and costs no descriptor; its listing is its children in the list's order, each
// marked as having subfolders or not, so that the walk opens only the folders it makes
// something in.
#pragma once

#include <cstdint>
#include <memory>

#include "create/structure_list.h"
#include "paths/file_system.h"

namespace delver {

class ListTree final : public FileSystem {
 public:
  // `disk`: where the folders are made; `disk_owner` keeps it alive where it is owned
  // by a shared pointer (a walker left behind in a call that does not answer goes on
  // using it).
  ListTree(FileSystem& disk, std::shared_ptr<FileSystem> disk_owner,
           std::shared_ptr<const FolderList> list);

  // The list's own top (node 0): the source of the walk.
  std::unique_ptr<FolderHandle> Top() const;
  // A handle of the destination's file system, taken over for the walk.
  static std::unique_ptr<FolderHandle> Wrap(std::unique_ptr<FolderHandle> disk_handle);

  PathStyle style() const override { return disk_.style(); }
  EntryType TestFolder(PathView path) override { return disk_.TestFolder(path); }
  bool Exists(PathView path) override { return disk_.Exists(path); }
  Status CreateFolder(PathView path) override { return disk_.CreateFolder(path); }
  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override;
  Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) override;
  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) override;
  Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                   std::unique_ptr<FolderHandle>& out, bool* through_link = nullptr) override;
  Status CreateChild(FolderHandle& parent, PathView name) override;
  Status ProbeChild(FolderHandle& parent, PathView name) override;
  Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) override;
  CarrySet Carriable() override { return 0; }
  Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) override;
  bool Identify(FolderHandle& folder, FolderId& out) override;
  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override;
  unsigned SuggestedJobs(FolderHandle& source, FolderHandle& destination) override;
  unsigned SuggestedWalkers(FolderHandle& source, FolderHandle& destination) override;
  bool FoldsCase(FolderHandle& folder) override;
  std::size_t OpenLevelBudget() override { return disk_.OpenLevelBudget(); }
  Status OpenParent(FolderHandle& child, const FolderId& expected,
                    std::unique_ptr<FolderHandle>& out) override;

 private:
  const std::shared_ptr<FileSystem> disk_owner_;
  FileSystem& disk_;
  const std::shared_ptr<const FolderList> list_;
};

}  // namespace delver
