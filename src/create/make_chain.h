// The chain of folders: a relative path created below a base folder, one creation
// per level, outermost first.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "paths/file_system.h"

namespace delver {

struct ChainResult {
  bool refused = false;  // the relative part names a parent folder: nothing was tried
  // The folder the chain ended in, opened as the chain reached it (its last level, or
  // the base itself for an empty relative part): what is made below the chain is made
  // in this folder, never in one found again by its text.
  std::unique_ptr<FolderHandle> end;
  // Why `end` is missing: a level that failed (it was reported), or the base that could
  // not be opened (not reported, since no level was asked for).
  Status end_status;
  // A dry run reached a level that is not there yet: it and everything below it would
  // be created, and `end` stays empty.
  bool end_planned = false;
  // With `end_planned`: the deepest level of the chain that exists (the base when the
  // first level is planned), against whose file system the names below are checked
  // (FileSystem::ProbeNewChild), in the chain and in the tree below it.
  std::unique_ptr<FolderHandle> nearest_existing;
  // Whether the chain stopped at a failing level with levels still below it.
  bool left_out = false;
  // Whether a stop was asked for before the chain's end.
  bool stopped = false;
  // The full text of the folder the chain ended in (or would end in), as reported.
  PathText end_text;
};

// What the chain's own folders take from their source folders: a level made by this
// run takes it from the source's folder of the same place (for the source /data/Work/
// Sales marked as Work/Sales, the new Work from /data/Work), read when the level is
// made and given once everything below the chain is made (SettleChain). A level that
// was there already keeps its own.
struct ChainCarry {
  CarrySet what = 0;
  PathView source_text;
  // Where the relative part begins in `source_text`; npos: the levels have no source.
  std::size_t relative_at = PathView::npos;
  // How many characters the chain's relative text begins with that stand for no source
  // folder (a destination made as the chain's first level, and its separator).
  std::size_t no_source = 0;
  struct Level {
    PathText text;  // as reported
    FolderAttributes attrs;
    bool has_source = true;  // false where the marked part cuts a name
    Status read;             // reading the source folder's attributes
    // The new folder: the deepest one open, the others let go and found again through
    // the one below (FileSystem::Resume, checked by identity).
    std::unique_ptr<FolderHandle> dst;
  };
  std::vector<Level> made;  // outermost first
};

// Gives each level of `carry` what it takes, the deepest first, and tells `failed` of
// each one that could not be given it.
void SettleChain(FileSystem& fs, ChainCarry& carry,
                 const std::function<void(PathView path, const Status& status)>& failed);

// Told each level as it is done: its full text (the base, then one separator and one
// name per level), what came of it, and whether levels of the chain lie below it.
// After a failing level nothing more is tried. A base that cannot be opened is told
// as the base's own text when there is a level to make in it.
using LevelSink = std::function<void(PathView path, const Status& status, bool more_below)>;

// Creates each level of `relative` below `base`: base + separator + first component,
// then the next component below that, and so on, each inside the open folder of the
// one above (an empty base is the current folder, and the levels are then told by
// their texts relative to it). A level that exists already is gone through; so is a link of the
// user's own that leads to a folder; another user's link, a file, a link to nowhere or a refusal of
// the system fails that level, and the chain stops there. With `source` given, a level reached
// through a link that leads into it fails (what would be made below it would be made inside the
// tree it is made from). A relative part with a
// ".." component would lead outside the base and is refused before anything is
// created. In the Windows style a level's name is made as the system's plain calls
// make a typed name (trailing dots and spaces trimmed), and a device name fails.
// With `dry_run` nothing is created: each level tells what creating it would meet,
// and below a level that is not there yet each name is checked against the file
// system of the nearest existing folder, as its creation would be.
// Time and memory grow with the length of the texts, not with their square. `stop`
// (when given) is asked before each level; true ends the chain there, with
// `stopped` set. With `carry` (and not `dry_run`), each level made is noted there with
// its source folder's attributes; `source`, where given, is the folder the source text
// names, read as it was opened rather than by its text again.
ChainResult MakeChain(FileSystem& fs, PathView relative, PathView base, bool dry_run,
                      const LevelSink& sink, FolderHandle* source = nullptr,
                      const std::function<bool()>& stop = nullptr, ChainCarry* carry = nullptr);

// A destination that is missing while its parent folder exists: that parent (empty for
// the current folder) and the destination's own name, for a chain that makes it as its
// first level. False when the destination is there, names no folder of its own (a
// root, "." or ".."), or lies deeper than one missing folder.
bool SplitMissingDestination(FileSystem& fs, PathView destination, PathText& parent,
                             PathText& name);

}  // namespace delver
