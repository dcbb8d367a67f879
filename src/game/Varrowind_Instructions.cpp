/*
 * Puts two named sprites of the level on their first frame at the start, then waits for
 * "objective" to finish playing, lowers its opacity frame by frame and destroys it. Both methods
 * look the sprites up by name on each call, so no pointer to one that is gone is ever kept.
 */
#include "game/Varrowind_Instructions.h"

#include "framework/Brightloom_ScriptClones.h"
#include "game/Varrowind_FindLevelObject.h"

const char Instructions::ClassName[] = "Instructions";

Instructions::Instructions() = default;

Instructions::Instructions(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations)
    : Sprite(animations)
{
}

Instructions::Instructions(const Instructions& source) : Sprite(source) {}

Instructions::~Instructions() = default;

Core::Object* Instructions::Create()
{
    return VW_NEW(Varrowind_Instructions) Instructions();
}

Core::Object* Instructions::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_Instructions) Instructions(*this); });
}

void Instructions::OnStart()
{
    if (Brightloom::Sprite* page = FindLevelObject<Brightloom::Sprite>("insObjective")) {
        page->GoToFirstFrame(true);
        page->SetVisible(true);
    }
    if (Brightloom::Sprite* objective = FindLevelObject<Brightloom::Sprite>("objective")) {
        objective->SetPosition(Math::Point2D(0.0f, 0.0f));
        objective->GoToFirstFrame(true);
        objective->SetVisible(true);
        // Update fades only after the end of the animation, so it has to play once and stop there.
        objective->SetLoop(false);
    }
}

void Instructions::Update(float dt)
{
    Brightloom::Sprite* objective = FindLevelObject<Brightloom::Sprite>("objective");
    // Once the sprite is gone the lookup gives null, and the update does nothing more.
    if (!objective || !objective->IsEndOfAnimation())
        return;
    objective->SetOpacity(objective->GetOpacity() - dt);
    if (objective->GetOpacity() <= 0.0f)
        objective->Destroy();
}
