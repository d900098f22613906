#pragma once
// The one place where a pass's decision to move a window is carried out.
#include "main/correction.h"
#include "platform/platform.h"

namespace tessel {

/// Carries out the correction's move requests in their order through
/// `MoveVisibleFrame`. A request that the platform refuses does not stop the
/// next one. Answers whether every request was carried out.
bool MoveWindowInside(WindowHandle window, const TCorrection& correction);

}  // namespace tessel
