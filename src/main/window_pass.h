#pragma once
// One pass over the desktop's top-level windows, moving each eligible one
// whose visible frame sticks out of its monitor's work area back inside.
// Judging a window is apart from moving it: the judgement answers a
// decision, and only the pass's mover acts on it.
#include <cstdint>
#include <optional>

#include "main/correction.h"
#include "masks/mask.h"
#include "platform/base.h"
#include "wndinfo/wnd_info.h"

namespace tessel {

/// What a pass decides for one window, in the order of the tests it makes.
enum class TDecision {
    dcExempt,
    dcHidden,
    dcMinimised,
    dcMaximised,
    dcCloaked,
    dcNoMonitor,
    dcNoFrame,
    dcFullScreen,
    dcInside,
    dcDockedBar,
    dcElevated,
    dcNotResponding,
    dcMove,
    /// Moved, but the platform refused a request, or the program put its
    /// window back where it was; a refusal of rights is dcElevated.
    dcRefused,
};

/// One window's decision with what the judgement read on the way to it.
struct TPlacement {
    TDecision Decision = TDecision::dcExempt;
    std::optional<int> Rule;    // dcExempt: the index in ExclusionRules of the first rule that matched
    std::optional<Rect> Work;   // the nearest monitor's work area, once read
    std::optional<Rect> Frame;  // the visible frame, once read
    TCorrection Correction;     // dcMove: the move requests and the frame they end with
};

/// Where a pass hands each window's decision once it has acted on it: the
/// window list of the option -l, a launch follow-up's record.
class TDecisionSink {
public:
    virtual ~TDecisionSink() = default;
    virtual void Decided(TWindowTexts& texts, const TPlacement& placement) = 0;
};

/// What the passes of one run share besides the rules and the process
/// filter. Made once per run, so that a mask is compiled once however many
/// windows and passes test it, and the virtual-desktop manager is made at
/// most once.
struct TPassContext {
    TMaskCache Masks;
    TVirtualDesktops Desktops;  // the virtual-desktop manager, made on first need
    TIntegrityLevels Integrity;  // Tessel's own integrity level, read on first need
    /// False in list mode: every window is judged and none is moved.
    bool MakeMoves = true;
    TDecisionSink* Sink = nullptr;
};

/// The process whose windows a pass treats; 0 means every process.
extern std::uint32_t TargetProcessId;

/// The index in ExclusionRules of the first rule that exempts the window,
/// trying them in list order; none when no rule does. An invalid mask raises
/// EMaskException when first reached.
std::optional<int> ExemptingRule(TWindowTexts& texts, TMaskCache& masks);

/// The judgement of one window of any process: the tests of a pass in their
/// order and, for a window that sticks out, the correction that brings it
/// back. Moves nothing.
TPlacement JudgeWindow(TPassContext& pass, TWindowTexts& texts);

/// Judges the window, moves it when the judgement says so and the pass makes
/// moves, and hands the decision to the pass's sink. Answers the decision,
/// which the moves' outcome has the last word on: dcRefused or dcElevated
/// where they did not land.
TDecision TreatWindow(TPassContext& pass, WindowHandle window);

/// The enumeration callback, `param` the pass's TPassContext: the process
/// filter, then `TreatWindow`; answers true for every window so that a pass
/// never ends early.
bool PlaceWindow(WindowHandle window, std::intptr_t param);

/// Offers every top-level window to `PlaceWindow`.
void WindowPass(TPassContext& pass);

}  // namespace tessel
