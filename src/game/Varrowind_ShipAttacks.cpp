/*
 * Decides whether the selected ship strikes a given target and carries the strike out.
 * CheckShipAttack picks the attacker's row, and the routine for its geometry computes the range,
 * compares positions and only then looks at the click, so a click out of reach costs nothing and
 * raises no warning. Strike then takes the click, the hit, the point and the move, after which a
 * cloned effect is placed on the target's layer. The effect's name ties it to ShipSprite::Update,
 * which holds back the enemies' turn while it exists.
 */
#include "game/Varrowind_ShipAttacks.h"

#include "framework/Brightloom_CollisionResults.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Sound.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_ShipSprite.h"

#include <array>

namespace {

enum class Geometry { InLine, Diagonal };

// One row per attacker. Ranges are in pixels: `board` is the game's cell size, `own` the target's.
struct Attacker {
    int ship;
    const char* name;
    bool isShipSprite;  // ships 1 and 2 are looked up as ships, ship 3 as any sprite
    Geometry geometry;
    // Called at every check, not once, because both cell sizes are known only while the game runs.
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // function pointer.
    void (*ranges)(std::int32_t board, std::int32_t own, std::int32_t& min, std::int32_t& max);
    const char* effect;
    float nearLifeTime;  // the effect's lifetime when the target is adjacent (0: none)
    float farLifeTime;   // and when it is farther
    const char* attackSound;
};

// CheckShipAttack finds a row by position, ship - 1, so the rows must stay in ship order.
const std::array<Attacker, 3> kAttackers = {{
    {1, "ship1", true, Geometry::InLine,
     [](std::int32_t board, std::int32_t, std::int32_t& min, std::int32_t& max) {
         // One to two cells: with a board cell of 64 the target may stand 64 to 128 pixels away.
         min = board;
         max = 2 * board;
     },
     "masterAttack", 0.25f, 1.0f, "sHal"},
    {2, "ship2", true, Geometry::InLine,
     [](std::int32_t board, std::int32_t, std::int32_t& min, std::int32_t& max) {
         // The next cell only, with 5 pixels of tolerance: 64 to 69 for a cell of 64.
         min = board;
         max = board + 5;
     },
     "masterAttack", 0.25f, 0.25f, "sHal"},
    {3, "ship3", false, Geometry::Diagonal,
     [](std::int32_t, std::int32_t own, std::int32_t& min, std::int32_t& max) {
         // The conversion back to an integer drops the fraction, so a cell of 64 gives 63.5 and
         // 64.5, stored as 63 and 64. The diagonal neighbour must therefore be 63 to 64 pixels
         // away on both axes.
         min = static_cast<std::int32_t>(static_cast<float>(own) - 0.5f);
         max = static_cast<std::int32_t>(static_cast<float>(own) + 0.5f);
     },
     "masterRing", 0.0f, 0.0f, "sChak"},
}};

void PlaySound(const char* name)
{
    if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>(name))
        sound->Play(false);
}

Brightloom::Sprite* FindAttacker(const Attacker& row)
{
    if (row.isShipSprite)
        return FindLevelObject<ShipSprite>(row.name);
    return FindLevelObject<Brightloom::Sprite>(row.name);
}

// The player clicked on the target in this frame and has a point to spend. A click without a
// point raises the target's warning instead. Behind an overlay screen the click is the screen's.
bool ClickedWithPoint(const AttackTarget& target, const MyGame& game)
{
    // The pause and the touch are tested first, so that a click elsewhere on the board cannot
    // raise this target's warning.
    if (game.boardPaused || !target.sprite.GetCollisionResults().IsCollidedWithSprite("cursor", false))
        return false;
    if (!game.leftButton.PressMayMove())
        return false;
    // The press is not taken on this path; TakeForMove is called only once a strike goes ahead.
    if (game.specialPoints <= 0) {
        target.noPointsWarning = true;
        return false;
    }
    return true;
}

// The costs of an attack and the attacker's attack animation (it stops on frame 8).
void Strike(const AttackTarget& target, Brightloom::Sprite& attacker, MyGame& game)
{
    game.leftButton.TakeForMove();
    target.hit(target.sprite);
    ShipSprite::SpendSpecialPoint();
    --game.movesLeft;
    // Rewinding first makes the animation run from its start even if the attacker rests on a later
    // frame.
    attacker.SetCurrentFrameIndex(0, true);
    attacker.Play(true);
}

// A clone of the effect template; null without one.
Core::Ptr<Brightloom::Sprite> CloneEffect(const char* name)
{
    Brightloom::Sprite* source = FindLevelObject<Brightloom::Sprite>(name);
    if (!source)
        return {};
    // The first pointer keeps the clone alive until the returned one holds it. A clone that is not
    // a sprite gives a null result and is released here.
    Core::Ptr<Core::Object> copy(source->Clone());
    return Core::Ptr<Brightloom::Sprite>(dynamic_cast<Brightloom::Sprite*>(copy.Get()));
}

void AddToTargetLayer(const AttackTarget& target, Brightloom::Sprite& effect)
{
    if (Brightloom::Layer* layer = target.sprite.GetLayer())
        layer->AddGameObject(&effect);
}

void CheckInLine(const AttackTarget& target, const Attacker& row, MyGame& game)
{
    row.ranges(game.cellSize, target.cellSize, target.attackRangeMin, target.attackRangeMax);
    Brightloom::Sprite* attacker = FindAttacker(row);
    if (!attacker)
        return;
    const float ax = attacker->GetPositionX(), ay = attacker->GetPositionY();
    const float tx = target.sprite.GetPositionX(), ty = target.sprite.GetPositionY();
    // Each axis gets both signed differences, so the one that falls in range also tells the side:
    // dyA is positive when the attacker has the larger y. With a cell size above zero, at most one
    // of a pair can be in range.
    const float dyA = ay - ty, dyT = ty - ay, dxA = ax - tx, dxT = tx - ax;
    const float low = static_cast<float>(target.attackRangeMin), high = static_cast<float>(target.attackRangeMax);
    auto inRange = [&](float d) { return low <= d && d <= high; };
    const float c = static_cast<float>(target.cellSize);

    // The effect stands one cell from the attacker toward the target, turned the way it strikes.
    float distance = 0.0f, x = 0.0f, y = 0.0f, angle = 0.0f;
    // The shared coordinate must match exactly. For a cell of 64, an attacker at y 300 and a
    // target at y 172 give dyA = 128: in range for ship 1, with the effect at y 236 turned by 180
    // degrees.
    if (ax == tx && (inRange(dyA) || inRange(dyT))) {
        if (inRange(dyA)) {
            distance = dyA;
            x = ax;
            y = ay - c;
            angle = 180.0f;
        } else {
            distance = dyT;
            x = ax;
            y = ay + c;
            angle = 0.0f;
        }
    } else if (ay == ty && (inRange(dxA) || inRange(dxT))) {
        if (inRange(dxA)) {
            distance = dxA;
            x = ax - c;
            y = ay;
            angle = 90.0f;
        } else {
            distance = dxT;
            x = ax + c;
            y = ay;
            angle = 270.0f;
        }
    } else {
        return;
    }
    if (!ClickedWithPoint(target, game))
        return;
    // The strike is complete before the effect is cloned. Without a template the hit and its costs
    // stand, and only the effect, the attacker's turn and the sounds are left out.
    Strike(target, *attacker, game);

    Core::Ptr<Brightloom::Sprite> effect = CloneEffect(row.effect);
    if (!effect)
        return;
    // Adjacent means up to 5 pixels beyond the minimum, 64 to 69 for a cell of 64. Ship 2's whole
    // range fits in that band, so its far lifetime never comes into play.
    const bool adjacent = low <= distance && distance <= low + 5.0f;
    effect->SetLifeTime(adjacent ? row.nearLifeTime : row.farLifeTime);
    effect->GoToFirstFrame(true);
    // ShipSprite::Update looks this name up to keep shotInFlight set and to destroy the effect
    // when its animation ends.
    effect->SetName("clonedBeam");
    effect->SetPositionXY(x, y);
    effect->SetRotationAngle(angle);
    attacker->SetRotationAngle(angle);
    AddToTargetLayer(target, *effect);
    PlaySound(row.attackSound);
    PlaySound("sDmg");
}

void CheckDiagonal(const AttackTarget& target, const Attacker& row, MyGame& game)
{
    row.ranges(game.cellSize, target.cellSize, target.attackRangeMin, target.attackRangeMax);
    Brightloom::Sprite* attacker = FindAttacker(row);
    if (!attacker)
        return;
    const float ax = attacker->GetPositionX(), ay = attacker->GetPositionY();
    const float tx = target.sprite.GetPositionX(), ty = target.sprite.GetPositionY();
    const float low = static_cast<float>(target.attackRangeMin), high = static_cast<float>(target.attackRangeMax);
    auto inRange = [&](float d) { return low <= d && d <= high; };
    // Both axes must be one cell apart. With a cell of 64, offsets of 64 and 64 pass, while a
    // straight neighbour at 64 and 0 fails.
    const bool verticalNeighbour = inRange(ay - ty) || inRange(ty - ay);
    const bool horizontalNeighbour = inRange(tx - ax) || inRange(ax - tx);
    if (!verticalNeighbour || !horizontalNeighbour)
        return;
    if (!ClickedWithPoint(target, game))
        return;
    Strike(target, *attacker, game);

    // The ring plays on the attacker until its animation ends (no lifetime, no turn).
    Core::Ptr<Brightloom::Sprite> ring = CloneEffect(row.effect);
    if (!ring)
        return;
    ring->SetPositionXY(ax, ay);
    ring->GoToFirstFrame(true);
    ring->SetName("clonedBeam");
    AddToTargetLayer(target, *ring);
    PlaySound(row.attackSound);
    PlaySound("sDmg");
}

} // namespace

void CheckShipAttack(const AttackTarget& target, int ship)
{
    MyGame* game = MyGame::GetInstance();
    // Checks for ships that are not selected end here, before the ranges are rewritten, so the
    // target keeps the values of its last check that went further.
    if (!game || ship < 1 || ship > static_cast<int>(kAttackers.size()) || game->selectedShip != ship)
        return;
    const Attacker& row = kAttackers[static_cast<std::size_t>(ship - 1)];
    if (row.geometry == Geometry::InLine)
        CheckInLine(target, row, *game);
    else
        CheckDiagonal(target, row, *game);
}
