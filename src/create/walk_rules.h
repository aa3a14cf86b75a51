// The rules of the tree walk for one subfolder, with no threads in them: the steps a
// walker takes for it (make the destination folder, open and list the source folder,
// open the new folder to go into it), which links are gone through, what is refused as
// leading into the source or back up the way down, and what is told about the folder
// and whether the walk goes in. Every walker applies exactly these, so a walk shared by
// many decides as a walk alone does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "create/copy_tree.h"
#include "paths/file_system.h"

namespace delver {

// Which text an outcome's path continues: the destination's or the source's.
enum class Side : std::uint8_t { kDestination, kSource };

// The folders on one way down, as a list that shares its upper part: a part handed to
// another walker holds its folder's node, and through it the names and identities of
// every folder above, without a copy of any of them.
struct WayNode {
  WayNode() = default;
  WayNode(const WayNode&) = delete;
  WayNode& operator=(const WayNode&) = delete;
  // Lets go of the nodes above one after another, not by one nested call for each: a
  // way down tens of thousands of levels deep would take more than a thread's stack.
  ~WayNode();

  std::shared_ptr<const WayNode> up;
  PathText name;  // empty for the top of the tree
  FolderId src;
  FolderId dst;
  bool has_src = false;
  bool has_dst = false;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    // Mixed to the top bits and back, so that a power-of-two table may take the low ones.
    std::uint64_t h = (id.node ^ (id.device * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The identities of the folders on one way down, source and destination alike, in the
// order they were put there, with an index for the question "is it on the way?". Kept
// flat and small: a deep way down costs 8 bytes an identity and 5 for its index,
// with no allocation per folder. A folder's device is the one before it on the way
// nearly always, so devices are kept only where they change. A folder may be there
// more than once (a link of the user's own in the destination may lead to a folder
// that is on the way already).
class WayDown {
 public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Puts a folder on the way; false when it is there already (and then nothing is put).
  bool Enter(const FolderId& id);
  // Takes a folder off the way: the one put there last, as a walk leaves its levels.
  void Leave(const FolderId& id);
  // Keeps a place that holds no folder (one whose identity is not known, or that is on
  // the way already), so that a walk can give each level the same number of places.
  void Reserve();
  // Takes the last place off the way, whatever it holds.
  void Pop();
  // Everything on the way down to `node`, its own folders included, before anything
  // else is put there. The nodes are not copied: they must outlive the way.
  void EnterAll(const WayNode* node);
  // Where a folder is on the way (kNone when it is not), and what is there.
  std::uint32_t Find(const FolderId& id) const;
  FolderId at(std::uint32_t place) const {
    if (place >= Above()) {
      const std::uint32_t own = place - Above();
      return FolderId{DeviceOf(own), nodes_[own]};
    }
    const WayNode* node = above_[place / 2];
    return place % 2 == 0 ? node->src : node->dst;
  }
  std::uint32_t size() const { return Above() + static_cast<std::uint32_t>(nodes_.size()); }

 private:
  // The places of the folders above a part's own (two for each node: source and
  // destination), before those the walk puts there.
  std::uint32_t Above() const { return static_cast<std::uint32_t>(above_.size() * 2); }
  // Whether a place holds a folder (a node above may lack an identity on one side, and
  // a place kept may hold none).
  bool Holds(std::uint32_t place) const {
    if (place >= Above()) return nodes_[place - Above()] != kNoNode;
    const WayNode* node = above_[place / 2];
    return place % 2 == 0 ? node->has_src : node->has_dst;
  }
  std::uint64_t DeviceOf(std::uint32_t own) const {
    // The last change at or before it.
    const auto after = std::upper_bound(
        devices_.begin(), devices_.end(), own,
        [](std::uint32_t place, const auto& change) { return place < change.first; });
    return std::prev(after)->second;
  }
  // Puts a place at the end, its index link empty; takes the last one off.
  void Append(const FolderId& id);
  void DropLast();
  // Places a bucket holds on average, at most: a look stays short, and the heads cost
  // a byte for each place.
  static constexpr std::size_t kChain = 4;
  // The node number of a place kept with no folder in it.
  static constexpr std::uint64_t kNoNode = ~std::uint64_t{0};
  void Index(std::uint32_t place);
  void Rebuild(std::size_t buckets);
  std::size_t Bucket(const FolderId& id) const { return FolderIdHash()(id) & (heads_.size() - 1); }

  // The way down to a part's own folder, as the walker that gave the part saw it.
  std::vector<const WayNode*> above_;
  // The walk's own folders: their node numbers, and their devices where they change
  // (from which of them on). Deques: they grow by blocks, never by copying the way.
  std::deque<std::uint64_t> nodes_;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> devices_;
  // The index: a chain of places for each bucket, the latest first, so that the folder
  // put there last is always at the head of its chain. Each holds a place plus one, or
  // 0 at the end.
  std::vector<std::uint32_t> heads_;
  std::deque<std::uint32_t> next_;
};

// What the steps for one subfolder came to.
struct Steps {
  Status made;            // creating (or probing, in a dry run) the destination folder
  bool entering = false;  // a folder the walk goes into: the rest was tried
  Status read;            // opening and listing the source folder
  bool identified = false;
  FolderId src_id;
  Status entered;  // opening the destination folder
  bool dst_identified = false;
  FolderId dst_id;
  std::unique_ptr<FolderHandle> src;
  std::unique_ptr<FolderHandle> dst;
  bool case_twin = false;  // marked so in its listing (MarkCaseTwins)
};

// One outcome to tell: for the subfolder itself, on one side.
struct Told {
  Side side = Side::kDestination;
  Status status;
  bool left_out = false;
};

// What the walk tells about one subfolder (one or two outcomes, in order), and whether
// it goes in; when it goes in, the identities it put on the way down.
struct Verdict {
  Told told[3];
  int count = 0;
  bool enter = false;
  bool src_on_way = false;
  bool dst_on_way = false;

  void Tell(Side side, const Status& status, bool left_out) {
    told[count++] = Told{side, status, left_out};
  }
};

// Whether a system refusal says the process has no descriptor left: the walker lets go
// of a level it does not need now and tries again.
bool OutOfHandles(const Status& status);

// Marks the members of `listing` whose names fold to one (text::FoldName), every one of
// each such group: a destination that folds letter case makes them one folder. Each
// listing the walk reads goes through here when its destination folds case.
void MarkCaseTwins(SubfolderList& listing);

class FolderRules {
 public:
  // `root_src`: the source folder of the whole tree (a handle of the rules' own, read
  // by several threads at once).
  FolderRules(FileSystem& fs, const TreeOptions& options, FolderHandle& root_src);

  FileSystem& fs() const { return fs_; }
  const TreeOptions& options() const { return options_; }

  // Whether the folders at `depth` (the source's own subfolders are at 1) are entered,
  // so that their subfolders are made too.
  bool Entered(std::size_t depth) const {
    return options_.max_depth == 0 || depth < options_.max_depth;
  }
  // Whether a subfolder of this kind at `depth` may be gone into.
  bool MayHold(Subfolder::Kind kind, std::size_t depth) const {
    return kind == Subfolder::kFolder && Entered(depth);
  }

  // The three steps. `dst` is absent in a dry run below a folder that is not there
  // yet (and always when only listing); `nearest` is then the nearest folder that is,
  // whose rules a new name must meet.
  void Make(FolderHandle* dst, FolderHandle* nearest, PathView name, Steps& out) const;
  // Opens and lists the source folder into `pending` (which it empties first).
  void Read(FolderHandle& src, PathView name, Subfolder::Kind kind, std::size_t depth,
            SubfolderList& pending, Steps& out) const;
  void Enter(FolderHandle* dst, PathView name, const SubfolderList& pending, Steps& out) const;

  // The walk's decision on one subfolder's steps.
  Verdict Judge(const Steps& steps, const SubfolderList& pending, WayDown& way) const;

 private:
  FileSystem& fs_;
  const TreeOptions& options_;
  FolderHandle& root_src_;
  FolderId root_src_id_;
  bool has_root_src_id_ = false;
};

}  // namespace delver
