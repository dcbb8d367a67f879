// The ships' attacks, carried out by their targets: every enemy and every ward runs the checks of
// ships 1, 2 and 3 in its own update. The checks differ only by the row of the attackers' table
// (who attacks, how far, which effect, which sounds), so one routine per geometry serves all six:
// in line for ships 1 and 2, diagonal for ship 3.
//
// A check needs the selected ship, a click this frame on the target (the target touches "cursor"
// in the last collision pass and the left button went down), and a special point. Without a point
// it only raises the target's warning flag. The same click is seen by every target that runs its
// checks in that frame, so two targets that both touch the cursor and stand in reach are both hit.
#pragma once

#include <cstdint>

namespace Brightloom {
class Sprite;
}

// What an attack check reads and writes of its target (an enemy or a ward).
struct AttackTarget {
    Brightloom::Sprite& sprite;
    std::int32_t cellSize;          // the target's copy of the board's cell size
    std::int32_t& attackRangeMin;   // rewritten by every check before it tests
    std::int32_t& attackRangeMax;
    bool& noPointsWarning;
    // The hit: the target's own loss of a hit point.
    void (*hit)(Brightloom::Sprite& target);
};

// The check of ship `ship` (1 to 3) on the target. The caller runs its death check afterwards,
// whatever happened here.
void CheckShipAttack(const AttackTarget& target, int ship);
