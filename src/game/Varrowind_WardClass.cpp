#include "game/Varrowind_WardClass.h"

const char WardClass::ClassName[] = "WardClass";

WardClass::WardClass() = default;

WardClass::WardClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

WardClass::WardClass(const WardClass& source) : Sprite(source) {}

WardClass::~WardClass() = default;

Core::Object* WardClass::Create()
{
    return VW_NEW(Varrowind_WardClass) WardClass();
}

Core::Object* WardClass::Clone()
{
    return VW_NEW(Varrowind_WardClass) WardClass(*this);
}
