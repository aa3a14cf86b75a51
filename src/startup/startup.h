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

// How the start-up path reaches the program.
enum class ArgumentForm {
  // Windows hands over one command-line text, which may hold several paths, quoted or
  // not: it is reduced to its first path (ReduceCommandLine).
  kCommandLineText,
  // Elsewhere the arguments arrive split (a desktop entry's %f, a shell's words): the
  // first argument is the path, whole, blanks and double quotes included.
  kFirstArgument,
};

#ifdef _WIN32
inline constexpr ArgumentForm kNativeArgumentForm = ArgumentForm::kCommandLineText;
#else
inline constexpr ArgumentForm kNativeArgumentForm = ArgumentForm::kFirstArgument;
#endif

// The initial destination: the path the argument gives, turned into its folder; the
// empty text when it names nothing (the main window then asks for a destination).
PathText InitialDestination(FileSystem& fs, PathView argument, ArgumentForm form);

// The argument of this process in its native form: on Windows its own command-line
// text after the program's name; where the arguments arrive split, the first argument
// as it stands.
PathText ProcessArgumentText(int argc, char** argv);

// What both window programs start with: the initial destination from this process's
// own arguments, in the platform's form.
PathText StartDestination(FileSystem& fs, int argc, char** argv);

// The folder that holds the program's executable (no trailing separator).
PathText ProgramFolder();

// Where the picker starts when no folder is known yet, and where a path box's nearest
// existing folder is sought in vain. On Windows the program's folder, one the user
// unpacked the program into. Elsewhere an installed program lies in a system folder
// (/usr/bin, /opt/...), which a make command must not fill by a careless Enter, even
// for root, who could write there: the user's home folder then, and also where the
// program's folder is one the user cannot write to or is unknown.
PathText StartFolder(PathView program_folder, bool program_folder_writable, PathView home,
                     PathStyle style);
// The same for this process: the program's folder, whether this user can write to it,
// and the home folder ($HOME, else the user database's).
PathText StartFolder(PathView program_folder);

}  // namespace delver
