/*
 * Looks the banner up by name on each call, so no pointer outlives a frame and a missing sprite
 * means no effect, or false.
 */
#include "game/Varrowind_TechBanner.h"

#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"

void ResetTechBanner()
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        tech->SetScale(1.0f, 1.0f);
        tech->SetOpacity(0.0f);
    }
}

void GrowTechBanner(float dt)
{
    if (Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech")) {
        // From opacity 0, the 34th update passes 1.
        tech->SetOpacity(tech->GetOpacity() + 0.03f);
        tech->SetScale(tech->GetScaleX() + dt, tech->GetScaleY() + dt);
    }
}

bool TechBannerShown()
{
    const Brightloom::Sprite* tech = FindLevelObject<Brightloom::Sprite>("tech");
    return tech && tech->GetOpacity() >= 1.0f;
}
