#include "create/list_tree.h"

#include <cerrno>
#include <utility>

namespace delver {

namespace {

// The device of a list folder's identity: one no disk gives, so that a list folder is
// never taken for a folder of the destination on the way down.
constexpr std::uint64_t kListDevice = ~std::uint64_t{0};

class Held final : public FolderHandle {
 public:
  explicit Held(std::uint32_t list_node) : node(list_node) {}
  explicit Held(std::unique_ptr<FolderHandle> disk_handle) : disk(std::move(disk_handle)) {}

  // A folder of the destination; null for a folder of the list.
  std::unique_ptr<FolderHandle> disk;
  std::uint32_t node = 0;
  // The child opened last: a walk opens a folder's children in the listing's order, so
  // the one it asks for next is looked for after it first.
  std::uint32_t last_opened = FolderList::kNone;
};

// Every handle this file system is given is one it gave out.
Held& Of(FolderHandle& handle) { return static_cast<Held&>(handle); }

// A call on a list folder where the walk only ever makes calls on destination folders.
Status NotOnAList() { return Status::Errno(EINVAL); }

Status Wrapped(const Status& status, std::unique_ptr<FolderHandle>& disk_handle,
               std::unique_ptr<FolderHandle>& out) {
  if (status.ok()) out = ListTree::Wrap(std::move(disk_handle));
  return status;
}

}  // namespace

ListTree::ListTree(FileSystem& disk, std::shared_ptr<FileSystem> disk_owner,
                   std::shared_ptr<const FolderList> list)
    : disk_owner_(std::move(disk_owner)), disk_(disk), list_(std::move(list)) {}

std::unique_ptr<FolderHandle> ListTree::Top() const { return std::make_unique<Held>(0u); }

std::unique_ptr<FolderHandle> ListTree::Wrap(std::unique_ptr<FolderHandle> disk_handle) {
  if (disk_handle == nullptr) return nullptr;
  return std::make_unique<Held>(std::move(disk_handle));
}

Status ListTree::OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) {
  std::unique_ptr<FolderHandle> opened;
  return Wrapped(disk_.OpenFolder(path, opened), opened, out);
}

Status ListTree::OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) {
  std::unique_ptr<FolderHandle> opened;
  return Wrapped(disk_.OpenFolderToRead(path, opened), opened, out);
}

Status ListTree::ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) {
  Held& held = Of(folder);
  if (held.disk) return disk_.ReadSubfolders(*held.disk, want_leaf_hints, out);
  for (std::uint32_t c = list_->first_child(held.node); c != FolderList::kNone;
       c = list_->next_sibling(c)) {
    const bool leaf = list_->first_child(c) == FolderList::kNone;
    out.Add(list_->name(c), leaf && want_leaf_hints ? Subfolder::kLeaf : Subfolder::kFolder);
  }
  return Status::Ok();
}

Status ListTree::OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                           std::unique_ptr<FolderHandle>& out, bool* through_link) {
  Held& held = Of(parent);
  if (held.disk) {
    std::unique_ptr<FolderHandle> opened;
    return Wrapped(disk_.OpenChild(*held.disk, name, rule, opened, through_link), opened, out);
  }
  if (through_link != nullptr) *through_link = false;
  // Names are unique among a folder's children in a list; the search starts after the
  // child opened last and wraps round once.
  const std::uint32_t first = list_->first_child(held.node);
  const std::uint32_t start =
      held.last_opened == FolderList::kNone ? first : list_->next_sibling(held.last_opened);
  auto found = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t c = from; c != to && c != FolderList::kNone; c = list_->next_sibling(c)) {
      if (list_->name(c) == name) return c;
    }
    return FolderList::kNone;
  };
  std::uint32_t child = found(start, FolderList::kNone);
  if (child == FolderList::kNone) child = found(first, start);
  if (child == FolderList::kNone) return Status::Errno(ENOENT);
  held.last_opened = child;
  out = std::make_unique<Held>(child);
  return Status::Ok();
}

Status ListTree::CreateChild(FolderHandle& parent, PathView name) {
  Held& held = Of(parent);
  return held.disk ? disk_.CreateChild(*held.disk, name) : NotOnAList();
}

Status ListTree::ProbeChild(FolderHandle& parent, PathView name) {
  Held& held = Of(parent);
  return held.disk ? disk_.ProbeChild(*held.disk, name) : NotOnAList();
}

Status ListTree::ProbeNewChild(FolderHandle& nearest_existing, PathView name) {
  Held& held = Of(nearest_existing);
  return held.disk ? disk_.ProbeNewChild(*held.disk, name) : NotOnAList();
}

Status ListTree::Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) {
  Held& held = Of(folder);
  if (held.disk) {
    std::unique_ptr<FolderHandle> copy;
    return Wrapped(disk_.Duplicate(*held.disk, copy), copy, out);
  }
  auto copy = std::make_unique<Held>(held.node);
  copy->last_opened = held.last_opened;
  out = std::move(copy);
  return Status::Ok();
}

bool ListTree::Identify(FolderHandle& folder, FolderId& out) {
  Held& held = Of(folder);
  if (held.disk) return disk_.Identify(*held.disk, out);
  out = FolderId{kListDevice, held.node};
  return true;
}

bool ListTree::IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) {
  Held& in = Of(inner);
  Held& out = Of(outer);
  // A destination never lies in a list, nor a list in a destination.
  return in.disk && out.disk && disk_.IsSameOrInsideFolder(*in.disk, *out.disk);
}

// Where every call waits on a network, so do the destination's creations: the walkers
// suit the destination alone.
unsigned ListTree::SuggestedJobs(FolderHandle& source, FolderHandle& destination) {
  FolderHandle* disk = Of(destination).disk ? Of(destination).disk.get() : Of(source).disk.get();
  return disk != nullptr ? disk_.SuggestedJobs(*disk, *disk) : 1;
}

unsigned ListTree::SuggestedWalkers(FolderHandle& source, FolderHandle& destination) {
  FolderHandle* disk = Of(destination).disk ? Of(destination).disk.get() : Of(source).disk.get();
  return disk != nullptr ? disk_.SuggestedWalkers(*disk, *disk) : 0;
}

bool ListTree::FoldsCase(FolderHandle& folder) {
  Held& held = Of(folder);
  return held.disk && disk_.FoldsCase(*held.disk);
}

Status ListTree::OpenParent(FolderHandle& child, const FolderId& expected,
                            std::unique_ptr<FolderHandle>& out) {
  Held& below = Of(child);
  if (below.disk) {
    std::unique_ptr<FolderHandle> opened;
    return Wrapped(disk_.OpenParent(*below.disk, expected, opened), opened, out);
  }
  // A list's folders never move: its parent is where the list put it.
  if (below.node == 0) return Status::Of(Status::kMoved);
  const std::uint32_t up = list_->parent(below.node);
  if (!(FolderId{kListDevice, up} == expected)) return Status::Of(Status::kMoved);
  out = std::make_unique<Held>(up);
  return Status::Ok();
}

}  // namespace delver
