#include "game/Varrowind_GemClass.h"

const char GemClass::ClassName[] = "GemClass";

GemClass::GemClass() = default;

GemClass::GemClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

GemClass::GemClass(const GemClass& source) : Sprite(source) {}

GemClass::~GemClass() = default;

Core::Object* GemClass::Create()
{
    return VW_NEW(Varrowind_GemClass) GemClass();
}

Core::Object* GemClass::Clone()
{
    return VW_NEW(Varrowind_GemClass) GemClass(*this);
}
