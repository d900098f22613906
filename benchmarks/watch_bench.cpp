// Watch mode on the simulated desktop, over 200 windows of which one is put
// off screen by every change and moved back by its pass: the watcher's loop,
// its plan and the same pass a plain run makes.
//
//   BM_WatchChanges       1,000 changes, each followed by its pass once the
//                         desktop has been still
//   BM_WatchMenuCommands  1,000 rounds of a menu command from the icon (Fix
//                         now, Pause, Resume in turn) and a change, which
//                         makes its pass unless paused
//   BM_WatchAppearances   10,000 windows of another program, each shown off
//                         screen, moved back once it has settled, and
//                         destroyed; every other one without the destroy
//                         event, as Wine 8 sends none
//
// Figures besides the time per change or round (with its passes):
//   handles_first  the watcher's handles after its first pass: its window,
//                  icon, timers, session notice, mutex, window-event hooks
//                  and open menus, as the simulated desktop counts them
//   handles_last   the same after the last change's pass
//   heap_growth    bytes of heap in use after the last pass less after the
//                  first (the simulated desktop's own records are cleared
//                  at every change, so the figure is the watcher's)
//   passes, menus  the passes made, the first one too, and the menus opened
//   moved          the windows moved after the first pass
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <functional>
#include <string>

#include "main/appearance.h"
#include "main/tessel.h"
#include "main/watch_mode.h"
#include "platform/sim/simulated_desktop.h"

namespace tessel {
namespace {

constexpr int Changes = 1000;
constexpr std::uint64_t Apart = SettleMs + 1000;

std::size_t WatcherHandles(const SimulatedDesktop& desktop) {
    std::size_t windows = 0;
    for (const SimWindow& window : desktop.Windows) windows += window.ClassName == WatcherClassName;
    return windows + desktop.NotifyIcons.size() + desktop.Timers.size() + desktop.SessionNotifications.size() +
           desktop.Mutexes.size() + desktop.Menus.size() + desktop.WinEventHooks.size();
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

/// The desktop of 200 windows; answers the one that every change puts off screen.
WindowHandle Populate(SimulatedDesktop& desktop) {
    desktop.Monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}});
    desktop.CommandLine = u"Tessel.exe -w";
    for (int i = 0; i < 200; ++i)
        desktop.AddWindow({.ClassName = u"AppWindow", .Title = u"window", .Frame = {100, 100, 500, 400},
                           .Visible = i % 2 == 0});
    desktop.SessionEnd = (Changes + 1) * Apart;
    return desktop.Windows.front().Handle;
}

struct Figures {
    std::size_t HandlesFirst = 0, HandlesLast = 0, HeapFirst = 0, HeapLast = 0, Passes = 0, Menus = 0, Moved = 0;
    int Rounds = Changes;

    /// Taken at each change: the first after the first pass, the last after
    /// the last change's pass; answers whether more changes are wanted.
    bool Take(SimulatedDesktop& desktop, int change) {
        if (change == 1) Passes = Menus = Moved = 0;
        Passes += desktop.PassTimes.size();
        Menus += desktop.ShownMenus.size();
        Moved += desktop.Moves.size();
        // The simulated desktop's records grow with every pass and menu;
        // they are not the watcher's memory.
        desktop.ClearRecords();
        if (change == 1) HandlesFirst = WatcherHandles(desktop), HeapFirst = HeapInUse();
        if (change <= Rounds) return true;
        HandlesLast = WatcherHandles(desktop), HeapLast = HeapInUse();
        return false;
    }

    void Report(benchmark::State& state, const char* per) const {
        state.counters["handles_first"] = static_cast<double>(HandlesFirst);
        state.counters["handles_last"] = static_cast<double>(HandlesLast);
        state.counters["heap_growth"] = static_cast<double>(HeapLast) - static_cast<double>(HeapFirst);
        state.counters["passes"] = static_cast<double>(Passes);
        state.counters["menus"] = static_cast<double>(Menus);
        state.counters["moved"] = static_cast<double>(Moved);
        state.counters[per] = benchmark::Counter(static_cast<double>(Rounds) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void BM_WatchChanges(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        SimulatedDesktop desktop;
        ScopedPlatform scope(desktop);
        const WindowHandle moved = Populate(desktop);
        // Each change posts the next one, so that no more than one waits.
        int change = 0;
        std::function<void()> next = [&] {
            if (!figures.Take(desktop, ++change)) return;
            desktop.Window(moved).Frame = {1800, 100, 2200, 400};
            desktop.PostChange({(change + 1) * Apart, WM_DISPLAYCHANGE, 0, 0, next});
        };
        desktop.PostChange({Apart, WM_DISPLAYCHANGE, 0, 0, next});
        MainBlock();
    }
    figures.Report(state, "per_change");
}

void BM_WatchMenuCommands(benchmark::State& state) {
    const std::u16string commands[] = {u"&Fix now", u"&Pause", u"&Pause"};
    Figures figures;
    for (auto _ : state) {
        SimulatedDesktop desktop;
        ScopedPlatform scope(desktop);
        const WindowHandle moved = Populate(desktop);
        // A round: the command at its start, a change half a second later.
        int round = 0;
        std::function<void()> next = [&] {
            if (!figures.Take(desktop, ++round)) return;
            const std::uint64_t start = round * Apart;
            desktop.MenuChoices.push_back(commands[round % 3]);
            desktop.ClickNotifyIcon(start, {WM_CONTEXTMENU});
            desktop.PostChange({start + 500, WM_DISPLAYCHANGE, 0, 0,
                                [&] { desktop.Window(moved).Frame = {1800, 100, 2200, 400}; }});
            desktop.PostChange({start + Apart - 1, 0, 0, 0, next});
        };
        desktop.PostChange({Apart - 1, 0, 0, 0, next});
        MainBlock();
    }
    figures.Report(state, "per_round");
}

void BM_WatchAppearances(benchmark::State& state) {
    constexpr int Appearances = 10000;
    constexpr std::uint64_t Every = AppearSettleMs + 1000;
    Figures figures;
    figures.Rounds = Appearances;
    for (auto _ : state) {
        SimulatedDesktop desktop;
        ScopedPlatform scope(desktop);
        Populate(desktop);
        desktop.SessionEnd = (Appearances + 2) * Every;
        int appearance = 0;
        std::function<void()> next = [&] {
            if (!figures.Take(desktop, ++appearance)) return;
            const std::uint64_t now = appearance * Every;
            const WindowHandle window =
                desktop.AddWindow({.ProcessId = 2, .ClassName = u"AppWindow", .Frame = {3000, 100, 3400, 400}});
            desktop.FireWinEvent(now, EVENT_OBJECT_SHOW, window);
            const bool heard = appearance % 2 == 0;
            desktop.At(now + Every - 10, [&desktop, window] { desktop.DestroyWindow(window); });
            if (heard) desktop.FireWinEvent(now + Every - 10, EVENT_OBJECT_DESTROY, window);
            desktop.PostChange({now + Every, 0, 0, 0, next});
        };
        desktop.PostChange({Every, 0, 0, 0, next});
        MainBlock();
    }
    figures.Report(state, "per_appearance");
}

BENCHMARK(BM_WatchChanges)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchMenuCommands)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchAppearances)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
