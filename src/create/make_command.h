// The make command of the three make buttons, independent of any window.
#pragma once

#include <cstdint>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {
class TreeFilter;
}

namespace delver {

// What a make command makes below the destination.
enum class MakeMode : std::uint8_t {
  kChain,     // the marked part as nested folders
  kChildren,  // that, and one folder for each direct subfolder of the source
  kTree,      // that, and the source's whole subfolder tree
};

struct MakeRequest {
  MakeMode mode = MakeMode::kChain;
  PathText source_text;       // the whole text of the source box
  PathText selection;         // its selected part (may be empty)
  PathText destination_text;  // the text of the destination box
  bool dry_run = false;       // create nothing; report what would be created
  unsigned jobs = 0;          // workers of the tree walk; 0: the file system's choice
  // For the subfolder modes (delver-cli's options; the windows leave them as they are):
  std::uint32_t max_depth = 0;         // levels of the tree below the chain; 0: all
  const TreeFilter* filter = nullptr;  // folders of the tree left out
  // What the folders created take from their source folders (the chain's own too).
  CarrySet carry = 0;
  // Also whatever of times, permissions and extended attributes this system carries,
  // and the owner where the run may give folders away (an archive).
  bool archive = false;
  // No chain and no destination: the folders the tree would have, told by their paths
  // relative to the source.
  bool list_only = false;
  // A destination that is not there but whose parent folder is gets made first, as the
  // chain's first level (delver-cli; the windows take a destination that exists).
  bool make_destination = false;
};

// Why a make command made nothing at all.
struct Refusal {
  enum Kind : std::uint8_t {
    kParentComponent,  // the marked part names a parent folder ("..")
    kNoDestination,    // the destination text is empty
    kSourceMissing,    // the source names no folder that can be opened; see `cause`
    kSourceNotFolder,  // the source names a file
    kIntoSource,       // the tree would be made in the source or below it
    kCannotGiveAway,   // the owner is asked for without the right to give folders away
    kNoXattrs,         // extended attributes are asked for where the system has none
  };
  Kind kind = kParentComponent;
  PathText path;  // the source, where it is the reason
  Status cause;   // the system's answer, where there is one
};

struct MakeOutcome {
  enum Kind {
    kOpenPicker,  // the source text is empty: the caller opens the picker instead
    kNoticeExit,  // the chain alone with an empty selection: the notice "exit"
    kRefused,     // nothing created; `refusal` says why (the window stays open)
    kDone,        // the work was done; `report` tells how it went (the window closes)
  };
  Kind kind = kDone;
  Refusal refusal;
  Report report;
};

// Runs the command's steps and ends in exactly one of the outcomes above. Refusals come
// before anything is created: a selection whose relative part names a parent folder, an
// empty destination, for the subfolder modes a source text that names no folder, and for
// a tree deeper than one level a place for it (the destination and the chain below it)
// that is the source or lies inside it, by its text or by what it leads to.
// What is made below the chain is made in the folder the chain ended in, as it reached
// it, and what a dry run tells is what the same steps meet without creating.
// The steps run on a thread of their own (executor.h): a stop asked of `sink` brings
// the outcome back within a second even when a call never returns, with what did not
// answer named in the report. A file system and a filter owned by shared pointers are
// kept alive for such a call by the run itself.
MakeOutcome RunMakeCommand(FileSystem& fs, const MakeRequest& request,
                           CreationSink* sink = nullptr);

}  // namespace delver
