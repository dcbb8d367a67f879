#include "game/Varrowind_BulletClass.h"

const char BulletClass::ClassName[] = "BulletClass";

BulletClass::BulletClass() = default;

BulletClass::BulletClass(const std::vector<Core::Ptr<Brightloom::SpriteAnimation>>& animations) : Sprite(animations) {}

BulletClass::BulletClass(const BulletClass& source) : Sprite(source) {}

BulletClass::~BulletClass() = default;

Core::Object* BulletClass::Create()
{
    return VW_NEW(Varrowind_BulletClass) BulletClass();
}

Core::Object* BulletClass::Clone()
{
    return VW_NEW(Varrowind_BulletClass) BulletClass(*this);
}
