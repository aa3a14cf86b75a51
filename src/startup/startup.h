// Start-up: the shared variables and the reduction of the command line to the
// initial destination folder.
#pragma once

#include <cstdint>

#include "paths/file_system.h"

namespace delver {

struct CursorPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The one state that start-up and the two windows share, for the whole run.
struct SharedVariables {
  PathText SakiPath;    // the initial destination; later a just-chosen folder in transit
  PathText PickedPath;  // the picker's start folder in, the chosen folder out
  PathText SourcePath;  // the source folder last browsed or dropped
  CursorPoint Cursor;   // the pointer position as last read, in screen pixels
};

// Cuts the argument text down to its first path: without a double quote, everything
// before the first space; with one, the first and last characters go and the rest is
// cut before the first double quote, space, double quote. Never fails: a lone double
// quote gives the empty text.
PathText ReduceCommandLine(PathView argument_text);

// The argument text of a whole command line as Windows hands it over: everything
// after the program's own name (quoted or not) and the blanks that follow it.
PathText ArgumentTextOf(PathView command_line);

// The initial destination: the reduced command line turned into its folder; the
// empty text when it names nothing (the main window then asks for a destination).
PathText InitialDestination(FileSystem& fs, PathView argument_text);

// The argument text of this process: on Windows from its own command-line text; where
// the arguments arrive split, the first argument (the path) as it stands.
PathText ProcessArgumentText(int argc, char** argv);

// The folder that holds the program's executable (no trailing separator).
PathText ProgramFolder();

}  // namespace delver
