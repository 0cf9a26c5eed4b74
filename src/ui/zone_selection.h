// The zone list without a window: the saved selection's text (the ticked names joined by ",", a comma
// inside a name written "\,") read back into names. The LISTZONES reply is read in the session library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hx {

// The names of a saved selection, left to right, split at every comma that is not escaped; an empty
// name where two separating commas meet or at the end after one. "\," stands for a comma and "\\" for
// a backslash; any other backslash is itself. Empty text gives no name at all.
std::vector<std::string> SplitSelectedZoneNames(const std::string& selection);
// The ticked names in list order, joined by "," with no trailing comma. A comma inside a name is
// written "\,", and a backslash that comes before a comma, a backslash or the name's end "\\"; every
// other character as it is, so a list without such names is written as older versions wrote it.
std::string JoinSelectedZoneNames(const std::vector<std::string>& ticked_names);
// Who wrote a saved selection: this version (JoinSelectedZoneNames, marked so in the settings file), or
// an older one, which wrote a name holding a comma unescaped, or a build of this version that did not
// mark what it wrote yet.
enum class TSelectionFormat { Older, Escaped };

// The names that a saved selection ticks in a list showing `listed`. A selection this version wrote
// gives exactly the names it was written from, whatever the list holds. One written by an older
// version may hold a name with a comma in pieces: a run of pieces that together spell a listed name
// holding a comma is taken as that name, unless each piece of the run is itself a listed zone (then
// the pieces are the names: two ticked zones, as every version before wrote them).
std::vector<std::string> SelectedZoneNamesIn(const std::string& selection, TSelectionFormat format,
                                             const std::vector<std::string>& listed);

}  // namespace hx
