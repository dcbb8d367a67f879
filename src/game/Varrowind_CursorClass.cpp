#include "game/Varrowind_CursorClass.h"

const char CursorClass::ClassName[] = "CursorClass";

CursorClass::CursorClass() = default;

CursorClass::CursorClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

CursorClass::CursorClass(const CursorClass& source) : Sprite(source) {}

CursorClass::~CursorClass() = default;

Core::Object* CursorClass::Create()
{
    return VW_NEW(Varrowind_CursorClass) CursorClass();
}

Core::Object* CursorClass::Clone()
{
    return VW_NEW(Varrowind_CursorClass) CursorClass(*this);
}
