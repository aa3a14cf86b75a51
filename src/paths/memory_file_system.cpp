/*
 * An in-memory tree that answers the FileSystem interface as a Windows file system would, with
 * failures that a test sets up beforehand. Drives and shares are root nodes kept by name. Find
 * turns a path text into a node through Parse, starting relative texts from current_ and following
 * links. A handle is a MemoryHandle, which holds only a Node pointer. The Fail calls store a
 * status under the upper-cased path; Exists, Open, OpenChild, CreateIn and ApplyAttributes look it
 * up before doing their own work. The interface calls share one recursive mutex, while setup and
 * inspection calls such as AddFolder, SetTimes, Times and Snapshot take no lock.
 */
#include "paths/memory_file_system.h"

#include <algorithm>

namespace delver {

// One entry of the tree: a folder, a file (folder false) or a link whose target is only a text,
// resolved again on each use. Every node but a root is owned by its parent's children.
struct MemoryFileSystem::Node {
  PathText name;  // a root's name is its key: "C:" or "\\srv\share"
  bool folder = true;
  bool link = false;
  bool foreign = false;  // a link of another user's
  PathText target;       // of a link
  // Times as ticks of the file system's own clock: each change is one tick later.
  std::int64_t created = 0;
  std::int64_t modified = 0;
  std::uint32_t attributes = 0;
  PathText owner;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in creation order, as a listing gives them

  // A linear search over the children, compared as Windows names by SameName; the first match in
  // creation order is returned, so a lookup costs time in proportion to the folder's width.
  Node* Child(PathView n) const {
    for (const auto& c : children) {
      if (SameName(c->name, n, PathStyle::Windows)) return c.get();
    }
    return nullptr;
  }
};

namespace {

using Node = MemoryFileSystem::Node;

// The system's own codes for what a real Windows file system answers.
const Status kNotFound = Status::Win32(3);      // the path cannot be found
const Status kFileNotFound = Status::Win32(2);  // the file cannot be found
const Status kNotFolder = Status::Win32(267);   // the directory name is invalid

// Upper-cases ASCII letters only, giving root names and the keys of the failure tables: c:\Data
// becomes C:\DATA. Other letters are kept as they are, so two spellings that differ only in them
// give different keys.
PathText Fold(PathView text) {
  PathText out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = PathChar(c - 'a' + 'A');
  }
  return out;
}

struct Parsed {
  PathText root;  // "C:" or "\\srv\share", folded; empty when relative to the current folder
  bool drive_relative = false;
  std::vector<PathText> parts;
};

std::vector<PathText> Split(PathView text) {
  std::vector<PathText> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\') {
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Three rooted forms: C:\x gives root C: and parts [x]; \\srv\share\x gives root \\SRV\SHARE and
// parts [x]; \x gives root \, the current drive's root. C:x is marked drive_relative, and any
// other text has an empty root.
Parsed Parse(PathView text) {
  Parsed p;
  if (text.size() >= 2 && text[1] == ':' && IsBareDrive(text.substr(0, 2), PathStyle::Windows)) {
    p.root = Fold(text.substr(0, 2));
    text.remove_prefix(2);
    p.drive_relative = text.empty() || text.front() != '\\';
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    std::vector<PathText> parts = Split(text);
    if (parts.size() < 2) return p;  // no share: nothing can be named
    p.root = Fold(PathText(DV_PATH("\\\\")) + parts[0] + PathChar('\\') + parts[1]);
    p.parts.assign(parts.begin() + 2, parts.end());
    return p;
  } else if (!text.empty() && text[0] == '\\') {
    p.root.assign(1, PathChar('\\'));  // root of the current drive
  }
  p.parts = Split(text);
  return p;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  AddDrive('C');
  current_ = DV_PATH("C:\\");
}

MemoryFileSystem::~MemoryFileSystem() = default;

// The letter is folded first, so AddDrive('c') after AddDrive('C') adds nothing.
void MemoryFileSystem::AddDrive(PathChar letter) {
  PathText key{letter, PathChar(':')};
  key = Fold(key);
  for (const auto& r : roots_) {
    if (r->name == key) return;
  }
  auto node = std::make_unique<Node>();
  node->name = key;
  roots_.push_back(std::move(node));
}

void MemoryFileSystem::AddShare(PathView server_and_share) {
  Parsed p = Parse(server_and_share);
  if (p.root.empty()) return;
  auto node = std::make_unique<Node>();
  node->name = p.root;
  roots_.push_back(std::move(node));
}

// Kept as given and parsed again on every relative lookup.
void MemoryFileSystem::SetCurrentFolder(PathView path) { current_ = PathText(path); }

void MemoryFileSystem::AddFolder(PathView path) { Make(path, true); }
void MemoryFileSystem::AddFile(PathView path) { Make(path, false); }

// The link is made as a folder node at `path`, or is an entry already there that is then marked.
// Its target is checked only when used, so it may lead nowhere.
void MemoryFileSystem::AddLink(PathView path, PathView target, bool foreign) {
  Node* n = Make(path, true);
  if (n == nullptr) return;
  n->link = true;
  n->foreign = foreign;
  n->target = PathText(target);
}

// A later call for the same folded path replaces the earlier status.
void MemoryFileSystem::FailCarry(PathView path, Status why) { carry_failures_[Fold(path)] = why; }

void MemoryFileSystem::FailCreate(PathView path, Status why) { create_failures_[Fold(path)] = why; }
void MemoryFileSystem::FailList(PathView path, Status why) { list_failures_[Fold(path)] = why; }
void MemoryFileSystem::FailSearch(PathView path) { search_failures_.push_back(Fold(path)); }

// Resolves a text to its node. Links inside the path are followed (as the system
// follows junctions); the last one only when asked.
Node* MemoryFileSystem::Find(PathView path, bool follow_last_link, int depth,
                             bool* foreign_met) const {
  // Links that lead to each other must not send the lookup round for ever.
  if (depth > 32) return nullptr;
  Parsed p = Parse(path);
  Node* node = nullptr;
  std::vector<PathText> parts;
  // How a relative text starts: with an empty root it takes all of current_'s parts; \x takes only
  // current_'s root; D:x on a drive other than current_'s starts at D:'s root.
  if (p.root.empty() || p.root == DV_PATH("\\") || p.drive_relative) {
    // Relative texts start from the current folder (or its drive's root).
    Parsed cur = Parse(current_);
    if (p.root.empty() || p.drive_relative) {
      if (p.drive_relative && p.root != cur.root) {
        cur.root = p.root;
        cur.parts.clear();
      }
      parts = cur.parts;
    }
    p.root = cur.root;
  }
  // Root names are stored folded and p.root was folded by Parse, so this is a plain comparison. An
  // unknown drive or share gives null.
  for (const auto& r : roots_) {
    if (r->name == p.root) node = r.get();
  }
  if (node == nullptr) return nullptr;
  parts.insert(parts.end(), p.parts.begin(), p.parts.end());
  for (size_t i = 0; i < parts.size(); ++i) {
    const PathText& part = parts[i];
    if (part == DV_PATH(".")) continue;
    // At a root, .. stays at the root.
    if (part == DV_PATH("..")) {
      if (node->parent != nullptr) node = node->parent;
      continue;
    }
    // A file met before the last part ends the lookup with null.
    if (!node->folder) return nullptr;
    node = node->Child(part);
    if (node == nullptr) return nullptr;
    bool last = i + 1 == parts.size();
    // The target is looked up from scratch, so a relative target resolves against current_ and not
    // against the link's own folder.
    if (node->link && (!last || follow_last_link)) {
      // A destination's route goes through no link of another user's.
      if (node->foreign && foreign_met != nullptr) {
        *foreign_met = true;
        return nullptr;
      }
      node = Find(node->target, true, depth + 1, foreign_met);
      if (node == nullptr) return nullptr;
    }
  }
  // "C:\file.txt\" names nothing: a trailing separator asks for a folder.
  if (!node->folder && !path.empty() && path.back() == '\\') return nullptr;
  return node;
}

Node* MemoryFileSystem::FindParentOf(PathView path, PathText& last_name) const {
  // The last component, whatever precedes it; trailing separators do not count.
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  size_t sep = path.rfind('\\');
  if (sep == PathView::npos) {
    if (path.size() >= 2 && path[1] == ':') {  // "C:name"
      last_name = PathText(path.substr(2));
      return Find(path.substr(0, 2), true);
    }
    last_name = PathText(path);
    return Find(current_, true);
  }
  last_name = PathText(path.substr(sep + 1));
  PathView parent = path.substr(0, sep + 1);
  // "\\srv\share" has no parent folder to create in.
  if (parent.size() >= 2 && parent[0] == '\\' && parent[1] == '\\' && Split(parent).size() < 2) {
    return nullptr;
  }
  return Find(parent, true);
}

// Missing parents are made first, by recursion on ParentPath. An entry already there is returned
// as it is, whatever its kind, so AddFile on an existing folder leaves a folder. No injected
// failure or name rule applies here.
Node* MemoryFileSystem::Make(PathView path, bool folder) {
  PathText name;
  Node* parent = FindParentOf(path, name);
  if (parent == nullptr) {
    PathText pp = ParentPath(path, PathStyle::Windows);
    // The size check ends the recursion at a root, where ParentPath cannot shorten any further.
    if (pp.empty() || pp.size() >= path.size()) return nullptr;
    Make(pp, true);
    parent = FindParentOf(path, name);
    if (parent == nullptr) return nullptr;
  }
  if (name.empty() || name == DV_PATH(".") || name == DV_PATH("..")) return parent;
  if (Node* existing = parent->Child(name)) return existing;
  auto node = std::make_unique<Node>();
  node->name = name;
  node->folder = folder;
  node->parent = parent;
  // Each new node is one clock tick later and also stamps its parent's modified time, as a new
  // entry does on a real volume.
  node->created = node->modified = parent->modified = ++clock_;
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

// Built from the root down on each call: a child a under root C: gives C:\a. The root part comes
// out upper-cased, because root names are stored folded.
PathText MemoryFileSystem::FullPath(const Node* node) const {
  if (node->parent == nullptr) return node->name;
  return FullPath(node->parent) + PathChar('\\') + node->name;
}

PathText MemoryFileSystem::Resolve(PathView path) const {
  const Node* n = Find(path, true);
  return n == nullptr ? PathText() : FullPath(n);
}

EntryType MemoryFileSystem::TestFolder(PathView path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* n = Find(path, true);
  if (n == nullptr) return EntryType::kNone;
  return n->folder ? EntryType::kFolder : EntryType::kOther;
}

// Unlike TestFolder, the last link is not followed, so a link whose target is gone still counts as
// an entry.
bool MemoryFileSystem::Exists(PathView path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (path.empty()) return false;
  // Matched against the text exactly as given: a failure set for C:\a does not affect
  // Exists(C:\a\).
  if (std::find(search_failures_.begin(), search_failures_.end(), Fold(path)) !=
      search_failures_.end()) {
    return false;
  }
  return Find(path, false) != nullptr;
}

// Used by CreateFolder, CreateChild and ProbeChild. The order of checks decides what a test sees:
// a holder that is missing or not a folder, then an injected failure, then an entry already there,
// then the name rules, and only without probe a new node.
Status MemoryFileSystem::CreateIn(Node* parent, PathView name, const PathText& full_text,
                                  bool probe) {
  if (parent == nullptr) return kNotFound;
  if (!parent->folder) return kNotFound;
  // For holder C:\data and name new the key is C:\DATA\NEW, so a failure set for c:\data\new
  // matches.
  PathText key = Fold(FullPath(parent) + PathChar('\\') + PathText(name));
  auto failure = create_failures_.find(key);
  // The second lookup uses the caller's own text. A failure set under a spelling with .. or
  // doubled separators matches there, where the key built from the holder would not.
  if (failure == create_failures_.end()) failure = create_failures_.find(Fold(full_text));
  if (failure != create_failures_.end()) return failure->second;
  if (Node* existing = parent->Child(name)) {
    if (existing->link) {
      // The user's own junction to a folder is gone through as any existing level is.
      bool foreign = existing->foreign;
      // A foreign link anywhere on the target's way also gives kForeignLink, because Find sets the
      // flag.
      Node* target = foreign ? nullptr : Find(existing->target, true, 0, &foreign);
      if (foreign) return Status::Of(Status::kForeignLink);
      return target != nullptr && target->folder ? Status::Exists()
                                                 : Status::Of(Status::kLinkInTheWay);
    }
    return existing->folder ? Status::Exists() : Status::Of(Status::kFileInTheWay);
  }
  // New names are checked only when the instance is set to check them, and only after the
  // existing-entry case. An existing name is never judged.
  if (checks_names_) {
    if (Status named = CheckWindowsName(name, longest_name_); !named.ok()) return named;
  }
  // A probe stops before creating anything, so a dry run gets Ok exactly where the real call would
  // create.
  if (probe) return Status::Ok();
  auto node = std::make_unique<Node>();
  node->name = PathText(name);
  node->parent = parent;
  node->created = node->modified = parent->modified = ++clock_;
  parent->children.push_back(std::move(node));
  return Status::Ok();
}

Status MemoryFileSystem::CreateFolder(PathView path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Every call is logged before anything can fail, so the log also holds the refused calls.
  create_calls_.emplace_back(path);
  PathText name;
  Node* parent = FindParentOf(path, name);
  if (name.empty() || name == DV_PATH(".") || name == DV_PATH("..")) {
    return parent != nullptr ? Status::Exists() : kNotFound;
  }
  // A link in the chain's own path leads where the user's text leads (as the system
  // would); only a link as the very folder to create is "there already" if it is one.
  if (parent != nullptr) {
    // Here a link's target is followed without judging its owner, and a link to no folder is
    // kFileInTheWay. CreateChild, through CreateIn, gives kForeignLink or kLinkInTheWay for these
    // cases instead.
    if (Node* existing = parent->Child(name); existing != nullptr && existing->link) {
      Node* target = Find(existing->target, true);
      return target != nullptr && target->folder ? Status::Exists()
                                                 : Status::Of(Status::kFileInTheWay);
    }
  }
  return CreateIn(parent, name, PathText(path));
}

namespace {
// Holds no state but the node, so duplicating or identifying a handle costs nothing. The node is
// owned by the tree, not by the handle.
class MemoryHandle final : public FolderHandle {
 public:
  explicit MemoryHandle(Node* n) : node(n) {}
  Node* node;
};
// Only handles this file system made may be passed in: the cast is not checked.
Node* NodeOf(FolderHandle& h) { return static_cast<MemoryHandle&>(h).node; }
}  // namespace

Status MemoryFileSystem::OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) {
  return Open(path, true, out);
}

Status MemoryFileSystem::OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) {
  return Open(path, false, out);
}

// OpenFolder passes foreign_met and so stops at another user's link; OpenFolderToRead follows
// every link. An injected list failure is returned when the folder is opened, so it blocks the
// open as well as the listing.
Status MemoryFileSystem::Open(PathView path, bool judge_links, std::unique_ptr<FolderHandle>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool foreign = false;
  Node* n = Find(path, true, 0, judge_links ? &foreign : nullptr);
  if (foreign) return Status::Of(Status::kForeignLink);
  if (n == nullptr) {
    // As the system tells them apart: no entry of that name in an existing folder, or no
    // folder to look in.
    PathText name;
    // No entry in a holder that exists gives code 2, and no holder gives code 3, as the existing
    // comments on those codes describe.
    return FindParentOf(path, name) != nullptr ? kFileNotFound : kNotFound;
  }
  if (!n->folder) return kNotFolder;
  auto failure = list_failures_.find(Fold(FullPath(n)));
  if (failure != list_failures_.end()) return failure->second;
  out = std::make_unique<MemoryHandle>(n);
  return Status::Ok();
}

// Appends in creation order. A link is listed as kLink only when its target resolves to a folder;
// links to nothing, links to files, and files are left out. No leaf hints are given.
Status MemoryFileSystem::ReadSubfolders(FolderHandle& folder, bool want_leaf_hints,
                                        SubfolderList& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  (void)want_leaf_hints;
  for (const auto& c : NodeOf(folder)->children) {
    if (c->link) {
      Node* target = Find(c->target, true);
      if (target != nullptr && target->folder) out.Add(c->name, Subfolder::kLink);
    } else if (c->folder) {
      out.Add(c->name, Subfolder::kFolder);
    }
  }
  return Status::Ok();
}

Status MemoryFileSystem::OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                                   std::unique_ptr<FolderHandle>& out, bool* through_link) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The child is found by name in the handle's node, without parsing any path, so . and .. are not
  // treated specially here.
  Node* n = NodeOf(parent)->Child(name);
  if (n == nullptr) return kFileNotFound;
  if (n->link) {
    // Under kNever any link is refused. Under kOwnOnly the link's own flag, and each foreign link
    // on its target's way, give kForeignLink.
    if (rule == LinkRule::kNever) return Status::Of(Status::kLinkInTheWay);
    bool foreign = n->foreign;
    n = foreign ? nullptr : Find(n->target, true, 0, &foreign);
    if (foreign) return Status::Of(Status::kForeignLink);
    if (n == nullptr || !n->folder) return Status::Of(Status::kLinkInTheWay);
    if (through_link != nullptr) *through_link = true;
  }
  // A file of that name gives code 267, as in Open.
  if (!n->folder) return kNotFolder;
  auto failure = list_failures_.find(Fold(FullPath(n)));
  if (failure != list_failures_.end()) return failure->second;
  out = std::make_unique<MemoryHandle>(n);
  return Status::Ok();
}

Status MemoryFileSystem::CreateChild(FolderHandle& parent, PathView name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* p = NodeOf(parent);
  PathText full = FullPath(p) + PathChar('\\') + PathText(name);
  // Logs the full path built from the holder, not any text of the caller's.
  create_calls_.push_back(full);
  return CreateIn(p, name, full);
}

Status MemoryFileSystem::ProbeChild(FolderHandle& parent, PathView name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* p = NodeOf(parent);
  return CreateIn(p, name, FullPath(p) + PathChar('\\') + PathText(name), true);
}

Status MemoryFileSystem::ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Node* from = NodeOf(src);
  // Every field is filled whatever `what` asks for; `read` records the sets that `what` asks for
  // and Carriable allows. The owner is carried as UTF-8 in owner_sid.
  out.read = what & Carriable();
  out.created = from->created;
  out.modified = from->modified;
  out.mode = from->attributes;
  out.owner_sid.assign(ToUtf8(from->owner));
  return Status::Ok();
}

Status MemoryFileSystem::ApplyAttributes(FolderHandle& dst, CarrySet what,
                                         const FolderAttributes& attrs) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* to = NodeOf(dst);
  // An injected carry failure is returned before anything is applied, so that folder keeps
  // everything it had.
  auto failure = carry_failures_.find(Fold(FullPath(to)));
  if (failure != carry_failures_.end()) return failure->second;
  // Only sets both asked for and read are applied: if `what` is times and owner but `read` is
  // times, only the times are applied.
  what &= attrs.read;
  if ((what & kCarryTimes) != 0) {
    to->created = attrs.created;
    to->modified = attrs.modified;
  }
  if ((what & kCarryPerms) != 0) to->attributes = attrs.mode;
  if ((what & kCarryOwner) != 0) to->owner = FromUtf8(attrs.owner_sid);
  return Status::Ok();
}

Status MemoryFileSystem::CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent,
                                    PathView name, CarrySet what, const FolderId* expected) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The entries themselves, a junction's own rather than its target's.
  Node* from = NodeOf(src_parent)->Child(name);
  Node* to = NodeOf(dst_parent)->Child(name);
  if (from == nullptr || to == nullptr) return kFileNotFound;
  // Handles on the stack let the handle-based calls be reused. Those calls lock the mutex again
  // while it is already held, which the recursive mutex allows.
  MemoryHandle src(from);
  MemoryHandle dst(to);
  FolderId seen;
  // The identity is the node's address, so a node replaced by a new one of the same name fails
  // with kMoved.
  if (expected != nullptr && (!Identify(src, seen) || !(seen == *expected))) {
    return Status::Of(Status::kMoved);
  }
  FolderAttributes attrs;
  const Status read = ReadAttributes(src, what, attrs);
  return read.ok() ? ApplyAttributes(dst, what, attrs) : read;
}

bool MemoryFileSystem::Times(PathView path, std::int64_t& created, std::int64_t& modified) const {
  // Like the other inspection helpers, sees a link's own entry and takes no lock.
  const Node* n = Find(path, false);
  if (n == nullptr) return false;
  created = n->created;
  modified = n->modified;
  return true;
}

bool MemoryFileSystem::Attributes(PathView path, std::uint32_t& attributes, PathText& owner) const {
  const Node* n = Find(path, false);
  if (n == nullptr) return false;
  attributes = n->attributes;
  owner = n->owner;
  return true;
}

void MemoryFileSystem::SetAttributes(PathView path, std::uint32_t attributes, PathView owner) {
  // An unknown path is ignored, with no answer.
  if (Node* n = Find(path, false)) {
    n->attributes = attributes;
    n->owner.assign(owner);
  }
}

void MemoryFileSystem::SetTimes(PathView path, std::int64_t created, std::int64_t modified) {
  if (Node* n = Find(path, false)) {
    n->created = created;
    n->modified = modified;
  }
}

Status MemoryFileSystem::ProbeNewChild(FolderHandle& nearest_existing, PathView name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  (void)nearest_existing;
  // The nearest existing folder is not consulted: only the name rules that CreateIn also applies.
  return checks_names_ ? CheckWindowsName(name, longest_name_) : Status::Ok();
}

Status MemoryFileSystem::Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  out = std::make_unique<MemoryHandle>(NodeOf(folder));
  return Status::Ok();
}

bool MemoryFileSystem::Identify(FolderHandle& folder, FolderId& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  out.device = 0;
  // The identity is the node's address with device 0. It holds while the node lives, and every
  // handle on one node gives the same value.
  out.node = reinterpret_cast<std::uintptr_t>(NodeOf(folder));
  return true;
}

Status MemoryFileSystem::OpenParent(FolderHandle& child, const FolderId& expected,
                                    std::unique_ptr<FolderHandle>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* parent = NodeOf(child)->parent;
  // A root has no parent, so reopening above a root always gives kMoved.
  if (parent == nullptr || expected.device != 0 ||
      expected.node != reinterpret_cast<std::uintptr_t>(parent)) {
    return Status::Of(Status::kMoved);
  }
  out = std::make_unique<MemoryHandle>(parent);
  return Status::Ok();
}

bool MemoryFileSystem::IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Node* target = NodeOf(outer);
  // Walks up the parent pointers from inner, so nodes decide and not texts. A folder reached
  // through a link counts where its node lies, not where the link stands.
  for (const Node* n = NodeOf(inner); n != nullptr; n = n->parent) {
    if (n == target) return true;
  }
  return false;
}

std::vector<PathText> MemoryFileSystem::Snapshot() const {
  std::vector<PathText> out;
  std::vector<const Node*> stack;
  for (const auto& r : roots_) stack.push_back(r.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->parent != nullptr) {
      PathText text = FullPath(n);
      if (n->link) {
        text += DV_PATH("\\ -> ") + n->target;
      } else if (n->folder) {
        text += PathChar('\\');
      }
      out.push_back(text);
    }
    for (const auto& c : n->children) stack.push_back(c.get());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace delver
