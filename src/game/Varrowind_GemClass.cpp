/*
 * Runs the match-three board from inside its gems: a gem's update scans the shared cell grid for
 * runs, replaces the gem once its own cell has been cleared, and answers a click by swapping or
 * teleporting the selected ship. Grid, points, selection and moves left live in MyGame, so one
 * gem's changes are seen by the gems updated after it. A cleared cell holds -1 until the gem
 * standing on it finds respawnReady set, puts a new clone in its place and destroys itself.
 * Positions and cell values are stored separately, so a move has to change both.
 */
#include "game/Varrowind_GemClass.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_ParticleSystem.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_ScriptClones.h"
#include "framework/Brightloom_Sound.h"
#include "game/Varrowind_BoardCells.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_TestSeams.h"

#include <cmath>
#include <string>

const char GemClass::ClassName[] = "GemClass";

// Column and row run together without a separator, so on boards over ten cells wide or high two
// cells can share a name (1, 10 and 11, 0); nothing looks gems up by these names, so it stays.
std::string GemName(int column, int row)
{
    return "gem" + std::to_string(column) + std::to_string(row);
}

namespace {

// A clone of `source` as T, counted for the caller; null when there is no source or the clone is
// of another class.
template <typename T>
Core::Ptr<T> CloneAs(Brightloom::GameObject* source)
{
    if (!source)
        return {};
    Core::Object* copy = source->Clone();
    T* typed = dynamic_cast<T*>(copy);
    if (!typed) {
        // The counted pointer exists only to release the unwanted clone on return; without it a
        // clone of the wrong class would leak.
        Core::Ptr<Core::Object> drop(copy);
        return {};
    }
    return Core::Ptr<T>(typed);
}

} // namespace

const char* GemTemplateName(int colour)
{
    static const char* const kNames[] = {"gemRed", "gemBlue", "gemPurple", "gemYellow", "gemGreen"};
    return colour >= 1 && colour <= 5 ? kNames[colour - 1] : nullptr;
}

// Members are initialised in the order the class declares them, so the plain fields already hold
// their defaults when the builders receive this gem. Declaring the machines above those fields
// would hand out a gem with unset values.
GemClass::GemClass() : respawnSM(BuildRespawnSM(this)), techGainedSM(BuildTechGainedSM(this)) {}

GemClass::GemClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : Sprite(animations), respawnSM(BuildRespawnSM(this)), techGainedSM(BuildTechGainedSM(this))
{
}

// Only the sprite part and the two machines come from the source. The gem's own fields take their
// defaults from the class, so a clone of a gem that is due for replacement is not itself due, and
// its cell size is 0 until OnStart.
GemClass::GemClass(const GemClass& source) : Sprite(source)
{
    if (source.respawnSM)
        respawnSM = static_cast<Brightloom::StateMachine<GemClass>*>(source.respawnSM->CloneState());
    if (source.techGainedSM)
        techGainedSM = static_cast<Brightloom::StateMachine<GemClass>*>(source.techGainedSM->CloneState());
    SetMachineOwner();
}

GemClass::~GemClass()
{
    techGainedSM.Reset();
    respawnSM.Reset();
}

Core::Object* GemClass::Create()
{
    return VW_NEW(Varrowind_GemClass) GemClass();
}

Core::Object* GemClass::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_GemClass) GemClass(*this); });
}

void GemClass::SetMachineOwner()
{
    if (respawnSM)
        respawnSM->SetOwner(this);
    if (techGainedSM)
        techGainedSM->SetOwner(this);
}

// --- saving -------------------------------------------------------------------------------------

void GemClass::Save(Core::File& file)
{
    // No mark is written for an absent machine, so Load must find the same machines present as
    // Save did, and read everything in this same order, or the fields that follow are read from
    // the wrong place.
    Sprite::Save(file);
    if (respawnSM)
        respawnSM->Save(file);
    if (techGainedSM)
        techGainedSM->Save(file);
    file.WriteInt32(cellSize);
    file.WriteInt32(respawnX);
    file.WriteInt32(respawnY);
    file.WriteInt32(respawnColour);
    file.WriteInt32(column);
    file.WriteInt32(row);
    file.WriteBool(respawnDue);
    file.WriteBool(respawnReady);
    file.WriteBool(techGained);
}

void GemClass::Load(Core::File& file)
{
    Sprite::Load(file);
    if (respawnSM)
        respawnSM->Load(file);
    if (techGainedSM)
        techGainedSM->Load(file);
    if (file.HasFailed())
        return;
    // The fields are read into locals first, so a short or invalid file leaves the gem's own
    // fields as they were; the sprite and the machines have been loaded by then.
    std::int32_t size = 0, x = 0, y = 0, colour = 0, c = 0, r = 0;
    bool due = false, ready = false, gained = false;
    file.ReadInt32(size);
    file.ReadInt32(x);
    file.ReadInt32(y);
    file.ReadInt32(colour);
    file.ReadInt32(c);
    file.ReadInt32(r);
    file.ReadBool(due);
    file.ReadBool(ready);
    file.ReadBool(gained);
    if (file.HasFailed())
        return;
    // The colour picks a template and the cell size divides positions.
    if (size < 0 || colour < 0 || colour > 5) {
        file.Fail("gem: cell size or colour out of range");
        return;
    }
    // Size 0 and colour 0 pass the check because a gem holds them before its start and before its
    // first replacement draw. Column and row need no check here: Respawn works them out again from
    // the position before it uses them.
    cellSize = size;
    respawnX = x;
    respawnY = y;
    respawnColour = colour;
    column = c;
    row = r;
    respawnDue = due;
    respawnReady = ready;
    techGained = gained;
}

// --- the frame ----------------------------------------------------------------------------------

void GemClass::OnStart()
{
    MyGame* game = MyGame::GetInstance();
    cellSize = game ? game->cellSize : 0;
    respawnDue = false;
    respawnReady = false;
    techGained = false;
    // The flag is shared by the whole board, so one gem's start lowers it even while others wait.
    // A waiting gem raises it again in its next Respawn, because its cell still holds -1.
    if (game)
        game->gemRespawning = false;
}

void GemClass::Update(float dt)
{
    MyGame* game = MyGame::GetInstance();
    if (!game || game->boardPaused)
        return;
    // Vertical runs go first and turn their cells to -1 at once, so a horizontal run crossing one
    // counts only if three equal neighbours remain. A plus of five equal gems therefore earns one
    // point, not two. Both scans precede Respawn, so a gem whose cell they clear is marked in the
    // same update.
    ClearVerticalRuns();
    ClearHorizontalRuns();
    Respawn();
    // The machines run after Respawn, so a respawnReady raised in here is acted on in the gem's
    // next update.
    if (respawnSM)
        respawnSM->Update(dt);
    if (techGainedSM)
        techGainedSM->Update(dt);
    // This comes after the machine's update, so a banner brought up in this last update is put
    // away as well.
    if (IsDestroyRequested())
        PutAwayTechBanner();
    ShrinkUnderTarget();

    if (game->shipSelected && GetCollisionResults().IsCollidedWithSprite("cursor", false) && game->leftButton.Held() &&
        !game->cursorOverTarget && !game->shotInFlight && !game->enemyBusy) {
        // At most one of the two acts on a click: the swap needs cursorBeyondReach false, the
        // teleport needs it true, and neither changes it. The value they read was left by an
        // earlier gem update, since it is worked out further down.
        SwapWithSelectedShip();
        TeleportSelectedShip();
    }

    if (game->selectedShip == 3 && !game->gemRespawning) {
        Brightloom::Sprite* ship = FindLevelObject<Brightloom::Sprite>("ship3");
        // Leaving here or below keeps the reach flag at its previous value instead of clearing it.
        if (!ship)
            return;
        Brightloom::Sprite* cursor = FindLevelObject<Brightloom::Sprite>("cursor");
        if (!cursor)
            return;
        const float dx = std::abs(ship->GetPositionX() - cursor->GetPositionX());
        const float dy = std::abs(ship->GetPositionY() - cursor->GetPositionY());
        const float c = static_cast<float>(cellSize);
        // Beyond reach means more than a cell and 40 pixels along one axis, or diagonally off by
        // nearly a cell on both. With cells of 50, a cursor 95 across and 10 up is beyond reach
        // (95 > 90), and so is one 40 across and 40 up (both > 35), but one 60 across and 10 up is
        // not.
        game->cursorBeyondReach =
            (dy < c && dx > c + 40.0f) || (dx < c && dy > c + 40.0f) || (dx > c - 15.0f && dy > c - 15.0f);
    } else {
        game->cursorBeyondReach = false;
    }
}

// --- runs ---------------------------------------------------------------------------------------

void GemClass::ClearRuns(int dc, int dr)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    // Start cells in the first 15 rows and columns only; a run reads at most four cells past its
    // start, so every index stays on the grid.
    for (int r = 0; r < 15; ++r) {
        for (int c = 0; c < 15; ++c) {
            // The value is read afresh for each start cell, so a run is not counted twice: four
            // equal gems from column 2 are cleared from there, and column 3 then reads -1 and is
            // skipped.
            const std::int32_t v = Varrowind::GetCell(*game, c, r);
            if (v < 1 || v > 5)
                continue;
            auto at = [&](int k) { return Varrowind::GetCell(*game, c + k * dc, r + k * dr); };
            if (at(1) != v || at(2) != v)
                continue;
            // The fifth cell counts only if the fourth matches, and a run ends at five. Six equal
            // gems in columns 4 to 9 lose columns 4 to 8 for one point, and column 9 keeps its
            // gem.
            int length = 3;
            if (at(3) == v)
                length = at(4) == v ? 5 : 4;
            // Each cleared cell reseeds from the millisecond clock: refills drawn within the same
            // millisecond repeat their colours, as they always have.
            for (int k = 0; k < length; ++k) {
                Varrowind::SetCell(*game, c + k * dc, r + k * dr, -1);
                Brightloom::RandomSeed(Varrowind::GetSeedClock());
            }
            GainSpecialPoint();
        }
    }
}

void GemClass::ClearVerticalRuns()
{
    ClearRuns(0, 1);
}

void GemClass::ClearHorizontalRuns()
{
    ClearRuns(1, 0);
}

void GemClass::GainSpecialPoint()
{
    MyGame* game = MyGame::GetInstance();
    if (!game || game->specialPoints >= 7)
        return;
    // A run completed at 7 points has returned above: its cells are still cleared, but this flag
    // is not raised.
    techGained = true;
    ++game->specialPoints;
    // The bar has seven pictures (0 to 6 points): at 7 the index is out of its range and the bar
    // stays on its last picture.
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar"))
        bar->SetCurrentAnimationIndex(game->specialPoints, true);
}

// --- replacement --------------------------------------------------------------------------------

void GemClass::Respawn()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    // Worked out anew in each update because swaps and teleports move the gem without touching
    // these two fields.
    column = Varrowind::BoardColumnOf(*game, GetPositionX(), cellSize);
    row = Varrowind::BoardRowOf(*game, GetPositionY(), cellSize);
    if (!Varrowind::IsGridCell(column, row))
        return;
    // The cell stays -1 while the gem waits, so this block runs in each update and draws the
    // colour again; the last draw, made in the update that replaces the gem, is the one used.
    if (Varrowind::GetCell(*game, column, row) == -1) {
        respawnDue = true;
        game->gemRespawning = true;
        respawnColour = Brightloom::RandomIntRange(1, 5);
        respawnX = static_cast<std::int32_t>(GetPositionX());
        respawnY = static_cast<std::int32_t>(GetPositionY());
    }
    if (!respawnReady)
        return;

    Brightloom::Layer* layer = GetLayer();
    const float x = static_cast<float>(respawnX);
    const float y = static_cast<float>(respawnY);
    const char* templateName = GemTemplateName(respawnColour);
    if (Core::Ptr<Brightloom::Sprite> gem =
            CloneAs<Brightloom::Sprite>(templateName ? FindLevelObject<Brightloom::Sprite>(templateName) : nullptr)) {
        gem->SetVisible(true);
        gem->SetPositionXY(x, y);
        gem->SetName(GemName(column, row));
        if (layer)
            layer->AddGameObject(gem.Get());
        // The cell takes the colour the template was chosen by, so grid and picture agree. It also
        // ends the -1 that would mark the new gem for replacement in turn.
        Varrowind::SetCell(*game, column, row, respawnColour);
    }

    Core::Ptr<Brightloom::ParticleSystem> burst =
        CloneAs<Brightloom::ParticleSystem>(FindLevelObject<Brightloom::ParticleSystem>("masterSPPS"));
    if (burst) {
        burst->SetRecycleParticles(false);
        burst->SetPositionXY(x, y);
        burst->SetName("CPS");
        burst->Reset();
        // The effect drifts with a random velocity of -10 to 10 on each axis and is mounted on the
        // burst. Both get the same 4 second lifetime, so neither outlasts the other.
        if (Core::Ptr<Brightloom::Sprite> effect =
                CloneAs<Brightloom::Sprite>(FindLevelObject<Brightloom::Sprite>("masterEffects"))) {
            const int vx = Brightloom::RandomIntRange(-10, 10);
            const int vy = Brightloom::RandomIntRange(-10, 10);
            effect->SetVelocity(Math::Vector2D(static_cast<float>(vx), static_cast<float>(vy)));
            effect->SetPositionXY(x, y);
            effect->SetName("effect");
            effect->Mount(burst.Get());
            effect->SetLifeTime(4.0f);
            burst->SetLifeTime(4.0f);
            if (layer)
                layer->AddGameObject(effect.Get());
        }
        if (layer)
            layer->AddGameObject(burst.Get());
    }
    Destroy();
}

void GemClass::ShrinkUnderTarget()
{
    static const char* const kTargets[] = {"enemy1", "enemy2", "enemy3", "ward1", "ward2", "ward3"};
    const Brightloom::CollisionResults results = GetCollisionResults();
    bool covered = false;
    for (const char* name : kTargets) {
        if (results.IsCollidedWithSprite(name, false)) {
            covered = true;
            break;
        }
    }
    // The scale is set outright in each update, so it never builds up and returns to full size
    // once the target has gone; a scale given to a gem elsewhere lasts only until this runs.
    if (covered)
        SetScale(0.4f, 0.4f);
    else
        SetScale(1.0f, 1.0f);
}

// --- moving ships -------------------------------------------------------------------------------

void GemClass::SwapWithSelectedShip()
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;
    // The swap spends a move without looking at the moves left: the ships hand the turn over once
    // the count is below one.
    const int selected = game->selectedShip;
    ShipSprite* ship = selected >= 1 && selected <= 3
                           ? FindLevelObject<ShipSprite>("ship" + std::to_string(selected))
                           : nullptr;
    if (respawnDue || respawnReady || game->gemRespawning || game->cursorBeyondReach || !ship ||
        !game->leftButton.PressMayMove())
        return;

    const float sx = ship->GetPositionX();
    const float sy = ship->GetPositionY();
    const float c = static_cast<float>(cellSize);
    // Here above means +y. With cells of 50 and the ship at (200, 150), the four neighbours are y
    // 200 above, y 100 below, x 150 left and x 250 right.
    const int above = static_cast<int>(sy + c);
    const int below = static_cast<int>(sy - c);
    const int left = static_cast<int>(sx - c);
    const int right = static_cast<int>(sx + c);
    if (selected == 2)
        game->clickCount = 1;

    // Exact comparisons: ships and gems stand on whole multiples of the cell size.
    const float gx = GetPositionX();
    const float gy = GetPositionY();
    bool alongY = true;
    float angle = 0.0f;
    int shipTo = 0;
    // The ship's angles are half a turn from the enemy's: moving towards +y gives the ship 0 where
    // EnemyClass uses 180, and +x gives 270 where it uses 90.
    if (gy == static_cast<float>(above) && gx == sx) {
        angle = 0.0f;
        shipTo = above;
    } else if (gy == static_cast<float>(below) && gx == sx) {
        angle = 180.0f;
        shipTo = below;
    } else if (gx == static_cast<float>(right) && gy == sy) {
        alongY = false;
        angle = 270.0f;
        shipTo = right;
    } else if (gx == static_cast<float>(left) && gy == sy) {
        alongY = false;
        angle = 90.0f;
        shipTo = left;
    } else {
        return;
    }
    // The cursor may touch two gems at once; the ship has moved, and the gem beyond must not now
    // find it beside itself and move it again on the same click.
    game->leftButton.TakeForMove();

    // The cells come from the coordinates read before the move, and only one axis has to change,
    // as the neighbour test found the other one equal.
    const int shipColumn = Varrowind::BoardColumnOf(*game, sx, cellSize);
    const int shipRow = Varrowind::BoardRowOf(*game, sy, cellSize);
    const int gemColumn = Varrowind::BoardColumnOf(*game, gx, cellSize);
    const int gemRow = Varrowind::BoardRowOf(*game, gy, cellSize);
    if (alongY)
        SetPositionY(sy);
    else
        SetPositionX(sx);
    ship->SetRotationAngle(angle);
    if (alongY)
        ship->SetPositionY(static_cast<float>(shipTo));
    else
        ship->SetPositionX(static_cast<float>(shipTo));
    --game->movesLeft;
    // Both values are read before either is written, or one would be lost. This gem's scan is
    // already over, so a run formed by the swap is found by the next gem to update.
    const std::int32_t shipValue = Varrowind::GetCell(*game, shipColumn, shipRow);
    const std::int32_t gemValue = Varrowind::GetCell(*game, gemColumn, gemRow);
    Varrowind::SetCell(*game, shipColumn, shipRow, gemValue);
    Varrowind::SetCell(*game, gemColumn, gemRow, shipValue);
}

void GemClass::TeleportSelectedShip()
{
    MyGame* game = MyGame::GetInstance();
    // The ship is tested as well as the flag, because the selection may have changed since a gem
    // last worked the flag out.
    if (!game || !game->cursorBeyondReach || game->selectedShip != 3)
        return;
    ShipSprite* ship = FindLevelObject<ShipSprite>("ship3");
    if (!ship || respawnDue || respawnReady || !game->leftButton.PressMayMove())
        return;
    game->leftButton.TakeForMove();

    // No check that ship 3 can spare the hit point: at 1 the teleport costs its life.
    --game->ship3Hp;
    if (Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("hpBar3"))
        bar->SetCurrentAnimationIndex(game->ship3Hp, true);

    Brightloom::Layer* layer = GetLayer();
    Brightloom::Sprite* beamTemplate = FindLevelObject<Brightloom::Sprite>("masterTeleport");
    // Both ends are noted before anything moves, so one beam stands where the ship leaves and one
    // where it arrives.
    const Math::Point2D ends[] = {ship->GetPosition(), GetPosition()};
    for (const Math::Point2D& at : ends) {
        if (Core::Ptr<Brightloom::Sprite> beam = CloneAs<Brightloom::Sprite>(beamTemplate)) {
            beam->SetPosition(at);
            beam->GoToFirstFrame(true);
            beam->SetName("clonedBeam");
            if (layer)
                layer->AddGameObject(beam.Get());
        }
    }
    if (Brightloom::Sound* sound = FindLevelObject<Brightloom::Sound>("sTele"))
        sound->Play(false);

    const float sx = ship->GetPositionX();
    const float sy = ship->GetPositionY();
    const int shipColumn = Varrowind::BoardColumnOf(*game, sx, cellSize);
    const int shipRow = Varrowind::BoardRowOf(*game, sy, cellSize);
    const int gemColumn = Varrowind::BoardColumnOf(*game, GetPositionX(), cellSize);
    const int gemRow = Varrowind::BoardRowOf(*game, GetPositionY(), cellSize);
    ship->SetPosition(GetPosition());
    // The gem goes to the saved coordinates, because the ship's own position has already been
    // overwritten by the line before.
    SetPositionXY(static_cast<float>(static_cast<int>(sx)), static_cast<float>(static_cast<int>(sy)));
    ship->SetRotationAngle(0.0f);
    const std::int32_t shipValue = Varrowind::GetCell(*game, shipColumn, shipRow);
    const std::int32_t gemValue = Varrowind::GetCell(*game, gemColumn, gemRow);
    Varrowind::SetCell(*game, shipColumn, shipRow, gemValue);
    Varrowind::SetCell(*game, gemColumn, gemRow, shipValue);
    // The teleport costs a move on top of the hit point.
    --game->movesLeft;
}
