#include "game/Varrowind_Instructions.h"

const char Instructions::ClassName[] = "Instructions";

Instructions::Instructions() = default;

Instructions::Instructions(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

Instructions::Instructions(const Instructions& source) : Sprite(source) {}

Instructions::~Instructions() = default;

Core::Object* Instructions::Create()
{
    return VW_NEW(Varrowind_Instructions) Instructions();
}

Core::Object* Instructions::Clone()
{
    return VW_NEW(Varrowind_Instructions) Instructions(*this);
}
