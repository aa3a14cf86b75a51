// Letter case where a destination ignores it: names that differ only in it are one
// folder there. One rule for each system, used by every check that asks whether two
// names are one:
//   Windows  one UTF-16 unit at a time, by the system's own upper-case table: the rule
//            the file system and CompareStringOrdinal with ignore-case apply, the same on
//            every locale (SameName compares by it).
//   POSIX    (a volume or folder that folds case, or a Windows name read here) the
//            capital letters of Latin, Greek, Cyrillic and the full-width Latin forms to
//            their small letters, character by character of the UTF-8 text; a byte that
//            is not UTF-8 stays as it is.
#pragma once

#include "paths/path_text.h"

namespace delver::text {

// The small letter for a capital of Latin (with Latin-1 and Latin Extended-A), Greek,
// Cyrillic or the full-width Latin forms; any other character as it is.
char32_t FoldLetter(char32_t c);

// One character folded by this system's rule (on Windows a character past U+FFFF stays
// as it is: the table holds single units).
char32_t FoldChar(char32_t c);

// `name` with its letter case folded by this system's rule: two names are one folder on
// a destination that ignores case exactly when their folded forms are equal.
PathText FoldName(PathView name);

}  // namespace delver::text
