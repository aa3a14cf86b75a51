// One walker's walk over a part of the tree (the whole tree, when it walks alone), as
// an explicit stack of levels, so that a deep tree costs memory for names only, never
// the call stack.
//
// A level costs its name (in the walker's path text) and a few dozen bytes: where its
// subfolders still to do are in one list shared by all levels, where its identities are
// on the way down, and the length of the path text at that level. Only the most recent
// levels keep their folders open, as far as the descriptor budget shared by all walkers
// allows: older ones are let go altogether, least recently used first, and found again
// on the way back, through the child's parent where that is the folder it was, else by
// the way the walk reached it (a folder reached through a link is not its target's
// parent's child), and always checked by identity. The identities of the folders on the
// way down are kept, so that no folder is entered twice on one way down. The rules for
// each subfolder are the rules module's.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "create/outcome_log.h"
#include "create/part_pool.h"
#include "create/walk_context.h"

namespace delver {

class Walker {
 public:
  // `pool`: where parts are given to idle walkers (null: nothing is given away).
  // `stopping`: asked before every folder.
  Walker(WalkContext& context, PartPool* pool, Outcomes& outcomes, WalkerPlace& place,
         std::function<bool()> stopping);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Walks the part: its folder's remaining subfolders and everything below them.
  void Run(Part& part);

 private:
  // Kept small: a deep tree holds one for every folder on its way down. What is the
  // same for every level lives once in the walker: the names still to do in one list
  // (`pending_`), the identities on the way down (`way_`), the leases, and the nodes and
  // debts of the few levels that gave parts away.
  // Its open folders are kept apart (`open_`), since only the most recent levels have
  // any.
  struct Level {
    // Its subfolders in `pending_`: from `next` to `end` still to do.
    std::uint32_t first = 0;
    std::uint32_t next = 0;
    std::uint32_t end = 0;
    // The last of its subfolders that may have subfolders of its own (`end` when none),
    // once looked for.
    std::uint32_t last_holder = 0;
    std::uint8_t leased : 2 = 0;  // slots of the budget its open handles hold
    // Its two places on the way down are taken (see Place).
    bool placed : 1 = false;
    bool last_holder_known : 1 = false;
    bool src_suspended : 1 = false;
    bool dst_suspended : 1 = false;
    bool abandoned : 1 = false;  // could not be found again: its handles are gone
    // Its identities are in its places on the way down (else those hold none).
    bool src_on_way : 1 = false;
    bool dst_on_way : 1 = false;
    // Owes something once its subfolders are made (see folder_debt.h).
    bool owes : 1 = false;
    // Its destination folder was on the way already (a link of the user's own led back
    // to it): where, in `dst_found_`.
    bool dst_found : 1 = false;
  };

  // A level's open folders. The destination's is absent in a dry run below a folder
  // that is not there yet (such levels are always the deepest ones).
  struct Handles {
    std::unique_ptr<FolderHandle> src;
    std::unique_ptr<FolderHandle> dst;
  };
  static constexpr std::size_t kNoLevel = ~std::size_t{0};

  void Loop();
  void Child(std::size_t parent, PathView name, Subfolder::Kind kind, bool case_twin);
  void Push(std::size_t depth, PathView name, Steps& steps, const Verdict& verdict);
  void Pop();
  Status Resume(std::size_t index);
  // Opens the level's folder again by the way the walk reached it, from the part's own
  // folder down, each step checked by identity.
  Status Reopen(std::size_t index, Side side);
  // Opens the part's own folder again by the way the walk reached it, from the top of
  // the walk down, each step checked by identity.
  Status TopDown(Side side, std::unique_ptr<FolderHandle>& out);
  // Lets go of the part's own folder while the walk is below it; false when there is
  // nothing of it to let go.
  bool LetGoOfRoot();
  // Whether the part's own folder was let go (on either side) and not taken up again.
  bool RootLetGo() const;
  void Abandon(std::size_t index, const Status& why);
  // Lets go of the handles of the oldest open level that can be found again (the part's
  // own folder first, once the walk is below it); false when there is none.
  bool SuspendOldest();
  // Room for a handle the system refused ("too many open files"): the oldest open level
  // lets go (never the one being taken up again), or, where the walker has none to let
  // go, it waits a moment for another walker to give one back. False once it has waited
  // long enough, or on a stop.
  bool MakeRoom(int& waits);
  // Whether it may wait once more for a handle (not past its time, nor after a stop,
  // nor once a wait of the walk was in vain).
  bool MayWait(int& waits);
  void Release(std::size_t index);
  // Tells an outcome for the folder `name` (empty: the level's own) below level
  // `parent`, at `depth`; a failure by its whole path where only failures are shown.
  void Tell(Side side, std::size_t parent, std::size_t depth, PathView name, const Status& status,
            bool left_out);
  void Give();
  void Hand(std::size_t index);
  // What is owed by the folder `name` at `depth`, below level `parent`, once its
  // subfolders are all made: settled here through the parent's handles, or, when parts
  // of it were given away, the walker's share dropped and the outcome told where the
  // walk alone tells it.
  // `expected`: the source folder it was made from, where known: one that was replaced
  // since is no template.
  void Owed(std::size_t parent, std::size_t depth, PathView name, const FolderId* expected);
  void DropShare(std::size_t index, bool complete);
  // Makes what the folder of level `index` owes a debt that parts given from it share;
  // false when its parent's handles cannot be kept for it.
  bool ShareDebt(std::size_t index);
  // Where the name of level `index` (at least 1, at most the deepest named) begins in
  // the path text. The text holds each name once, with no length beside it: names are
  // found by their separators, which no name holds.
  std::size_t NameStart(std::size_t index) const;
  // The name that begins at `at`, which moves on to the next one.
  PathView NextName(std::size_t& at) const;
  // The path text down to level `index` (at most the deepest named).
  PathView TextOf(std::size_t index) const;
  PathView NameOf(std::size_t index) const {
    std::size_t at = NameStart(index);
    return NextName(at);
  }
  // The open folders of a level that is open (the part's own, or one from
  // `oldest_open_` to the top).
  Handles& Open(std::size_t index);
  // A level's folder on one side; null when it is not open.
  FolderHandle* SrcOf(std::size_t index);
  FolderHandle* DstOf(std::size_t index);
  // For a level without a destination folder: the nearest folder on the way that
  // exists (a level above, or the part's own), whose rules the names planned there
  // must meet.
  FolderHandle* NearestOf(std::size_t index);
  // Where the level's folder on one side has its place on the way down: every level
  // below the part's own takes two, whether it has identities to put there or not, so
  // that no level keeps where its places are.
  std::uint32_t Place(std::size_t index, Side side) const {
    return way_.size() - static_cast<std::uint32_t>(2 * (places_ - index + 1)) +
           (side == Side::kDestination ? 1 : 0);
  }
  // The identity of the level's folder on one side, where known.
  std::optional<FolderId> IdOf(std::size_t index, Side side) const;
  // The exclude filter's state of the level's folder.
  TreeFilter::State& FilterState(std::size_t index);
  // The debt the level shares with the parts given from it; null when none.
  std::shared_ptr<FolderDebt>* DebtOf(std::size_t index);
  TreeFilter::State FilterStateOf(const std::vector<const WayNode*>& nodes) const;
  std::shared_ptr<const WayNode> Node(std::size_t index);
  // Adds a name to the path text (a level entered), or takes the last one off.
  void AddName(PathView name);
  void DropName();

  WalkContext& context_;
  FileSystem& fs_;
  const FolderRules& rules_;
  PartPool* pool_;
  Outcomes& outcomes_;
  WalkerPlace& place_;
  std::function<bool()> stopping_;
  const PathChar sep_;
  // The depth of the part's folder below the top, and its place in the walk's order.
  std::size_t depth0_ = 0;
  std::vector<std::uint64_t> position_;
  // A deque keeps references to its levels valid while it grows; levels are reused for
  // the rest of the walk.
  std::deque<Level> levels_;
  // The subfolders of every level, one level's after its parent's: a level's names stay
  // where they are while its children are visited, and go when it is done.
  SubfolderList pending_;
  // The exclude filter's state of each level's folder, kept only when there is one.
  std::deque<TreeFilter::State> filter_states_;
  // The levels whose destination folder was on the way already, and where.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dst_found_;
  // The deepest level whose places on the way down are taken.
  std::size_t places_ = 0;
  // The listing of the subfolder being looked at, moved into `pending_` when the walk
  // goes into it.
  SubfolderList listing_;
  std::size_t top_ = 0;
  // Levels from here to the top are open, their folders in `open_`; those below it are
  // let go. The part's own folder (level 0) is in `root_`, let go on its own.
  std::size_t oldest_open_ = 1;
  // The level being taken up again (kNoLevel: none), which making room never lets go.
  std::size_t resuming_ = kNoLevel;
  Handles root_;
  std::deque<Handles> open_;
  // The deepest level with a destination folder (kNoLevel: not even the part's own);
  // when it is let go while the levels below it have none, its folder is kept here,
  // for them to take as their nearest.
  std::size_t last_dst_ = kNoLevel;
  std::unique_ptr<FolderHandle> kept_dst_;
  // Levels above this one have nothing worth giving.
  std::size_t give_scan_ = 0;
  // Parts given away, each with the level it was given from: told when the walker
  // leaves that level, after its own, the last given first.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> given_;
  // The nodes of the levels from the part's own folder down, as far as a part was given
  // from them (a node stands for its level only while the level does).
  std::vector<std::shared_ptr<const WayNode>> nodes_;
  // The debts shared with given parts, by level, the shallowest first.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<FolderDebt>>> debts_;
  // The slots of the part's own folder, and those of every other level's open handles.
  HandleLease root_lease_;
  HandleLease lease_;
  // The part's way down from the top of the walk: its own folder's identities, and the
  // names by which it is found again when its child no longer leads back to it.
  std::shared_ptr<const WayNode> part_way_;
  // The walker's folder relative to the top of the tree, names joined by the separator.
  PathText relative_;
  // The length of the part's own folder's text in it, and the names past that.
  std::size_t root_length_ = 0;
  std::size_t named_ = 0;
  WayDown way_;
  std::unique_ptr<FolderHandle> part_nearest_;
};

}  // namespace delver
