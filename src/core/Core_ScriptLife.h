// How long a script's value of an engine object reaches the object.
//
// A script value of an engine object (a userdata the engine pushed) holds the object's address and
// a lifeline: a small counted block shared by the object's place and by every value pushed of it.
// When the object goes, its place cuts the lifeline. The values stay as long as scripts keep them,
// but every read of one (a method called on it, the value handed to an entry as an argument, a
// property) finds the line cut and raises a script error saying the object no longer exists,
// instead of reaching the freed memory (or the object the allocator put there next). The block is
// freed when its last holder lets it go: the place, or the collector taking the last value.
//
// Every class whose address reaches scripts holds a ScriptLife for that address: Core::Object
// holds one for all its classes, and the value classes scripts reach in place (shapes, collision
// records, GUI rectangles) each hold their own. The push functions of core/Core_Script.h take it,
// so no value is made without one. A ScriptLife belongs to the place it is in: a copy or a move of
// its holder starts without a lifeline, and an element moved by a container's growth leaves the
// values of its old place cut.
#pragma once

#include <atomic>
#include <cstdint>

namespace Core {

struct ScriptLifeline {
    // The place while it lives, and each value that holds the line.
    std::atomic<std::uint32_t> holders{1};
    std::atomic<bool> cut{false};
    // A script's method call on the place, or one that took it as an argument, ended with more
    // charged to the scripts than before it: from then on the place may hold blocks scripts made.
    // (A call that only read it leaves it as it was.) Set through the calls' records, which name
    // the line as const.
    mutable std::atomic<bool> scriptsCharged{false};
};

class ScriptLife {
public:
    ScriptLife() = default;
    ScriptLife(const ScriptLife&) noexcept {}
    ScriptLife& operator=(const ScriptLife&) noexcept { return *this; }
    ~ScriptLife() { End(); }

    // Cuts the lifeline the values pushed so far hold: none of them reaches this place again. A
    // later push ties its value to a new lifeline. For a holder that stays where it is but whose
    // contents scripts must no longer reach (a record list rebuilt in place).
    void End() noexcept
    {
        if (m_line)
            Cut();
    }

    // The lifeline values pushed now hold, made at the first push; null when no memory is left.
    ScriptLifeline* GetLine() const noexcept { return m_line ? m_line : MakeLine(); }
    // The same without making one: null while no value was pushed since the last cut.
    const ScriptLifeline* PeekLine() const noexcept { return m_line; }
    // Whether a script's method call on the place, or one that took it as an argument, left more
    // charged to the scripts than before it, since the last cut.
    bool HoldsScriptsBlocks() const noexcept { return m_line && m_line->scriptsCharged.load(std::memory_order_relaxed); }

private:
    ScriptLifeline* MakeLine() const noexcept;
    void Cut() noexcept;

    mutable ScriptLifeline* m_line = nullptr;
};

// A value's hold on a lifeline, and its release (the last holder frees the block).
void HoldScriptLifeline(ScriptLifeline& line) noexcept;
void ReleaseScriptLifeline(ScriptLifeline& line) noexcept;

// Whether a script's method call in progress on this thread is on the place of `life` (its self),
// or was handed a value of it as an argument: what frees objects while scripts run (the release of
// the copies scripts dropped) leaves such a place alone until the call has returned. A call ended
// by an error counts until the engine's call into scripts around it returns, or a later call
// finds it gone.
bool IsInRunningScriptCall(const ScriptLife& life) noexcept;

} // namespace Core
