/*
 * Runs the player's ships: their resting and attack frames, ship 2's heal, the hand-over to the
 * enemies, and a ship's death with the gem it leaves. Hit points, special points, moves and the
 * selection live in MyGame and not in the ship, so each ship's Update works on the same shared
 * state and finds its own entry by name. Bars are redrawn whenever a heal or a spent point changes
 * a value. A heal's beam and an attack's effect share one name, through which Update sees a shot
 * in flight and delays the enemies' turn.
 */
#include "game/Varrowind_ShipSprite.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_BoardCells.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_MyGame.h"

#include <string>

const char ShipSprite::ClassName[] = "ShipSprite";

namespace {

// Both arrays are indexed by ship number minus one.
const char* const kShipNames[] = {"ship1", "ship2", "ship3"};
const char* const kBarNames[] = {"hpBar1", "hpBar2", "hpBar3"};

// Returns a reference so that callers can change the count in place. Any number other than 1 or 2
// yields ship 3, so callers must check the range first.
std::int32_t& HitPoints(MyGame& game, int n)
{
    return n == 1 ? game.ship1Hp : n == 2 ? game.ship2Hp : game.ship3Hp;
}

} // namespace

ShipSprite::ShipSprite() : healSM(BuildHealSM(this)) {}

ShipSprite::ShipSprite(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : Sprite(animations), healSM(BuildHealSM(this))
{
}

ShipSprite::ShipSprite(const ShipSprite& source) : Sprite(source)
{
    if (source.healSM)
        healSM = static_cast<Brightloom::StateMachine<ShipSprite>*>(source.healSM->CloneState());
    // Makes the cloned machine belong to this ship instead of the one it was copied from. A source
    // without a machine leaves the copy without one too, and the call then does nothing.
    SetMachineOwner();
}

ShipSprite::~ShipSprite()
{
    healSM.Reset();
}

Core::Object* ShipSprite::Create()
{
    return VW_NEW(Varrowind_ShipSprite) ShipSprite();
}

Core::Object* ShipSprite::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_ShipSprite) ShipSprite(*this); });
}

void ShipSprite::SetMachineOwner()
{
    if (healSM)
        healSM->SetOwner(this);
}

// --- saving -------------------------------------------------------------------------------------

void ShipSprite::Save(Core::File& file)
{
    Sprite::Save(file);
    // The file does not record whether a machine was written, so Load must meet a ship in the same
    // state or the fields below would be read out of step.
    if (healSM)
        healSM->Save(file);
    file.WriteInt32(cellSize);
    file.WriteInt32(dropColumn);
    file.WriteInt32(dropRow);
    file.WriteInt32(dropX);
    file.WriteInt32(dropY);
    file.WriteInt32(dropColour);
    file.WriteBool(healActive);
    file.WriteBool(healed);
    file.WriteInt32(lastSelectedShip);
}

void ShipSprite::Load(Core::File& file)
{
    Sprite::Load(file);
    if (healSM)
        healSM->Load(file);
    if (file.HasFailed())
        return;
    // Everything is read into locals first, so a short file or a negative cell size leaves this
    // class's fields as they were.
    std::int32_t size = 0, column = 0, row = 0, x = 0, y = 0, colour = 0, last = 0;
    bool active = false, done = false;
    file.ReadInt32(size);
    file.ReadInt32(column);
    file.ReadInt32(row);
    file.ReadInt32(x);
    file.ReadInt32(y);
    file.ReadInt32(colour);
    file.ReadBool(active);
    file.ReadBool(done);
    file.ReadInt32(last);
    if (file.HasFailed())
        return;
    if (size < 0) {
        file.Fail("ship: negative cell size");
        return;
    }
    cellSize = size;
    dropColumn = column;
    dropRow = row;
    dropX = x;
    dropY = y;
    dropColour = colour;
    healActive = active;
    healed = done;
    lastSelectedShip = last;
}

// --- the frame ----------------------------------------------------------------------------------

void ShipSprite::OnStart()
{
    MyGame* game = MyGame::GetInstance();
    cellSize = game ? game->cellSize : 0;
    healActive = false;
    if (game) {
        for (int n = 1; n <= 3; ++n) {
            // A bar is set only if its ship is in the level. The bar's animation index is the hit
            // point count itself, so 3 points show animation 3.
            if (!FindLevelObject<Brightloom::Sprite>(kShipNames[n - 1]))
                continue;
            if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>(kBarNames[n - 1]))
                bar->SetCurrentAnimationIndex(HitPoints(*game, n), true);
        }
    }
    // Frame 6, paused, is the resting pose that Update also returns to after an animation ends.
    SetCurrentFrameIndex(6, true);
    Pause();
}

void ShipSprite::Update(float dt)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    if (healSM)
        healSM->Update(dt);
    TryHeal();

    // The flag stays true in the update that destroys the beam. It drops only in an update that
    // finds neither a beam nor a "projectile".
    if (Brightloom::Sprite* beam = FindLevelObject<Brightloom::Sprite>("clonedBeam")) {
        game->shotInFlight = true;
        if (beam->IsEndOfAnimation())
            beam->Destroy();
    } else {
        game->shotInFlight = FindLevelObject<Brightloom::Sprite>("projectile") != nullptr;
    }

    // This ship goes back to rest before the selected one is put on frame 8. Both may be the same
    // ship, and then the order leaves it on 8 and the test below sees it.
    if (IsEndOfAnimation()) {
        SetCurrentFrameIndex(6, true);
        Pause();
        lastSelectedShip = game->selectedShip;
        if (lastSelectedShip >= 1 && lastSelectedShip <= 3) {
            if (Brightloom::Sprite* selected = FindLevelObject<Brightloom::Sprite>(kShipNames[lastSelectedShip - 1]))
                selected->SetCurrentFrameIndex(8, true);
        }
    }
    // The attack (frames 0 to 8) and the selection (7 to 8) both rest on frame 8.
    if (GetCurrentFrameIndex() == 8) {
        game->enemyBusy = false;
        Pause();
    }

    // Tests for less than one, not for zero, because the count can go negative. A shot still in
    // flight delays the turn until a later update.
    if (game->movesLeft < 1 && !game->shotInFlight)
        game->enemyTurn = true;

    // Each ship looks at all three counts but acts only on the one that matches its own name.
    for (int n = 1; n <= 3; ++n) {
        if (HitPoints(*game, n) <= 0 && GetName() == kShipNames[n - 1]) {
            // The gem comes first because it needs this ship's position and layer, which must
            // still be valid.
            DropGem();
            EnemyClass::Explode(this);
            Destroy();
            break;
        }
    }
}

// --- heals --------------------------------------------------------------------------------------

void ShipSprite::HealShip(int n)
{
    // The sound plays before any check, so it is heard even when no ship is healed.
    if (Brightloom::Sound* heal = FindLevelObject<Brightloom::Sound>("sHeal"))
        heal->Play(false);
    MyGame* game = MyGame::GetInstance();
    if (!game || n < 1 || n > 3)
        return;
    std::int32_t& hp = HitPoints(*game, n);
    // No upper limit is applied here; TryHeal makes sure the count is below 4 before it calls.
    // From 3 the count becomes 4 and the bar shows animation 4.
    ++hp;
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar" + std::to_string(n)))
        bar->SetCurrentAnimationIndex(hp, true);
}

void ShipSprite::SpendSpecialPoint()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    // No lower limit is applied here: TryHeal and the attack checks both test for a point above
    // zero before they spend it.
    --game->specialPoints;
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar"))
        bar->SetCurrentAnimationIndex(game->specialPoints, true);
}

void ShipSprite::TryHeal()
{
    // Ship 2 is the healer, so Update's call does nothing on the other ships.
    if (GetName() != "ship2")
        return;
    MyGame* game = MyGame::GetInstance();
    // The heal does not look at the moves left: like a swap, it may run the count below zero,
    // and the enemies' turn follows all the same. Behind an overlay screen the click is the
    // screen's.
    if (!game || game->boardPaused || !healActive || game->specialPoints <= 0 || !game->leftButton.PressMayMove() ||
        healed || game->clickCount <= 1)
        return;
    Brightloom::Sprite* cursor = FindLevelObject<Brightloom::Sprite>("cursor");
    if (!cursor)
        return;

    const Brightloom::CollisionResults touched = cursor->GetCollisionResults();
    ShipSprite* target = nullptr;
    int targetNumber = 0;
    // The loop does not stop at the first match, so when the cursor touches several ships the
    // highest number wins.
    for (int n = 1; n <= 3; ++n) {
        ShipSprite* ship = FindLevelObject<ShipSprite>(kShipNames[n - 1]);
        if (ship && touched.IsCollidedWithSprite(kShipNames[n - 1], false)) {
            target = ship;
            targetNumber = n;
        }
    }
    if (!target)
        return;

    const float c = static_cast<float>(cellSize);
    const float hx = GetPositionX(), hy = GetPositionY();
    const float tx = target->GetPositionX(), ty = target->GetPositionY();
    const float dyT = ty - hy, dyH = hy - ty, dxT = tx - hx, dxH = hx - tx;
    // Reach is one to two cells and adjacent is one cell plus 5 pixels: for a cell of 64, 64 to
    // 128 and 64 to 69.
    auto inReach = [c](float d) { return c <= d && d <= 2.0f * c; };
    auto adjacent = [c](float d) { return c <= d && d <= c + 5.0f; };
    // A touched ship 2 always gives false here, so a healer that cannot heal itself leaves by the
    // tests below.
    const bool damagedOther = (targetNumber == 1 && game->ship1Hp < 4) || (targetNumber == 3 && game->ship3Hp < 4);

    float beamX = 0.0f, beamY = 0.0f, angle = 0.0f, distance = 0.0f;
    // Fractions are dropped before comparing, so x 100.2 and 100.9 count as the same column.
    if (static_cast<int>(tx) == static_cast<int>(hx)) {
        // The healer always shares its own column, so healing itself is settled here, with the
        // same costs but no beam.
        if (targetNumber == 2 && game->ship2Hp < 4) {
            game->leftButton.TakeForMove();
            HealShip(2);
            --game->movesLeft;
            SpendSpecialPoint();
            healed = true;
            game->clickCount = 1;
            return;
        }
        if (!damagedOther)
            return;
        // The beam stands one cell from the healer toward the target. With a cell of 64, a healer
        // at y 100 and a target at y 228 give a distance of 128, a beam at y 164 and the longer
        // lifetime of 1.0.
        if (inReach(dyT)) {
            beamX = hx;
            beamY = hy + c;
            angle = 0.0f;
            distance = dyT;
        } else if (inReach(dyH)) {
            beamX = hx;
            beamY = hy - c;
            angle = 180.0f;
            distance = dyH;
        } else {
            return;
        }
    } else if (static_cast<int>(ty) == static_cast<int>(hy)) {
        if (!damagedOther)
            return;
        if (inReach(dxT)) {
            beamX = hx + c;
            beamY = hy;
            angle = 270.0f;
            distance = dxT;
        } else if (inReach(dxH)) {
            beamX = hx - c;
            beamY = hy;
            angle = 90.0f;
            distance = dxH;
        } else {
            return;
        }
    } else {
        return;
    }

    // The template is looked up before anything is spent, so a level without it costs the player
    // neither the click, the point nor the move.
    Brightloom::Sprite* beamTemplate = FindLevelObject<Brightloom::Sprite>("masterHeal");
    if (!beamTemplate)
        return;
    Core::Object* copy = beamTemplate->Clone();
    // Holds the clone through the early return and until the layer has received it; a clone that
    // ends up in no layer is released when the function returns.
    Core::Ptr<Core::Object> held(copy);
    auto* beam = dynamic_cast<Brightloom::Sprite*>(copy);
    if (!beam)
        return;
    beam->SetName("clonedBeam");
    beam->GoToFirstFrame(true);
    beam->SetLifeTime(adjacent(distance) ? 0.45f : 1.0f);
    beam->SetPositionXY(beamX, beamY);
    beam->SetRotationAngle(angle);
    SetRotationAngle(angle);
    game->leftButton.TakeForMove();
    // The guard at the top wants a count above 1, so this closes the heal until further clicks are
    // counted.
    game->clickCount = 1;
    if (Brightloom::Layer* layer = GetLayer())
        layer->AddGameObject(beam);
    HealShip(targetNumber);
    SpendSpecialPoint();
    --game->movesLeft;
    // The guard also refuses while this is set, which limits the ship to one heal until the flag
    // is cleared.
    healed = true;
}

// --- death --------------------------------------------------------------------------------------

void ShipSprite::DropGem()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    dropColour = Brightloom::RandomIntRange(1, 5);
    // The ship's place is stored twice: in whole pixels to position the gem, and as a column and
    // row to name it and to address the board.
    dropX = static_cast<std::int32_t>(GetPositionX());
    dropY = static_cast<std::int32_t>(GetPositionY());
    dropColumn = Varrowind::BoardColumnOf(*game, GetPositionX(), cellSize);
    dropRow = Varrowind::BoardRowOf(*game, GetPositionY(), cellSize);
    const char* templateName = GemTemplateName(dropColour);
    // Without a template, or with a clone that is not a sprite, the function returns before the
    // board is touched, so no cell is marked for a gem that was not made.
    Brightloom::Sprite* gemTemplate = templateName ? FindLevelObject<Brightloom::Sprite>(templateName) : nullptr;
    if (!gemTemplate)
        return;
    Core::Object* copy = gemTemplate->Clone();
    Core::Ptr<Core::Object> held(copy);
    auto* gem = dynamic_cast<Brightloom::Sprite*>(copy);
    if (!gem)
        return;
    gem->SetVisible(true);
    gem->SetPositionXY(static_cast<float>(dropX), static_cast<float>(dropY));
    // The name joins column and row: column 3, row 5 gives "gem35".
    gem->SetName("gem" + std::to_string(dropColumn) + std::to_string(dropRow));
    if (Brightloom::Layer* layer = GetLayer())
        layer->AddGameObject(gem);
    // Records the gem's colour in the board, so that the cell agrees with the sprite now lying on
    // it.
    Varrowind::SetCell(*game, dropColumn, dropRow, dropColour);
}
