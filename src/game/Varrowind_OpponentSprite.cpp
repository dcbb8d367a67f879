/*
 * Gives enemies and wards their common behaviour: saving, being struck by a ship, and the warning
 * shown when a ship strikes without a special point. An attack goes through CheckAttackOf to the
 * shared ship check, which may come back through HitOpponent to the subclass's TakeHit, and ends
 * in CheckDeath. That check raises noPointsWarning; the callbacks report it, drive the banner and
 * clear the flag again.
 */
#include "game/Varrowind_OpponentSprite.h"

#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_ShipAttacks.h"
#include "game/Varrowind_TechBanner.h"

OpponentSprite::OpponentSprite() = default;

OpponentSprite::OpponentSprite(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : Sprite(animations)
{
}

OpponentSprite::OpponentSprite(const OpponentSprite& source) : Sprite(source) {}

OpponentSprite::~OpponentSprite() = default;

// --- saving -------------------------------------------------------------------------------------

void OpponentSprite::Save(Core::File& file)
{
    Sprite::Save(file);
    // Nothing in the file tells whether a machine was written, so an opponent must have one on
    // loading exactly when it had one on saving; otherwise every field after it is read from the
    // wrong place.
    if (Core::Object* machine = NoTechMachine())
        machine->Save(file);
    file.WriteBool(acted);
    file.WriteInt32(moveStep);
    file.WriteInt32(cellSize);
    file.WriteBool(projectilePresent);
    file.WriteBool(noPointsWarning);
    file.WriteInt32(attackRangeMin);
    file.WriteInt32(attackRangeMax);
}

void OpponentSprite::Load(Core::File& file)
{
    Sprite::Load(file);
    if (Core::Object* machine = NoTechMachine())
        machine->Load(file);
    if (file.HasFailed())
        return;
    // Only this class's own fields are staged here. The sprite and the machine have done their
    // loading by now and are not rolled back when a later read fails.
    bool newActed = acted, newProjectilePresent = projectilePresent, newWarning = noPointsWarning;
    std::int32_t newMoveStep = moveStep, newCellSize = cellSize, newMin = attackRangeMin, newMax = attackRangeMax;
    file.ReadBool(newActed);
    file.ReadInt32(newMoveStep);
    file.ReadInt32(newCellSize);
    file.ReadBool(newProjectilePresent);
    file.ReadBool(newWarning);
    file.ReadInt32(newMin);
    file.ReadInt32(newMax);
    if (file.HasFailed())
        return;
    acted = newActed;
    moveStep = newMoveStep;
    cellSize = newCellSize;
    projectilePresent = newProjectilePresent;
    noPointsWarning = newWarning;
    attackRangeMin = newMin;
    attackRangeMax = newMax;
}

// --- the ships' attacks -------------------------------------------------------------------------

namespace {

void HitOpponent(Brightloom::Sprite& target)
{
    // The cast holds because CheckAttackOf is what pairs this function with a target, and it
    // passes itself as the sprite.
    static_cast<OpponentSprite&>(target).TakeHit();
}

} // namespace

void OpponentSprite::CheckAttackOf(int ship)
{
    // The ranges and the warning flag go in by reference, so the check writes straight into this
    // opponent's saved fields.
    CheckShipAttack({*this, cellSize, attackRangeMin, attackRangeMax, noPointsWarning, &HitOpponent}, ship);
    CheckDeath();
}

void OpponentSprite::CheckShip1Attack()
{
    CheckAttackOf(1);
}

void OpponentSprite::CheckShip2Attack()
{
    CheckAttackOf(2);
}

void OpponentSprite::CheckShip3Attack()
{
    CheckAttackOf(3);
}

// --- "NoTechSM"'s callbacks ------------------------------------------------------------------------

void OpponentSprite::ClearNoPointsWarning(float)
{
    noPointsWarning = false;
}

void OpponentSprite::ShowNoTechWarning(float)
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        tech->SetCurrentFrameIndex(1, true);
        tech->SetPosition(Math::Point2D(0.0f, 0.0f));
    }
    if (Brightloom::Sound* back = FindLevelObject<Brightloom::Sound>("sBack"))
        back->Play(true);
}

void OpponentSprite::GrowNoTechWarning(float dt)
{
    GrowTechBanner(dt);
}

void OpponentSprite::HideNoTechWarning(float)
{
    ResetTechBanner();
}

bool OpponentSprite::IsAlways(float)
{
    return true;
}

bool OpponentSprite::IsNoTechWarningShown(float)
{
    return TechBannerShown();
}

bool OpponentSprite::IsNoPointsWarningRaised(float)
{
    return noPointsWarning;
}
