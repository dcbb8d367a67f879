#include "framework/Brightloom_GameHud.h"

#include "core/Core_Memory.h"
#include "gui/Gui_HUD.h"

namespace Brightloom {

GUI::HUD* CreateHud()
{
    return VW_NEW(Brightloom_GameHud) GUI::HUD();
}

void UpdateHud(GUI::HUD* hud, float dt)
{
    if (hud)
        hud->Update(dt);
}

void RenderHud(GUI::HUD* hud)
{
    if (hud)
        hud->Render();
}

void ClearHud(GUI::HUD* hud)
{
    if (hud)
        hud->Clear();
}

void DestroyHud(GUI::HUD*& hud)
{
    delete hud;
    hud = nullptr;
}

} // namespace Brightloom
