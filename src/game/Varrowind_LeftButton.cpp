#include "game/Varrowind_LeftButton.h"

#include "input/Input_Mouse.h"

namespace Varrowind {

void LeftButton::Advance(Input::Mouse* mouse)
{
    m_moveMade = false;
    State polled;
    bool moved = false;
    if (mouse) {
        polled = {mouse->IsTriggered(0), mouse->IsUp(0), mouse->IsPressed(0)};
        moved = mouse->IsMoved();
    }
    // The released flag may outlast the poll after the release (a press straight after it keeps it),
    // so a change is told by the button's state against the poll before.
    const bool changed = polled.wentDown || polled.down != m_polledDown;
    m_polledDown = polled.down;
    if (m_heldBack) {
        m_seen = *m_heldBack;
        // A button that stayed as it was adds nothing and is caught up with at once.
        if (changed)
            m_heldBack = polled;
        else
            m_heldBack.reset();
    } else if (polled.wentDown && moved) {
        m_seen = {false, false, m_seen.down};
        m_heldBack = polled;
    } else {
        m_seen = polled;
    }
}

void LeftButton::Forget()
{
    m_seen = State();
    m_heldBack.reset();
    m_polledDown = false;
    m_moveMade = false;
}

} // namespace Varrowind
