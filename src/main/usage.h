#pragma once
// The usage that /? and -? show: what a user who asks a Windows program
// for its options expects, instead of a pass over the desktop.
#include <string>

namespace tessel {

/// Tessel's version on the first line, then the command lines it takes, in
/// the user's display language.
std::u16string UsageText();

/// Writes the usage where list mode writes its lines; where there is no
/// such place (a start from a shortcut or the Run box), shows it in a
/// message box.
void ShowUsage();

}  // namespace tessel
