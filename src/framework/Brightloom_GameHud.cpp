#include "framework/Brightloom_GameHud.h"

#include "core/Core_File.h"
#include "core/Core_Memory.h"
#include "gui/Gui_HUD.h"
#include "renderer/Renderer_IRenderer.h"

namespace Brightloom {

void HudDeleter::operator()(GUI::HUD* hud) const
{
    delete hud;
}

HudOwner CreateHud()
{
    return HudOwner(VW_NEW(Brightloom_GameHud) GUI::HUD());
}

void UpdateHud(GUI::HUD* hud, float dt)
{
    if (hud)
        hud->Update(dt);
}

void RenderHud(GUI::HUD* hud)
{
    if (!hud)
        return;
    // The HUD's pictures test depth without writing it, and only the viewports' passes clear the
    // depth buffer, each in its own rectangle: without this a level with no viewport (or the window
    // outside its viewports) would hide the HUD behind whatever the depth buffer held. The HUD lies
    // over the whole frame, so the whole depth buffer is cleared, whatever the current scissor and
    // depth-writing states, which are put back afterwards.
    if (Core::Ptr<Renderer::IRenderer> renderer = Renderer::GetRenderer()) {
        Renderer::ScissorState scissor;
        renderer->GetScissor(scissor);
        Renderer::ScissorState whole = scissor;
        whole.enabled = false;
        renderer->SetScissor(whole);
        Renderer::DepthBufferState depth;
        renderer->GetDepthBuffer(depth);
        Renderer::DepthBufferState writing = depth;
        writing.writeEnabled = true;
        renderer->SetDepthBuffer(writing);
        renderer->ClearDepthBuffer(1.0f);
        renderer->SetDepthBuffer(depth);
        renderer->SetScissor(scissor);
    }
    hud->Render();
}

void ClearHud(GUI::HUD* hud)
{
    if (hud)
        hud->Clear();
}

void DestroyHud(HudOwner& hud)
{
    hud.reset();
}

void SaveHud(GUI::HUD* hud, Core::File& file)
{
    if (hud)
        hud->Save(file);
}

void LoadHud(GUI::HUD* hud, Core::File& file)
{
    if (hud && !hud->Load(file) && !file.HasFailed())
        file.Fail("the HUD record was refused");
}

} // namespace Brightloom
