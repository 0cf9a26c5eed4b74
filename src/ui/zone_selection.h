// The zone list without a window: the saved selection's text (the ticked names joined by ",", a comma
// inside a name written "\,") read back into names. The LISTZONES reply is read in the session library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "session/zone_list_reply.h"

namespace hx {

// The names of a saved selection, left to right, split at every comma that is not escaped; an empty
// name where two separating commas meet or at the end after one. "\," stands for a comma and "\\" for
// a backslash; any other backslash is itself. Empty text gives no name at all.
std::vector<std::string> SplitSelectedZoneNames(const std::string& selection);
// The ticked names in list order, joined by "," with no trailing comma. A comma inside a name is
// written "\,", and a backslash that comes before a comma, a backslash or the name's end "\\"; every
// other character as it is, so a list without such names is written as older versions wrote it.
std::string JoinSelectedZoneNames(const std::vector<std::string>& ticked_names);
// The names that a saved selection ticks in a list showing `listed`. Older versions wrote a name that
// holds a comma unescaped, so a selection without any escape may hold one in pieces: a run of pieces
// that together spell a listed name holding a comma is taken as that name, never as its pieces.
std::vector<std::string> SelectedZoneNamesIn(const std::string& selection, const std::vector<std::string>& listed);

}  // namespace hx
