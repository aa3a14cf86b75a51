// The make command of the three make buttons, independent of any window.
#pragma once

#include <string>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {

struct MakeRequest {
  int index = 0;                // 0: the chain; 1: and the direct subfolders; 2: and the tree
  PathText source_text;         // the whole text of the source box
  PathText selection;           // its selected part (may be empty)
  PathText destination_text;    // the text of the destination box
  bool dry_run = false;         // create nothing; report what would be created
};

struct MakeOutcome {
  enum Kind {
    kOpenPicker,  // the source text is empty: the caller opens the picker instead
    kNoticeExit,  // index 0 with an empty selection: the notice "exit"; nothing created
    kRefused,     // nothing created; `refusal` says why (the window stays open)
    kDone,        // the work was done; `report` tells how it went (the window closes)
  };
  Kind kind = kDone;
  std::string refusal;
  Report report;
};

// The refusal of an empty destination text.
extern const char kNoDestinationRefusal[];

// Runs the command's steps and ends in exactly one of the outcomes above. Refusals come
// before anything is created: a selection whose relative part names a parent folder, an
// empty destination, and for index 1 and 2 a source text that names no folder.
MakeOutcome RunMakeCommand(FileSystem& fs, const MakeRequest& request,
                           CreationSink* sink = nullptr);

}  // namespace delver
