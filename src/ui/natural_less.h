// The order in which the folder picker lists names: the order a person reads them in,
// the same on every platform and in every locale.
#pragma once

#include "paths/path_text.h"

namespace delver::ui {

// Whether `a` comes before `b`: letter case aside, and runs of digits by their value
// ("c9" before "c10"; ASCII and full-width digits alike). Names equal by that rule
// (letter case, leading zeros) keep a fixed order by their code units, so that the
// order is total. Texts are UTF-8 on POSIX and UTF-16 on Windows; an invalid sequence
// counts as its code units.
bool NaturalLess(PathView a, PathView b);

}  // namespace delver::ui
