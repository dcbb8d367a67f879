// The game's one way to the HUD. Every use the game makes of the GUI root (creating it, its
// per-frame step, drawing it over the frame, emptying it on a level change, destroying it) goes
// through these five functions, so the game itself names no GUI type beyond a declaration.
// They forward to GUI::HUD (construction, Update, Render, Clear and deletion); the game treats a null
// HUD (after shut-down) as "no HUD" everywhere.
#pragma once

#include <memory>

namespace Core {
class File;
}

namespace GUI {
class HUD;
}

namespace Brightloom {

// Frees a HUD where the GUI's types are known, so that the game's header need not name them.
struct HudDeleter {
    void operator()(GUI::HUD* hud) const;
};
using HudOwner = std::unique_ptr<GUI::HUD, HudDeleter>;

// The new GUI root, owned by the caller (not counted).
HudOwner CreateHud();
void UpdateHud(GUI::HUD* hud, float dt);
void RenderHud(GUI::HUD* hud);
// Removes every form and control (level changes, loads).
void ClearHud(GUI::HUD* hud);
// Deletes the HUD; the pointer is null before the HUD's destructor runs. Nothing for null.
void DestroyHud(HudOwner& hud);

// Saved games: the HUD's record; a refused record fails the file (nothing for a null HUD).
void SaveHud(GUI::HUD* hud, Core::File& file);
void LoadHud(GUI::HUD* hud, Core::File& file);

} // namespace Brightloom
