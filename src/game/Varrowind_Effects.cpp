/*
 * Aims the level's "effect" sprite at "spbar" afresh on every update and destroys it on contact;
 * if either sprite is absent, the update changes nothing.
 */
#include "game/Varrowind_Effects.h"

#include "framework/Brightloom_ScriptClones.h"
#include "game/Varrowind_FindLevelObject.h"

const char Effects::ClassName[] = "Effects";

Effects::Effects() = default;

Effects::Effects(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

Effects::Effects(const Effects& source) : Sprite(source) {}

Effects::~Effects() = default;

Core::Object* Effects::Create()
{
    return VW_NEW(Varrowind_Effects) Effects();
}

Core::Object* Effects::Clone()
{
    return Brightloom::CopyUnlessRefused([this] { return VW_NEW(Varrowind_Effects) Effects(*this); });
}

void Effects::Update(float)
{
    Brightloom::Sprite* effect = FindLevelObject<Brightloom::Sprite>("effect");
    Brightloom::Sprite* bar = FindLevelObject<Brightloom::Sprite>("spbar");
    if (!effect || !bar)
        return;
    // Only the signs count, so the heading is one of four diagonals: a bar at (100, 50) and an
    // effect at (0, 0) give (1, 1). Equal x gives 1 and equal y gives -1, so neither part is ever
    // zero.
    const float x = bar->GetPositionX() < effect->GetPositionX() ? -1.0f : 1.0f;
    const float y = bar->GetPositionY() > effect->GetPositionY() ? 1.0f : -1.0f;
    effect->SetVelocityDirection(Math::Vector2D(x, y));
    effect->SetSpeed(45.0f);
    if (effect->GetCollisionResults().IsCollidedWithSprite("spbar", false))
        effect->Destroy();
}
