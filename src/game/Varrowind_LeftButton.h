// The left mouse button as the board and the buttons see it.
//
// Whether the pointer is over something is told by the collision pass, which runs after the objects'
// updates: a frame reads where the cursor stood at the end of the frame before. A press made in the
// poll in which the pointer moved would so be judged where the pointer had been, and a click on
// arrival counted on whatever the pointer left (a gem beside the selected ship, the empty space
// before a button). Such a press is held back one frame, until a pass has seen the cursor where the
// pointer is; a change of the button that follows a held-back one waits its turn behind it, so the
// order of press and release is kept. A release that comes with a move is taken where the pointer
// was, as a player lets go and then moves on. Otherwise the button is seen in the frame of its poll,
// as before.
//
// One press makes at most one move on the board (a swap, a teleport, an attack or a heal): each of
// them takes the press, and the others find it taken.
//
// Nothing here is saved: a loaded game or a new level starts with nothing held back.
#pragma once

#include <optional>

namespace Input {
class Mouse;
}

namespace Varrowind {

class LeftButton {
public:
    // Once per frame, after the mouse's poll (or the replay's frame) and before the level's update.
    // Without a mouse the button is up.
    void Advance(Input::Mouse* mouse);
    // A new level or a loaded game: nothing held back carries over.
    void Forget();

    // Went down, was released, is down: in this frame, as the board sees it.
    bool WentDown() const { return m_seen.wentDown; }
    bool Released() const { return m_seen.released; }
    bool Held() const { return m_seen.down; }

    // The press of this frame, when no move has taken it yet.
    bool PressMayMove() const { return m_seen.wentDown && !m_moveMade; }
    // A move has taken the press of this frame.
    void TakeForMove() { m_moveMade = true; }

private:
    struct State {
        bool wentDown = false;
        bool released = false;
        bool down = false;
    };

    State m_seen;
    std::optional<State> m_heldBack;
    bool m_polledDown = false;  // the button at the poll before
    bool m_moveMade = false;
};

} // namespace Varrowind
