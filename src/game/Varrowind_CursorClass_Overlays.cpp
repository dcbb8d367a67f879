/*
 * Gives the overlay screens their helpers for level objects found by name: two show, hide or place
 * a sprite, and one returns it to the position recorded in its level's tables. Each looks the
 * sprite up afresh on every call and does nothing when there is none. Putting a sprite back joins
 * the running level's name to the static tables, so that name must equal a skeleton's name
 * exactly.
 */
#include "game/Varrowind_CursorClass_Overlays.h"

#include "framework/Brightloom_Level.h"
#include "game/Varrowind_MyGame.h"
#include "game/levels/Varrowind_LevelTables.h"

#include <optional>
#include <variant>

namespace {

// The position of the first sprite row of that name in the level's tables, layer 0 first: the
// order in which FindLevelObject finds the object.
std::optional<LevelData::Vec2> BuiltPosition(std::string_view level, std::string_view name)
{
    for (const LevelData::LevelSkeleton& skeleton : LevelData::kLevelSkeletons) {
        if (skeleton.name != level)
            continue;
        for (const LevelData::Driver& driver : skeleton.drivers) {
            for (const LevelData::Entry& entry : driver.rows) {
                // Rows of another kind give null here and are passed over, even if they carry the
                // same name.
                const auto* row = std::get_if<LevelData::SpriteRow>(&entry.row);
                if (row && row->name == name)
                    return row->position;
            }
        }
    }
    return std::nullopt;
}

} // namespace

void CursorClass::PutBackWhereBuilt(const char* name)
{
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    Brightloom::Level* level = game ? game->GetCurrentLevel() : nullptr;
    Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name);
    if (!level || !sprite)
        return;
    // Without a matching level or row the sprite stays where it is. Visibility is not touched, so
    // a caller that closes a screen hides the button itself, as CloseHelp does.
    if (const std::optional<LevelData::Vec2> position = BuiltPosition(level->GetName(), name))
        sprite->SetPositionXY(position->x, position->y);
}

namespace VarrowindOverlays {

void Show(const char* name, bool visible)
{
    if (Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name))
        sprite->SetVisible(visible);
}

void ShowAt(const char* name, float x, float y)
{
    if (Brightloom::Sprite* sprite = FindLevelObject<Brightloom::Sprite>(name)) {
        sprite->SetVisible(true);
        sprite->SetPositionXY(x, y);
    }
}

} // namespace VarrowindOverlays
