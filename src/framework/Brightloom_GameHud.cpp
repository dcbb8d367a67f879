#include "framework/Brightloom_GameHud.h"

// Each function forwards to the GUI HUD once the GUI component is linked into the framework:
// CreateHud to `new GUI::HUD`, UpdateHud to HUD::Update, RenderHud to HUD::Render, ClearHud to
// HUD::Clear and DestroyHud to its deletion. Until then there is never a HUD to act on.

namespace Brightloom {

GUI::HUD* CreateHud()
{
    return nullptr;
}

void UpdateHud(GUI::HUD* hud, float dt)
{
    (void)hud;
    (void)dt;
}

void RenderHud(GUI::HUD* hud)
{
    (void)hud;
}

void ClearHud(GUI::HUD* hud)
{
    (void)hud;
}

void DestroyHud(GUI::HUD*& hud)
{
    hud = nullptr;
}

} // namespace Brightloom
