/*
 * Looks up the template sprites by name, has the whole board planned from the rules and the
 * templates found, then walks the cells and clones a ship or a gem into each, with an opponent
 * over the gem where the plan puts one. The walk's fields and MyGame's board advance together, one
 * step per planned cell. After the walk, the hit points of ships and opponents that cannot be
 * found are zeroed. Each level class adds just its rules and its factory.
 */
#include "game/Varrowind_Levels.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Random.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Text.h"
#include "game/Varrowind_BoardCells.h"
#include "game/Varrowind_BoardPlan.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_MyGame.h"
#include "game/Varrowind_TestSeams.h"

#include <array>
#include <string>

namespace {

// A counted clone of the template, added to `layer` when there is one; null without a template.
Core::Ptr<Brightloom::GameObject> CloneOf(Brightloom::GameObject* source)
{
    if (!source)
        return {};
    // A refused clone, or one that is no game object, comes back null from the cast, so callers
    // test the result and not just the template. The copy is in no layer yet: placing and adding
    // it is left to them.
    return Core::Ptr<Brightloom::GameObject>(dynamic_cast<Brightloom::GameObject*>(source->Clone()));
}

struct Templates {
    std::array<Brightloom::Sprite*, 6> gems{};  // by colour, 1 to 5
    std::array<Brightloom::Sprite*, 3> ships{};
    Brightloom::Sprite* enemy = nullptr;
    Brightloom::Sprite* enemyBar = nullptr;
    Brightloom::Sprite* ward = nullptr;
};

} // namespace

// The wards of Level2 get 1 hit point each during the walk, so its enemyHp of 0 does not reach
// them.
const BoardRules Level1::Rules{.shipCells = {3, -1, -1}, .wards = false, .enemyHp = 4, .enemyHpWithBar = true};
const BoardRules Level2::Rules{.shipCells = {4, -1, -1}, .wards = true, .enemyHp = 0, .enemyHpWithBar = false};
const BoardRules Level3::Rules{.shipCells = {2, 6, -1}, .wards = false, .enemyHp = 6, .enemyHpWithBar = false};
const BoardRules Level4::Rules{.shipCells = {2, 6, 10}, .wards = false, .enemyHp = 9, .enemyHpWithBar = false};

// cellSize must be set before the set-up, which multiplies by it: left at 0, every object would
// land on the same point.
void BoardLevel::StartBoard(const BoardRules& rules)
{
    const MyGame* game = MyGame::GetInstance();
    cellSize = game ? game->cellSize : 0;
    SetUpBoard(rules);
}

// StepWalk moves column and row and tells when a new row begins. With 56 as the cell size and the
// small board (origin -2, -3, seven columns), x runs from -112 to 224, then goes back to -112
// while y rises from -168 to -112.
void BoardLevel::NextCell()
{
    const MyGame* game = MyGame::GetInstance();
    if (Varrowind::StepWalk(column, row, columns)) {
        cellX = static_cast<float>((game ? game->boardOriginColumn : 0) * cellSize);
        cellY += static_cast<float>(cellSize);
    } else {
        cellX += static_cast<float>(cellSize);
    }
}

void BoardLevel::SetUpBoard(const BoardRules& rules)
{
    MyGame* game = MyGame::GetInstance();
    if (!game)
        return;

    Templates found;
    // The plan gets plain flags instead of sprites. It has to know which templates exist because a
    // missing one makes no clone and so draws nothing from the generator.
    Varrowind::BoardTemplates present;
    for (int colour = 1; colour <= 5; ++colour) {
        const auto at = static_cast<std::size_t>(colour);
        found.gems[at] = FindLevelObject<Brightloom::Sprite>(GemTemplateName(colour));
        present.gems[at] = found.gems[at] != nullptr;
    }
    for (std::size_t n = 0; n < 3; ++n) {
        // Ship names count from 1 and the array from 0: index 2 is "masterShip3".
        found.ships[n] = FindLevelObject<Brightloom::Sprite>("masterShip" + std::to_string(n + 1));
        present.ships[n] = found.ships[n] != nullptr;
    }
    found.enemy = FindLevelObject<Brightloom::Sprite>("masterEnemy");
    found.enemyBar = FindLevelObject<Brightloom::Sprite>("masterEHP");
    found.ward = FindLevelObject<Brightloom::Sprite>("masterWard");
    present.enemy = found.enemy != nullptr;
    present.enemyBar = found.enemyBar != nullptr;
    present.ward = found.ward != nullptr;

    columns = game->boardColumns;
    rows = game->boardRows;
    const Varrowind::BoardPlan plan = Varrowind::PlanBoard(rules, columns, rows, present, Varrowind::GetSeedClock());

    // The walk restarts from the first cell, so a second set-up of the same level object does not
    // go on from where the last one stopped.
    cellIndex = 0;
    gemColour = 0;
    column = 0;
    row = 0;
    nearStep = Varrowind::kNearStep;
    farStep = Varrowind::kFarStep;
    cellX = static_cast<float>(game->boardOriginColumn * cellSize);
    cellY = static_cast<float>(game->boardOriginRow * cellSize);

    Brightloom::Layer* layer = GetLayer(std::size_t{1});
    // Reads cellX and cellY at the time of the call, so it places at the walk's current cell. With
    // no layer the clone is still positioned and named, but not added.
    auto place = [&](Brightloom::Sprite* source, const std::string& name) -> Core::Ptr<Brightloom::GameObject> {
        Core::Ptr<Brightloom::GameObject> made = CloneOf(source);
        if (!made)
            return made;
        made->SetPositionXY(cellX, cellY);
        if (layer)
            layer->AddGameObject(made.Get());
        made->SetName(name);
        return made;
    };

    for (const Varrowind::PlannedCell& cell : plan.cells) {
        // Every clone draws from the generator: started where the plan counted them, the clones
        // draw the values they always drew.
        Brightloom::RandomSeed(cell.cloneState);
        if (cell.ship >= 0) {
            const auto n = static_cast<std::size_t>(cell.ship);
            place(found.ships[n], "ship" + std::to_string(n + 1));
            (n == 0 ? game->ship1Hp : n == 1 ? game->ship2Hp : game->ship3Hp) = 4;
            // A ship's cell holds 0, which is none of the gem colours 1 to 5.
            Varrowind::SetCell(*game, column, row, 0);
        } else {
            gemColour = cell.colour;
            if (Core::Ptr<Brightloom::GameObject> gem = CloneOf(found.gems[static_cast<std::size_t>(gemColour)])) {
                gem->SetVisible(true);
                gem->SetPositionXY(cellX, cellY);
                if (layer)
                    layer->AddGameObject(gem.Get());
                gem->SetName(GemName(column, row));
            }
            // The colour is written even when no gem could be cloned, so the board follows the
            // plan and not the objects.
            Varrowind::SetCell(*game, column, row, gemColour);

            // The opponent shares its cell with the gem placed above, and the board keeps the
            // gem's colour.
            if (cellIndex == plan.enemyCell) {
                Core::Ptr<Brightloom::GameObject> enemy = CloneOf(found.enemy);
                if (enemy) {
                    enemy->SetPositionXY(cellX, cellY);
                    enemy->SetName("enemy1");
                    if (layer)
                        layer->AddGameObject(enemy.Get());
                    // Here the hit points depend on the enemy alone: Level3 gets its 6 even when
                    // there is no bar template.
                    if (!rules.enemyHpWithBar)
                        game->enemy1Hp = rules.enemyHp;
                }
                if (Core::Ptr<Brightloom::GameObject> bar = CloneOf(found.enemyBar)) {
                    bar->SetPositionXY(cellX, cellY);
                    // Without an enemy the bar is still placed, but mounted on nothing.
                    if (enemy)
                        enemy->Mount(bar.Get());
                    bar->SetZOrder(0.2f);
                    bar->SetName("EHP1");
                    if (layer)
                        layer->AddGameObject(bar.Get());
                    // On "level1" the hit points come with the bar: without its template the enemy
                    // keeps the reset value (0), as the level always did.
                    if (rules.enemyHpWithBar)
                        game->enemy1Hp = rules.enemyHp;
                }
            }

            for (int w = 0; w < 3; ++w) {
                if (plan.wardCells[static_cast<std::size_t>(w)] != cellIndex)
                    continue;
                const std::string number = std::to_string(w + 1);
                // This text is already in the level and is moved and shown, not cloned. For a ward
                // at (-112, 0) it goes to (-120, -13).
                if (Brightloom::Text* text = FindLevelObject<Brightloom::Text>("ward" + number + "CD")) {
                    text->SetPositionXY(cellX - 8.0f, cellY - 13.0f);
                    text->SetVisible(true);
                }
                Core::Ptr<Brightloom::GameObject> ward = CloneOf(found.ward);
                if (ward) {
                    ward->SetPositionXY(cellX, cellY);
                    ward->SetName("ward" + number);
                }
                (w == 0 ? game->enemy1Hp : w == 1 ? game->enemy2Hp : game->enemy3Hp) = 1;
                // Wards keep their hit points in the enemy counters, so MyGame's victory test
                // works for both kinds of opponent.
                if (ward) {
                    if (layer)
                        layer->AddGameObject(ward.Get());
                    ward->SetZOrder(0.1f);
                }
            }
        }

        // Has to come last in the pass, since the names, positions and board writes above use the
        // current cell. cellIndex moves with it: on a board seven wide, index 9 is column 2, row
        // 1.
        NextCell();
        ++cellIndex;
    }
    // Each cell has set the generator anew, so without this later draws would carry on from the
    // last cell's clones.
    Brightloom::RandomSeed(plan.finalState);

    // A ship or opponent the level does not have counts as gone, so the end rules watch only the
    // ones that are there.
    static const char* const kShips[] = {"ship1", "ship2", "ship3"};
    static const char* const kEnemies[] = {"enemy1", "enemy2", "enemy3"};
    static const char* const kWards[] = {"ward1", "ward2", "ward3"};
    std::int32_t* shipHp[] = {&game->ship1Hp, &game->ship2Hp, &game->ship3Hp};
    std::int32_t* opponentHp[] = {&game->enemy1Hp, &game->enemy2Hp, &game->enemy3Hp};
    // ResetGameState leaves every ship at 1 and enemy3Hp at 5. On Level1 ship2, ship3 and enemy3
    // therefore drop to 0 here; otherwise neither game over nor victory could come about.
    for (int n = 0; n < 3; ++n) {
        if (!FindLevelObject<Brightloom::Sprite>(kShips[n]))
            *shipHp[n] = 0;
        // The rules choose the names to look for: a level with wards has no "enemy1", and its
        // counters would be wiped if that name were used.
        if (!FindLevelObject<Brightloom::GameObject>(rules.wards ? kWards[n] : kEnemies[n]))
            *opponentHp[n] = 0;
    }
}

const char Level1::ClassName[] = "Level1";

// Creating a level places nothing; the board is laid out when OnStart passes the class's own Rules
// to StartBoard.
Core::Object* Level1::Create()
{
    return VW_NEW(Varrowind_Level1) Level1();
}

const char Level2::ClassName[] = "Level2";

Core::Object* Level2::Create()
{
    return VW_NEW(Varrowind_Level2) Level2();
}

const char Level3::ClassName[] = "Level3";

Core::Object* Level3::Create()
{
    return VW_NEW(Varrowind_Level3) Level3();
}

const char Level4::ClassName[] = "Level4";

Core::Object* Level4::Create()
{
    return VW_NEW(Varrowind_Level4) Level4();
}
