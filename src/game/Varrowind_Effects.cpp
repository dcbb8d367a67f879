#include "game/Varrowind_Effects.h"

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
    return VW_NEW(Varrowind_Effects) Effects(*this);
}
